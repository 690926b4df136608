// The programs a batch file calls, run inside MODE13 run: the five tools
// through their own run sequence, and the host's forms of the DOS
// companions MODE13, VGASAVE and VGALOAD, with the DOS programs' texts and
// statuses.
#pragma once

#include <stdint.h>

#include <string_view>

#include "mode13/batch/drive.hpp"
#include "mode13/batch/parse.hpp"
#include "platform/calls.hpp"
#include "platform/host/adapter.hpp"

namespace batch {

// Whether MODE13 with the command tail `tail` sets text mode (MODE13 3)
// rather than mode 13h.
bool sets_text_mode(std::string_view tail);

// Runs `program` as `call` (its command tail, as DOS hands it over, and
// where its texts go) on `adapter`, the DOS companions finding their files
// in `drive`. Returns its exit status.
uint8_t run_program(Program program, const platform::Call& call, const adapter::Drawing& adapter, const Drive& drive);

}  // namespace batch
