// MODE13 on DOS: sets BIOS video mode 13h, the mode the kit draws in, so a
// batch file can start a picture; MODE13 3 goes back to text mode 3.
#include "dos_companions/texts.hpp"
#include "platform/platform.hpp"

namespace {

using namespace dos_companions::mode13;

constexpr uint8_t kGraphicsMode = 0x13;
constexpr uint8_t kTextMode = 0x03;

bool is_blank(uint8_t c) { return c == ' ' || c == '\t'; }

// Some BIOSes return a value in AL; AX is taken as changed.
void set_video_mode(uint8_t mode) {
    uint16_t ax = mode;
    asm volatile("int $0x10" : "+a"(ax) : : "memory");
}

}  // namespace

int main() {
    const platform::CommandTail& tail = platform::locate_command_tail();
    unsigned at = 0;
    while (at < tail.length && is_blank(tail.text[at])) ++at;
    unsigned end = tail.length;
    while (end > at && is_blank(tail.text[end - 1])) --end;

    if (at == end) {
        set_video_mode(kGraphicsMode);
    } else if (end - at == 1 && tail.text[at] == '3') {
        set_video_mode(kTextMode);
    } else {
        platform::write_text(kUsage);
        platform::end_run(BadArgument);
    }
    platform::end_run(Set);
}
