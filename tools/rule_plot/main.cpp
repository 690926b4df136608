/*
 * Stores the arguments first, then ends with the status of RULEPLOT's run.
 */
#include "frame/run_tool.hpp"
#include "rule_plot.hpp"

int main(int argc, char** argv) {
    platform::receive_arguments(argc, argv);
    platform::end_run(frame::run_tool(rule_plot::kProfile, rule_plot::draw));
}
