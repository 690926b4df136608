// TAILECHO, for the tests in DOSBox: writes the command tail that DOS handed
// it to standard output as its length in three digits, a colon and its
// bytes, so that a test can compare MODE13 run's tails with DOS's.
#include "dos_companions/dos_file.hpp"

namespace {

char length_digits[4];

}  // namespace

int main() {
    const platform::CommandTail& tail = platform::locate_command_tail();
    length_digits[0] = static_cast<char>('0' + tail.length / 100);
    length_digits[1] = static_cast<char>('0' + tail.length / 10 % 10);
    length_digits[2] = static_cast<char>('0' + tail.length % 10);
    length_digits[3] = ':';
    const uint16_t ds = dos_file::data_segment();
    dos_file::write(1, ds, length_digits, sizeof length_digits);
    dos_file::write(1, ds, tail.text, tail.length);
    platform::end_run(0);
}
