// SPDX-License-Identifier: GPL-3.0-or-later
// The kernels of one vector width, included by one source file per width
// with VELIN_KERNEL_WIDTH set to 4, 8 or 16 and that width's compiler flags.
// Each kernel is written once here against the width's lane operations;
// KernelsScalar.cpp holds the plain code they must match bit for bit.
//
// Everything here is file-local: an out-of-line copy of an inline function
// built with wider instructions could otherwise be the one the linker keeps
// for every caller. So no inline function of a shared header is used, and
// the shared templates of Polynomials.h and ScalarLanes.h are instantiated
// with this file's own types only, which keeps their copies local too.

#include "dsp/simd/Kernels.h"
#include "dsp/simd/Polynomials.h"
#include "dsp/simd/ScalarLanes.h"

#include <immintrin.h>
#include <limits>

namespace velin::simd
{
namespace
{
    using velin::detail::kDbPerNeper;
    using velin::detail::kFullyOpenFloorGain;
    using velin::detail::kHysteresisDb;
    using velin::detail::kLevelFloorDb;
    using velin::detail::kNepersPerDb;
    using velin::detail::kSilentGainDb;

#if VELIN_KERNEL_WIDTH == 4
    struct Lanes
    {
        using F = __m128;
        using I = __m128i;
        using M = __m128;
        static constexpr int kWidth = 4;

        static F set (float x) noexcept { return _mm_set1_ps (x); }
        static I seti (int x) noexcept { return _mm_set1_epi32 (x); }
        static F load (const float* p) noexcept { return _mm_loadu_ps (p); }
        static void store (float* p, F x) noexcept { _mm_storeu_ps (p, x); }
        static F add (F a, F b) noexcept { return _mm_add_ps (a, b); }
        static F sub (F a, F b) noexcept { return _mm_sub_ps (a, b); }
        static F mul (F a, F b) noexcept { return _mm_mul_ps (a, b); }
        static F div (F a, F b) noexcept { return _mm_div_ps (a, b); }
        static F max (F a, F b) noexcept { return _mm_max_ps (a, b); }
        static F min (F a, F b) noexcept { return _mm_min_ps (a, b); }
        static M lt (F a, F b) noexcept { return _mm_cmplt_ps (a, b); }
        static M le (F a, F b) noexcept { return _mm_cmple_ps (a, b); }
        static M ge (F a, F b) noexcept { return _mm_cmpge_ps (a, b); }
        static M notLt (F a, F b) noexcept { return _mm_cmpnlt_ps (a, b); }
        static M either (M a, M b) noexcept { return _mm_or_ps (a, b); }
        static bool all (M m) noexcept { return _mm_movemask_ps (m) == 0xf; }
        static F select (M m, F a, F b) noexcept { return _mm_or_ps (_mm_and_ps (m, a), _mm_andnot_ps (m, b)); }
        static F zeroWhere (M m, F x) noexcept { return _mm_andnot_ps (m, x); }
        static F addWhere (M m, F a, F b) noexcept { return _mm_add_ps (a, _mm_and_ps (m, b)); }
        static I oneLessWhere (M m, I x) noexcept { return _mm_add_epi32 (x, _mm_castps_si128 (m)); }
        static void storeMask (std::int32_t* p, M m) noexcept { _mm_storeu_si128 (reinterpret_cast<__m128i*> (p), _mm_castps_si128 (m)); }
        static I bitsOf (F x) noexcept { return _mm_castps_si128 (x); }
        static F floatsOf (I x) noexcept { return _mm_castsi128_ps (x); }
        static I iand (I a, I b) noexcept { return _mm_and_si128 (a, b); }
        static I ior (I a, I b) noexcept { return _mm_or_si128 (a, b); }
        static I iadd (I a, I b) noexcept { return _mm_add_epi32 (a, b); }
        static I isub (I a, I b) noexcept { return _mm_sub_epi32 (a, b); }
        static I shiftRight23 (I x) noexcept { return _mm_srli_epi32 (x, 23); }
        static I shiftLeft23 (I x) noexcept { return _mm_slli_epi32 (x, 23); }
        static F toFloat (I x) noexcept { return _mm_cvtepi32_ps (x); }
        static I truncated (F x) noexcept { return _mm_cvttps_epi32 (x); }
        static F flipSign (F x) noexcept { return _mm_xor_ps (x, _mm_set1_ps (-0.0f)); }
    };
 #define VELIN_KERNEL_NAME(kernel) kernel##Sse2
#elif VELIN_KERNEL_WIDTH == 8
    struct Lanes
    {
        using F = __m256;
        using I = __m256i;
        using M = __m256;
        static constexpr int kWidth = 8;

        static F set (float x) noexcept { return _mm256_set1_ps (x); }
        static I seti (int x) noexcept { return _mm256_set1_epi32 (x); }
        static F load (const float* p) noexcept { return _mm256_loadu_ps (p); }
        static void store (float* p, F x) noexcept { _mm256_storeu_ps (p, x); }
        static F add (F a, F b) noexcept { return _mm256_add_ps (a, b); }
        static F sub (F a, F b) noexcept { return _mm256_sub_ps (a, b); }
        static F mul (F a, F b) noexcept { return _mm256_mul_ps (a, b); }
        static F div (F a, F b) noexcept { return _mm256_div_ps (a, b); }
        static F max (F a, F b) noexcept { return _mm256_max_ps (a, b); }
        static F min (F a, F b) noexcept { return _mm256_min_ps (a, b); }
        static M lt (F a, F b) noexcept { return _mm256_cmp_ps (a, b, _CMP_LT_OS); }
        static M le (F a, F b) noexcept { return _mm256_cmp_ps (a, b, _CMP_LE_OS); }
        static M ge (F a, F b) noexcept { return _mm256_cmp_ps (a, b, _CMP_GE_OS); }
        static M notLt (F a, F b) noexcept { return _mm256_cmp_ps (a, b, _CMP_NLT_US); }
        static M either (M a, M b) noexcept { return _mm256_or_ps (a, b); }
        static bool all (M m) noexcept { return _mm256_movemask_ps (m) == 0xff; }
        static F select (M m, F a, F b) noexcept { return _mm256_blendv_ps (b, a, m); }
        static F zeroWhere (M m, F x) noexcept { return _mm256_andnot_ps (m, x); }
        static F addWhere (M m, F a, F b) noexcept { return _mm256_add_ps (a, _mm256_and_ps (m, b)); }
        static I oneLessWhere (M m, I x) noexcept { return _mm256_add_epi32 (x, _mm256_castps_si256 (m)); }
        static void storeMask (std::int32_t* p, M m) noexcept { _mm256_storeu_si256 (reinterpret_cast<__m256i*> (p), _mm256_castps_si256 (m)); }
        static I bitsOf (F x) noexcept { return _mm256_castps_si256 (x); }
        static F floatsOf (I x) noexcept { return _mm256_castsi256_ps (x); }
        static I iand (I a, I b) noexcept { return _mm256_and_si256 (a, b); }
        static I ior (I a, I b) noexcept { return _mm256_or_si256 (a, b); }
        static I iadd (I a, I b) noexcept { return _mm256_add_epi32 (a, b); }
        static I isub (I a, I b) noexcept { return _mm256_sub_epi32 (a, b); }
        static I shiftRight23 (I x) noexcept { return _mm256_srli_epi32 (x, 23); }
        static I shiftLeft23 (I x) noexcept { return _mm256_slli_epi32 (x, 23); }
        static F toFloat (I x) noexcept { return _mm256_cvtepi32_ps (x); }
        static I truncated (F x) noexcept { return _mm256_cvttps_epi32 (x); }
        static F flipSign (F x) noexcept { return _mm256_xor_ps (x, _mm256_set1_ps (-0.0f)); }
    };
 #define VELIN_KERNEL_NAME(kernel) kernel##Avx2
#elif VELIN_KERNEL_WIDTH == 16
    struct Lanes
    {
        using F = __m512;
        using I = __m512i;
        using M = __mmask16;
        static constexpr int kWidth = 16;

        static F set (float x) noexcept { return _mm512_set1_ps (x); }
        static I seti (int x) noexcept { return _mm512_set1_epi32 (x); }
        static F load (const float* p) noexcept { return _mm512_loadu_ps (p); }
        static void store (float* p, F x) noexcept { _mm512_storeu_ps (p, x); }
        static F add (F a, F b) noexcept { return _mm512_add_ps (a, b); }
        static F sub (F a, F b) noexcept { return _mm512_sub_ps (a, b); }
        static F mul (F a, F b) noexcept { return _mm512_mul_ps (a, b); }
        static F div (F a, F b) noexcept { return _mm512_div_ps (a, b); }
        static F max (F a, F b) noexcept { return _mm512_max_ps (a, b); }
        static F min (F a, F b) noexcept { return _mm512_min_ps (a, b); }
        static M lt (F a, F b) noexcept { return _mm512_cmp_ps_mask (a, b, _CMP_LT_OS); }
        static M le (F a, F b) noexcept { return _mm512_cmp_ps_mask (a, b, _CMP_LE_OS); }
        static M ge (F a, F b) noexcept { return _mm512_cmp_ps_mask (a, b, _CMP_GE_OS); }
        static M notLt (F a, F b) noexcept { return _mm512_cmp_ps_mask (a, b, _CMP_NLT_US); }
        static M either (M a, M b) noexcept { return (M) (a | b); }
        static bool all (M m) noexcept { return m == 0xffff; }
        static F select (M m, F a, F b) noexcept { return _mm512_mask_blend_ps (m, b, a); }
        static F zeroWhere (M m, F x) noexcept { return _mm512_maskz_mov_ps ((M) ~m, x); }
        static F addWhere (M m, F a, F b) noexcept { return _mm512_mask_add_ps (a, m, a, b); }
        static I oneLessWhere (M m, I x) noexcept { return _mm512_mask_sub_epi32 (x, m, x, _mm512_set1_epi32 (1)); }
        static void storeMask (std::int32_t* p, M m) noexcept { _mm512_storeu_si512 (p, _mm512_maskz_set1_epi32 (m, -1)); }
        static I bitsOf (F x) noexcept { return _mm512_castps_si512 (x); }
        static F floatsOf (I x) noexcept { return _mm512_castsi512_ps (x); }
        static I iand (I a, I b) noexcept { return _mm512_and_si512 (a, b); }
        static I ior (I a, I b) noexcept { return _mm512_or_si512 (a, b); }
        static I iadd (I a, I b) noexcept { return _mm512_add_epi32 (a, b); }
        static I isub (I a, I b) noexcept { return _mm512_sub_epi32 (a, b); }
        static I shiftRight23 (I x) noexcept { return _mm512_srli_epi32 (x, 23); }
        static I shiftLeft23 (I x) noexcept { return _mm512_slli_epi32 (x, 23); }
        static F toFloat (I x) noexcept { return _mm512_cvtepi32_ps (x); }
        static I truncated (F x) noexcept { return _mm512_cvttps_epi32 (x); }
        static F flipSign (F x) noexcept { return _mm512_castsi512_ps (_mm512_xor_si512 (_mm512_castps_si512 (x), _mm512_set1_epi32 (std::int32_t (0x80000000u)))); }
    };
 #define VELIN_KERNEL_NAME(kernel) kernel##Avx512
#else
 #error "VELIN_KERNEL_WIDTH must be 4, 8 or 16"
#endif

    using V = Lanes;
    using S = simd::ScalarLanes<Lanes>; // for the tails, one value at a time
    constexpr int kWidth = V::kWidth;

    // Two vectors side by side, every operation done on both. The curve is
    // one long chain of dependent steps per vector (log, the curve, exp, a
    // division), and vector after vector those chains hardly overlapped:
    // the processor only looks a few dozen steps ahead. Four vectors
    // written side by side run their chains together (about 1.5 times as
    // fast at every width here). Each lane still takes the very same steps.
    template <typename L>
    struct Pair
    {
        struct F { typename L::F a, b; };
        struct I { typename L::I a, b; };
        struct M { typename L::M a, b; };
        static constexpr int kWidth = 2 * L::kWidth;

        static F set (float x) noexcept { const auto v = L::set (x); return { v, v }; }
        static I seti (int x) noexcept { const auto v = L::seti (x); return { v, v }; }
        static F load (const float* p) noexcept { return { L::load (p), L::load (p + L::kWidth) }; }
        static void store (float* p, F x) noexcept { L::store (p, x.a); L::store (p + L::kWidth, x.b); }
        static F add (F x, F y) noexcept { return { L::add (x.a, y.a), L::add (x.b, y.b) }; }
        static F sub (F x, F y) noexcept { return { L::sub (x.a, y.a), L::sub (x.b, y.b) }; }
        static F mul (F x, F y) noexcept { return { L::mul (x.a, y.a), L::mul (x.b, y.b) }; }
        static F div (F x, F y) noexcept { return { L::div (x.a, y.a), L::div (x.b, y.b) }; }
        static F max (F x, F y) noexcept { return { L::max (x.a, y.a), L::max (x.b, y.b) }; }
        static F min (F x, F y) noexcept { return { L::min (x.a, y.a), L::min (x.b, y.b) }; }
        static M lt (F x, F y) noexcept { return { L::lt (x.a, y.a), L::lt (x.b, y.b) }; }
        static M le (F x, F y) noexcept { return { L::le (x.a, y.a), L::le (x.b, y.b) }; }
        static M ge (F x, F y) noexcept { return { L::ge (x.a, y.a), L::ge (x.b, y.b) }; }
        static M notLt (F x, F y) noexcept { return { L::notLt (x.a, y.a), L::notLt (x.b, y.b) }; }
        static M either (M x, M y) noexcept { return { L::either (x.a, y.a), L::either (x.b, y.b) }; }
        static bool all (M m) noexcept { return L::all (m.a) && L::all (m.b); }
        static F select (M m, F x, F y) noexcept { return { L::select (m.a, x.a, y.a), L::select (m.b, x.b, y.b) }; }
        static F zeroWhere (M m, F x) noexcept { return { L::zeroWhere (m.a, x.a), L::zeroWhere (m.b, x.b) }; }
        static F addWhere (M m, F x, F y) noexcept { return { L::addWhere (m.a, x.a, y.a), L::addWhere (m.b, x.b, y.b) }; }
        static I oneLessWhere (M m, I x) noexcept { return { L::oneLessWhere (m.a, x.a), L::oneLessWhere (m.b, x.b) }; }
        static void storeMask (std::int32_t* p, M m) noexcept { L::storeMask (p, m.a); L::storeMask (p + L::kWidth, m.b); }
        static I bitsOf (F x) noexcept { return { L::bitsOf (x.a), L::bitsOf (x.b) }; }
        static F floatsOf (I x) noexcept { return { L::floatsOf (x.a), L::floatsOf (x.b) }; }
        static I iand (I x, I y) noexcept { return { L::iand (x.a, y.a), L::iand (x.b, y.b) }; }
        static I ior (I x, I y) noexcept { return { L::ior (x.a, y.a), L::ior (x.b, y.b) }; }
        static I iadd (I x, I y) noexcept { return { L::iadd (x.a, y.a), L::iadd (x.b, y.b) }; }
        static I isub (I x, I y) noexcept { return { L::isub (x.a, y.a), L::isub (x.b, y.b) }; }
        static I shiftRight23 (I x) noexcept { return { L::shiftRight23 (x.a), L::shiftRight23 (x.b) }; }
        static I shiftLeft23 (I x) noexcept { return { L::shiftLeft23 (x.a), L::shiftLeft23 (x.b) }; }
        static F toFloat (I x) noexcept { return { L::toFloat (x.a), L::toFloat (x.b) }; }
        static I truncated (F x) noexcept { return { L::truncated (x.a), L::truncated (x.b) }; }
        static F flipSign (F x) noexcept { return { L::flipSign (x.a), L::flipSign (x.b) }; }
    };

    using V2 = Pair<V>;
    using V4 = Pair<V2>;

    template <typename L>
    inline typename L::F gainOf (typename L::F floorGain, typename L::F openness) noexcept
    {
        return L::add (floorGain, L::mul (L::sub (L::set (1.0f), floorGain), openness));
    }

    // x, or 0 where x is not finite: where its magnitude is not below infinity.
    template <typename L>
    inline typename L::F finiteOrZero (typename L::F x) noexcept
    {
        const typename L::F magnitude = L::floatsOf (L::iand (L::bitsOf (x), L::seti (0x7fffffff)));
        return L::zeroWhere (L::notLt (magnitude, L::set (std::numeric_limits<float>::infinity())), x);
    }

    // The smallest lane, pairwise: (0 1) (2 3) ..., then those pairs' pairs.
    inline float smallestOf (V::F x) noexcept
    {
        float lanes[kWidth];
        V::store (lanes, x);

        for (int step = 1; step < kWidth; step *= 2)
            for (int i = 0; i < kWidth; i += 2 * step)
                lanes[i] = S::min (lanes[i], lanes[i + step]);

        return lanes[0];
    }

    // The curve's constants, worked out once per chunk.
    struct Shape
    {
        float knee, negativeKnee, slope, kneeFactor;
    };

    // The curve of the L::kWidth samples from j on. c is the caller's own
    // copy: the stores through its pointers then cannot touch it.
    template <typename L>
    inline void curveAt (const CurveChunk& c, Shape shape, int j) noexcept
    {
        using F = typename L::F;
        using M = typename L::M;

        const F level = L::max (L::mul (L::set (kDbPerNeper), simd::logOf<L> (L::load (c.levels + j))), L::set (kLevelFloorDb));
        L::store (c.levels + j, level);

        const F threshold = L::load (c.thresholds + j);
        const F floorGain = L::load (c.floorGains + j);
        const F zero = L::set (0.0f), one = L::set (1.0f);

        // 0 above the knee, the slope below it, the quadratic within.
        const F knee = L::set (shape.knee);
        const F d = L::sub (level, threshold);
        const F fromKnee = L::sub (d, knee);
        const F below = L::select (L::le (d, L::set (shape.negativeKnee)), L::mul (L::set (shape.slope), d),
                                   L::mul (L::mul (L::set (shape.kneeFactor), fromKnee), fromKnee));
        const F gain = L::zeroWhere (L::ge (d, knee), below);

        const M held = L::lt (gain, L::flipSign (L::load (c.ranges + j)));
        const M flat = L::ge (gain, zero);
        const M silent = L::le (gain, L::set (kSilentGainDb));

        // Resting on the floor or fully open, no lane needs its power.
        F z = zero;
        if (! L::all (L::either (L::either (held, flat), silent)))
            z = simd::expOf<L> (L::mul (gain, L::set (kNepersPerDb)));

        z = L::zeroWhere (silent, z);
        z = L::select (flat, one, z);
        z = L::select (held, L::load (c.rangeGains + j), z);

        const F openness = L::min (L::max (L::div (L::sub (z, floorGain), L::sub (one, floorGain)), zero), one);
        L::store (c.targets + j, L::select (L::ge (floorGain, L::set (kFullyOpenFloorGain)), one, openness));
        L::storeMask (c.reloads + j, L::notLt (level, L::sub (threshold, L::set (kHysteresisDb))));
    }
} // namespace

int VELIN_KERNEL_NAME (targets) (const CurveChunk& chunk, int n) noexcept
{
    const CurveChunk c = chunk;
    const Shape shape { c.knee, -c.knee, c.slope, c.slope / (-4.0f * c.knee) };
    int j = 0;

    for (; j + V4::kWidth <= n; j += V4::kWidth)
        curveAt<V4> (c, shape, j);

    for (; j + V2::kWidth <= n; j += V2::kWidth)
        curveAt<V2> (c, shape, j);

    for (; j + kWidth <= n; j += kWidth)
        curveAt<V> (c, shape, j);

    return j;
}

void VELIN_KERNEL_NAME (logs) (const float* in, float* out, int n) noexcept
{
    int j = 0;

    for (; j + kWidth <= n; j += kWidth)
        V::store (out + j, simd::logOf<V> (V::load (in + j)));

    for (; j < n; ++j)
        out[j] = simd::logOf<S> (in[j]);
}

void VELIN_KERNEL_NAME (exps) (const float* in, float* out, int n) noexcept
{
    int j = 0;

    for (; j + kWidth <= n; j += kWidth)
        V::store (out + j, simd::expOf<V> (V::load (in + j)));

    for (; j < n; ++j)
        out[j] = simd::expOf<S> (in[j]);
}

float VELIN_KERNEL_NAME (gains) (const float* floorGains, const float* openness, float* gains, int n, float smallest) noexcept
{
    V::F smallestLanes = V::set (smallest);
    int j = 0;

    for (; j + kWidth <= n; j += kWidth)
    {
        const V::F gain = gainOf<V> (V::load (floorGains + j), V::load (openness + j));
        V::store (gains + j, gain);
        smallestLanes = V::min (smallestLanes, gain);
    }

    smallest = smallestOf (smallestLanes);

    for (; j < n; ++j)
    {
        const float gain = gainOf<S> (floorGains[j], openness[j]);
        gains[j] = gain;
        smallest = S::min (smallest, gain);
    }

    return smallest;
}

void VELIN_KERNEL_NAME (apply) (const float* in, const float* gains, float* out, int n) noexcept
{
    int j = 0;

    for (; j + kWidth <= n; j += kWidth)
        V::store (out + j, finiteOrZero<V> (V::mul (V::load (in + j), V::load (gains + j))));

    for (; j < n; ++j)
        out[j] = finiteOrZero<S> (S::mul (in[j], gains[j]));
}
} // namespace velin::simd

#undef VELIN_KERNEL_NAME
