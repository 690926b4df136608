// The host's emulated VGA adapter: the adapter file (adapter/format.hpp),
// found, opened and mapped shared by every call so that the calls of a
// script draw into one picture.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#include "adapter/format.hpp"
#include "result/result.hpp"

namespace adapter {

// Sets the picture of a mapped adapter as setting mode 13h leaves it, in
// place: display memory all 0, then the default DAC. The header, checked
// when the file was opened, stays as it is.
void reset_picture(uint8_t* window, uint8_t* dac);

// Room for a path (Linux's PATH_MAX), for every host program of the kit.
constexpr size_t kPathSize = 4096;

// Writes into `path` (of `size` bytes) the adapter file to use: the value of
// MODE13_ADAPTER when set, otherwise the per-user default inside a private
// directory, which is created (mode 0700) and checked when `make_directory`
// is set. Fails when no usable path can be had. For readers; writers use
// open_for_drawing.
kit::Result resolve_path(char* path, size_t size, bool make_directory);

// Every writer (the drawing tools, MODE13 init and any verb that changes the
// picture) does the same steps:
//
//     const platform::InterruptsHeld held;  // platform/platform.hpp
//     adapter::Drawing drawing;
//     if (const kit::Result opened = adapter::open_for_drawing("MODE13 init", chosen, drawing); !opened) {
//         // one line, "MODE13 init: <path>: <text>" ("MODE13 init: <text>"
//         // when drawing.path is empty), then return the status
//     }
//     ... draw into drawing.window() and drawing.dac() ...

// The host's interrupt mask, which platform::InterruptsHeld calls: holds off
// the asynchronous signals (SIGINT, SIGTERM, SIGHUP, ... all but the faults)
// until the outermost hold is released, so that one takes effect only once
// the picture is whole. A closed pipe or a file size limit then makes a call
// fail instead of ending the process.
void hold_signals();
void release_signals();

// For a process that runs many calls (MODE13 run): from here on the
// asynchronous signals are held for the whole run at no cost per call. One
// that arrives is only noted; hold_signals() and release_signals() do
// nothing, and the run lets it take effect between calls, with the picture
// whole, through deliver_held_signal().
void hold_signals_for_the_run();
// The signal noted since hold_signals_for_the_run(), 0 when none.
int held_signal();
// Ends the process with the noted signal, as it would have ended had the
// signal not been held. Returns when none was noted.
void deliver_held_signal();

// An adapter file mapped shared for reading and writing.
struct Drawing {
    uint8_t* bytes = nullptr;   // kFileSize bytes; nullptr when it could not be opened
    const char* who = "";       // who draws, for its messages
    char path[kPathSize] = "";  // the adapter file ("" when no path could be had)
    int fd = -1;                // the mapped file, open as long as the mapping
    uint64_t device = 0;        // which file is mapped: nothing else may replace or cut it
    uint64_t inode = 0;
    uint8_t* window() const { return bytes + kWindowOffset; }
    uint8_t* dac() const { return bytes + kDacOffset; }
    // Whether the file of this device and inode (found by some name) is the
    // mapped one.
    bool is_file(uint64_t file_device, uint64_t file_inode) const {
        return bytes && file_device == device && file_inode == inode;
    }
};

// Opens the adapter to draw into: `chosen` (a file named on the command
// line) or, when that is nullptr, the value of MODE13_ADAPTER or else the
// default adapter in its private directory. What it promises:
// - The default directory is made when missing and used only when it is a
//   real directory (no symbolic link) of the caller's own that no one else
//   can write to; every later step works inside the directory so opened, so
//   that swapping it by name during a call cannot put a file elsewhere. A
//   path given by name is walked as every output's is (walk_to_file in
//   follow_links.hpp): its links are followed only as the kernel's
//   protected_symlinks rule allows, and a link at its end that dangles is
//   refused rather than made.
// - Only a regular file that the caller owns and may write (its owner's
//   write bit set) is opened for writing, also when the caller is root. Its
//   type, owner and mode are learnt before, so a FIFO or a device is never
//   opened.
// - A missing adapter is created whole or not at all, with mode 0666 less
//   the umask.
// - Its blocks are reserved on every open: a full disk fails here, before
//   anything is drawn, not with a bus error in the middle of the drawing.
//   Where the file system cannot reserve blocks, a file with holes is
//   refused.
// - Should the file be cut short by another program while the caller draws,
//   the process ends with status 9 after one line on standard error,
//   "<who>: <path> was cut short while drawing" (or, where a block could
//   not be had after all, "<who>: <path>: no room left on its file system
//   while drawing"): at the first store past the new end's page, or where
//   the caller calls end_if_cut_short.
// Fails, with `path` filled in as far as it was found, when the adapter
// cannot be used; nothing was changed then. The mapping stays until the process
// ends; keep `who` and `drawing` as long as it draws, as the bus error's line
// is made from them.
kit::Result open_for_drawing(const char* who, const char* chosen, Drawing& drawing);

// Ends the process with status 9 after the line "<who>: <path> was cut short
// while drawing" when another program has cut the mapped file short. Stores
// past its new end but within its last page are lost without a bus error, so
// every writer calls this before it reports success, and before it copies
// the picture elsewhere. One system call.
void end_if_cut_short(const Drawing& drawing);

// Checks that an open file can be an adapter: a regular file of exactly
// kFileSize bytes. The header is checked separately, once it is read.
kit::Result is_adapter_sized_file(int fd);

// The owner of a file, for a message: "nobody (uid 65534)", or "uid 65534"
// where the system has no name for it.
void describe_owner(uid_t uid, char* text, size_t size);

}  // namespace adapter
