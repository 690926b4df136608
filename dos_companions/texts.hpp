// What the DOS companions say and the statuses they end with, for the DOS
// programs and for their forms inside MODE13 run alike. Texts are code page
// 437 and end with "$", as platform::write_text takes them.
#pragma once

#include <stdint.h>

#include "adapter/format.hpp"

namespace dos_companions {

namespace mode13 {

constexpr char kUsage[] =
    "usage: MODE13      sets video mode 13h (320 x 200, 256 colours)\r\n"
    "       MODE13 3    sets text mode 3\r\n$";

enum Status : uint8_t { Set = 0, BadArgument = 1 };

}  // namespace mode13

// VGASAVE and VGALOAD take one FILE and end alike: 1 without a name, 2 when
// the file cannot be made or opened, 3 when it is not written or read whole
// (for VGALOAD also when it is no adapter file).
enum FileStatus : uint8_t { Done = 0, NoFileName = 1, CannotOpen = 2, NotWhole = 3 };

namespace vgasave {

constexpr char kUsage[] = "usage: VGASAVE FILE   saves display memory and palette into FILE\r\n$";
constexpr char kCannotCreate[] = "VGASAVE: cannot create the file\r\n$";
constexpr char kCannotWrite[] = "VGASAVE: cannot write the whole file (disk full?); nothing saved\r\n$";

}  // namespace vgasave

namespace vgaload {

constexpr char kUsage[] = "usage: VGALOAD FILE   shows the display memory and palette saved in FILE\r\n$";
constexpr char kCannotOpen[] = "VGALOAD: cannot open the file\r\n$";
constexpr char kNoMemory[] = "VGALOAD: not enough memory to read the file\r\n$";
constexpr char kCannotRead[] = "VGALOAD: cannot read the whole file; the screen is unchanged\r\n$";
constexpr char kNotAnAdapter[] = "VGALOAD: not an adapter file (66320 bytes, MODE13AD, version 1)\r\n$";
static_assert(adapter::kFileSize == 66320 && adapter::kVersion == 1, "kNotAnAdapter names the format");

}  // namespace vgaload

}  // namespace dos_companions
