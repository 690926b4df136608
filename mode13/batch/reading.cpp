// Reading batch files: their bytes into lines taken apart, the bounds of
// what one may hold, the files read that are kept to be found again, and
// the re-read rule: a file the run wrote to is read again where its bytes
// changed, as DOSBox reads each line afresh.
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>

#include "mode13/batch/interpreter.hpp"

namespace batch {

namespace {
// What the interpreter keeps of a line's bytes: control characters other
// than tab, escape and backspace are dropped (the CR of CR LF, a Ctrl-Z at
// the end).
constexpr auto kKept = [] {
    std::array<bool, 256> table{};
    for (unsigned c = 32; c < 256; ++c) table[c] = true;
    for (const unsigned char c : {'\t', '\b', '\x1b'}) table[c] = true;
    return table;
}();
bool is_kept(char c) { return kKept[static_cast<unsigned char>(c)]; }

// Tells a file's bytes from other bytes (that a batch file changed), eight
// at a time.
uint64_t hash_of(uint64_t hash, const char* bytes, size_t size) {
    size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        uint64_t word;
        memcpy(&word, bytes + i, 8);
        hash = (hash ^ word) * 1099511628211ULL;
        hash ^= hash >> 29;
    }
    for (; i < size; ++i) hash = (hash ^ static_cast<unsigned char>(bytes[i])) * 1099511628211ULL;
    return hash;
}
constexpr uint64_t kHashStart = 14695981039346656037ULL;

// Bytes of batch files taken apart that are kept for a CALL of them again
// beyond those the CALL stack holds.
constexpr size_t kMostKept = 16 * 1024 * 1024;

}  // namespace

// Reads a batch file from `fd` and takes every line apart. A line begins at
// `split_at` (where a run that reads its file again goes on). Null, with the
// problem said, when it cannot be read or passes a bound.
std::shared_ptr<Interpreter::Script> Interpreter::read_script(const std::string& name, int fd, Fd folder,
                                                              std::string entry, uint32_t split_at) {
    auto script = std::make_shared<Script>();
    script->name = name;
    script->folder = std::move(folder);
    script->entry = std::move(entry);
    if (!read_lines(fd, split_at, *script) || !register_script(script)) return nullptr;
    return script;
}

// The bytes of `fd` into `s`'s lines, with their hash and size.
bool Interpreter::read_lines(int fd, uint32_t split_at, Script& s) {
    struct stat st;
    if (fstat(fd, &st) == 0) {
        s.device = st.st_dev;
        s.inode = st.st_ino;
        if (S_ISREG(st.st_mode) && st.st_size > 0 && static_cast<size_t>(st.st_size) <= kLongestFile)
            s.store.reserve(static_cast<size_t>(st.st_size));
    }
    std::string text;  // the line being read
    text.reserve(kLongestLine);
    uint64_t hash = kHashStart;
    uint32_t byte = 0, begin = 0;
    size_t line_number = 1;
    auto finish = [&](uint32_t next) {
        add_line(s, text, begin);
        text.clear();
        begin = next;
        ++line_number;
    };
    static char chunk[65536];
    for (;;) {
        const ssize_t got = read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return fail_at(s.name, line_number, std::string("cannot be read: ") + strerror(errno));
        if (got == 0) break;
        const size_t size = static_cast<size_t>(got);
        hash = hash_of(hash, chunk, size);
        for (size_t i = 0; i < size;) {
            size_t limit = size;  // the chunk's end, or the point where a line must begin
            if (split_at > byte && split_at - byte < size - i) limit = i + (split_at - byte);
            const char* newline = static_cast<const char*>(memchr(chunk + i, '\n', limit - i));
            const size_t end = newline ? static_cast<size_t>(newline - chunk) : limit;
            size_t k = i;
            while (k < end && is_kept(chunk[k])) ++k;
            text.append(chunk + i, k - i);
            for (; k < end; ++k)
                if (is_kept(chunk[k])) text += chunk[k];
            byte += static_cast<uint32_t>(end - i);
            i = end;
            // Its CR may follow the longest line.
            if (text.size() > kLongestLine || byte - begin > kLongestLine + 1)
                return fail_at(s.name, line_number,
                               "a line longer than " + std::to_string(kLongestLine) + " characters");
            if (newline) {
                ++byte;
                ++i;
                finish(byte);
            } else if (byte == split_at && byte != begin) {
                finish(byte);
            }
        }
        if (!within_bounds(s, byte, line_number)) return false;
    }
    if (begin < byte) finish(byte);
    s.hash = hash;
    s.size = byte;
    return true;
}

// One line of `s` taken apart, beginning at `byte`, its label and its
// SHIFT noted.
void Interpreter::add_line(Script& s, const std::string& text, uint32_t byte) {
    Line line{};
    line.byte = byte;
    take_apart(text, line, s.store, true);
    if (line.kind == LineKind::Label || line.kind == LineKind::Stray)
        s.labels.push_back(static_cast<uint32_t>(s.lines.size()));
    if (line.kind != LineKind::Program && strcasestr(text.c_str(), "SHIFT")) s.shifts = true;
    s.lines.push_back(line);
}

// Whether `s`, with `bytes` read up to line `line_number`, is still inside
// the bounds of a batch file; the problem said when not.
bool Interpreter::within_bounds(const Script& s, uint32_t bytes, size_t line_number) {
    if (bytes > kLongestFile)
        return fail_at(s.name, line_number, "a batch file longer than " + std::to_string(kLongestFile >> 20) + " MiB");
    // Counted in what is kept, not in what the library reserved, so that
    // the host and the page refuse a file at the same line.
    if (s.store.size() + s.lines.size() * sizeof(Line) > kMostHeld)
        return fail_at(
            s.name, line_number,
            "a batch file that takes more than " + std::to_string(kMostHeld >> 20) + " MiB to hold taken apart");
    return true;
}

// A file read: counted among the contents read, held to be found again, and
// its earlier contents let go once no CALL runs them any more.
bool Interpreter::register_script(const std::shared_ptr<Script>& script) {
    const Script& s = *script;
    if (contents_read_.emplace(s.device, s.inode, s.hash).second && ++reads_ > kMostFiles)
        return fail_at(s.name, 1, "batch files read more than " + std::to_string(kMostFiles) + " times");
    scripts_.erase(std::remove_if(scripts_.begin(), scripts_.end(),
                                  [&](const std::weak_ptr<Script>& held) {
                                      const std::shared_ptr<Script> other = held.lock();
                                      return !other || (other->device == s.device && other->inode == s.inode);
                                  }),
                   scripts_.end());
    scripts_.push_back(script);
    keep(script);
    return true;
}

// The scripts read last are kept while they take at most kMostKept bytes
// together; a larger one only while a frame or a check holds it.
void Interpreter::keep(const std::shared_ptr<Script>& script) {
    kept_.erase(std::remove(kept_.begin(), kept_.end(), script), kept_.end());
    kept_.push_back(script);
    size_t held = 0;
    for (auto it = kept_.rbegin(); it != kept_.rend(); ++it) {
        held += (*it)->held();
        if (held > kMostKept) {
            kept_.erase(kept_.begin(), it.base());
            break;
        }
    }
}

// The batch file that a CALL names, read and checked when it is new or has
// changed since it was.
Interpreter::Found Interpreter::script_named(const std::string& dos_name, const std::vector<std::string>* arguments,
                                             std::shared_ptr<Script>& script) {
    Place place;
    if (device_named(dos_name) != Device::None || !drive_.find(dos_name, place) || !place.exists) return Found::Missing;
    const int fd = openat(place.folder.get(), place.name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (fd >= 0) close(fd);
        return Found::Missing;
    }
    for (auto it = scripts_.rbegin(); it != scripts_.rend(); ++it) {
        const std::shared_ptr<Script> held = it->lock();
        if (!held || held->device != st.st_dev || held->inode != st.st_ino) continue;
        if (!held->stale && held->size == st.st_size) {
            script = held;
            keep(script);
            close(fd);
            return check_script(script, arguments) ? Found::Ready : Found::Failed;
        }
        break;
    }
    // Named in FILE:LINE: by its folder as written and its own name.
    const size_t folder_end = dos_name.find_last_of("\\/:");
    const std::string shown = (folder_end == std::string::npos ? "" : dos_name.substr(0, folder_end + 1)) + place.name;
    script = read_script(shown, fd, std::move(place.folder), place.name, 0);
    close(fd);
    if (!script) return Found::Failed;
    return check_script(script, arguments) ? Found::Ready : Found::Failed;
}

// A file the run wrote into: a batch file of that name is read again when
// it is next reached.
void Interpreter::wrote(const struct stat& st) {
    for (const auto& held : scripts_)
        if (const auto s = held.lock(); s && s->device == st.st_dev && s->inode == st.st_ino) s->stale = true;
}

// VGASAVE may have put a new file in a batch file's place.
void Interpreter::wrote_anything() {
    for (const auto& held : scripts_)
        if (const auto s = held.lock()) s->stale = true;
}

// The frame's file was written to: where its bytes changed, the frame goes
// on with the new ones from where it is, as DOSBox reads each line afresh.
bool Interpreter::refresh(Frame& frame) {
    Script& old = *frame.script;
    old.stale = false;
    const uint32_t at = frame.next < old.lines.size() ? old.lines[frame.next].byte : old.size;
    // Read again as the first time: the entry itself, never a link put in
    // its place, only a file, and no more of it than a batch file may hold.
    const files::Fd opened(openat(old.folder.get(), old.entry.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    const int fd = opened.get();
    if (fd < 0 && errno == ENOENT) {
        frame.ended = true;  // gone: DOSBox ends a batch file it cannot read
        return true;
    }
    if (fd < 0 && errno != ELOOP)
        return fail_at(old.name, frame.next, std::string("cannot be read again: ") + strerror(errno));
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return fail_at(old.name, frame.next,
                       old.name +
                           " was replaced while it ran by a link or something else than a file, which MODE13 run "
                           "does not read");
    static char chunk[65536];
    uint64_t hash = kHashStart;
    size_t size = 0;
    ssize_t got;
    while (size <= kLongestFile && ((got = read(fd, chunk, sizeof chunk)) > 0 || (got < 0 && errno == EINTR))) {
        if (got <= 0) continue;
        hash = hash_of(hash, chunk, static_cast<size_t>(got));
        size += static_cast<size_t>(got);
    }
    if (hash == old.hash && size == old.size) return true;
    lseek(fd, 0, SEEK_SET);
    Fd folder(fcntl(old.folder.get(), F_DUPFD_CLOEXEC, 0));
    std::shared_ptr<Script> fresh = read_script(old.name, fd, std::move(folder), old.entry, at);
    if (!fresh || !check_script(fresh, frame.arguments_known ? &frame.arguments : nullptr)) return false;
    frame.script = fresh;
    frame.next = fresh->lines.size();
    for (size_t i = 0; i < fresh->lines.size(); ++i)
        if (fresh->lines[i].byte >= at) {
            frame.next = i;
            break;
        }
    return true;
}

}  // namespace batch
