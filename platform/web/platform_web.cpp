// The platform operations in a web page: a call's command tail is handed
// over by the page or by MODE13 run's interpreter, through the same
// in-process call seam as on the host (platform/calls.hpp); texts go
// to the directed output as UTF-8 (standard output reaches the page);
// interrupts are nothing to hold; display memory and the DAC are the
// adapter buffer in WebAssembly memory.
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "encoding/cp437.hpp"
#include "encoding/visible.hpp"
#include "platform/calls.hpp"
#include "platform/platform.hpp"
#include "web.hpp"

namespace platform {

namespace web {
alignas(16) uint8_t adapter_buffer[adapter::kFileSize];
std::string standard_output;
static_assert(kWindowAt == adapter::kWindowOffset);
uint16_t centre_column = 0;
uint16_t centre_row = 0;
}  // namespace web

namespace {

// What a program runs on when no call is being run (InCall): the page
// always runs its calls through one, so an empty tail and standard output.
CommandTail own_tail = {0, {kCarriageReturn}};
TextOutput own_output;

// The emulated DAC's write side.
emulated::Dac dac_ports;

// Standard output kept of one run; beyond it the text is dropped, so that
// a batch file that echoes for ever cannot fill the memory before it is
// stopped.
constexpr size_t kLongestOutput = size_t{1} << 20;

// Standard output is kept here for the page, without a round trip through
// the file system per write; a closed or full output (a file) loses the
// text, the status still tells what happened.
void write_all(int fd, const char* bytes, size_t length) {
    if (fd == STDOUT_FILENO) {
        std::string& kept = web::standard_output;
        kept.append(bytes, std::min(length, kLongestOutput - std::min(kLongestOutput, kept.size())));
        return;
    }
    while (length > 0) {
        const ssize_t written = write(fd, bytes, length);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        bytes += written;
        length -= static_cast<size_t>(written);
    }
}

}  // namespace

void receive_arguments(int, char**) {}

const CommandTail& locate_command_tail() {
    const InCall* call = InCall::current();
    return call ? call->tail() : own_tail;
}

// The page has no terminal: texts are never wrapped.
void write_bytes(const TextOutput& output, const uint8_t* bytes, size_t length, bool quoted) {
    if (output.copy.write) output.copy.write(output.copy.context, bytes, length);
    if (!output.utf8) {
        write_all(output.fd, reinterpret_cast<const char*>(bytes), length);
        return;
    }
    char buffer[4096];
    size_t used = 0;
    for (const uint8_t* end = bytes + length; bytes != end; ++bytes) {
        if (used > sizeof buffer - visible::kShownByte) {
            write_all(output.fd, buffer, used);
            used = 0;
        }
        used += quoted && visible::is_control(*bytes) ? visible::show_byte(*bytes, buffer + used)
                                                      : cp437::to_utf8(*bytes, buffer + used);
    }
    write_all(output.fd, buffer, used);
}

void write_text(const char* text) {
    size_t length = 0;
    while (text[length] != '$') ++length;
    const InCall* call = InCall::current();
    write_bytes(call ? call->output() : own_output, reinterpret_cast<const uint8_t*>(text), length);
}

void end_run(uint8_t status) { _Exit(status); }

// A page's run is never interrupted between two stores: nothing to hold.
void mask_interrupts() {}
void unmask_interrupts() {}

// The adapter buffer is always there; the page learns of each call through
// the hook it gave (the replay slider counts calls with it).
uint8_t attach_adapter() {
    web::call_attached();
    return 0;
}

void port_write_byte(uint16_t port, uint8_t value) {
    if (port == kDacWriteIndexPort)
        dac_ports.select(value);
    else if (port == kDacDataPort)
        dac_ports.write(value, web::adapter_buffer + adapter::kDacOffset);
}

}  // namespace platform

// A page's run is never interrupted by a signal: none is ever held for
// MODE13 run's interpreter to deliver between calls.
int adapter::held_signal() { return 0; }
void adapter::deliver_held_signal() {}
// The page's adapter is a buffer: nothing can cut it short.
void adapter::end_if_cut_short(const Drawing&) {}

// Emscripten's C library declares getrandom() but has only getentropy()
// (the browser's crypto.getRandomValues), which takes 256 bytes at most.
extern "C" ssize_t getrandom(void* buffer, size_t length, unsigned) {
    if (length > 256) length = 256;
    return getentropy(buffer, length) == 0 ? static_cast<ssize_t>(length) : -1;
}

// MODE13's reset of the adapter (in MODE13 run), as the host does it.
void adapter::reset_picture(uint8_t* window, uint8_t* dac) {
    memset(window, 0, kWindowSize);
    fill_default_dac(dac);
}
