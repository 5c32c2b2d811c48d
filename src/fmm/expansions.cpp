// The expansion operators. Each one is exact algebra on truncated series except M2L, whose
// truncation is the only approximation of the method (the number of terms is chosen for it).
#include "fmm/expansions.h"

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

Complex scaled_offset(double x, double y, const ExpansionFrame& f) { return {(x - f.cx) / f.scale, (y - f.cy) / f.scale}; }

}  // namespace

void p2m(const SourceElement& e, double u, double q, const ExpansionFrame& frame, int terms, Complex* multipole) {
    const Complex a = scaled_offset(e.x1, e.y1, frame), b = scaled_offset(e.x2, e.y2, frame);
    const Complex normal = {e.nx, e.ny};
    // G part: −(q/2π)·[L·ln(z − c) − Σ_k (1/k)·∫(w − c)^k ds/(z − c)^k].
    // F part: −(u·n/2π)·Σ_{k≥1} ∫(w − c)^{k−1} ds/(z − c)^k.
    const double g_weight = q * e.length / kTwoPi;
    const double f_weight = u * e.length / (kTwoPi * frame.scale);
    multipole[0].re -= g_weight;
    // S_k = Σ_{i=0..k} b^i a^(k−i), so that ∫(w − c)^k ds = s^k·L·S_k/(k + 1).
    Complex s = {1.0, 0.0}, a_power = {1.0, 0.0};
    for (int k = 1; k <= terms; ++k) {
        const Complex previous = s;
        a_power = a_power * a;
        s = b * s + a_power;
        const Complex g_term = (g_weight / (double(k) * double(k + 1))) * s;
        const Complex f_term = (f_weight / double(k)) * (normal * previous);
        multipole[k] = multipole[k] + g_term - f_term;
    }
}

void m2m(const Complex* child, const ExpansionFrame& child_frame, const ExpansionFrame& parent_frame, int terms,
         Complex* parent) {
    const BinomialTable& c = binomial();
    const Complex t = {(child_frame.cx - parent_frame.cx) / parent_frame.scale,
                       (child_frame.cy - parent_frame.cy) / parent_frame.scale};
    const double ratio = child_frame.scale / parent_frame.scale;
    Complex t_power[kMaxTerms + 1], alpha[kMaxTerms + 1];
    t_power[0] = {1.0, 0.0};
    double ratio_power = 1.0;
    for (int k = 1; k <= terms; ++k) {
        t_power[k] = t_power[k - 1] * t;
        ratio_power *= ratio;
        alpha[k] = ratio_power * child[k];
    }
    const double a0 = child[0].re;
    parent[0].re += a0;
    // ln(z − c_child) = ln(z − c) − Σ_n δ^n/(n·(z − c)^n), 1/(z − c_child)^k = Σ_n C(n−1, k−1) δ^(n−k)/(z − c)^n.
    for (int n = 1; n <= terms; ++n) {
        Complex sum = (-a0 / double(n)) * t_power[n];
        for (int k = 1; k <= n; ++k) sum = sum + c(n - 1, k - 1) * (alpha[k] * t_power[n - k]);
        parent[n] = parent[n] + sum;
    }
}

void m2l(const Complex* multipole, const ExpansionFrame& source_frame, const ExpansionFrame& target_frame, int terms,
         Complex* local) {
    const BinomialTable& c = binomial();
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
    Complex target_power = {1.0, 0.0};
    for (int l = 1; l <= terms; ++l) {
        target_power = target_power * minus_rho_target;
        // (1 + ζ/d)^(−k) = Σ_l C(k + l − 1, l)·(−ζ/d)^l and ln(1 + ζ/d) = −Σ_l (−ζ/d)^l/l.
        double re = -a0 / double(l), im = 0.0;
        for (int k = 1; k <= terms; ++k) {
            const double w = c(k + l - 1, l);
            re += w * alpha[k].re;
            im += w * alpha[k].im;
        }
        local[l] = local[l] + target_power * Complex{re, im};
    }
}

void l2l(const Complex* parent, const ExpansionFrame& parent_frame, const ExpansionFrame& child_frame, int terms,
         Complex* child) {
    const BinomialTable& c = binomial();
    const Complex t = {(child_frame.cx - parent_frame.cx) / parent_frame.scale,
                       (child_frame.cy - parent_frame.cy) / parent_frame.scale};
    const double ratio = child_frame.scale / parent_frame.scale;
    Complex t_power[kMaxTerms + 1];
    t_power[0] = {1.0, 0.0};
    for (int k = 1; k <= terms; ++k) t_power[k] = t_power[k - 1] * t;
    // Σ_n b_n (ζ + δ)^n = Σ_l [Σ_{n≥l} C(n, l) b_n δ^(n−l)] ζ^l.
    double ratio_power = 1.0;
    for (int l = 0; l <= terms; ++l) {
        Complex sum = {0.0, 0.0};
        for (int n = l; n <= terms; ++n) sum = sum + c(n, l) * (parent[n] * t_power[n - l]);
        child[l] = child[l] + ratio_power * sum;
        ratio_power *= ratio;
    }
}

double l2p(const Complex* local, const ExpansionFrame& frame, int terms, double x, double y, double ox, double oy) {
    // The offset is added to the difference from the centre, which keeps it.
    const Complex zeta = {((x - frame.cx) + ox) / frame.scale, ((y - frame.cy) + oy) / frame.scale};
    Complex value = local[terms];
    for (int l = terms - 1; l >= 0; --l) value = value * zeta + local[l];
    return value.re;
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
