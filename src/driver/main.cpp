// bem2d: reads "input.dat" from the working directory and writes the solution beside it.
#include "driver/run.h"
#include "driver/run_options.h"

int main(int argc, char** argv) { return bem2d::run_bem2d(bem2d::parse_run_options(argc, argv)); }
