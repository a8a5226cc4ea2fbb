// The curve kernel of one vector width, included by one source file per
// width with VELIN_KERNEL_WIDTH set to 4, 8 or 16 and that width's compiler
// flags. Everything here is file-local and uses no inline function of a
// shared header: an out-of-line copy built with wider instructions could
// otherwise be the one the linker keeps for every caller.

#include "dsp/simd/CurveKernel.h"

#include <immintrin.h>

namespace velin::curvekernel
{
namespace
{
#if VELIN_KERNEL_WIDTH == 4
    using F = __m128;
    using I = __m128i;
    using M = __m128;
    constexpr int kWidth = 4;

    inline F set (float x) noexcept { return _mm_set1_ps (x); }
    inline I seti (int x) noexcept { return _mm_set1_epi32 (x); }
    inline F load (const float* p) noexcept { return _mm_loadu_ps (p); }
    inline void store (float* p, F x) noexcept { _mm_storeu_ps (p, x); }
    inline F add (F a, F b) noexcept { return _mm_add_ps (a, b); }
    inline F sub (F a, F b) noexcept { return _mm_sub_ps (a, b); }
    inline F mul (F a, F b) noexcept { return _mm_mul_ps (a, b); }
    inline F div (F a, F b) noexcept { return _mm_div_ps (a, b); }
    inline F max (F a, F b) noexcept { return _mm_max_ps (a, b); }
    inline F min (F a, F b) noexcept { return _mm_min_ps (a, b); }
    inline M lt (F a, F b) noexcept { return _mm_cmplt_ps (a, b); }
    inline M le (F a, F b) noexcept { return _mm_cmple_ps (a, b); }
    inline M ge (F a, F b) noexcept { return _mm_cmpge_ps (a, b); }
    inline M notLt (F a, F b) noexcept { return _mm_cmpnlt_ps (a, b); }
    inline M either (M a, M b) noexcept { return _mm_or_ps (a, b); }
    inline bool all (M m) noexcept { return _mm_movemask_ps (m) == 0xf; }
    inline F select (M m, F a, F b) noexcept { return _mm_or_ps (_mm_and_ps (m, a), _mm_andnot_ps (m, b)); }
    inline F zeroWhere (M m, F x) noexcept { return _mm_andnot_ps (m, x); }
    inline F addWhere (M m, F a, F b) noexcept { return _mm_add_ps (a, _mm_and_ps (m, b)); }
    inline I oneLessWhere (M m, I x) noexcept { return _mm_add_epi32 (x, _mm_castps_si128 (m)); }
    inline void storeMask (std::int32_t* p, M m) noexcept { _mm_storeu_si128 (reinterpret_cast<__m128i*> (p), _mm_castps_si128 (m)); }
    inline I bitsOf (F x) noexcept { return _mm_castps_si128 (x); }
    inline F floatsOf (I x) noexcept { return _mm_castsi128_ps (x); }
    inline I iand (I a, I b) noexcept { return _mm_and_si128 (a, b); }
    inline I ior (I a, I b) noexcept { return _mm_or_si128 (a, b); }
    inline I iadd (I a, I b) noexcept { return _mm_add_epi32 (a, b); }
    inline I isub (I a, I b) noexcept { return _mm_sub_epi32 (a, b); }
    inline I shiftRight23 (I x) noexcept { return _mm_srli_epi32 (x, 23); }
    inline I shiftLeft23 (I x) noexcept { return _mm_slli_epi32 (x, 23); }
    inline F toFloat (I x) noexcept { return _mm_cvtepi32_ps (x); }
    inline I truncated (F x) noexcept { return _mm_cvttps_epi32 (x); }
    inline F flipSign (F x) noexcept { return _mm_xor_ps (x, _mm_set1_ps (-0.0f)); }
 #define VELIN_KERNEL_NAME targetsSse2
#elif VELIN_KERNEL_WIDTH == 8
    using F = __m256;
    using I = __m256i;
    using M = __m256;
    constexpr int kWidth = 8;

    inline F set (float x) noexcept { return _mm256_set1_ps (x); }
    inline I seti (int x) noexcept { return _mm256_set1_epi32 (x); }
    inline F load (const float* p) noexcept { return _mm256_loadu_ps (p); }
    inline void store (float* p, F x) noexcept { _mm256_storeu_ps (p, x); }
    inline F add (F a, F b) noexcept { return _mm256_add_ps (a, b); }
    inline F sub (F a, F b) noexcept { return _mm256_sub_ps (a, b); }
    inline F mul (F a, F b) noexcept { return _mm256_mul_ps (a, b); }
    inline F div (F a, F b) noexcept { return _mm256_div_ps (a, b); }
    inline F max (F a, F b) noexcept { return _mm256_max_ps (a, b); }
    inline F min (F a, F b) noexcept { return _mm256_min_ps (a, b); }
    inline M lt (F a, F b) noexcept { return _mm256_cmp_ps (a, b, _CMP_LT_OS); }
    inline M le (F a, F b) noexcept { return _mm256_cmp_ps (a, b, _CMP_LE_OS); }
    inline M ge (F a, F b) noexcept { return _mm256_cmp_ps (a, b, _CMP_GE_OS); }
    inline M notLt (F a, F b) noexcept { return _mm256_cmp_ps (a, b, _CMP_NLT_US); }
    inline M either (M a, M b) noexcept { return _mm256_or_ps (a, b); }
    inline bool all (M m) noexcept { return _mm256_movemask_ps (m) == 0xff; }
    inline F select (M m, F a, F b) noexcept { return _mm256_blendv_ps (b, a, m); }
    inline F zeroWhere (M m, F x) noexcept { return _mm256_andnot_ps (m, x); }
    inline F addWhere (M m, F a, F b) noexcept { return _mm256_add_ps (a, _mm256_and_ps (m, b)); }
    inline I oneLessWhere (M m, I x) noexcept { return _mm256_add_epi32 (x, _mm256_castps_si256 (m)); }
    inline void storeMask (std::int32_t* p, M m) noexcept { _mm256_storeu_si256 (reinterpret_cast<__m256i*> (p), _mm256_castps_si256 (m)); }
    inline I bitsOf (F x) noexcept { return _mm256_castps_si256 (x); }
    inline F floatsOf (I x) noexcept { return _mm256_castsi256_ps (x); }
    inline I iand (I a, I b) noexcept { return _mm256_and_si256 (a, b); }
    inline I ior (I a, I b) noexcept { return _mm256_or_si256 (a, b); }
    inline I iadd (I a, I b) noexcept { return _mm256_add_epi32 (a, b); }
    inline I isub (I a, I b) noexcept { return _mm256_sub_epi32 (a, b); }
    inline I shiftRight23 (I x) noexcept { return _mm256_srli_epi32 (x, 23); }
    inline I shiftLeft23 (I x) noexcept { return _mm256_slli_epi32 (x, 23); }
    inline F toFloat (I x) noexcept { return _mm256_cvtepi32_ps (x); }
    inline I truncated (F x) noexcept { return _mm256_cvttps_epi32 (x); }
    inline F flipSign (F x) noexcept { return _mm256_xor_ps (x, _mm256_set1_ps (-0.0f)); }
 #define VELIN_KERNEL_NAME targetsAvx2
#elif VELIN_KERNEL_WIDTH == 16
    using F = __m512;
    using I = __m512i;
    using M = __mmask16;
    constexpr int kWidth = 16;

    inline F set (float x) noexcept { return _mm512_set1_ps (x); }
    inline I seti (int x) noexcept { return _mm512_set1_epi32 (x); }
    inline F load (const float* p) noexcept { return _mm512_loadu_ps (p); }
    inline void store (float* p, F x) noexcept { _mm512_storeu_ps (p, x); }
    inline F add (F a, F b) noexcept { return _mm512_add_ps (a, b); }
    inline F sub (F a, F b) noexcept { return _mm512_sub_ps (a, b); }
    inline F mul (F a, F b) noexcept { return _mm512_mul_ps (a, b); }
    inline F div (F a, F b) noexcept { return _mm512_div_ps (a, b); }
    inline F max (F a, F b) noexcept { return _mm512_max_ps (a, b); }
    inline F min (F a, F b) noexcept { return _mm512_min_ps (a, b); }
    inline M lt (F a, F b) noexcept { return _mm512_cmp_ps_mask (a, b, _CMP_LT_OS); }
    inline M le (F a, F b) noexcept { return _mm512_cmp_ps_mask (a, b, _CMP_LE_OS); }
    inline M ge (F a, F b) noexcept { return _mm512_cmp_ps_mask (a, b, _CMP_GE_OS); }
    inline M notLt (F a, F b) noexcept { return _mm512_cmp_ps_mask (a, b, _CMP_NLT_US); }
    inline M either (M a, M b) noexcept { return (M) (a | b); }
    inline bool all (M m) noexcept { return m == 0xffff; }
    inline F select (M m, F a, F b) noexcept { return _mm512_mask_blend_ps (m, b, a); }
    inline F zeroWhere (M m, F x) noexcept { return _mm512_maskz_mov_ps ((M) ~m, x); }
    inline F addWhere (M m, F a, F b) noexcept { return _mm512_mask_add_ps (a, m, a, b); }
    inline I oneLessWhere (M m, I x) noexcept { return _mm512_mask_sub_epi32 (x, m, x, _mm512_set1_epi32 (1)); }
    inline void storeMask (std::int32_t* p, M m) noexcept { _mm512_storeu_si512 (p, _mm512_maskz_set1_epi32 (m, -1)); }
    inline I bitsOf (F x) noexcept { return _mm512_castps_si512 (x); }
    inline F floatsOf (I x) noexcept { return _mm512_castsi512_ps (x); }
    inline I iand (I a, I b) noexcept { return _mm512_and_si512 (a, b); }
    inline I ior (I a, I b) noexcept { return _mm512_or_si512 (a, b); }
    inline I iadd (I a, I b) noexcept { return _mm512_add_epi32 (a, b); }
    inline I isub (I a, I b) noexcept { return _mm512_sub_epi32 (a, b); }
    inline I shiftRight23 (I x) noexcept { return _mm512_srli_epi32 (x, 23); }
    inline I shiftLeft23 (I x) noexcept { return _mm512_slli_epi32 (x, 23); }
    inline F toFloat (I x) noexcept { return _mm512_cvtepi32_ps (x); }
    inline I truncated (F x) noexcept { return _mm512_cvttps_epi32 (x); }
    inline F flipSign (F x) noexcept { return _mm512_castsi512_ps (_mm512_xor_si512 (_mm512_castps_si512 (x), _mm512_set1_epi32 (std::int32_t (0x80000000u)))); }
 #define VELIN_KERNEL_NAME targetsAvx512
#else
 #error "VELIN_KERNEL_WIDTH must be 4, 8 or 16"
#endif

    // The same steps as the scalar forms in FastMath.h (Cephes' logf and
    // expf), lane by lane.
    inline F logOf (F x) noexcept
    {
        x = max (x, set (1.17549435e-38f));

        const I bits = bitsOf (x);
        I e = isub (iand (shiftRight23 (bits), seti (0xff)), seti (126));
        F m = floatsOf (ior (iand (bits, seti (0x007fffff)), seti (0x3f000000)));

        const M low = lt (m, set (0.707106781186547524f));
        e = oneLessWhere (low, e);
        m = sub (addWhere (low, m, m), set (1.0f));

        const F z = mul (m, m);
        F y = set (7.0376836292e-2f);
        y = sub (mul (y, m), set (1.1514610310e-1f));
        y = add (mul (y, m), set (1.1676998740e-1f));
        y = sub (mul (y, m), set (1.2420140846e-1f));
        y = add (mul (y, m), set (1.4249322787e-1f));
        y = sub (mul (y, m), set (1.6668057665e-1f));
        y = add (mul (y, m), set (2.0000714765e-1f));
        y = sub (mul (y, m), set (2.4999993993e-1f));
        y = add (mul (y, m), set (3.3333331174e-1f));
        y = mul (mul (y, m), z);

        const F fe = toFloat (e);
        y = add (y, mul (set (-2.12194440e-4f), fe));
        y = add (y, mul (set (-0.5f), z));
        return add (add (m, y), mul (set (0.693359375f), fe));
    }

    inline F expOf (F x) noexcept
    {
        x = min (max (x, set (-87.0f)), set (88.0f));

        const F fx = add (mul (x, set (1.44269504088896341f)), set (0.5f));
        I n = truncated (fx);
        n = oneLessWhere (lt (fx, toFloat (n)), n);
        const F fn = toFloat (n);

        F r = sub (x, mul (fn, set (0.693359375f)));
        r = sub (r, mul (fn, set (-2.12194440e-4f)));

        const F z = mul (r, r);
        F y = set (1.9875691500e-4f);
        y = add (mul (y, r), set (1.3981999507e-3f));
        y = add (mul (y, r), set (8.3334519073e-3f));
        y = add (mul (y, r), set (4.1665795894e-2f));
        y = add (mul (y, r), set (1.6666665459e-1f));
        y = add (mul (y, r), set (5.0000001201e-1f));
        y = add (add (mul (y, z), r), set (1.0f));

        return mul (y, floatsOf (shiftLeft23 (iadd (n, seti (127)))));
    }
} // namespace

int VELIN_KERNEL_NAME (const Chunk& c, int n) noexcept
{
    const F dbPerNeper = set (8.68588963806503655f), levelFloor = set (-120.0f);
    const F knee = set (c.knee), negativeKnee = set (-c.knee), slope = set (c.slope);
    const F kneeFactor = set (c.slope / (-4.0f * c.knee));
    const F zero = set (0.0f), one = set (1.0f), silentDb = set (-120.0f);
    const F nepersPerDb = set (0.115129254649702f), hysteresis = set (4.0f), fullyOpen = set (0.9999f);

    int j = 0;

    for (; j + kWidth <= n; j += kWidth)
    {
        const F level = max (mul (dbPerNeper, logOf (load (c.levels + j))), levelFloor);
        store (c.levels + j, level);

        const F threshold = load (c.thresholds + j);
        const F floorGain = load (c.floorGains + j);

        // 0 above the knee, the slope below it, the quadratic within.
        const F d = sub (level, threshold);
        const F fromKnee = sub (d, knee);
        const F below = select (le (d, negativeKnee), mul (slope, d), mul (mul (kneeFactor, fromKnee), fromKnee));
        const F gain = zeroWhere (ge (d, knee), below);

        const M held = lt (gain, flipSign (load (c.ranges + j)));
        const M flat = ge (gain, zero);
        const M silent = le (gain, silentDb);

        // Resting on the floor or fully open, no lane needs its power.
        F z = zero;
        if (! all (either (either (held, flat), silent)))
            z = expOf (mul (gain, nepersPerDb));

        z = zeroWhere (silent, z);
        z = select (flat, one, z);
        z = select (held, load (c.rangeGains + j), z);

        const F openness = min (max (div (sub (z, floorGain), sub (one, floorGain)), zero), one);
        store (c.targets + j, select (ge (floorGain, fullyOpen), one, openness));
        storeMask (c.reloads + j, notLt (level, sub (threshold, hysteresis)));
    }

    return j;
}
} // namespace velin::curvekernel
