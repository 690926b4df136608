// The store probe of the test builds: after the store that MODE13_STALL_AFTER
// counts to (1 = the first), the run sends one byte on descriptor 3 and waits
// there until the test answers or hangs up. The test meanwhile looks at the
// half-drawn adapter and sends its signals. Not part of the programs in bin/.
#include <stdlib.h>
#include <unistd.h>

#include "platform/platform.hpp"

namespace platform {
namespace host {

namespace {

constexpr int kProbeDescriptor = 3;

long stall_after() {
    const char* text = getenv("MODE13_STALL_AFTER");
    return text ? atol(text) : 0;
}

long stores = 0;

}  // namespace

void after_store() {
    static const long stall_at = stall_after();
    if (++stores != stall_at) return;
    const char stalled = 's';
    char answer;
    if (write(kProbeDescriptor, &stalled, 1) == 1) (void)read(kProbeDescriptor, &answer, 1);
}

}  // namespace host
}  // namespace platform
