// What the benchmark programs share: the thread count the run time gives by default.
#pragma once

namespace bem2d::bench {

// omp_get_max_threads() as it was when the benchmark program started, before any benchmark
// changed it: the count that bem2d's passes run with.
int default_threads();

// True when this processor can run the four-lane (AVX2) code of both the passes and the sweeps.
bool four_lanes_available();

}  // namespace bem2d::bench
