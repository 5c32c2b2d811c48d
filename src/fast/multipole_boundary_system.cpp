// The system's products and right-hand side through the fast boundary sums: the sums give
// Σ G·q − Σ H·u at the collocation points, so A·x is minus the sums with the parts that the
// unknowns bring, and the right-hand side the sums with the prescribed parts (element_terms.h).
// Each takes of an element only the terms it has: the right-hand side its prescribed ones, the
// products those of its unknown, so that a product forms G only for the columns that hold it.
#include <memory>
#include <vector>

#include "core/element_terms.h"
#include "core/memory_check.h"
#include "fast/boundary_system.h"
#include "fmm/boundary_sums.h"

namespace bem2d {
namespace {

// What the products share: the plan, each element's terms, the near field's entries once kept,
// and the arrays every product works in (one product at a time).
struct Products {
    BoundarySumsPlanPtr plan;
    std::vector<ElementTerms> terms;
    std::vector<std::uint8_t> takes;  // of the unknowns
    NearFieldEntriesPtr kept;
    BoundarySumsScratchPtr scratch = boundary_sums_scratch();
    std::vector<double> u, q;  // what the unknowns bring
};

std::uint8_t takes_of(bool takes_g, bool takes_h) { return std::uint8_t((takes_g ? kTakesG : 0) | (takes_h ? kTakesH : 0)); }

}  // namespace

BoundarySystem multipole_boundary_system(const BemProblem& problem, double tolerance) {
    BoundarySystem system;
    const std::size_t n = std::size_t(problem.n_elements > 0 ? problem.n_elements : 0);
    system.product.n = std::int32_t(n);
    system.rhs.assign(n, 0.0);
    if (n == 0) {
        system.product.apply = [](const double*, double*) {};
        return system;
    }
    auto products = std::make_shared<Products>();
    products->plan = plan_boundary_sums(problem, problem.colloc_xy.data(), std::int64_t(n),
                                        TargetKind::collocation_points, tolerance);
    products->terms.resize(n);
    products->takes.resize(n);
    std::vector<std::uint8_t> given_takes(n);
    std::vector<double> u(n), q(n);
    for (std::size_t j = 0; j < n; ++j) {
        const ElementTerms& terms = products->terms[j] = element_terms(problem, j);
        const BoundaryPair given = given_values(terms);
        u[j] = given.u;
        q[j] = given.q;
        given_takes[j] = takes_of(terms.q_given, terms.u_given);
        products->takes[j] = takes_of(terms.g_weight != 0.0, terms.h_weight != 0.0);
    }
    apply_boundary_sums(*products->plan, u.data(), q.data(), given_takes.data(), system.rhs.data());
    products->u.resize(n);
    products->q.resize(n);
    system.product.apply = [products, n](const double* x, double* y) {
        double* u = products->u.data();
        double* q = products->q.data();
        const std::int64_t count = std::int64_t(n);
#pragma omp parallel for schedule(static) if (count >= 65536)
        for (std::int64_t j = 0; j < count; ++j) {
            const BoundaryPair brought = unknown_values(products->terms[std::size_t(j)], x[j]);
            u[j] = brought.u;
            q[j] = brought.q;
        }
        apply_boundary_sums(*products->plan, u, q, products->takes.data(), y, products->kept.get(),
                            products->scratch.get());
#pragma omp parallel for schedule(static) if (count >= 65536)
        for (std::int64_t j = 0; j < count; ++j) y[j] = -y[j];
    };
    system.keep_products_entries = [products, n](std::size_t reserve) -> std::size_t {
        // Beside the entries, a product's own arrays: the values in both orders, the sums and
        // the expansions.
        const std::size_t bytes = near_field_entries_bytes(*products->plan, products->takes.data());
        const std::size_t product = boundary_sums_stats(*products->plan).apply_bytes + 4 * sizeof(double) * n;
        if (products->kept) return bytes;
        if (!memory_shortfall(bytes + product + reserve).empty()) return 0;
        products->kept = keep_near_field_entries(*products->plan, products->takes.data());
        return bytes;
    };
    return system;
}

}  // namespace bem2d
