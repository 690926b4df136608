# The kit's programs, each named here once. MODE13_TOOLS holds the tools,
# one entry a tool: its DOS name, its folder under tools/ (which is also its
# namespace) and the action that its main hands the frame; the order is the
# kit's, as its help and README list them. MODE13_DOS_COMPANIONS are the DOS
# programs that go with them. What else lists the programs is made from
# these lists (mode13_write_program_list below: the tools' table for C++,
# from which MODE13 run and the page know them), or checked against them
# by the tests.
set(MODE13_TOOLS
  DOT_PLOT:dot_plot:draw
  RULEPLOT:rule_plot:draw
  RINGPLOT:ring_plot:draw
  ORBSHADE:orb_shade:draw
  HUEMIXER:hue_mixer:mix)
set(MODE13_DOS_COMPANIONS MODE13 VGASAVE VGALOAD)

# The tools' DOS names alone, in order.
set(MODE13_TOOL_NAMES)
foreach(tool IN LISTS MODE13_TOOLS)
  string(REPLACE ":" ";" fields ${tool})
  list(GET fields 0 name)
  list(APPEND MODE13_TOOL_NAMES ${name})
endforeach()

# mode13_write_program_list(FOLDER): writes FOLDER/tools/tool_list.hpp, the
# tools' table for C++ (included as "tools/tool_list.hpp" with FOLDER on
# the include path), and FOLDER/tools/tool_runs.hpp, each tool's run
# sequence in the same order, for what runs the tools (it links the
# platform that the runs need).
function(mode13_write_program_list folder)
  set(includes "")
  set(rows "")
  set(runs "")
  foreach(tool IN LISTS MODE13_TOOLS)
    string(REPLACE ":" ";" fields ${tool})
    list(GET fields 0 name)
    list(GET fields 1 space)
    list(GET fields 2 action)
    string(APPEND includes "#include \"tools/${space}/${space}.hpp\"\n")
    string(APPEND rows "    {\"${name}\", &${space}::kProfile},\n")
    string(APPEND runs "    [] { return frame::run_tool(${space}::kProfile, ${space}::${action}); },\n")
  endforeach()
  list(LENGTH MODE13_TOOLS count)
  list(JOIN MODE13_TOOL_NAMES ", " joined)
  set(companions ${MODE13_DOS_COMPANIONS})
  list(TRANSFORM companions PREPEND "\"")
  list(TRANSFORM companions APPEND "\"")
  list(JOIN companions ", " companions)
  file(CONFIGURE OUTPUT ${folder}/tools/tool_list.hpp @ONLY CONTENT [[
// The kit's tools in order: made by CMake from MODE13_TOOLS in
// cmake/Programs.cmake, where a tool is added.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "frame/tool_profile.hpp"
@includes@
namespace tools {

struct Tool {
    const char* name;  // as DOS lists it
    const frame::ToolProfile* profile;
};

inline constexpr Tool kTools[] = {
@rows@};
inline constexpr size_t kToolCount = @count@;
static_assert(sizeof kTools / sizeof kTools[0] == kToolCount);

// The DOS programs that go with the tools.
inline constexpr const char* kDosCompanions[] = {@companions@};

// "DOT_PLOT, RULEPLOT, ...": the tools' names for a help text.
#define MODE13_TOOL_NAMES "@joined@"

}  // namespace tools
]])
  file(CONFIGURE OUTPUT ${folder}/tools/tool_runs.hpp @ONLY CONTENT [[
// Each tool's run sequence, in the order of tools::kTools: made by CMake
// from MODE13_TOOLS in cmake/Programs.cmake.
#pragma once

#include <stdint.h>

#include "frame/run_tool.hpp"
#include "tools/tool_list.hpp"

namespace tools {

// The run sequence on the command tail the platform holds.
inline constexpr uint8_t (*kToolRuns[])() = {
@runs@};
static_assert(sizeof kToolRuns / sizeof kToolRuns[0] == kToolCount);

}  // namespace tools
]])
endfunction()
