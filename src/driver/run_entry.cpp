// The entry of the run library, which the launcher (main.cpp) loads once the thread environment
// is set: the parallel run time and OpenBLAS start as this library loads.
#include "driver/run_options.h"
#include "driver/run_phases.h"
#include "driver/run_sequence.h"

extern "C" [[gnu::visibility("default")]] int bem2d_main(int argc, char** argv) {
    const bem2d::RunOptions options = bem2d::parse_run_options(argc, argv);
    bem2d::prepare_run_process(true);
    bem2d::RunPhases phases = bem2d::one_process_phases();
    return bem2d::run_sequence(options, phases);
}
