// Lane types for the influence integrals: one, two (SSE2) or four (AVX2) points at a time.
// Every kernel is written once as a template over a lane type; adding another instruction set
// means adding its lane type here and nothing else.
//
// The file that includes this header chooses the namespace its instantiations live in
// (BEM2D_LANES_NAMESPACE), so that code compiled for AVX2 can never be picked by the linker in
// place of the same inline function compiled for the baseline processor.
#pragma once

#include <cmath>
#include <cstdint>
#include <sleef.h>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#ifndef BEM2D_LANES_NAMESPACE
#define BEM2D_LANES_NAMESPACE baseline
#endif

namespace bem2d::BEM2D_LANES_NAMESPACE {

// One point: the scalar form, used for the odd points at either end of a block. It calls the
// same family of atan2 and log as the vector forms, so that all forms agree to round-off.
struct Lanes1 {
    static constexpr int width = 1;
    double v;
    struct Mask { bool m; };

    static Lanes1 broadcast(double x) { return {x}; }
    static Lanes1 load(const double* p) { return {*p}; }
    void store(double* p) const { *p = v; }
    // Points stored as (x, y) pairs.
    static void load_xy(const double* xy, Lanes1& x, Lanes1& y) { x.v = xy[0]; y.v = xy[1]; }
    // Lanes whose point index (first + lane) equals j.
    static Mask index_equals(std::int32_t first, std::int32_t j) { return {first == j}; }

    friend Lanes1 operator+(Lanes1 a, Lanes1 b) { return {a.v + b.v}; }
    friend Lanes1 operator-(Lanes1 a, Lanes1 b) { return {a.v - b.v}; }
    friend Lanes1 operator*(Lanes1 a, Lanes1 b) { return {a.v * b.v}; }
    friend Lanes1 operator/(Lanes1 a, Lanes1 b) { return {a.v / b.v}; }
    friend Lanes1 operator-(Lanes1 a) { return {-a.v}; }
    friend Lanes1 abs(Lanes1 a) { return {std::fabs(a.v)}; }
    friend Lanes1 sqrt(Lanes1 a) { return {std::sqrt(a.v)}; }
    friend Lanes1 atan2(Lanes1 y, Lanes1 x) { return {Sleef_atan2_u10(y.v, x.v)}; }
    friend Lanes1 log(Lanes1 a) { return {Sleef_log_u10(a.v)}; }
    friend Lanes1 log1p(Lanes1 a) { return {Sleef_log1p_u10(a.v)}; }
    friend Mask less(Lanes1 a, Lanes1 b) { return {a.v < b.v}; }
    friend Lanes1 select(Mask m, Lanes1 yes, Lanes1 no) { return m.m ? yes : no; }
};

#if defined(__SSE2__)
// Two points in the two halves of an SSE2 register. SLEEF's dispatching names pick the best
// two-lane code the processor has.
struct Lanes2 {
    static constexpr int width = 2;
    __m128d v;
    struct Mask { __m128d m; };

    static Lanes2 broadcast(double x) { return {_mm_set1_pd(x)}; }
    static Lanes2 load(const double* p) { return {_mm_loadu_pd(p)}; }
    void store(double* p) const { _mm_storeu_pd(p, v); }
    static void load_xy(const double* xy, Lanes2& x, Lanes2& y) {
        __m128d p0 = _mm_loadu_pd(xy), p1 = _mm_loadu_pd(xy + 2);
        x.v = _mm_unpacklo_pd(p0, p1);
        y.v = _mm_unpackhi_pd(p0, p1);
    }
    static Mask index_equals(std::int32_t first, std::int32_t j) {
        // Indices are 32-bit, so they compare exactly as doubles.
        __m128d lanes = _mm_add_pd(_mm_set1_pd(double(first)), _mm_set_pd(1.0, 0.0));
        return {_mm_cmpeq_pd(lanes, _mm_set1_pd(double(j)))};
    }

    friend Lanes2 operator+(Lanes2 a, Lanes2 b) { return {_mm_add_pd(a.v, b.v)}; }
    friend Lanes2 operator-(Lanes2 a, Lanes2 b) { return {_mm_sub_pd(a.v, b.v)}; }
    friend Lanes2 operator*(Lanes2 a, Lanes2 b) { return {_mm_mul_pd(a.v, b.v)}; }
    friend Lanes2 operator/(Lanes2 a, Lanes2 b) { return {_mm_div_pd(a.v, b.v)}; }
    friend Lanes2 operator-(Lanes2 a) { return {_mm_xor_pd(a.v, _mm_set1_pd(-0.0))}; }
    friend Lanes2 abs(Lanes2 a) { return {_mm_andnot_pd(_mm_set1_pd(-0.0), a.v)}; }
    friend Lanes2 sqrt(Lanes2 a) { return {_mm_sqrt_pd(a.v)}; }
    friend Lanes2 atan2(Lanes2 y, Lanes2 x) { return {Sleef_atan2d2_u10(y.v, x.v)}; }
    friend Lanes2 log(Lanes2 a) { return {Sleef_logd2_u10(a.v)}; }
    friend Lanes2 log1p(Lanes2 a) { return {Sleef_log1pd2_u10(a.v)}; }
    friend Mask less(Lanes2 a, Lanes2 b) { return {_mm_cmplt_pd(a.v, b.v)}; }
    friend Lanes2 select(Mask m, Lanes2 yes, Lanes2 no) {
        return {_mm_or_pd(_mm_and_pd(m.m, yes.v), _mm_andnot_pd(m.m, no.v))};
    }
};
#endif

#if defined(__AVX2__)
// Four points in an AVX2 register, with SLEEF's four-lane AVX2 functions.
struct Lanes4 {
    static constexpr int width = 4;
    __m256d v;
    struct Mask { __m256d m; };

    static Lanes4 broadcast(double x) { return {_mm256_set1_pd(x)}; }
    static Lanes4 load(const double* p) { return {_mm256_loadu_pd(p)}; }
    void store(double* p) const { _mm256_storeu_pd(p, v); }
    static void load_xy(const double* xy, Lanes4& x, Lanes4& y) {
        __m256d p01 = _mm256_loadu_pd(xy), p23 = _mm256_loadu_pd(xy + 4);
        // unpack gives (x0, x2, x1, x3); the permute puts the points back in order.
        x.v = _mm256_permute4x64_pd(_mm256_unpacklo_pd(p01, p23), 0xD8);
        y.v = _mm256_permute4x64_pd(_mm256_unpackhi_pd(p01, p23), 0xD8);
    }
    static Mask index_equals(std::int32_t first, std::int32_t j) {
        __m256d lanes = _mm256_add_pd(_mm256_set1_pd(double(first)), _mm256_set_pd(3.0, 2.0, 1.0, 0.0));
        return {_mm256_cmp_pd(lanes, _mm256_set1_pd(double(j)), _CMP_EQ_OQ)};
    }

    friend Lanes4 operator+(Lanes4 a, Lanes4 b) { return {_mm256_add_pd(a.v, b.v)}; }
    friend Lanes4 operator-(Lanes4 a, Lanes4 b) { return {_mm256_sub_pd(a.v, b.v)}; }
    friend Lanes4 operator*(Lanes4 a, Lanes4 b) { return {_mm256_mul_pd(a.v, b.v)}; }
    friend Lanes4 operator/(Lanes4 a, Lanes4 b) { return {_mm256_div_pd(a.v, b.v)}; }
    friend Lanes4 operator-(Lanes4 a) { return {_mm256_xor_pd(a.v, _mm256_set1_pd(-0.0))}; }
    friend Lanes4 abs(Lanes4 a) { return {_mm256_andnot_pd(_mm256_set1_pd(-0.0), a.v)}; }
    friend Lanes4 sqrt(Lanes4 a) { return {_mm256_sqrt_pd(a.v)}; }
    friend Lanes4 atan2(Lanes4 y, Lanes4 x) { return {Sleef_atan2d4_u10avx2(y.v, x.v)}; }
    friend Lanes4 log(Lanes4 a) { return {Sleef_logd4_u10avx2(a.v)}; }
    friend Lanes4 log1p(Lanes4 a) { return {Sleef_log1pd4_u10avx2(a.v)}; }
    friend Mask less(Lanes4 a, Lanes4 b) { return {_mm256_cmp_pd(a.v, b.v, _CMP_LT_OQ)}; }
    friend Lanes4 select(Mask m, Lanes4 yes, Lanes4 no) { return {_mm256_blendv_pd(no.v, yes.v, m.m)}; }
};
#endif

}  // namespace bem2d::BEM2D_LANES_NAMESPACE
