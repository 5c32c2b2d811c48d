// Running a check at every lane width of the kernels and several thread counts.
#pragma once

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>

#include "bem/assembly_dispatch.h"

namespace bem2d::testing_support {

// Calls body() at every lane width this processor has (1, 2, 4), each with 1, 2 and at least
// 3 threads, under a trace naming them; then puts back the widest width and every thread.
template <class Body>
void for_every_width_and_thread_count(Body&& body) {
    const int threads = std::max(3, omp_get_num_procs());
    for (int width : {1, 2, 4}) {
        if (!force_lane_width(width)) continue;
        for (int t : {1, 2, threads}) {
            SCOPED_TRACE(testing::Message() << width << " lanes, " << t << " threads");
            omp_set_num_threads(t);
            body();
        }
    }
    force_lane_width(0);
    omp_set_num_threads(omp_get_num_procs());
}

}  // namespace bem2d::testing_support
