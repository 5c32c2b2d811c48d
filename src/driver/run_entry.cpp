// The entry of the run library, which the launcher (main.cpp) loads once the thread environment
// is set: the parallel run time and OpenBLAS start as this library loads.
#include "driver/run.h"
#include "driver/run_options.h"

extern "C" [[gnu::visibility("default")]] int bem2d_main(int argc, char** argv) {
    return bem2d::run_bem2d(bem2d::parse_run_options(argc, argv));
}
