// Between NumPy arrays and the record's arrays, without copies.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <utility>
#include <vector>

#include "core/bem_problem.h"

namespace bem2d {

// A NumPy array of the given shape over the memory of `array`, which it takes over: the array
// is freed when NumPy lets go of it.
template <class T>
pybind11::array_t<T> handed_to_numpy(ProblemArray<T>&& array, std::vector<pybind11::ssize_t> shape) {
    if (array.size() == 0) return pybind11::array_t<T>(shape);
    auto* held = new ProblemArray<T>(std::move(array));
    pybind11::capsule owner(held, [](void* memory) { delete static_cast<ProblemArray<T>*>(memory); });
    return pybind11::array_t<T>(shape, held->data(), owner);
}

}  // namespace bem2d
