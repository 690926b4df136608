#include "mode13/batch/drive.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <set>

#include "mode13/batch/parse.hpp"

namespace batch {

namespace {

// A link may lead to a link so often, as the host's own lookups allow.
constexpr unsigned kMostLinks = 40;
constexpr size_t kBaseLength = 8;
constexpr size_t kExtensionLength = 3;

constexpr const char* kDevices[] = {"NUL", "PRN", "AUX", "LPT1", "LPT2", "LPT3", "COM1", "COM2", "COM3", "COM4"};
// Characters that no DOS file name holds ("+" DOSBox takes in a name).
constexpr std::string_view kNotInNames = "*?<>|=,;[]\"/\\: ";

bool is_separator(char c) { return c == '\\' || c == '/'; }

// Where the last part of a DOS name begins: behind its last "\" or "/", or
// behind the drive's colon.
size_t last_part_at(std::string_view name) {
    const size_t at = name.find_last_of("\\/:");
    return at == std::string_view::npos ? 0 : at + 1;
}

char upper_letter(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// One part of a name or pattern as DOS compares it: in capitals, padded with
// blanks to `width`, a * filling the rest with ?.
void fill(std::string_view part, size_t width, char* out) {
    size_t i = 0;
    for (const char c : part) {
        if (i == width) break;
        if (c == '*') {
            while (i < width) out[i++] = '?';
            break;
        }
        out[i++] = upper_letter(c);
    }
    while (i < width) out[i++] = ' ';
}

void fill_name(std::string_view name, char (&out)[kBaseLength + kExtensionLength]) {
    const size_t dot = name.find('.');
    fill(name.substr(0, dot), kBaseLength, out);
    fill(dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1), kExtensionLength,
         out + kBaseLength);
}

// A listing of the open folder, which stays open itself.
DIR* listing_of(int folder) {
    const int listing = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = listing < 0 ? nullptr : fdopendir(listing);
    if (!dir && listing >= 0) close(listing);
    return dir;
}

// The names DOSBox gives the entries of a folder, made one after the other
// in the order the folder lists them, as DOSBox reads it: the entry's name
// in capitals with its blanks dropped where that fits 8.3 and no entry
// before it has that name; otherwise NAME~N.EXT, the first letters of the
// name numbered past the entries before it whose short names begin alike
// (picture.data and picture-two.data: PICTUR~1.DAT and PICTUR~2.DAT).
class DosNames {
  public:
    // The DOS name of the next entry; `short_form` when it is not the
    // entry's own name.
    std::string next(std::string_view entry, bool& short_form) {
        std::string name;
        for (const char c : entry)
            if (c != ' ') name += upper_letter(c);
        short_form = name.size() != entry.size();
        size_t dot = name.find('.');
        if (dot != std::string::npos && name.size() - dot > kExtensionLength + 1) {
            name.erase(0, name.find_first_not_of('.'));
            short_form = true;
            dot = name.find('.');
        }
        const size_t base = dot == std::string::npos ? name.size() : dot;
        short_form = short_form || base > kBaseLength || given_.count(name) != 0;
        if (!short_form) {
            if (name.size() > 1 && name.back() == '.' && name != "..") name.pop_back();
            given_.insert(name);
            return name;
        }
        unsigned number = 1;
        for (const Numbered& other : numbered_)
            if (begins_alike(name, other.name)) number = std::max(number, other.number + 1);
        std::string digits(1, '~');
        digits += std::to_string(number);
        std::string made = name.substr(0, std::min(base, kBaseLength - digits.size())) + digits;
        if (dot != std::string::npos) made += name.substr(name.rfind('.'), kExtensionLength + 1);
        numbered_.push_back({made, number});
        given_.insert(made);
        return made;
    }

  private:
    struct Numbered {
        std::string name;
        unsigned number;
    };
    // Whether `name` begins as the numbered short name `other` does, as
    // DOSBox compares them: over the letters in front of its "~", or over
    // as many of name's first eight as its number leaves, if more.
    static bool begins_alike(const std::string& name, const std::string& other) {
        const size_t tilde = other.find('~');
        const size_t number_length = std::min(other.find('.', tilde), other.size()) - tilde;
        const size_t base = std::min(name.find('.'), std::min(name.size(), kBaseLength));
        const size_t compared = base >= number_length ? std::max(tilde, base - number_length) : std::string::npos;
        return name.compare(0, compared, other, 0, compared) == 0;
    }
    std::set<std::string> given_;
    std::vector<Numbered> numbered_;
};

// The entry in `folder` that `part` names. A part of a DOS name, cut to
// 8.3, names the entry that DOSBox gives that name (`short_form` when it is
// not the entry's own name); a part of a link's target the entry of exactly
// that name, or else one whose name matches it without regard to case (the
// first of them in name order, so that the choice does not depend on the
// folder's order). Empty: none.
std::string entry_named(int folder, const std::string& part, bool dos, bool& short_form) {
    short_form = false;
    struct stat st;
    if (!dos && fstatat(folder, part.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return part;
    const std::string wanted = dos ? short_name(part) : std::string();
    if (dos && wanted.empty()) return "";
    const files::Owned<DIR, closedir> dir(listing_of(folder));
    if (!dir) return "";
    DosNames names;
    std::string found;
    while (const dirent* entry = readdir(dir.get())) {
        const char* name = entry->d_name;
        if (dos && names.next(name, short_form) == wanted) return name;
        if (!dos && strcasecmp(name, part.c_str()) == 0 && (found.empty() || name < found)) found = name;
    }
    short_form = false;
    return found;
}

std::string link_target(int folder, const std::string& entry) {
    char target[PATH_MAX];
    const ssize_t length = readlinkat(folder, entry.c_str(), target, sizeof target);
    if (length <= 0 || static_cast<size_t>(length) == sizeof target) return "";
    return std::string(target, static_cast<size_t>(length));
}

// The parts of `path` between its separators, pushed last first.
void push_parts(std::string_view path, bool dos, std::vector<std::pair<std::string, bool>>& parts) {
    size_t end = path.size();
    while (end > 0) {
        size_t begin = end;
        while (begin > 0 && !(is_separator(path[begin - 1]) && (dos || path[begin - 1] == '/'))) --begin;
        if (begin < end) parts.emplace_back(std::string(path.substr(begin, end - begin)), dos);
        end = begin > 0 ? begin - 1 : 0;
    }
}

}  // namespace

Device device_named(std::string_view dos_name) {
    std::string_view last = dos_name.substr(last_part_at(dos_name));
    last = last.substr(0, last.find('.'));
    if (last.size() == 3 && strncasecmp(last.data(), "CON", 3) == 0) return Device::Console;
    for (const char* device : kDevices)
        if (last.size() == strlen(device) && strncasecmp(last.data(), device, last.size()) == 0) return Device::Sink;
    return Device::None;
}

std::string short_name(std::string_view name) {
    const size_t dot = name.find('.');
    const std::string_view base = name.substr(0, dot);
    const std::string_view extension = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
    // ".TXT" is a name to DOSBox, which writes it; "." and ".." are none.
    if ((base.empty() && extension.empty()) || extension.find('.') != std::string_view::npos) return "";
    for (const char c : name)
        if (c != '.' && (static_cast<unsigned char>(c) < 0x20 || kNotInNames.find(c) != std::string_view::npos))
            return "";
    std::string kept = upper(std::string(base.substr(0, kBaseLength)));
    if (!extension.empty()) {
        kept += '.';
        kept += upper(std::string(extension.substr(0, kExtensionLength)));
    }
    return kept;
}

bool wildcard_matches(std::string_view pattern, std::string_view name) {
    char wanted[kBaseLength + kExtensionLength], have[kBaseLength + kExtensionLength];
    fill_name(pattern, wanted);
    fill_name(name, have);
    for (size_t i = 0; i < sizeof wanted; ++i)
        if (wanted[i] != '?' && wanted[i] != have[i]) return false;
    return true;
}

bool has_wildcard(std::string_view name) { return name.find_first_of("*?") != std::string_view::npos; }

bool is_program_file(const std::string& name) {
    return name.size() >= 4 &&
           (upper(name.substr(name.size() - 4)) == ".COM" || upper(name.substr(name.size() - 4)) == ".EXE");
}

bool has_extension(const std::string& name) {
    const size_t dot = name.rfind('.');
    return dot != std::string::npos && name.find_first_of("/\\", dot) == std::string::npos;
}

bool ends_in_bat(const std::string& name) { return name.size() >= 4 && upper(name.substr(name.size() - 4)) == ".BAT"; }

bool Drive::open_current() {
    root_ = Fd(open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return static_cast<bool>(root_);
}

bool Drive::find(std::string_view dos_name, Place& place) const {
    std::string_view rest = dos_name;
    if (rest.size() >= 2 && rest[1] == ':') {
        if (upper_letter(rest[0]) != 'C') return false;
        rest.remove_prefix(2);
    }
    if (!rest.empty() && is_separator(rest.back())) return false;
    std::vector<std::pair<std::string, bool>> parts;  // what is left to walk, last first; a link's target goes on top
    push_parts(rest, true, parts);
    std::vector<Fd> folders;  // from the top of the drive down to where the walk is
    folders.emplace_back(fcntl(root_.get(), F_DUPFD_CLOEXEC, 0));
    if (!folders.back()) return false;
    unsigned links = 0;
    bool by_short_form = false;  // the last part, or a link it went through, was found by a short form
    while (!parts.empty()) {
        const auto [part, dos] = std::move(parts.back());
        parts.pop_back();
        const bool last = parts.empty();
        if (part == ".") continue;
        if (part == "..") {
            if (folders.size() > 1) folders.pop_back();  // the top of the drive is its own parent, as in DOSBox
            continue;
        }
        if (has_wildcard(part)) return false;
        const int folder = folders.back().get();
        bool short_form = false;
        const std::string entry = entry_named(folder, part, dos, short_form);
        struct stat st;
        if (entry.empty() || fstatat(folder, entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            const std::string created = dos ? short_name(part) : part;
            if (!last || created.empty()) return false;
            place.folder = std::move(folders.back());
            place.name = created;
            place.exists = false;
            place.short_form = false;
            return true;
        }
        by_short_form = by_short_form || (last && short_form);
        if (S_ISLNK(st.st_mode)) {
            // Followed inside the drive: an absolute target starts at its top.
            const std::string target = link_target(folder, entry);
            if (++links > kMostLinks || target.empty()) return false;
            if (target[0] == '/') folders.resize(1);
            push_parts(target, false, parts);
            continue;
        }
        if (last) {
            place.folder = std::move(folders.back());
            place.name = entry;
            place.exists = true;
            place.st = st;
            place.short_form = by_short_form;
            return true;
        }
        if (!S_ISDIR(st.st_mode)) return false;
        Fd next(openat(folder, entry.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next) return false;
        folders.push_back(std::move(next));
    }
    // The walk ended on a folder itself: the top of the drive, "SUB\..".
    place.folder = std::move(folders.back());
    place.name.assign(1, '.');
    place.exists = fstat(place.folder.get(), &place.st) == 0;
    place.short_form = false;
    return place.exists;
}

// The folder of a name's last part, opened itself, and that last part.
bool Drive::folder_of(std::string_view dos_name, Place& place, std::string& last) const {
    const size_t at = last_part_at(dos_name);
    last = std::string(dos_name.substr(at));
    std::string_view folder = dos_name.substr(0, at);
    if (!folder.empty() && is_separator(folder.back())) folder.remove_suffix(1);
    Place found;
    if (!find(folder, found) || !found.exists || !S_ISDIR(found.st.st_mode)) return false;
    if (found.name == ".") {
        place = std::move(found);
        return true;
    }
    place.folder = Fd(openat(found.folder.get(), found.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    place.name.assign(1, '.');
    place.exists = true;
    place.st = found.st;
    return static_cast<bool>(place.folder);
}

bool Drive::exists(std::string_view dos_name) const {
    Place place;
    std::string last;
    if (device_named(dos_name) != Device::None) return last_part_at(dos_name) == 0 || folder_of(dos_name, place, last);
    if (!has_wildcard(dos_name.substr(last_part_at(dos_name)))) return find(dos_name, place) && place.exists;
    return !matching(std::string(dos_name), false).empty();
}

std::vector<std::string> Drive::matching_files(const std::string& item) const {
    const size_t at = last_part_at(item);
    if (!has_wildcard(std::string_view(item).substr(at))) return {item};
    return matching(item, true);
}

std::vector<std::string> Drive::matching(const std::string& item, bool files_only) const {
    const size_t at = last_part_at(item);
    std::vector<std::string> names;
    Place folder;
    std::string pattern;
    if (!folder_of(item, folder, pattern)) return names;
    const files::Owned<DIR, closedir> dir(listing_of(folder.folder.get()));
    if (!dir) return names;
    const std::string written_folder = item.substr(0, at);
    DosNames dos_names;
    while (const dirent* entry = readdir(dir.get())) {
        bool short_form;
        // Every name DOSBox shows matches, also one that a batch file
        // cannot give (A[B.TXT), as in DOSBox.
        const std::string name = dos_names.next(entry->d_name, short_form);
        if (name.empty() || name == "." || name == ".." || !wildcard_matches(pattern, name)) continue;
        struct stat st;
        if (fstatat(folder.folder.get(), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        const std::string dos_name = written_folder + name;
        Place file;
        if (S_ISLNK(st.st_mode) && find(dos_name, file) && file.exists)
            st = file.st;  // as the link leads inside the drive
        if (S_ISREG(st.st_mode) || (!files_only && S_ISDIR(st.st_mode))) names.push_back(dos_name);
    }
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

}  // namespace batch
