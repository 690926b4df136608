// The platform operations on a Linux host: the command line becomes a DOS
// command tail, texts go to standard output as UTF-8, signals stand in for
// hardware interrupts, and display memory and the DAC live in the
// memory-mapped adapter file.
#include <errno.h>
#include <limits.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "encoding/cp437.hpp"
#include "encoding/visible.hpp"
#include "platform/calls.hpp"
#include "platform/host/adapter.hpp"
#include "platform/platform.hpp"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "window_write_word stores the low byte first");

namespace platform {

namespace host {
uint8_t* __restrict window = nullptr;
uint16_t centre_column = 0;
uint16_t centre_row = 0;
uint8_t* dac = nullptr;
}  // namespace host

namespace {

constexpr size_t kLongestAdapterLine = adapter::kPathSize + kit::Result::kTextSize + 64;

// What a program runs on when no call is being run (InCall): its own
// command line and standard output, wrapped on a terminal.
CommandTail own_tail;
TextOutput own_output;
const char* program_name = "MODE13";
// The adapter a program maps for itself (MODE13 run attaches its own).
adapter::Drawing own_adapter;

// The emulated DAC's write side.
emulated::Dac dac_ports;

// The terminal's column, for the 80-column wrap and the line end after a
// message's bell there. It counts only while wrapping, so that texts to a
// file in between leave the terminal's position alone.
constexpr uint8_t kBell = 0x07;
unsigned console_column = 0;

// How long one output waits, in all, for a descriptor that takes no bytes
// (a full pipe whose reader has stopped reading): after that its texts are
// dropped, so that the run still ends with its status instead of hanging.
constexpr int kOutputPatienceMilliseconds = 2000;

int milliseconds_until(timespec& deadline) {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    if (deadline.tv_sec == 0) {
        deadline = now;
        deadline.tv_sec += kOutputPatienceMilliseconds / 1000;
        deadline.tv_nsec += (kOutputPatienceMilliseconds % 1000) * 1000000L;
    }
    const long long left = (deadline.tv_sec - now.tv_sec) * 1000LL + (deadline.tv_nsec - now.tv_nsec) / 1000000L;
    return left > 0 ? static_cast<int>(left) : 0;
}

// Writes what the descriptor takes within the output's patience. Waiting is
// done with poll, never by switching the descriptor to non-blocking: its
// status flags are shared with every process that holds it. A write of at
// most PIPE_BUF bytes into a pipe that poll found writable does not block.
// A closed, broken or full output loses the text; the exit status still
// tells what happened.
void write_all(int fd, timespec& deadline, const char* bytes, size_t length) {
    while (length > 0) {
        pollfd output = {fd, POLLOUT, 0};
        const int ready = poll(&output, 1, milliseconds_until(deadline));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0 || (output.revents & POLLNVAL)) return;
        const ssize_t written = write(fd, bytes, length < PIPE_BUF ? length : PIPE_BUF);
        if (written < 0 && errno == EINTR) continue;
        if (written < 0 && errno == EAGAIN && milliseconds_until(deadline) > 0) continue;  // another's O_NONBLOCK
        if (written <= 0) return;
        bytes += written;
        length -= static_cast<size_t>(written);
    }
}

// The line of an adapter that cannot be drawn into, its controls shown, and
// the run's status.
uint8_t adapter_failure(const char* path, const kit::Result& failure) {
    char line[kLongestAdapterLine], shown[sizeof line * visible::kShownByte];
    int length = path[0] ? snprintf(line, sizeof line, "%s: %s: %s", program_name, path, failure.text())
                         : snprintf(line, sizeof line, "%s: %s", program_name, failure.text());
    if (length > static_cast<int>(sizeof line) - 1) length = sizeof line - 1;
    size_t used = visible::show_text(line, static_cast<size_t>(length), shown, sizeof shown - 1);
    shown[used++] = '\n';
    timespec deadline = {0, 0};
    write_all(STDERR_FILENO, deadline, shown, used);
    return 9;
}

}  // namespace

void receive_arguments(int argc, char** argv) {
    if (argc > 0 && argv[0]) {
        const char* slash = strrchr(argv[0], '/');
        program_name = slash ? slash + 1 : argv[0];
    }
    // Behind the CR every position reads as CR, so a list that is too short
    // ends with error 3 and the reader never meets undefined bytes.
    memset(own_tail.text, kCarriageReturn, sizeof own_tail.text);
    size_t length = 0;
    for (int i = 1; i < argc && length < kLongestTail; ++i) {
        own_tail.text[length++] = ' ';
        for (const char* c = argv[i]; *c && length < kLongestTail; ++c) own_tail.text[length++] = *c;
    }
    own_tail.length = static_cast<uint8_t>(length);
    own_output.wrap = isatty(STDOUT_FILENO);
}

const CommandTail& locate_command_tail() {
    const InCall* call = InCall::current();
    return call ? call->tail() : own_tail;
}

void write_bytes(const TextOutput& output, const uint8_t* bytes, size_t length, bool quoted) {
    if (output.copy.write) output.copy.write(output.copy.context, bytes, length);
    if (!output.utf8) {
        write_all(output.fd, output.deadline, reinterpret_cast<const char*>(bytes), length);
        return;
    }
    const bool wrap_at_80 = output.wrap;
    char buffer[4096];
    size_t used = 0;
    uint8_t last = 0;
    // The DOS console moves to the next line after the 80th column.
    auto take_column = [&] {
        if (wrap_at_80 && ++console_column == 80) {
            buffer[used++] = '\n';
            console_column = 0;
        }
    };
    for (const uint8_t* end = bytes + length; bytes != end; ++bytes) {
        if (used > sizeof buffer - 8) {
            write_all(output.fd, output.deadline, buffer, used);
            used = 0;
        }
        const uint8_t byte = *bytes;
        if (quoted && visible::is_control(byte)) {
            char shown[visible::kShownByte];
            for (size_t i = 0, n = visible::show_byte(byte, shown); i < n; ++i) {
                buffer[used++] = shown[i];
                take_column();
            }
            last = 0;
            continue;
        }
        last = byte;
        used += cp437::to_utf8(byte, buffer + used);
        if (byte == '\r' || byte == '\n')
            console_column = 0;
        else if (byte >= 0x20)
            take_column();
    }
    // A message ends with the bell and leaves the cursor behind it, as on
    // DOS; in a terminal the shell's prompt would then follow on the same
    // line, so there the line is ended.
    if (wrap_at_80 && last == kBell && console_column != 0) {
        buffer[used++] = '\n';
        console_column = 0;
    }
    write_all(output.fd, output.deadline, buffer, used);
}

void write_text(const char* text) {
    size_t length = 0;
    while (text[length] != '$') ++length;
    const InCall* call = InCall::current();
    write_bytes(call ? call->output() : own_output, reinterpret_cast<const uint8_t*>(text), length);
}

void use_adapter(const adapter::Drawing& drawing) {
    host::window = drawing.window();
    host::dac = drawing.dac();
}

void end_run(uint8_t status) {
    // Success only for a picture that is all in its file.
    if (status == 0) adapter::end_if_cut_short(own_adapter);
    _exit(status);
}

void mask_interrupts() { adapter::hold_signals(); }

void unmask_interrupts() { adapter::release_signals(); }

uint8_t attach_adapter() {
    if (host::window) return 0;  // attached once for a whole batch (MODE13 run)
    if (const kit::Result opened = adapter::open_for_drawing(program_name, nullptr, own_adapter); !opened)
        return adapter_failure(own_adapter.path, opened);
    use_adapter(own_adapter);
    return 0;
}

void port_write_byte(uint16_t port, uint8_t value) {
    if (port == kDacWriteIndexPort) {
        dac_ports.select(value);
    } else if (port == kDacDataPort) {
        dac_ports.write(value, host::dac);
        host::after_store();
    }
}

}  // namespace platform
