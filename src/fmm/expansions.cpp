// The expansion operators. Each one is exact algebra on truncated series except M2L, whose
// truncation is the only approximation of the method (the number of terms is chosen for it).
#include "fmm/expansions.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace bem2d::fmm {
namespace {

constexpr double kTwoPi = 6.283185307179586;

// Binomial coefficients C(n, k) for n up to 2·kMaxTerms, by Pascal's rule.
constexpr int kBinomialRows = 2 * kMaxTerms + 1;
struct BinomialTable {
    std::array<double, kBinomialRows * kBinomialRows> c{};
    BinomialTable() {
        for (int n = 0; n < kBinomialRows; ++n) {
            at(n, 0) = 1.0;
            for (int k = 1; k <= n; ++k) at(n, k) = at(n - 1, k - 1) + (k < n ? at(n - 1, k) : 0.0);
        }
    }
    double& at(int n, int k) { return c[n * kBinomialRows + k]; }
    double operator()(int n, int k) const { return c[n * kBinomialRows + k]; }
};
const BinomialTable& binomial() {
    static const BinomialTable table;
    return table;
}

// The binomials each operator's inner loop runs over, laid out along that loop, so that the
// loop over the output coefficients is a plain vector loop: row k of m2l_weights holds
// C(k + l − 1, l) for l = 0..kMaxTerms, row k of m2m_weights C(n − 1, k − 1) for n = 0..kMaxTerms,
// row n of l2l_weights C(n, l) for l = 0..n. Every output coefficient still sums its terms in the
// order the series is written, one per pass of the outer loop.
struct OperatorWeights {
    double m2l[kMaxTerms + 1][kMaxTerms + 1]{}, m2m[kMaxTerms + 1][kMaxTerms + 1]{}, l2l[kMaxTerms + 1][kMaxTerms + 1]{};
    OperatorWeights() {
        const BinomialTable& c = binomial();
        for (int k = 0; k <= kMaxTerms; ++k)
            for (int l = 0; l <= kMaxTerms; ++l) {
                if (k >= 1) m2l[k][l] = c(k + l - 1, l);
                if (k >= 1 && l >= k) m2m[k][l] = c(l - 1, k - 1);
                if (l <= k) l2l[k][l] = c(k, l);
            }
    }
};
const OperatorWeights& weights() {
    static const OperatorWeights table;
    return table;
}

Complex scaled_offset(double x, double y, const ExpansionFrame& f) { return {(x - f.cx) / f.scale, (y - f.cy) / f.scale}; }

}  // namespace

void p2m(const SourceElement* elements, const double* u, const double* q, int count, const ExpansionFrame& frame,
         int terms, Complex* multipole) {
    // The elements in groups of kLanes, side by side, each with the arithmetic of its own series;
    // their terms are added to the expansion in element order. A group's unused lanes hold zero.
    constexpr int kLanes = 4;
    for (int first = 0; first < count; first += kLanes) {
        const int lanes = std::min(kLanes, count - first);
        double ar[kLanes] = {}, ai[kLanes] = {}, br[kLanes] = {}, bi[kLanes] = {}, nr[kLanes] = {}, ni[kLanes] = {};
        double g_weight[kLanes] = {}, f_weight[kLanes] = {};
        for (int l = 0; l < lanes; ++l) {
            const SourceElement& e = elements[first + l];
            const Complex a = scaled_offset(e.x1, e.y1, frame), b = scaled_offset(e.x2, e.y2, frame);
            ar[l] = a.re, ai[l] = a.im, br[l] = b.re, bi[l] = b.im, nr[l] = e.nx, ni[l] = e.ny;
            // G part: −(q/2π)·[L·ln(z − c) − Σ_k (1/k)·∫(w − c)^k ds/(z − c)^k].
            // F part: −(u·n/2π)·Σ_{k≥1} ∫(w − c)^{k−1} ds/(z − c)^k.
            g_weight[l] = (q ? q[first + l] : 0.0) * e.length / kTwoPi;
            f_weight[l] = (u ? u[first + l] : 0.0) * e.length / (kTwoPi * frame.scale);
            multipole[0].re -= g_weight[l];
        }
        // S_k = Σ_{i=0..k} b^i a^(k−i), so that ∫(w − c)^k ds = s^k·L·S_k/(k + 1).
        double sr[kLanes], si[kLanes], pr[kLanes], pi[kLanes];
        for (int l = 0; l < kLanes; ++l) sr[l] = 1.0, si[l] = 0.0, pr[l] = 1.0, pi[l] = 0.0;
        for (int k = 1; k <= terms; ++k) {
            double gr[kLanes], gi[kLanes], fr[kLanes], fi[kLanes];
            for (int l = 0; l < kLanes; ++l) {
                const Complex previous = {sr[l], si[l]};
                const Complex a_power = Complex{pr[l], pi[l]} * Complex{ar[l], ai[l]};
                const Complex next = Complex{br[l], bi[l]} * previous + a_power;
                const Complex g_term = (g_weight[l] / (double(k) * double(k + 1))) * next;
                const Complex f_term = (f_weight[l] / double(k)) * (Complex{nr[l], ni[l]} * previous);
                pr[l] = a_power.re, pi[l] = a_power.im, sr[l] = next.re, si[l] = next.im;
                gr[l] = g_term.re, gi[l] = g_term.im, fr[l] = f_term.re, fi[l] = f_term.im;
            }
            for (int l = 0; l < lanes; ++l) multipole[k] = multipole[k] + Complex{gr[l], gi[l]} - Complex{fr[l], fi[l]};
        }
    }
}

void m2m(const Complex* child, const ExpansionFrame& child_frame, const ExpansionFrame& parent_frame, int terms,
         Complex* parent) {
    const OperatorWeights& w = weights();
    const Complex t = {(child_frame.cx - parent_frame.cx) / parent_frame.scale,
                       (child_frame.cy - parent_frame.cy) / parent_frame.scale};
    const double ratio = child_frame.scale / parent_frame.scale;
    double t_re[kMaxTerms + 1], t_im[kMaxTerms + 1];
    Complex t_power = {1.0, 0.0}, alpha[kMaxTerms + 1];
    t_re[0] = 1.0;
    t_im[0] = 0.0;
    double ratio_power = 1.0;
    for (int k = 1; k <= terms; ++k) {
        t_power = t_power * t;
        t_re[k] = t_power.re;
        t_im[k] = t_power.im;
        ratio_power *= ratio;
        alpha[k] = ratio_power * child[k];
    }
    const double a0 = child[0].re;
    parent[0].re += a0;
    // ln(z − c_child) = ln(z − c) − Σ_n δ^n/(n·(z − c)^n), 1/(z − c_child)^k = Σ_n C(n−1, k−1) δ^(n−k)/(z − c)^n:
    // each parent term n sums its k = 1..n in order, the pass over k outer.
    double sum_re[kMaxTerms + 1], sum_im[kMaxTerms + 1];
    for (int n = 1; n <= terms; ++n) {
        sum_re[n] = (-a0 / double(n)) * t_re[n];
        sum_im[n] = (-a0 / double(n)) * t_im[n];
    }
    for (int k = 1; k <= terms; ++k) {
        const double ar = alpha[k].re, ai = alpha[k].im;
        const double* c = w.m2m[k];
        for (int n = k; n <= terms; ++n) {
            const double pr = ar * t_re[n - k] - ai * t_im[n - k], pi = ar * t_im[n - k] + ai * t_re[n - k];
            sum_re[n] = sum_re[n] + c[n] * pr;
            sum_im[n] = sum_im[n] + c[n] * pi;
        }
    }
    for (int n = 1; n <= terms; ++n) parent[n] = parent[n] + Complex{sum_re[n], sum_im[n]};
}

void m2l(const Complex* multipole, const ExpansionFrame& source_frame, const ExpansionFrame& target_frame, int terms,
         Complex* local) {
    const OperatorWeights& w = weights();
    // d = c_target − c_source; z − c_source = d·(1 + ζ/d) with ζ = z − c_target.
    const double dx = target_frame.cx - source_frame.cx, dy = target_frame.cy - source_frame.cy;
    const double d2 = dx * dx + dy * dy;
    const Complex inverse_d = {dx / d2, -dy / d2};
    const Complex rho_source = source_frame.scale * inverse_d;
    const Complex minus_rho_target = -target_frame.scale * inverse_d;
    Complex alpha[kMaxTerms + 1];
    Complex power = {1.0, 0.0};
    Complex b0 = {0.5 * std::log(d2) * multipole[0].re, 0.0};
    for (int k = 1; k <= terms; ++k) {
        power = power * rho_source;
        alpha[k] = multipole[k] * power;
        b0 = b0 + alpha[k];
    }
    local[0] = local[0] + b0;
    const double a0 = multipole[0].re;
    // (1 + ζ/d)^(−k) = Σ_l C(k + l − 1, l)·(−ζ/d)^l and ln(1 + ζ/d) = −Σ_l (−ζ/d)^l/l: each local
    // term l sums its k = 1..terms in order, the pass over k outer.
    double re[kMaxTerms + 1], im[kMaxTerms + 1];
    for (int l = 1; l <= terms; ++l) {
        re[l] = -a0 / double(l);
        im[l] = 0.0;
    }
    for (int k = 1; k <= terms; ++k) {
        const double ar = alpha[k].re, ai = alpha[k].im;
        const double* c = w.m2l[k];
        for (int l = 1; l <= terms; ++l) {
            re[l] += c[l] * ar;
            im[l] += c[l] * ai;
        }
    }
    Complex target_power = {1.0, 0.0};
    for (int l = 1; l <= terms; ++l) {
        target_power = target_power * minus_rho_target;
        local[l] = local[l] + target_power * Complex{re[l], im[l]};
    }
}

void l2l(const Complex* parent, const ExpansionFrame& parent_frame, const ExpansionFrame& child_frame, int terms,
         Complex* child) {
    const OperatorWeights& w = weights();
    const Complex t = {(child_frame.cx - parent_frame.cx) / parent_frame.scale,
                       (child_frame.cy - parent_frame.cy) / parent_frame.scale};
    const double ratio = child_frame.scale / parent_frame.scale;
    // The powers of t from the highest down, so that term l of the child meets t^(n−l) at l.
    double t_re[kMaxTerms + 1], t_im[kMaxTerms + 1];
    Complex t_power = {1.0, 0.0};
    t_re[terms] = 1.0;
    t_im[terms] = 0.0;
    for (int k = 1; k <= terms; ++k) {
        t_power = t_power * t;
        t_re[terms - k] = t_power.re;
        t_im[terms - k] = t_power.im;
    }
    // Σ_n b_n (ζ + δ)^n = Σ_l [Σ_{n≥l} C(n, l) b_n δ^(n−l)] ζ^l: each child term l sums its
    // n = l..terms in order, the pass over n outer.
    double sum_re[kMaxTerms + 1] = {}, sum_im[kMaxTerms + 1] = {};
    for (int n = 0; n <= terms; ++n) {
        const double br = parent[n].re, bi = parent[n].im;
        const double* c = w.l2l[n];
        const double* tr = t_re + (terms - n);  // tr[l] = Re t^(n−l)
        const double* ti = t_im + (terms - n);
        for (int l = 0; l <= n; ++l) {
            const double pr = br * tr[l] - bi * ti[l], pi = br * ti[l] + bi * tr[l];
            sum_re[l] = sum_re[l] + c[l] * pr;
            sum_im[l] = sum_im[l] + c[l] * pi;
        }
    }
    double ratio_power = 1.0;
    for (int l = 0; l <= terms; ++l) {
        child[l] = child[l] + ratio_power * Complex{sum_re[l], sum_im[l]};
        ratio_power *= ratio;
    }
}

void l2p(const Complex* local, const ExpansionFrame& frame, int terms, const double* xy, const double* offset_xy,
         double* out) {
    // The offset is added to the difference from the centre, which keeps it; the targets of a
    // block side by side, each by its own Horner scheme.
    double zr[kL2PBlock], zi[kL2PBlock], vr[kL2PBlock], vi[kL2PBlock];
    for (int t = 0; t < kL2PBlock; ++t) {
        const double ox = offset_xy ? offset_xy[2 * t] : 0.0, oy = offset_xy ? offset_xy[2 * t + 1] : 0.0;
        zr[t] = ((xy[2 * t] - frame.cx) + ox) / frame.scale;
        zi[t] = ((xy[2 * t + 1] - frame.cy) + oy) / frame.scale;
        vr[t] = local[terms].re;
        vi[t] = local[terms].im;
    }
    for (int l = terms - 1; l >= 0; --l)
        for (int t = 0; t < kL2PBlock; ++t) {
            const Complex v = Complex{vr[t], vi[t]} * Complex{zr[t], zi[t]} + local[l];
            vr[t] = v.re;
            vi[t] = v.im;
        }
    for (int t = 0; t < kL2PBlock; ++t) out[t] = vr[t];
}

PotentialGradient l2p_gradient(const Complex* local, const ExpansionFrame& frame, int terms, double x, double y) {
    const Complex zeta = scaled_offset(x, y, frame);
    // Horner for Φ and dΦ/dζ together; dΦ/dz = (dΦ/dζ)/s.
    Complex value = local[terms], slope = {0.0, 0.0};
    for (int l = terms - 1; l >= 0; --l) {
        slope = slope * zeta + value;
        value = value * zeta + local[l];
    }
    return {value.re, slope.re / frame.scale, -slope.im / frame.scale};
}

}  // namespace bem2d::fmm
