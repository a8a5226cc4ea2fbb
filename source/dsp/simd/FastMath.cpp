#include "dsp/simd/FastMath.h"

#if defined (__SSE2__)
 #include <emmintrin.h>
#endif

namespace velin::fastmath
{
#if defined (__SSE2__)
// Four values at a time, with exactly the operations of the scalar forms in
// the header, so both give the same bits. (The compiler will not vectorise
// the scalar forms itself: it keeps their comparisons as branches.)
namespace
{
    inline __m128 splat (float x) noexcept { return _mm_set1_ps (x); }
    inline __m128i splat (std::int32_t x) noexcept { return _mm_set1_epi32 (x); }

    inline __m128 log4 (__m128 x) noexcept
    {
        x = _mm_max_ps (x, splat (kLogFloor));

        const auto bits = _mm_castps_si128 (x);
        auto e = _mm_sub_epi32 (_mm_and_si128 (_mm_srli_epi32 (bits, 23), splat (0xff)), splat (126));
        auto m = _mm_castsi128_ps (_mm_or_si128 (_mm_and_si128 (bits, splat (0x007fffff)), splat (0x3f000000)));

        const auto low = _mm_cmplt_ps (m, splat (0.707106781186547524f));
        e = _mm_add_epi32 (e, _mm_castps_si128 (low)); // the mask is -1 where low
        m = _mm_sub_ps (_mm_add_ps (m, _mm_and_ps (low, m)), splat (1.0f));

        const auto z = _mm_mul_ps (m, m);
        auto y = splat (7.0376836292e-2f);
        y = _mm_sub_ps (_mm_mul_ps (y, m), splat (1.1514610310e-1f));
        y = _mm_add_ps (_mm_mul_ps (y, m), splat (1.1676998740e-1f));
        y = _mm_sub_ps (_mm_mul_ps (y, m), splat (1.2420140846e-1f));
        y = _mm_add_ps (_mm_mul_ps (y, m), splat (1.4249322787e-1f));
        y = _mm_sub_ps (_mm_mul_ps (y, m), splat (1.6668057665e-1f));
        y = _mm_add_ps (_mm_mul_ps (y, m), splat (2.0000714765e-1f));
        y = _mm_sub_ps (_mm_mul_ps (y, m), splat (2.4999993993e-1f));
        y = _mm_add_ps (_mm_mul_ps (y, m), splat (3.3333331174e-1f));
        y = _mm_mul_ps (_mm_mul_ps (y, m), z);

        const auto fe = _mm_cvtepi32_ps (e);
        y = _mm_add_ps (y, _mm_mul_ps (splat (-2.12194440e-4f), fe));
        y = _mm_add_ps (y, _mm_mul_ps (splat (-0.5f), z));
        return _mm_add_ps (_mm_add_ps (m, y), _mm_mul_ps (splat (0.693359375f), fe));
    }

    inline __m128 exp4 (__m128 x) noexcept
    {
        x = _mm_min_ps (_mm_max_ps (x, splat (-87.0f)), splat (88.0f));

        const auto fx = _mm_add_ps (_mm_mul_ps (x, splat (1.44269504088896341f)), splat (0.5f));
        auto n = _mm_cvttps_epi32 (fx);
        n = _mm_add_epi32 (n, _mm_castps_si128 (_mm_cmplt_ps (fx, _mm_cvtepi32_ps (n))));
        const auto fn = _mm_cvtepi32_ps (n);

        auto r = _mm_sub_ps (x, _mm_mul_ps (fn, splat (0.693359375f)));
        r = _mm_sub_ps (r, _mm_mul_ps (fn, splat (-2.12194440e-4f)));

        const auto z = _mm_mul_ps (r, r);
        auto y = splat (1.9875691500e-4f);
        y = _mm_add_ps (_mm_mul_ps (y, r), splat (1.3981999507e-3f));
        y = _mm_add_ps (_mm_mul_ps (y, r), splat (8.3334519073e-3f));
        y = _mm_add_ps (_mm_mul_ps (y, r), splat (4.1665795894e-2f));
        y = _mm_add_ps (_mm_mul_ps (y, r), splat (1.6666665459e-1f));
        y = _mm_add_ps (_mm_mul_ps (y, r), splat (5.0000001201e-1f));
        y = _mm_add_ps (_mm_add_ps (_mm_mul_ps (y, z), r), splat (1.0f));

        return _mm_mul_ps (y, _mm_castsi128_ps (_mm_slli_epi32 (_mm_add_epi32 (n, splat (127)), 23)));
    }
} // namespace

void logs (const float* in, float* out, int n) noexcept
{
    int i = 0;

    for (; i + 4 <= n; i += 4)
        _mm_storeu_ps (out + i, log4 (_mm_loadu_ps (in + i)));

    for (; i < n; ++i)
        out[i] = log (in[i]);
}

void exps (const float* in, float* out, int n) noexcept
{
    int i = 0;

    for (; i + 4 <= n; i += 4)
        _mm_storeu_ps (out + i, exp4 (_mm_loadu_ps (in + i)));

    for (; i < n; ++i)
        out[i] = exp (in[i]);
}
#else
void logs (const float* in, float* out, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        out[i] = log (in[i]);
}

void exps (const float* in, float* out, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        out[i] = exp (in[i]);
}
#endif
} // namespace velin::fastmath
