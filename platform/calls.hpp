// What a program of the host or the page needs to run the tools' calls one
// after another in its own process (MODE13 run): each call is handed its
// context, the command tail and where its texts go, and one adapter is
// attached for all of them. A call then goes through the programs' own run
// sequence and hands back its status instead of ending the process.
//
// On DOS a program's context is its PSP and INT 21h; here it is a Call,
// which InCall makes the context of the program run while it lives: the
// program's locate_command_tail() and write_text() are then the call's.
// The platform itself keeps only what the machine is.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <time.h>

#include "platform/host/adapter.hpp"
#include "platform/platform.hpp"

namespace platform {

// Where the texts also go as they are written, in code page 437: the
// console drawn into the picture (MODE13 run), or nowhere.
struct TextCopy {
    void (*write)(void* context, const uint8_t* bytes, size_t length) = nullptr;
    void* context = nullptr;
};

// Where texts go and how: to `fd`, wrapped at 80 columns as on the DOS
// console when `wrap` is set (a terminal), as UTF-8 when `utf8` is set (the
// host's terminal or pipe) or else as the code page 437 bytes they are (a
// file of the drive, as DOS writes it), and to `copy`.
struct TextOutput {
    int fd = 1;
    bool wrap = false;
    bool utf8 = true;
    TextCopy copy;
    // The patience for an output that takes nothing, which starts at its
    // first write: each output has its own (the page waits for none).
    mutable timespec deadline = {0, 0};
};

// One program call: its command tail as DOS would hand it over (what
// passes the 126 characters DOS keeps is cut when the program locates it,
// the DOS companions read it whole) and where its texts go.
struct Call {
    const uint8_t* tail;
    size_t tail_length;
    TextOutput output;
};

// The context of the program run for as long as it lives: the call's tail
// as the program's command tail, its output as the program's standard
// output. Inside another, it stands for the other until it goes.
class InCall {
  public:
    explicit InCall(const Call& call);
    ~InCall();
    InCall(const InCall&) = delete;
    InCall& operator=(const InCall&) = delete;

    // The call being run, or null when the program runs for itself.
    static const InCall* current() { return current_; }
    const CommandTail& tail() const { return tail_; }
    const TextOutput& output() const { return output_; }

  private:
    CommandTail tail_;
    const TextOutput& output_;
    const InCall* outer_;
    static inline const InCall* current_ = nullptr;
};

// Writes code page 437 bytes to `output`, as write_text does with a
// "$"-terminated text. Text that is `quoted` (from outside the kit: a batch
// file's, an argument's, a file name's) reaches a UTF-8 output with its
// controls shown (encoding/visible.hpp); the copy and a file get it as it
// is.
void write_bytes(const TextOutput& output, const uint8_t* bytes, size_t length, bool quoted = false);

// Attaches `drawing` (opened with adapter::open_for_drawing) as the
// adapter of the host's calls: their attach_adapter() then finds it
// attached and maps nothing. (The page's adapter is always its buffer.)
void use_adapter(const adapter::Drawing& drawing);

}  // namespace platform
