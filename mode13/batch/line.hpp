// A line of a batch file taken apart once, its texts one after the other
// in a store: what the reading keeps of each line and what the run reads.
#pragma once

#include <stdint.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace batch {

// What a line holds.
enum class LineKind : uint8_t {
    Nothing,
    Label,     // ":NAME" or a ":: remark" at the start of the line
    Stray,     // a label with blanks in front: found by GOTO, but a command to DOSBox when reached
    Expanded,  // holds a %: taken apart when it is reached
    Program,
    Builtin,
    Other,  // a name that is neither
};

// A line taken apart: the command's name (a label's name), what follows it
// (for a program the tail as DOS hands it over), the output's name, and the
// line as written (what ECHO ON shows) where it is not just name and rest,
// one after the other in the store from `text` on.
struct Line {
    enum Flag : uint8_t { HasOutput = 1, Append = 2, InputRedirected = 4, Piped = 8 };
    uint32_t byte;  // where it begins in its file
    uint32_t text;
    uint16_t name_length;
    uint16_t rest_length;
    uint16_t output_length;
    uint16_t written_length;  // 0: the line as written is its name and rest
    LineKind kind;
    uint8_t which;  // the Program or Builtin
    uint8_t flags;
};

// The lines of a file in blocks that never move: growing never copies
// them (as a vector would, needing twice the room for a moment), and
// finding one is a shift and a mask.
class Lines {
  public:
    size_t size() const { return size_; }
    const Line& operator[](size_t index) const { return blocks_[index >> kBlockBits][index & kBlockMask]; }
    void push_back(const Line& line) {
        if ((size_ & kBlockMask) == 0) blocks_.emplace_back(new Line[kBlockMask + 1]);
        blocks_.back()[size_ & kBlockMask] = line;
        ++size_;
    }

  private:
    static constexpr size_t kBlockBits = 10;
    static constexpr size_t kBlockMask = (size_t{1} << kBlockBits) - 1;
    std::vector<std::unique_ptr<Line[]>> blocks_;
    size_t size_ = 0;
};

// A line's parts as texts, valid while its store is unchanged.
struct Statement {
    LineKind kind;
    uint8_t which;
    uint8_t flags;
    std::string_view name, rest, output;
};

// `text` taken apart into `line`, its texts appended to `store`: its @, its
// redirection, the command's name and what follows. A line `from_file` may
// be a label or hold a % (kept whole to be taken apart when reached); a
// line expanded or behind IF or DO is neither.
void take_apart(std::string_view text, Line& line, std::string& store, bool from_file);
Statement statement_of(const Line& line, const std::string& store);
// The line as written: what ECHO ON shows.
std::string_view written_of(const Line& line, const std::string& store);

}  // namespace batch
