#include "mode13/record/changes.hpp"

#include <string.h>

namespace record {

namespace {

// The picture's size as ints, for the signed bounds.
constexpr int kColumns = kWidth, kRows = kHeight;

// The bounds of the changed pixels found so far, inclusive; none while top
// is past bottom. Signed, so that "none" is a row and a column outside.
struct Bounds {
    int top = kRows, bottom = -1, left = kColumns, right = -1;

    void take_row(int y) {
        if (y < top) top = y;
        if (y > bottom) bottom = y;
    }
    bool spans_every_column() const { return left == 0 && right == kColumns - 1; }
    Rect rect() const {
        if (top > bottom) return {};
        return {unsigned(left), unsigned(top), unsigned(right - left + 1), unsigned(bottom - top + 1)};
    }
};

uint64_t word_at(const uint8_t* p) {
    uint64_t word;
    memcpy(&word, p, sizeof word);
    return word;
}

// The first column below `end` where rows `a` and `b` differ, or `end`;
// eight at a time, then the byte within the word.
int first_differing(const uint8_t* a, const uint8_t* b, int end) {
    int x = 0;
    while (x + 8 <= end && word_at(a + x) == word_at(b + x)) x += 8;
    while (x < end && a[x] == b[x]) ++x;
    return x;
}

// The last column from `from` on where they differ, or from - 1.
int last_differing(const uint8_t* a, const uint8_t* b, int from) {
    static_assert(kColumns % 8 == 0, "rows are whole words");
    int x = kColumns;
    while (x - 8 >= from && word_at(a + x - 8) == word_at(b + x - 8)) x -= 8;
    while (x > from && a[x - 1] == b[x - 1]) --x;
    return x - 1;
}

// The pixels whose colour number changed: rows compared with memcmp, and
// in the rows between the first and the last only the columns outside
// the bounds found so far.
void take_changed_numbers(const uint8_t* before, const uint8_t* after, Bounds& b) {
    if (memcmp(before, after, kPixels) == 0) return;  // a DAC change, most often
    auto row_differs = [&](int y) { return memcmp(before + y * kWidth, after + y * kWidth, kWidth) != 0; };
    int top = 0;
    while (top < kRows && !row_differs(top)) ++top;
    if (top == kRows) return;
    int bottom = kRows - 1;
    while (!row_differs(bottom)) --bottom;
    b.take_row(top);
    b.take_row(bottom);
    for (int y = top; y <= bottom && !b.spans_every_column(); ++y) {
        const uint8_t *from = before + y * kWidth, *to = after + y * kWidth;
        if (const int x = first_differing(from, to, b.left); x < b.left) b.left = x;
        if (const int x = last_differing(from, to, b.right + 1); x > b.right) b.right = x;
    }
}

// The pixels of colour `entry` outside the bounds: memchr finds the first
// above and memrchr the last below; between them, the right part of a row
// and the left part of the next lie side by side in memory and are
// searched at once.
void take_colour(const uint8_t* pixels, uint8_t entry, Bounds& b) {
    auto search = [&](size_t from, size_t end) -> ptrdiff_t {
        const void* found = memchr(pixels + from, entry, end - from);
        return found ? static_cast<const uint8_t*>(found) - pixels : -1;
    };
    const bool none_yet = b.top == kRows;
    if (const ptrdiff_t at = search(0, size_t(b.top) * kWidth); at >= 0)
        b.take_row(int(at / kColumns));
    else if (none_yet)
        return;  // the whole picture was searched
    const size_t below = size_t(b.bottom + 1) * kWidth;
    if (const void* found = memrchr(pixels + below, entry, kPixels - below))
        b.take_row(int((static_cast<const uint8_t*>(found) - pixels) / kWidth));
    const size_t end = size_t(b.bottom + 1) * kWidth;
    size_t from = size_t(b.top) * kWidth;
    while (from < end && !b.spans_every_column()) {
        const int row = int(from / kWidth), column = int(from % kWidth);
        if (b.left <= column && column <= b.right) {
            from = size_t(row) * kWidth + size_t(b.right + 1);  // inside the bounds
            continue;
        }
        // Up to the bounds' left edge in this row or, right of them, in the
        // next; everywhere while no column is found yet.
        size_t until = b.left > b.right ? end : size_t(row + (column > b.right)) * kWidth + size_t(b.left);
        if (until > end) until = end;
        const ptrdiff_t at = search(from, until);
        if (at < 0) {
            from = until;
            continue;
        }
        const int x = int(at % kColumns);
        if (x < b.left) b.left = x;
        if (x > b.right) b.right = x;
        from = size_t(at) + 1;
    }
}

// The pixels of any changed entry outside the bounds, one pixel at a
// time: for when many entries changed at once.
void take_colours(const uint8_t* pixels, const bool* entry_changed, Bounds& b) {
    auto shows_changed = [&](int y, int from, int end) {
        for (int x = from; x < end; ++x)
            if (entry_changed[pixels[y * kWidth + x]]) return true;
        return false;
    };
    int top = 0;
    while (top < b.top && !shows_changed(top, 0, kColumns)) ++top;
    if (top < b.top) b.take_row(top);
    int bottom = kRows - 1;
    while (bottom > b.bottom && !shows_changed(bottom, 0, kColumns)) --bottom;
    if (bottom > b.bottom) b.take_row(bottom);
    for (int y = b.top; y <= b.bottom && !b.spans_every_column(); ++y) {
        const uint8_t* row = pixels + y * kWidth;
        for (int x = 0; x < b.left; ++x)
            if (entry_changed[row[x]]) {
                b.left = x;
                break;
            }
        for (int x = kColumns - 1; x > b.right; --x)
            if (entry_changed[row[x]]) {
                b.right = x;
                break;
            }
    }
}

// Up to this many changed entries are searched for one by one with memchr.
constexpr unsigned kFewEntries = 16;

}  // namespace

Difference difference(const View& before, const View& after) {
    Difference d;
    d.entries_changed = false;
    uint8_t changed[256];
    unsigned count = 0;
    if (memcmp(before.dac, after.dac, adapter::kDacSize) == 0) {
        memset(d.entry_changed, 0, sizeof d.entry_changed);
    } else {
        for (unsigned entry = 0; entry < 256; ++entry) {
            const uint8_t* b = before.dac + entry * 3;
            const uint8_t* a = after.dac + entry * 3;
            d.entry_changed[entry] = ((b[0] ^ a[0]) | (b[1] ^ a[1]) | (b[2] ^ a[2])) & 63;
            changed[count] = static_cast<uint8_t>(entry);
            count += d.entry_changed[entry];
        }
        d.entries_changed = count > 0;
    }
    Bounds bounds;
    take_changed_numbers(before.pixels, after.pixels, bounds);
    if (count > kFewEntries)
        take_colours(after.pixels, d.entry_changed, bounds);
    else
        for (unsigned i = 0; i < count; ++i) take_colour(after.pixels, changed[i], bounds);
    d.rect = bounds.rect();
    return d;
}

void hold(const View& view, const Rect& rect, picture::Picture& picture) {
    for (unsigned y = rect.y; y < rect.y + rect.height; ++y) {
        const size_t start = size_t{y} * kWidth + rect.x;
        memcpy(picture.pixels + start, view.pixels + start, rect.width);
    }
    memcpy(picture.dac, view.dac, sizeof picture.dac);
}

}  // namespace record
