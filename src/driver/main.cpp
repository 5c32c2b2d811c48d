// bem2d: reads "input.dat" from the working directory and writes the solution beside it.
#include "driver/run.h"

int main() { return bem2d::run_bem2d(); }
