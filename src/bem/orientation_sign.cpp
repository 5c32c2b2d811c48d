// The exact orientation test: a filtered double determinant, and an exact sum of integer products
// where the filter cannot decide.
#include "bem/orientation_sign.h"

#include <bit>
#include <cmath>
#include <cstdint>

namespace bem2d {
namespace {

// A double as m·2^e with m an integer of at most 53 bits (zero for a zero or a subnormal
// read by bits, so that the mode that flushes subnormals to zero cannot change it).
struct Significand {
    std::int64_t m;
    int e;
};

Significand significand_of(double v) {
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(v);
    const int biased = int((bits >> 52) & 0x7ff);
    std::int64_t m = std::int64_t(bits & ((std::uint64_t(1) << 52) - 1));
    if (biased != 0) m |= std::int64_t(1) << 52;
    const int e = (biased != 0 ? biased : 1) - 1075;
    return {(bits >> 63) ? -m : m, e};
}

// A two's-complement integer of up to kLimbs 64-bit limbs, least significant first: the exact
// sum of six products of significands spans at most 2·(971 + 1074) + 109 bits.
constexpr int kLimbs = 68;

struct ExactSum {
    std::uint64_t limb[kLimbs] = {};
    int used;  // limbs that can be non-zero, the top one holding the sign

    // Adds sign·magnitude·2^shift.
    void add(bool negative, unsigned __int128 magnitude, int shift) {
        const int at = shift / 64, bit = shift % 64;
        const std::uint64_t w0 = std::uint64_t(magnitude), w1 = std::uint64_t(magnitude >> 64);
        const std::uint64_t part[3] = {w0 << bit, bit ? (w1 << bit) | (w0 >> (64 - bit)) : w1,
                                       bit ? w1 >> (64 - bit) : 0};
        if (!negative) {
            unsigned carry = 0;
            for (int k = at; k < used; ++k) {
                const std::uint64_t p = k - at < 3 ? part[k - at] : 0;
                if (k - at >= 3 && carry == 0) break;
                const unsigned __int128 s = (unsigned __int128)limb[k] + p + carry;
                limb[k] = std::uint64_t(s);
                carry = unsigned(s >> 64);
            }
        } else {
            unsigned borrow = 0;
            for (int k = at; k < used; ++k) {
                const std::uint64_t p = k - at < 3 ? part[k - at] : 0;
                if (k - at >= 3 && borrow == 0) break;
                const unsigned __int128 s = (unsigned __int128)limb[k] - p - borrow;
                limb[k] = std::uint64_t(s);
                borrow = unsigned(s >> 64) ? 1 : 0;
            }
        }
    }

    int sign() const {
        if (std::int64_t(limb[used - 1]) < 0) return -1;
        for (int k = used - 1; k >= 0; --k)
            if (limb[k] != 0) return 1;
        return 0;
    }
};

int exact_orientation_sign(double ax, double ay, double bx, double by, double cx, double cy) {
    // (ax−cx)(by−cy) − (ay−cy)(bx−cx), multiplied out: the products cx·cy cancel.
    const Significand sa[2] = {significand_of(ax), significand_of(ay)}, sb[2] = {significand_of(bx), significand_of(by)},
                      sc[2] = {significand_of(cx), significand_of(cy)};
    struct Term {
        Significand p, q;
        bool minus;
    };
    const Term terms[6] = {{sa[0], sb[1], false}, {sa[0], sc[1], true}, {sc[0], sb[1], true},
                           {sa[1], sb[0], true},  {sa[1], sc[0], false}, {sc[1], sb[0], false}};
    int lowest = 1 << 30, highest = -(1 << 30);
    for (const Term& t : terms) {
        if (t.p.m == 0 || t.q.m == 0) continue;
        lowest = std::min(lowest, t.p.e + t.q.e);
        highest = std::max(highest, t.p.e + t.q.e);
    }
    if (lowest > highest) return 0;  // every product is zero
    ExactSum sum;
    sum.used = (highest - lowest + 106 + 4) / 64 + 2;
    for (const Term& t : terms) {
        if (t.p.m == 0 || t.q.m == 0) continue;
        const __int128 product = (__int128)t.p.m * t.q.m;
        const bool negative = (product < 0) != t.minus;
        const unsigned __int128 magnitude = product < 0 ? (unsigned __int128)(-product) : (unsigned __int128)product;
        sum.add(negative, magnitude, t.p.e + t.q.e - lowest);
    }
    return sum.sign();
}

// Coordinates within which the double determinant and its error bound are free of underflow and
// overflow: differences of such numbers are 0 or at least 2^−452 in size, products of those at
// least 2^−904, and nothing exceeds 2^1002.
// Zero is told by the bits: with denormals taken as zero a subnormal compares equal to it.
bool in_filter_range(double v) {
    const double a = std::fabs(v);
    return (std::bit_cast<std::uint64_t>(v) << 1) == 0 || (a >= 0x1p-400 && a <= 0x1p500);
}

}  // namespace

int orientation_sign(double ax, double ay, double bx, double by, double cx, double cy) {
    if (!(std::isfinite(ax) && std::isfinite(ay) && std::isfinite(bx) && std::isfinite(by) && std::isfinite(cx) &&
          std::isfinite(cy)))
        return 0;
    if (in_filter_range(ax) && in_filter_range(ay) && in_filter_range(bx) && in_filter_range(by) &&
        in_filter_range(cx) && in_filter_range(cy)) {
        // The rounded determinant has an error of at most (3ε + 16ε²)(|l| + |r|), ε = 2^−53.
        const double left = (ax - cx) * (by - cy), right = (ay - cy) * (bx - cx), det = left - right;
        const double bound = (3.0 + 16.0 * 0x1p-53) * 0x1p-53 * (std::fabs(left) + std::fabs(right));
        if (det > bound) return 1;
        if (-det > bound) return -1;
        if (left == 0.0 && right == 0.0) return 0;  // exact: each product is zero only if a factor is
    }
    return exact_orientation_sign(ax, ay, bx, by, cx, cy);
}

}  // namespace bem2d
