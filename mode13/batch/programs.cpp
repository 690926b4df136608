#include "mode13/batch/programs.hpp"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "dos_companions/texts.hpp"
#include "platform/host/calls.hpp"
#include "mode13/files/checked_io.hpp"
#include "mode13/files/owned.hpp"
#include "frame/run_tool.hpp"
#include "tools/dot_plot/dot_plot.hpp"
#include "tools/hue_mixer/hue_mixer.hpp"
#include "tools/orb_shade/orb_shade.hpp"
#include "tools/ring_plot/ring_plot.hpp"
#include "tools/rule_plot/rule_plot.hpp"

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

template <class Action>
uint8_t run_tool(const frame::ToolProfile& profile, Action action, std::string_view tail) {
    platform::host::set_command_tail(reinterpret_cast<const uint8_t*>(tail.data()), tail.size());
    return frame::run_tool(profile, action);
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
    if (!trim(std::string(tail)).empty()) return say(dos_companions::mode13::kUsage, dos_companions::mode13::BadArgument);
    platform::mask_interrupts();
    adapter::reset_picture(attached.window(), attached.bytes + adapter::kDacOffset);
    platform::unmask_interrupts();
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
    platform::mask_interrupts();
    const uint8_t status = save_picture(tail, attached, drive);
    platform::unmask_interrupts();
    return status;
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
        if (!drive.find(name, place) || !place.exists || !S_ISREG(place.st.st_mode))
            return say(vgaload::kCannotOpen, CannotOpen);
        const files::Fd fd(openat(place.folder.get(), place.name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
        struct stat st;
        if (!fd || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return say(vgaload::kCannotOpen, CannotOpen);
        if (!files::read_all(fd.get(), image, sizeof image, size)) return say(vgaload::kCannotRead, NotWhole);
    }
    if (adapter::check_file(image, size) != adapter::Fault::None) return say(vgaload::kNotAnAdapter, NotWhole);
    platform::mask_interrupts();
    memcpy(attached.window(), image + adapter::kWindowOffset, adapter::kWindowSize + adapter::kDacSize);
    platform::unmask_interrupts();
    return Done;
}

}  // namespace

bool sets_text_mode(std::string_view tail) { return trim(std::string(tail)) == "3"; }

uint8_t run_program(Program program, std::string_view tail, const adapter::Drawing& attached, const Drive& drive) {
    switch (program) {
        case Program::DotPlot: return run_tool(dot_plot::kProfile, dot_plot::draw, tail);
        case Program::RulePlot: return run_tool(rule_plot::kProfile, rule_plot::draw, tail);
        case Program::RingPlot: return run_tool(ring_plot::kProfile, ring_plot::draw, tail);
        case Program::OrbShade: return run_tool(orb_shade::kProfile, orb_shade::draw, tail);
        case Program::HueMixer: return run_tool(hue_mixer::kProfile, hue_mixer::mix, tail);
        case Program::Mode13: return set_mode(tail, attached);
        case Program::VgaSave: return save(tail, attached, drive);
        case Program::VgaLoad: return load(tail, attached, drive);
    }
    return 0;
}

}  // namespace batch
