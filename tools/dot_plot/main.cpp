/*
 * Stores the arguments first, then ends with the status of DOT_PLOT's run.
 */
#include "dot_plot.hpp"
#include "frame/run_tool.hpp"

int main(int argc, char** argv) {
    platform::receive_arguments(argc, argv);
    platform::end_run(frame::run_tool(dot_plot::kProfile, dot_plot::draw));
}
