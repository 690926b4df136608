// The one rule by which a mistyped word is matched to the name it was
// meant to be: MODE13's verbs and the programs of a batch file both use it.
// Header-only and free of POSIX, as the web build compiles the batch
// interpreter too.
#pragma once

#include <stddef.h>

#include <iterator>
#include <string_view>

namespace mode13 {

// The longest name a word is matched against.
inline constexpr size_t kLongestNearName = 16;

// The number of single-letter edits (insert, delete, replace, or swap of
// two neighbours), ignoring the case of ASCII letters, that turn `word`
// into `name`. `name` has at most kLongestNearName letters; a longer one
// counts as near nothing.
constexpr size_t edits_between(std::string_view word, std::string_view name) {
    if (name.size() > kLongestNearName) return word.size() + name.size();
    constexpr auto folded = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    // Row i of the table (word's first i letters against every prefix of
    // name) is rows[i % 3]; a swap looks two rows back.
    size_t rows[3][kLongestNearName + 1]{};
    for (size_t j = 0; j <= name.size(); ++j) rows[0][j] = j;
    for (size_t i = 1; i <= word.size(); ++i) {
        size_t* row = rows[i % 3];
        const size_t* last = rows[(i - 1) % 3];
        const size_t* two_back = rows[(i + 1) % 3];
        row[0] = i;
        for (size_t j = 1; j <= name.size(); ++j) {
            const char a = folded(word[i - 1]), b = folded(name[j - 1]);
            size_t best = last[j - 1] + (a == b ? 0 : 1);
            if (last[j] + 1 < best) best = last[j] + 1;
            if (row[j - 1] + 1 < best) best = row[j - 1] + 1;
            if (i > 1 && j > 1 && a == folded(name[j - 2]) && folded(word[i - 2]) == b && two_back[j - 2] + 1 < best)
                best = two_back[j - 2] + 1;
            row[j] = best;
        }
    }
    return rows[word.size() % 3][name.size()];
}

// Whether `word` is near enough `name` to be offered as what it meant: at
// most two edits away, and fewer edits than the word has letters (so that
// "abc" is taken for no three-letter name).
constexpr bool is_near(std::string_view word, size_t edits) { return edits <= 2 && edits < word.size(); }

// The index of the name in `names` nearest `word` by the rule above, the
// first of equally near ones; `count` (the number of names) when none is.
// `name_of(names[i])` gives each name as a string_view.
template <class Names, class NameOf>
constexpr size_t nearest_name(std::string_view word, const Names& names, NameOf name_of) {
    size_t nearest = std::size(names), fewest = 0;
    for (size_t i = 0; i < std::size(names); ++i) {
        const std::string_view name = name_of(names[i]);
        const size_t edits = edits_between(word, name);
        if (is_near(word, edits) && (nearest == std::size(names) || edits < fewest)) {
            nearest = i;
            fewest = edits;
        }
    }
    return nearest;
}

static_assert(edits_between("veiws", "view") == 2);
static_assert(edits_between("VEIW", "view") == 1);
static_assert(edits_between("DOTPLT", "DOT_PLOT") == 2);
static_assert(edits_between("", "run") == 3 && edits_between("run", "") == 3);
static_assert(edits_between("abc", "run") == 3);

}  // namespace mode13
