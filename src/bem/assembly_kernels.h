// The inner loops of the three passes over (point, element) pairs, written once over a lane
// type V: the right-hand side and the interior potentials over a block of points, the matrix
// over one column. Each loop handles V::width points per step and the odd points alone.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bem/element_influence.h"
#include "bem/system_entries.h"
#include "bem/field_point_winding.h"
#include "core/bem_problem.h"
#include "core/element_terms.h"

namespace bem2d::BEM2D_LANES_NAMESPACE {

// The loops below use no standard-library templates: this header is compiled for several
// instruction sets, and an out-of-line copy of such a template could be shared between them.

// Points are taken in tiles, each tile seeing every element in order before the next tile
// starts, so that the tile's entries and coordinates stay in the first-level cache. Tiles are
// cut at multiples of kTile, so that only a block's first tile starts off alignment.
inline constexpr std::int32_t kTile = 512;

inline void clear_entries(double* entries, std::int32_t begin, std::int32_t end) {
    for (std::int32_t i = begin; i < end; ++i) entries[i] = 0.0;
}

// Calls body(t0, t1) for the tiles of the points begin..end−1, in order.
template <class Body>
inline void for_tiles(std::int32_t begin, std::int32_t end, Body&& body) {
    for (std::int32_t t0 = begin; t0 < end;) {
        // In 64 bits: the next multiple of kTile can lie past the 32-bit range.
        const std::int64_t next = (std::int64_t(t0) / kTile + 1) * kTile;
        const std::int32_t t1 = next < end ? std::int32_t(next) : end;
        body(t0, t1);
        t0 = t1;
    }
}

// Calls body(Lanes, i) for the points begin..end−1, whose entries are stored from first_entry
// on (the entry of point begin): single points until the entry is aligned to the vector width,
// so that the vector steps store aligned, then V::width points per step, then the points left
// over one by one.
template <class V, class Body>
inline void for_point_lanes(std::int32_t begin, std::int32_t end, const double* first_entry, Body&& body) {
    constexpr std::uintptr_t kBytes = sizeof(double) * V::width;
    std::int32_t i = begin;
    while (i < end && reinterpret_cast<std::uintptr_t>(first_entry + (i - begin)) % kBytes != 0) body(Lanes1{}, i++);
    for (; end - i >= V::width; i += V::width) body(V{}, i);  // i + width could pass the 32-bit range
    for (; i < end; ++i) body(Lanes1{}, i);
}

// rhs(i) for the collocation points begin..end−1 (0-based): the prescribed parts of every element
// (element_terms.h), added in element order.
template <class V>
void rhs_block(BemProblem& p, std::int32_t begin, std::int32_t end) {
    double* rhs = p.rhs.data();
    const std::int32_t n = p.n_elements;
    for_tiles(begin, end, [&](std::int32_t t0, std::int32_t t1) {
        clear_entries(rhs, t0, t1);
        for (std::int32_t j = 0; j < n; ++j) {
            const ElementTerms terms = element_terms(p, std::size_t(j));
            if (!terms.has_values) continue;  // adds nothing
            const ElementEnds e = element_ends(p, j);
            for_point_lanes<V>(t0, t1, rhs + t0, [&](auto lanes, std::int32_t i) {
                using L = decltype(lanes);
                add_given_terms(terms, load_collocation_points<L>(p, i), e, L::index_equals(i, j), L::load(rhs + i))
                    .store(rhs + i);
            });
        }
    });
}

// Rows row_begin..row_end−1 of column j (all 0-based) of the matrix, into out[0..row_end −
// row_begin): the column of the element's unknown (element_terms.h), zero for an element without
// boundary values. Every entry is written exactly once. A part of a column is what a distributed
// or compressed matrix needs; its entries are those of the whole column to round-off (bit for bit
// in the scalar form: only where a point falls in a vector step may differ).
template <class V>
void matrix_column_rows(const BemProblem& p, std::int32_t j, std::int32_t row_begin, std::int32_t row_end,
                        double* out) {
    const ElementTerms terms = element_terms(p, std::size_t(j));
    if (!terms.has_values) {
        for (std::int32_t i = row_begin; i < row_end; ++i) out[i - row_begin] = 0.0;
        return;
    }
    const ElementEnds e = element_ends(p, j);
    for_point_lanes<V>(row_begin, row_end, out, [&](auto lanes, std::int32_t i) {
        using L = decltype(lanes);
        // The diagonal is recognised by its index, never by geometry.
        system_entry(terms, load_collocation_points<L>(p, i), e, L::index_equals(i, j)).store(out + (i - row_begin));
    });
}

// Columns col_begin..col_end−1 of row i (all 0-based) of the matrix, into out[0..col_end −
// col_begin): one collocation point against a range of elements, for the cross approximation of
// a block. V::width elements per step, one per lane, from the first column on (so a column's
// lane form depends on the range alone), and the odd ones left over one by one. The integrals of
// a step are those any of its elements takes; each entry is then made by its own element's rule.
template <class V>
void matrix_row_columns(const BemProblem& p, std::int32_t i, std::int32_t col_begin, std::int32_t col_end,
                        double* out) {
    constexpr int w = V::width;
    CollocationLanes<V> point;
    point.x = V::broadcast(p.colloc_xy[2 * std::size_t(i)]);
    point.y = V::broadcast(p.colloc_xy[2 * std::size_t(i) + 1]);
    point.ox = V::broadcast(p.colloc_offset_xy[2 * std::size_t(i)]);
    point.oy = V::broadcast(p.colloc_offset_xy[2 * std::size_t(i) + 1]);
    std::int32_t j = col_begin;
    for (; col_end - j >= w; j += w) {
        alignas(64) double x1[w], y1[w], x2[w], y2[w], nx[w], ny[w], length[w], g[w], f[w];
        ElementTerms terms[w];
        bool any = false, any_g = false;
        for (int l = 0; l < w; ++l) {
            terms[l] = element_terms(p, std::size_t(j + l));
            const ElementEnds e = element_ends(p, j + l);
            x1[l] = e.x1, y1[l] = e.y1, x2[l] = e.x2, y2[l] = e.y2, nx[l] = e.nx, ny[l] = e.ny, length[l] = e.length;
            any = any || terms[l].has_values;
            any_g = any_g || (terms[l].has_values && terms[l].g_weight != 0.0);
        }
        if (!any) {
            for (int l = 0; l < w; ++l) out[j + l - col_begin] = 0.0;
            continue;
        }
        const ElementLanes<V> e = {V::load(x1), V::load(y1), V::load(x2), V::load(y2),
                                   V::load(nx), V::load(ny), V::load(length)};
        if (any_g) {
            const Influence<V> gf = element_influence(point.x, point.y, point.ox, point.oy, e);
            gf.g.store(g);
            gf.f.store(f);
        } else {
            element_influence_f(point.x, point.y, point.ox, point.oy, e).store(f);
            V::broadcast(0.0).store(g);  // not read by any entry, but not left undefined either
        }
        for (int l = 0; l < w; ++l)
            out[j + l - col_begin] = column_entry(terms[l], Lanes1{g[l]}, Lanes1{f[l]}, Lanes1::Mask{j + l == i}).v;
    }
    for (; j < col_end; ++j) {
        const ElementTerms terms = element_terms(p, std::size_t(j));
        out[j - col_begin] = terms.has_values ? system_entry(terms, load_collocation_points<Lanes1>(p, i),
                                                             element_ends(p, j), Lanes1::Mask{i == j})
                                                    .v
                                              : 0.0;
    }
}

// Column j (0-based) of the matrix, its N collocation rows (the leading dimension is the system's
// order: under exterior a last row follows, the net flux's). The column's owner thread also does
// the clearing, which puts its pages near that thread.
template <class V>
void matrix_column(BemProblem& p, std::int32_t j) {
    const std::int32_t n = p.n_elements;
    matrix_column_rows<V>(p, j, 0, n, p.system_matrix.data() + std::size_t(j) * std::size_t(system_order(p)));
}

// φ at the field points begin..end−1 (0-based): Σ_j (G·q_j − F·u_j) in element order, with
// (u_j, q_j) the boundary values of element j from its condition and its solved unknown
// (element_terms.h). An element without boundary values contributes nothing to φ.
// Beside φ each point's Σ_j F_j over every element, minus its winding number, is summed in a
// tile-local buffer and looked at once per tile; only points where it is not −region_turns (−1,
// or 0 in an open region) are recorded.
// With kGradient also ∇φ = Σ_j (∇G·q_j − ∇F·u_j) into gradient_xy (pairs), from the same
// evaluation of each pair: φ and the record of the points are the same bits as without.
template <class V, bool kGradient>
void field_block_terms(BemProblem& p, std::int32_t begin, std::int32_t end, FieldPointWinding& winding,
                       double* gradient_xy) {
    double* phi = p.field_phi.data();
    const double* xy = p.field_xy.data();
    const std::int32_t n = p.n_elements;
    double sum_of_f[kTile];
    double grad_x[kGradient ? kTile : 1], grad_y[kGradient ? kTile : 1];
    for_tiles(begin, end, [&](std::int32_t t0, std::int32_t t1) {
        clear_entries(phi, t0, t1);
        clear_entries(sum_of_f, 0, t1 - t0);
        if constexpr (kGradient) {
            clear_entries(grad_x, 0, t1 - t0);
            clear_entries(grad_y, 0, t1 - t0);
        }
        for (std::int32_t j = 0; j < n; ++j) {
            const bool has_values = element_terms(p, std::size_t(j)).has_values;
            const auto [u, q] = boundary_values(p, std::size_t(j), p.solution[j]);
            const ElementEnds e = element_ends(p, j);
            for_point_lanes<V>(t0, t1, phi + t0, [&](auto lanes, std::int32_t i) {
                using L = decltype(lanes);
                L x, y;
                L::load_xy(xy + 2 * std::size_t(i), x, y);
                L g, f;
                if constexpr (kGradient) {
                    const InfluenceGradient<L> r = element_influence_gradient(x, y, e);
                    g = r.g;
                    f = r.f;
                    if (has_values) {
                        const L qj = L::broadcast(q), uj = L::broadcast(u);
                        double* gx = grad_x + (i - t0);
                        double* gy = grad_y + (i - t0);
                        ((L::load(gx) + r.g_x * qj) - r.f_x * uj).store(gx);
                        ((L::load(gy) + r.g_y * qj) - r.f_y * uj).store(gy);
                    }
                } else {
                    const Influence<L> gf = element_influence(x, y, e);
                    g = gf.g;
                    f = gf.f;
                }
                // G·q added first, F·u subtracted from that sum.
                if (has_values) ((L::load(phi + i) + g * L::broadcast(q)) - f * L::broadcast(u)).store(phi + i);
                (L::load(sum_of_f + (i - t0)) + f).store(sum_of_f + (i - t0));
            });
        }
        if constexpr (kGradient) {
            for (std::int32_t i = t0; i < t1; ++i) {
                gradient_xy[2 * std::size_t(i)] = grad_x[i - t0];
                gradient_xy[2 * std::size_t(i) + 1] = grad_y[i - t0];
            }
        }
        for (std::int32_t i = t0; i < t1; ++i) {
            const double off = sum_of_f[i - t0] + winding.region_turns;
            if (!(off <= kWindingTolerance && off >= -kWindingTolerance)) note_field_point_winding(winding, i, sum_of_f[i - t0]);
        }
    });
}

template <class V>
void field_block(BemProblem& p, std::int32_t begin, std::int32_t end, FieldPointWinding& winding) {
    field_block_terms<V, false>(p, begin, end, winding, nullptr);
}

template <class V>
void field_gradient_block(BemProblem& p, std::int32_t begin, std::int32_t end, FieldPointWinding& winding,
                          double* gradient_xy) {
    field_block_terms<V, true>(p, begin, end, winding, gradient_xy);
}

}  // namespace bem2d::BEM2D_LANES_NAMESPACE
