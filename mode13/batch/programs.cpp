#include "mode13/batch/programs.hpp"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/host/calls.hpp"
#include "frame/run_tool.hpp"
#include "tools/dot_plot/dot_plot.hpp"
#include "tools/hue_mixer/hue_mixer.hpp"
#include "tools/orb_shade/orb_shade.hpp"
#include "tools/ring_plot/ring_plot.hpp"
#include "tools/rule_plot/rule_plot.hpp"

namespace batch {

namespace {

// The DOS companions' texts and statuses (companions/dos/), in code page
// 437 like everything the programs write.
constexpr const char kMode13Usage[] =
    "usage: MODE13      sets video mode 13h (320 x 200, 256 colours)\r\n"
    "       MODE13 3    sets text mode 3\r\n";
constexpr const char kVgaSaveUsage[] = "usage: VGASAVE FILE   saves display memory and palette into FILE\r\n";
constexpr const char kVgaSaveCannotCreate[] = "VGASAVE: cannot create the file\r\n";
constexpr const char kVgaSaveCannotWrite[] = "VGASAVE: cannot write the whole file (disk full?); nothing saved\r\n";
constexpr const char kVgaLoadUsage[] = "usage: VGALOAD FILE   shows the display memory and palette saved in FILE\r\n";
constexpr const char kVgaLoadCannotOpen[] = "VGALOAD: cannot open the file\r\n";
constexpr const char kVgaLoadCannotRead[] = "VGALOAD: cannot read the whole file; the screen is unchanged\r\n";
constexpr const char kVgaLoadNotAnAdapter[] = "VGALOAD: not an adapter file (66320 bytes, MODE13AD, version 1)\r\n";

enum FileStatus : uint8_t { Done = 0, NoFileName = 1, CannotOpen = 2, NotWhole = 3 };

uint8_t say(const char* text, uint8_t status) {
    platform::host::write_bytes(reinterpret_cast<const uint8_t*>(text), strlen(text));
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
    const std::string argument = trim(std::string(tail));
    if (argument == "3") return 0;  // text mode: the host has no screen to switch
    if (!argument.empty()) return say(kMode13Usage, 1);
    platform::mask_interrupts();
    adapter::reset_picture(attached.window(), attached.bytes + adapter::kDacOffset);
    platform::unmask_interrupts();
    return 0;
}

bool write_whole(int fd, const uint8_t* bytes, size_t size) {
    while (size > 0) {
        const ssize_t written = write(fd, bytes, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

// A new file in `folder` beside the one to replace, made by this process
// alone, with mode 0666 less the umask as every new file. -1: none.
int create_beside(int folder, std::string& name) {
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        char unique[32];
        snprintf(unique, sizeof unique, "VGASAVE.%06u", static_cast<unsigned>(rand() % 1000000));
        const int fd = openat(folder, unique, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) {
            name = unique;
            return fd;
        }
    }
    return -1;
}

// VGASAVE FILE: the adapter's 66 320 bytes into a new file beside FILE,
// put in FILE's place once it is whole, so that a failed save leaves FILE
// as it was. Like the DOS program, it saves into a file only: not onto a
// device, a folder, a FIFO or a socket of that name.
uint8_t save_picture(std::string_view tail, const adapter::Drawing& attached, const Drive& drive) {
    const std::string name = first_word(tail);
    if (name.empty()) return say(kVgaSaveUsage, NoFileName);
    Place place;
    if (device_named(name) != Device::None || !drive.find(name, place)) return say(kVgaSaveCannotCreate, CannotOpen);
    if (place.exists && !S_ISREG(place.st.st_mode)) return say(kVgaSaveCannotCreate, CannotOpen);
    if (place.exists && attached.is_file(place.st.st_dev, place.st.st_ino)) return Done;  // it holds the picture already, and must stay the mapped file
    std::string temporary;
    const int fd = create_beside(place.folder.get(), temporary);
    if (fd < 0) return say(kVgaSaveCannotCreate, CannotOpen);
    bool whole = write_whole(fd, attached.bytes, adapter::kFileSize);
    whole = close(fd) == 0 && whole;
    if (!whole) {
        unlinkat(place.folder.get(), temporary.c_str(), 0);
        return say(kVgaSaveCannotWrite, NotWhole);
    }
    if (renameat(place.folder.get(), temporary.c_str(), place.folder.get(), place.name.c_str()) != 0) {
        unlinkat(place.folder.get(), temporary.c_str(), 0);
        return say(kVgaSaveCannotCreate, CannotOpen);
    }
    return Done;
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
    if (name.empty()) return say(kVgaLoadUsage, NoFileName);
    static uint8_t image[adapter::kFileSize + 1];
    size_t size = 0;
    if (device_named(name) == Device::None) {
        Place place;
        if (!drive.find(name, place) || !place.exists || !S_ISREG(place.st.st_mode))
            return say(kVgaLoadCannotOpen, CannotOpen);
        const int fd = openat(place.folder.get(), place.name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
        struct stat st;
        if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            if (fd >= 0) close(fd);
            return say(kVgaLoadCannotOpen, CannotOpen);
        }
        for (;;) {
            const ssize_t got = read(fd, image + size, sizeof image - size);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) {
                close(fd);
                return say(kVgaLoadCannotRead, NotWhole);
            }
            if (got == 0 || (size += static_cast<size_t>(got)) == sizeof image) break;
        }
        close(fd);
    }
    char reason[256];
    if (!adapter::is_valid_image(image, size, reason, sizeof reason)) return say(kVgaLoadNotAnAdapter, NotWhole);
    platform::mask_interrupts();
    memcpy(attached.window(), image + adapter::kWindowOffset, adapter::kWindowSize + adapter::kDacSize);
    platform::unmask_interrupts();
    return Done;
}

}  // namespace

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
