#include "mode13/batch/files.hpp"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>

#include "mode13/batch/parse.hpp"
#include "mode13/files/checked_io.hpp"
#include "mode13/files/owned.hpp"

namespace batch {

namespace {

std::string with_slashes(std::string name) {
    std::replace(name.begin(), name.end(), '\\', '/');
    return name;
}

// The directory part (with its "/", or empty) and the last part.
void split_path(const std::string& path, std::string& directory, std::string& last) {
    const size_t slash = path.rfind('/');
    directory = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    last = slash == std::string::npos ? path : path.substr(slash + 1);
}

bool has_wildcard(const std::string& name) { return name.find_first_of("*?") != std::string::npos; }

// The names in `directory` that match `pattern` without regard to case.
std::vector<std::string> entries_matching(const std::string& directory, const std::string& pattern, bool files_only) {
    std::vector<std::string> names;
    const files::Owned<DIR, closedir> dir(opendir(directory.empty() ? "." : directory.c_str()));
    if (!dir) return names;
    while (const dirent* entry = readdir(dir.get())) {
        if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0) continue;
        if (fnmatch(pattern.c_str(), entry->d_name, FNM_CASEFOLD | FNM_PERIOD) != 0) continue;
        struct stat st;
        const std::string path = directory + entry->d_name;
        if (files_only && (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))) continue;
        names.push_back(entry->d_name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

bool is_null_device(const std::string& dos_name) {
    std::string directory, last;
    split_path(with_slashes(dos_name), directory, last);
    return upper(last.substr(0, last.find('.'))) == "NUL";
}

std::string host_path(const std::string& dos_name) {
    const std::string path = with_slashes(dos_name);
    struct stat st;
    if (lstat(path.c_str(), &st) == 0) return path;
    std::string directory, last;
    split_path(path, directory, last);
    if (last.empty() || has_wildcard(last)) return path;
    for (const std::string& name : entries_matching(directory, last, false))
        if (strcasecmp(name.c_str(), last.c_str()) == 0) return directory + name;
    return path;
}

std::string batch_file_named(const std::string& name) {
    struct stat st;
    for (const std::string& candidate : {name, host_path(name), host_path(name + ".BAT")})
        if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return candidate;
    return name;
}

bool exists(const std::string& dos_name) {
    std::string directory, last;
    split_path(with_slashes(dos_name), directory, last);
    struct stat st;
    if (is_null_device(dos_name)) return directory.empty() || stat(host_path(directory).c_str(), &st) == 0;
    if (has_wildcard(last)) return !entries_matching(host_path(directory), last, false).empty();
    return stat(host_path(dos_name).c_str(), &st) == 0;
}

bool read_batch_file(const std::string& path, std::string& bytes, std::string& reason) {
    const files::Fd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) {
        reason = strerror(errno);
        return false;
    }
    if (files::read_all(fd.get(), bytes, kLargestBatchFile)) return true;
    reason = errno == EFBIG ? "too large a batch file (more than " + std::to_string(kLargestBatchFile >> 20) + " MiB)"
                            : "cannot be read";
    return false;
}

std::vector<std::string> matching_files(const std::string& item) {
    std::string directory, last;
    split_path(item, directory, last);
    if (!has_wildcard(last)) return {item};
    std::vector<std::string> names = entries_matching(host_path(with_slashes(directory)), last, true);
    for (std::string& name : names) name = directory + name;
    return names;
}

}  // namespace batch
