/*
 * Stores the arguments first, then ends with the status of RINGPLOT's run.
 */
#include "frame/run_tool.hpp"
#include "ring_plot.hpp"

int main(int argc, char** argv) {
    platform::receive_arguments(argc, argv);
    platform::end_run(frame::run_tool(ring_plot::kProfile, ring_plot::draw));
}
