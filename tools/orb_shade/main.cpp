/*
 * Stores the arguments first, then ends with the status of ORBSHADE's run.
 */
#include "frame/run_tool.hpp"
#include "orb_shade.hpp"

int main(int argc, char** argv) {
    platform::receive_arguments(argc, argv);
    platform::end_run(frame::run_tool(orb_shade::kProfile, orb_shade::draw));
}
