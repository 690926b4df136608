/*
 * Finds a tool's profile by its exact name in the build's list and runs tools with bad arguments
 * against one temporary adapter file. The expected output comes from that profile, so a reworded
 * text needs no change here.
 */
#include "tests/support/tools.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "frame/messages.hpp"
#include "tests/support/process.hpp"

namespace test_support {

const frame::ToolProfile* profile_of(const std::string& program) {
    for (const tools::Tool& p : tools::kTools)
        if (program == p.name) return p.profile;
    return nullptr;
}

void expect_errors_write_usage_and_message_and_change_nothing(std::span<const ErrorCase> cases) {
    TempDir dir;
    const std::string adapter_path = dir.file("adapter");
    write_file(adapter_path, initial_adapter());
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(std::string(c.program) + " " + (c.list ? c.list : "(none)"));
        std::vector<std::string> args;
        if (c.list) args.push_back(c.list);
        const frame::ToolProfile* profile = profile_of(c.program);
        ASSERT_NE(profile, nullptr) << "not a tool";
        const RunResult r = run(c.program, args, adapter_path);
        EXPECT_EQ(r.status, c.status);
        // The expected exit status doubles as the ErrorCode that picks the message, so a case's
        // status must be one of those codes.
        EXPECT_EQ(r.out, utf8_of(profile->usage_screen) +
                             utf8_of(frame::message_of(*profile, static_cast<frame::ErrorCode>(c.status))));
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(read_file(adapter_path), initial_adapter());
    }
}

}  // namespace test_support
