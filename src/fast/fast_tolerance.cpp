// The fast solve's tolerances from the mesh (fast_tolerance.h).
#include "fast/fast_tolerance.h"

#include <algorithm>
#include <cmath>

#include "bem/element_influence.h"
#include "core/element_terms.h"

namespace bem2d {
namespace {

FastSolveTolerances tolerances_for(double amplification, double asked) {
    FastSolveTolerances t;
    t.amplification = amplification;
    t.reachable = kProductsMargin * kFinestProductsTolerance * amplification;
    const bool raise = t.reachable <= kLoosestDefault;
    t.answer = asked > 0 ? asked : raise ? std::max(kDefaultFastTolerance, t.reachable) : kDefaultFastTolerance;
    t.iterations = 2.0 / 3.0 * t.answer;
    t.products = std::max(t.answer / (kProductsMargin * amplification), kFinestProductsTolerance);
    return t;
}

}  // namespace

double products_amplification(const BemProblem& p) {
    double perimeter = 0.0, shortest = HUGE_VAL;
    for (std::size_t j = 0; j < element_count(p); ++j) {
        const ElementTerms terms = element_terms(p, j);
        if (!terms.has_values) continue;
        const double length = baseline::element_ends(p, std::int32_t(j)).length;
        if (!std::isfinite(length)) continue;
        perimeter += length;
        if (terms.g_weight != 0.0 && length > 0.0) shortest = std::min(shortest, length);
    }
    const double ratio = perimeter / shortest;  // 0 without an unknown flux
    return std::isfinite(ratio) ? std::max(1000.0, ratio) : 1000.0;
}

FastSolveTolerances fast_solve_tolerances(const BemProblem& p, double asked) {
    return tolerances_for(products_amplification(p), asked);
}

double default_preconditioner_tolerance(const BemProblem& p) {
    // Loops as the deck lists them: a loop ends where an element's second node is not the next
    // element's first (a deck in another order counts as many loops, and keeps the looser one).
    const std::size_t n = element_count(p);
    std::int64_t loops = 0;
    for (std::size_t j = 0; j < n; ++j)
        if (p.element_nodes[2 * j + 1] != p.element_nodes[2 * ((j + 1) % n)]) ++loops;
    return std::max<std::int64_t>(loops, 1) <= kFewLoops ? kFewLoopsPreconditionerTolerance
                                                         : kManyLoopsPreconditionerTolerance;
}

FastSolveTolerances fast_solve_tolerances_at_least(std::int64_t n_elements, double asked) {
    return tolerances_for(std::max(1000.0, double(n_elements)), asked);
}

}  // namespace bem2d
