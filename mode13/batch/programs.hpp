// The programs a batch file calls, run inside MODE13 run: the five tools
// through their own run sequence, and the host's forms of the DOS
// companions MODE13, VGASAVE and VGALOAD, with the DOS programs' texts and
// statuses.
#pragma once

#include <stdint.h>
#include <sys/types.h>

#include <string>

#include "platform/host/adapter.hpp"
#include "mode13/batch/parse.hpp"

namespace batch {

// The adapter that the calls draw into, and which file it is: nothing the
// batch file writes may replace or cut that file under the mapping.
struct Attached {
    uint8_t* bytes;  // the whole adapter file, mapped
    dev_t device;
    ino_t inode;
    uint8_t* window() const { return bytes + adapter::kWindowOffset; }
    // Whether `path` names the adapter's file.
    bool is_file(const std::string& path) const;
};

// Whether MODE13 with the command tail `tail` sets text mode (MODE13 3)
// rather than mode 13h.
bool sets_text_mode(const std::string& tail);

// Runs `program` with the command tail `tail` (as DOS hands it over) on the
// attached adapter. Its texts go to the directed output. Returns its exit
// status.
uint8_t run_program(Program program, const std::string& tail, const Attached& adapter);

}  // namespace batch
