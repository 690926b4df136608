#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "platform/host/adapter_internal.hpp"

namespace adapter {

// The owner of a file, for a message: "nobody (uid 65534)", the name read
// from /etc/passwd itself as the static tools have no name service; only
// "uid 65534" where it is not there.
void describe_owner(uid_t uid, char* text, size_t size) {
    snprintf(text, size, "uid %u", static_cast<unsigned>(uid));
    const int fd = open("/etc/passwd", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    static char passwd[65536];
    size_t have = 0;
    for (ssize_t got; have < sizeof passwd - 1 && (got = read(fd, passwd + have, sizeof passwd - 1 - have)) > 0;)
        have += static_cast<size_t>(got);
    close(fd);
    passwd[have] = '\0';
    // Lines of name:password:uid:...
    for (char *line = passwd, *next; *line; line = next) {
        next = strchr(line, '\n');
        next = next ? next + 1 : line + strlen(line);
        const char* name_end = strchr(line, ':');
        const char* uid_start = name_end && name_end < next ? strchr(name_end + 1, ':') : nullptr;
        if (!uid_start || uid_start >= next || name_end == line) continue;
        char* uid_end = nullptr;
        const unsigned long found = strtoul(uid_start + 1, &uid_end, 10);
        if (uid_end == uid_start + 1 || *uid_end != ':' || found != uid) continue;
        snprintf(text, size, "%.*s (uid %u)", static_cast<int>(name_end - line), line, static_cast<unsigned>(uid));
        return;
    }
}

}  // namespace adapter
