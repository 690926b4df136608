// dos_text IN OUT: a UTF-8 text file of the kit as a DOS text file: code
// page 437, CR LF line ends and at most 79 characters a line, as an 80th
// would make the DOS console wrap before the line end and leave an empty
// line behind it. A character that code page 437 lacks, a tab, a CR or a
// longer line stops the build with the file and line that hold it.
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "encoding/cp437.hpp"

namespace {

constexpr unsigned kLongestLine = 79;

bool fail(const char* file, unsigned line, const char* what) {
    fprintf(stderr, "dos_text: %s:%u: %s\n", file, line, what);
    return false;
}

// The code page 437 byte of a code point; 0 when there is none.
uint8_t byte_of(uint32_t code_point) {
    if (code_point >= 0x20 && code_point < 0x7F) return static_cast<uint8_t>(code_point);
    for (unsigned i = 0; i < 128; ++i)
        if (cp437::kUpperHalf[i] == code_point) return static_cast<uint8_t>(0x80 + i);
    return 0;
}

bool convert(const char* name, const std::string& text, std::string& out) {
    unsigned line = 1, column = 0;
    for (size_t i = 0; i < text.size();) {
        const uint8_t lead = static_cast<uint8_t>(text[i]);
        if (lead == '\n') {
            out += "\r\n";
            ++line;
            column = 0;
            ++i;
            continue;
        }
        const size_t length = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : 0;
        if (length == 0 || i + length > text.size()) return fail(name, line, "not UTF-8");
        uint32_t code_point = length == 1 ? lead : lead & (length == 2 ? 0x1F : 0x0F);
        for (size_t k = 1; k < length; ++k) {
            const uint8_t next = static_cast<uint8_t>(text[i + k]);
            if ((next & 0xC0) != 0x80) return fail(name, line, "not UTF-8");
            code_point = code_point << 6 | (next & 0x3F);
        }
        const uint8_t byte = byte_of(code_point);
        if (byte == 0) return fail(name, line, "a character that code page 437 lacks (or a control character)");
        if (++column > kLongestLine) return fail(name, line, "longer than 79 characters");
        out += static_cast<char>(byte);
        i += length;
    }
    if (!text.empty() && text.back() != '\n') return fail(name, line, "no line end at the end of the file");
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: dos_text IN OUT\n");
        return 2;
    }
    FILE* in = fopen(argv[1], "rb");
    if (!in) {
        perror(argv[1]);
        return 1;
    }
    std::string text;
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, in)) > 0;) text.append(buffer, n);
    fclose(in);
    std::string out;
    if (!convert(argv[1], text, out)) return 1;
    FILE* file = fopen(argv[2], "wb");
    if (!file || fwrite(out.data(), 1, out.size(), file) != out.size() || fclose(file) != 0) {
        perror(argv[2]);
        return 1;
    }
    return 0;
}
