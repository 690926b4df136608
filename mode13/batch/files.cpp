#include "mode13/batch/files.hpp"

#include <dirent.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>

namespace batch {

namespace {

bool is_regular(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// `path` itself, or the entry of its folder whose name matches its last part
// without regard to case (the first in name order).
std::string matching_case(const std::string& path) {
    if (is_regular(path)) return path;
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string last = path.substr(folder.size());
    DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return path;
    std::string found;
    while (const dirent* entry = readdir(dir))
        if (strcasecmp(entry->d_name, last.c_str()) == 0 && (found.empty() || entry->d_name < found))
            found = entry->d_name;
    closedir(dir);
    return found.empty() ? path : folder + found;
}

}  // namespace

std::string batch_file_named(const std::string& name) {
    for (const std::string& candidate : {matching_case(name), matching_case(name + ".BAT")})
        if (is_regular(candidate)) return candidate;
    return name;
}

}  // namespace batch
