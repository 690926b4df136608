// Loaded into a program under test with LD_PRELOAD: each fsync() first
// sends the program the signal that MODE13_TEST_SIGNAL_AT_FSYNC numbers, so
// that a test ends a write at that moment every time (a temporary file
// written whole, not yet renamed).
#include <signal.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <unistd.h>

int fsync(int fd) {
    const char* number = getenv("MODE13_TEST_SIGNAL_AT_FSYNC");
    if (number && *number) kill(getpid(), atoi(number));
    return (int)syscall(SYS_fsync, fd);
}
