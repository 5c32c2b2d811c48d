// The tolerances of the fast path, written down once: the default, what the arithmetic lets the
// fast solve reach on a given mesh, and what its products are asked for.
//
// The fast solve's answer x has two errors. The iterations' error, which GMRES's stop sees
// (gmres.h), and the error of the products themselves, an error of the matrix, which no residual
// can see: it reaches x multiplied by how much the system magnifies an error of its right-hand
// side, relative to the largest value. That magnification is of the order of P / L_min, P the
// length of the boundary and L_min the shortest element whose flux is unknown: the column of such
// a flux is of the size of its element, so an error ε of a product moves it by about ε / L_min
// (a first-kind system; on a uniform mesh P / L_min = N). Measured with products at 1e-15,
// against the dense system solved and refined in long double: the error of x was 3.1 times
// 1e-15·P/L_min on the disk at N = 2²⁰, 0.4 times on a rectangle graded to elements of 6.4e-8,
// 0.11 times on a graded L-shape. So the products are asked for T / (10·P/L_min), which keeps
// their part of the error below a third of T, and GMRES is asked for the other two thirds; where
// that would ask more of the products than they can give (1e-15), T is out of reach on this mesh.
#pragma once

#include <cstdint>

#include "core/bem_problem.h"

namespace bem2d {

// The relative accuracy --fast asks when the command line names none: of the boundary values
// and of the interior sums. Where the mesh cannot reach it (below), the boundary values are
// asked for what it can reach instead.
inline constexpr double kDefaultFastTolerance = 1e-10;

// The finest tolerance the boundary sums are asked for: their near field's own round-off is a
// few units of 1e-16 of the largest sum, and their expansions' terms grow without gain beyond.
inline constexpr double kFinestProductsTolerance = 1e-15;

// How much finer than T / amplification the products are asked: the margin measured above.
inline constexpr double kProductsMargin = 10.0;

// The default is raised to what the mesh reaches up to this, and no further: a mesh that cannot
// reach 1e-5 (elements graded to below 1e-10 of the boundary's length) is asked for the default
// itself and told that it cannot be promised, rather than given a loose answer silently.
inline constexpr double kLoosestDefault = 1e-5;

struct FastSolveTolerances {
    double amplification = 1000;  // max(1000, P / L_min): what an error of the products becomes in x
    double answer = kDefaultFastTolerance;  // asked of the boundary values, max|error| / max|x|
    double iterations = 2.0 / 3.0 * kDefaultFastTolerance;  // asked of GMRES's estimate: the iterations' part
    double products = 1e-13;                // asked of the boundary sums in every product
    double reachable = 1e-11;               // the least answer tolerance the products allow here
};

// max(1000, P / L_min) of the boundary (1000 when no element's flux is unknown): the floor of
// 1000 keeps three digits in hand on small and coarse boundaries, as measured before this rule.
double products_amplification(const BemProblem& problem);

// The tolerances for an answer asked to within `asked` (0: the default, raised to what is
// reachable on this mesh, up to kLoosestDefault).
FastSolveTolerances fast_solve_tolerances(const BemProblem& problem, double asked);

// The same from the number of elements alone, before the geometry is read, as on a uniform mesh
// (P / L_min ≥ N on any mesh): the coarsest products any deck of n elements is asked for, for
// the least memory the fast path can take.
FastSolveTolerances fast_solve_tolerances_at_least(std::int64_t n_elements, double asked);

// Whether the answer's tolerance is below what the products reach: its error is then not known
// to be within it, and the solve reports it as not reached. (A tolerance that is the reachable one
// but for its rounding is taken as reached.)
inline bool beyond_reach(const FastSolveTolerances& t) { return t.answer < t.reachable * (1 - 1e-9); }

// The compressed inverse's tolerance when none is asked: loose, since it only has to cluster the
// spectrum for GMRES. Measured (bench/fast_solve_bench.cpp, bench/results/2026-12-25-…-fast-trust.md,
// plate of side K with K × K holes at N = 2¹⁸, 1e-4 against 1e-5): at 1e-5 the runs of 1, 2 × 2
// and 4 × 4 holes took 30, 21 and 31 % less time in 8 to 10 iterations instead of 15 to 20, for a
// quarter more memory; of 8 × 8, 16 × 16 and 32 × 32 holes the same time for 18 to 46 % more; the
// disk at N = 2²⁰ 24.9 s against 32.5 s (13 iterations against 21), peak 1964 MiB against 1758.
// At 1e-3 and looser the iterations cost more than the cheaper inverse saves. So 1e-5 for a
// boundary of at most kFewLoops loops, 1e-4 for more (the plate of 1024 holes: 6 GB at 1e-4).
inline constexpr double kFewLoopsPreconditionerTolerance = 1e-5;
inline constexpr double kManyLoopsPreconditionerTolerance = 1e-4;
inline constexpr std::int64_t kFewLoops = 32;
double default_preconditioner_tolerance(const BemProblem& problem);

// Of the interior sums: `asked`, or the default.
inline double fast_interior_tolerance(double asked) { return asked > 0 ? asked : kDefaultFastTolerance; }

}  // namespace bem2d
