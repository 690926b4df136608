// What GLYPHS writes through DOS after its table of glyphs, and the host
// test writes through its console: each control code that the BIOS
// teletype treats apart (bell, backspace, tab, line feed, carriage return),
// a backspace in column 0, escape sequences, control codes that are drawn
// as glyphs, a line longer than the 40 columns, and lines enough to scroll
// the picture by one row: only the first, which tests nothing else, is
// lost.
#pragma once

constexpr char kTeletypeTest[] =
    "scrolled off\r\n"
    "bell\a!back\b\b!\tTAB\t!\r\ncr\rCR lf\nLF\r\n\b\bbs at 0\r\n"
    "0123456789012345678901234567890123456789wrapped\r\n"
    "esc\x1b!\x1b[1mansi\x1b[?7h\r\n"
    "kept\b\b\r\n"
    "drawn\x00\x01\x0b\x0c\x0e\x1a\x1f\x7f\xff!\r\n"
    "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n9\r\n10\r\n11\r\n12\r\n13\r\n14\r\n15\r\n16 last";
