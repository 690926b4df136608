/*
 * Stores the arguments first, then ends with the status of HUEMIXER's run.
 */
#include "frame/run_tool.hpp"
#include "hue_mixer.hpp"

int main(int argc, char** argv) {
    platform::receive_arguments(argc, argv);
    platform::end_run(frame::run_tool(hue_mixer::kProfile, hue_mixer::mix));
}
