// Drive C: of a run: the directory MODE13 run starts in, as DOSBox mounts
// a folder. It is also the current directory, C:\, for the whole run.
// Every DOS name of a batch file is found inside it: "C:" and a leading
// "\" mean its top, ".." stops there, each part is found whatever the case
// of its letters and cut to 8.3 as DOS cuts it, and a symbolic link is
// followed as if the drive's top were "/", so that no name reaches a file
// outside the drive. A part finds the entry that DOSBox shows by that name:
// one whose whole name it is, or one with a long name by the short name
// DOSBox gives it (NAME~1.EXT), never a long name by its first letters.
// The device names are devices wherever they stand.
#pragma once

#include <stdint.h>
#include <sys/stat.h>

#include <string>
#include <string_view>
#include <vector>

#include "mode13/files/owned.hpp"

namespace batch {

// CON, and the devices that take what is written and hold nothing: NUL,
// PRN, AUX, LPT1-3 and COM1-4 (with any extension, in any case, with a
// directory in front or not). The kit treats them all as MS-DOS does;
// DOSBox makes files of AUX, COM1-4 and LPT2-3.
enum class Device : uint8_t { None, Console, Sink };
Device device_named(std::string_view dos_name);

// The name as DOS keeps it: in capitals, the part before the dot cut to 8
// characters and the extension to 3 ("abcdefghij.txtx" is ABCDEFGH.TXT).
// Empty when it cannot be a DOS file name (a second dot, a blank or one of
// "*?<>|=,;[]\"/\\:").
std::string short_name(std::string_view name);

// DOS's wildcard match of an 8.3 `pattern` with * and ? against a short
// name: "*" fills the rest of its part with ?, a ? matches a character or
// none at the end of a part, and without a dot the extension must be empty
// ("A*B.TXT" is A*.TXT; "*.*" matches a name without a dot; "*." only such
// names).
bool wildcard_matches(std::string_view pattern, std::string_view short_name);

bool has_wildcard(std::string_view name);

// A name DOS would run as a program: one ending in .COM or .EXE.
bool is_program_file(const std::string& name);
bool has_extension(const std::string& name);
bool ends_in_bat(const std::string& name);

using files::Fd;

// Where a DOS name leads inside the drive: the open folder that holds it and
// its name in there: the name of the entry found, or the short name to
// create. `st` tells what it is when `exists`; `short_form` when the entry
// has a long name and was found by the short name DOSBox shows for it
// (PICTUR~1.DAT for picture.data), which reads it but never writes it.
struct Place {
    Fd folder;
    std::string name;
    bool exists = false;
    struct stat st = {};
    bool short_form = false;
};

class Drive {
  public:
    // The current directory becomes drive C:. False, with errno set, when
    // it cannot be opened.
    bool open_current();

    // False when the name cannot lead anywhere in the drive: another
    // drive, a folder in it missing or not a folder, a wildcard, a name
    // ending in "\", links too deep.
    bool find(std::string_view dos_name, Place& place) const;

    // IF EXIST: a file or folder of that name or matching the wildcards of
    // the last part (folders too, as in DOSBox), a device (whose folder, if
    // one is named, is there).
    bool exists(std::string_view dos_name) const;

    // FOR's item: the files matching the wildcards of its last part, in
    // order, as DOS gives them: the short name in capitals behind the
    // folder part as written. The item itself when it has no wildcard.
    std::vector<std::string> matching_files(const std::string& item) const;

  private:
    // The names matching an item's wildcards: files, or folders too.
    std::vector<std::string> matching(const std::string& item, bool files_only) const;
    bool folder_of(std::string_view dos_name, Place& place, std::string& last) const;
    Fd root_;
};

}  // namespace batch
