#include "mode13/batch/programs.hpp"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "dos_companions/texts.hpp"
#include "encoding/cp437.hpp"
#include "frame/explain.hpp"
#include "mode13/files/checked_io.hpp"
#include "mode13/files/owned.hpp"
#include "platform/calls.hpp"
#include "platform/platform.hpp"
#include "tools/tool_runs.hpp"

namespace batch {

namespace {

// The DOS companions' texts and statuses, as the DOS programs have them.
using namespace dos_companions;
namespace vgasave = dos_companions::vgasave;
namespace vgaload = dos_companions::vgaload;

uint8_t say(const char* text, uint8_t status) {
    platform::write_text(text);
    return status;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The first word of the tail, as the DOS companions take their file name.
std::string first_word(std::string_view tail) {
    size_t at = 0;
    while (at < tail.size() && is_blank(tail[at])) ++at;
    const size_t begin = at;
    while (at < tail.size() && !is_blank(tail[at])) ++at;
    return std::string(tail.substr(begin, at - begin));
}

uint8_t set_mode(std::string_view tail, const adapter::Drawing& attached) {
    if (sets_text_mode(tail)) return 0;  // text mode: the host has no screen to switch
    if (!trim(std::string(tail)).empty())
        return say(dos_companions::mode13::kUsage, dos_companions::mode13::BadArgument);
    const platform::InterruptsHeld held;
    adapter::reset_picture(attached.window(), attached.bytes + adapter::kDacOffset);
    return 0;
}

// VGASAVE FILE: the adapter's 66 320 bytes put in FILE's place once they
// are whole, so that a failed save leaves FILE as it was. Like the DOS
// program, it saves into a file only: not onto a device, a folder, a FIFO
// or a socket of that name, nor over a read-only file or a long-named one.
uint8_t save_picture(std::string_view tail, const adapter::Drawing& attached, const Drive& drive) {
    const std::string name = first_word(tail);
    if (name.empty()) return say(vgasave::kUsage, NoFileName);
    Place place;
    if (device_named(name) != Device::None || !drive.find(name, place)) return say(vgasave::kCannotCreate, CannotOpen);
    if (place.exists && attached.is_file(place.st.st_dev, place.st.st_ino))
        return Done;  // it holds the picture already, and must stay the mapped file
    // A long-named file by its short name: DOSBox's VGASAVE deletes it and
    // then fails to make the new one; here it stays, with the same answer.
    if (place.exists && place.short_form) return say(vgasave::kCannotCreate, CannotOpen);
    files::Refusal refusal;
    if (files::replace_file_at(place.folder.get(), place.name.c_str(), attached.bytes, adapter::kFileSize, refusal))
        return Done;
    if (refusal.step == files::Refusal::Write) return say(vgasave::kCannotWrite, NotWhole);
    return say(vgasave::kCannotCreate, CannotOpen);
}

// With the signals held, as a tool's call holds them, so that an interrupt
// leaves no half-written file beside FILE.
uint8_t save(std::string_view tail, const adapter::Drawing& attached, const Drive& drive) {
    adapter::end_if_cut_short(attached);  // said so, rather than a save that fails
    const platform::InterruptsHeld held;
    return save_picture(tail, attached, drive);
}

// VGALOAD's "cannot open the file"; on the host, where the user has no
// DOS prompt to look around at, also the name and the cause on standard
// error, as a tool's mistake is explained (a control byte as "?").
uint8_t cannot_open(const std::string& name, const char* cause) {
    if constexpr (platform::kExplainsMistakes) {
        if (frame::explains_mistakes()) {
            std::string shown;
            for (const char c : name) {
                char utf8[3];
                const uint8_t byte = static_cast<uint8_t>(c);
                if (byte < 0x20 || byte == 0x7F)
                    shown += '?';
                else
                    shown.append(utf8, cp437::to_utf8(byte, utf8));
            }
            fprintf(stderr, "VGALOAD: cannot open %s: %s\n", shown.c_str(), cause);
        }
    }
    return say(vgaload::kCannotOpen, CannotOpen);
}

// VGALOAD FILE: display memory and DAC from an adapter file. A device
// reads as an empty file.
uint8_t load(std::string_view tail, const adapter::Drawing& attached, const Drive& drive) {
    const std::string name = first_word(tail);
    if (name.empty()) return say(vgaload::kUsage, NoFileName);
    static uint8_t image[adapter::kFileSize + 1];
    size_t size = 0;
    if (device_named(name) == Device::None) {
        Place place;
        if (!drive.find(name, place) || !place.exists) return cannot_open(name, "no such file on drive C:");
        if (!S_ISREG(place.st.st_mode)) return cannot_open(name, "not a file");
        const files::Fd fd(
            openat(place.folder.get(), place.name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
        struct stat st;
        if (!fd) return cannot_open(name, strerror(errno));
        if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return cannot_open(name, "not a file");
        if (!files::read_all(fd.get(), image, sizeof image, size)) return say(vgaload::kCannotRead, NotWhole);
    }
    if (adapter::check_file(image, size) != adapter::Fault::None) return say(vgaload::kNotAnAdapter, NotWhole);
    const platform::InterruptsHeld held;
    memcpy(attached.window(), image + adapter::kWindowOffset, adapter::kWindowSize);
    // Through the DAC's ports, as the DOS program loads it: the DAC keeps
    // six bits of each byte.
    platform::port_write_byte(platform::kDacWriteIndexPort, 0);
    for (size_t i = 0; i < adapter::kDacSize; ++i)
        platform::port_write_byte(platform::kDacDataPort, image[adapter::kDacOffset + i]);
    return Done;
}

}  // namespace

bool sets_text_mode(std::string_view tail) { return trim(std::string(tail)) == "3"; }

uint8_t run_program(Program program, const platform::Call& call, const adapter::Drawing& attached, const Drive& drive) {
    const platform::InCall in_call(call);
    const std::string_view tail(reinterpret_cast<const char*>(call.tail), call.tail_length);
    switch (program) {
        case Program::Mode13: return set_mode(tail, attached);
        case Program::VgaSave: return save(tail, attached, drive);
        case Program::VgaLoad: return load(tail, attached, drive);
        default: return tools::kToolRuns[static_cast<size_t>(program)]();
    }
}

}  // namespace batch
