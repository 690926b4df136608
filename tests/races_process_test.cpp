// Calls started at the same moment: the one that creates the missing
// adapter and all the others end up drawing into one valid file, and no
// call's work is lost.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tests/support/child.hpp"
#include "tests/support/process.hpp"

using namespace test_support;

namespace {

struct Call {
    std::string program;
    std::string list;
};

// The offsets a call changes, and their new values, when it runs alone on a
// fresh adapter.
std::vector<std::pair<size_t, uint8_t>> effect_of(const Call& call) {
    TempDir dir;
    const RunResult r = run(call.program, {call.list}, dir.file("adapter"));
    EXPECT_EQ(r.status, 0) << call.program << " " << call.list << ": " << r.err;
    const std::vector<uint8_t> after = read_file(dir.file("adapter"));
    std::vector<std::pair<size_t, uint8_t>> effect;
    for (size_t offset : changed_offsets(initial_adapter(), after)) effect.emplace_back(offset, after[offset]);
    return effect;
}

// The adapter after all calls, which must touch disjoint bytes so that their
// order does not matter.
std::vector<uint8_t> expected_after(const std::vector<Call>& calls) {
    std::vector<uint8_t> expected = initial_adapter();
    std::set<size_t> touched;
    for (const Call& call : calls) {
        const auto effect = effect_of(call);
        EXPECT_FALSE(effect.empty()) << call.program << " " << call.list;
        for (auto [offset, value] : effect) {
            EXPECT_TRUE(touched.insert(offset).second) << "calls overlap at " << offset;
            expected[offset] = value;
        }
    }
    return expected;
}

// Starts every call behind one gate, opens it and waits for all of them.
void race(const std::vector<Call>& calls, const std::string& adapter_path) {
    Pipe gate;
    std::vector<std::unique_ptr<Child>> children;
    for (const Call& call : calls) {
        ChildSetup setup{call.program, {call.list}, adapter_path};
        setup.gate = gate.read;
        children.push_back(std::make_unique<Child>(setup));
    }
    gate.close_write();
    for (size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(children[i]->wait(), 0) << calls[i].program << " " << calls[i].list << ": " << children[i]->err();
        EXPECT_EQ(children[i]->out(), "");
    }
}

// Races the calls on a missing adapter, round after round, since a lost
// creation race shows only now and then.
void expect_every_call_lands(const std::vector<Call>& calls) {
    const std::vector<uint8_t> expected = expected_after(calls);
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        TempDir dir;
        race(calls, dir.file("adapter"));
        EXPECT_EQ(changed_offsets(expected, read_file(dir.file("adapter"))), std::vector<size_t>{});
        EXPECT_EQ(read_file(dir.file("adapter")).size(), expected.size());
        // No temporary file of a creator that lost the race is left.
        EXPECT_EQ(std::vector<std::string>{"adapter"}, [&] {
            std::vector<std::string> names;
            for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
                names.push_back(entry.path().filename());
            return names;
        }());
    }
}

TEST(Races, ThirtyTwoCallsOfDifferentToolsOnAMissingAdapter) {
    // Every tool, each call on bytes of its own: dots along row 2, lines in
    // rows 10 to 30, balls around row 80, circles around row 150, palette
    // entries from 200 up.
    auto list = [](std::initializer_list<unsigned> values) {
        std::string text;
        for (unsigned v : values) {
            if (!text.empty()) text += ',';
            text += std::to_string(v);
        }
        return text;
    };
    std::vector<Call> calls;
    for (unsigned i = 0; i < 12; ++i) calls.push_back({"DOT_PLOT", list({10 + i * 25, 2, 1 + i * 12})});
    for (unsigned i = 0; i < 6; ++i)
        calls.push_back({"RULEPLOT", list({10 + i, 10 + i * 4, 300 - i * 9, 10 + i * 4, 30 + i})});
    for (unsigned i = 0; i < 2; ++i) calls.push_back({"ORBSHADE", list({60 + i * 140, 80, 20, 120 + i * 50, 1 + i})});
    for (unsigned i = 0; i < 4; ++i) calls.push_back({"RINGPLOT", list({40 + i * 75, 150, 18 + i, 9 + i})});
    for (unsigned i = 0; i < 8; ++i) calls.push_back({"HUEMIXER", list({200 + i * 3, i + 1, 50 - i, 2 * i + 3})});
    ASSERT_EQ(calls.size(), 32u);
    expect_every_call_lands(calls);
}

TEST(Races, EightPaletteCallsEachSetTheirEntry) {
    // Neighbouring entries: their bytes share a cache line and a page.
    std::vector<Call> calls;
    for (unsigned i = 0; i < 8; ++i)
        calls.push_back({"HUEMIXER", std::to_string(100 + i) + "," + std::to_string(63 - i) + "," +
                                         std::to_string(i * 7) + "," + std::to_string(i + 30)});
    expect_every_call_lands(calls);
}

}  // namespace
