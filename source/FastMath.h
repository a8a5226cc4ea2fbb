#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined (__SSE2__)
 #include <emmintrin.h>
#endif

// The natural logarithm and the exponential for whole chunks of samples.
// The library's logf and expf are calls the compiler cannot vectorise; these
// are the classic Cephes single-precision forms (range reduction to a small
// interval and a short polynomial), written so that a loop over them compiles
// to vector code. FastMathTest bounds their error against double precision
// over their whole input range: both stay within about one unit in the last place.
namespace velin::fastmath
{
namespace detail
{
    inline std::int32_t bitsOf (float x) noexcept
    {
        std::int32_t i;
        std::memcpy (&i, &x, sizeof i);
        return i;
    }

    inline float floatOf (std::int32_t i) noexcept
    {
        float x;
        std::memcpy (&x, &i, sizeof x);
        return x;
    }
} // namespace detail

// The smallest value log takes; anything below, including zero and
// negative values, is taken as this one.
inline constexpr float kLogFloor = 1.17549435e-38f; // the smallest normal float

// ln(x) for any x (values below kLogFloor give ln(kLogFloor)); x must not be NaN
// or infinity.
inline float log (float x) noexcept
{
    x = std::max (x, kLogFloor);

    // x = m · 2^e with m in [sqrt(1/2), sqrt(2)).
    const std::int32_t bits = detail::bitsOf (x);
    std::int32_t e = ((bits >> 23) & 0xff) - 126;
    float m = detail::floatOf ((bits & 0x007fffff) | 0x3f000000); // [0.5, 1)

    const bool low = m < 0.707106781186547524f;
    e -= low ? 1 : 0;
    m = m + (low ? m : 0.0f) - 1.0f;

    const float z = m * m;
    float y = 7.0376836292e-2f;
    y = y * m - 1.1514610310e-1f;
    y = y * m + 1.1676998740e-1f;
    y = y * m - 1.2420140846e-1f;
    y = y * m + 1.4249322787e-1f;
    y = y * m - 1.6668057665e-1f;
    y = y * m + 2.0000714765e-1f;
    y = y * m - 2.4999993993e-1f;
    y = y * m + 3.3333331174e-1f;
    y = y * m * z;

    const float fe = (float) e;
    y += -2.12194440e-4f * fe;
    y += -0.5f * z;
    return (m + y) + 0.693359375f * fe;
}

// e^x for x within [-87, 88] (beyond it, the value at the nearer end).
inline float exp (float x) noexcept
{
    x = std::min (std::max (x, -87.0f), 88.0f);

    // x = n · ln 2 + r with |r| <= ln 2 / 2; ln 2 in two parts keeps r exact.
    const float fx = x * 1.44269504088896341f + 0.5f;
    std::int32_t n = (std::int32_t) fx;  // truncates towards zero
    n -= fx < (float) n ? 1 : 0;         // floor
    const float fn = (float) n;

    float r = x - fn * 0.693359375f;
    r = r - fn * -2.12194440e-4f;

    const float z = r * r;
    float y = 1.9875691500e-4f;
    y = y * r + 1.3981999507e-3f;
    y = y * r + 8.3334519073e-3f;
    y = y * r + 4.1665795894e-2f;
    y = y * r + 1.6666665459e-1f;
    y = y * r + 5.0000001201e-1f;
    y = y * z + r + 1.0f;

    return y * detail::floatOf ((n + 127) << 23);
}

#if defined (__SSE2__)
// Four values at a time, with exactly the operations of the scalar forms
// above, so both give the same bits. (The compiler will not vectorise the
// scalar forms itself: it keeps their comparisons as branches.)
namespace sse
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
} // namespace sse
#endif

// The same over n values; out may be in.
void logs (const float* in, float* out, int n) noexcept;
void exps (const float* in, float* out, int n) noexcept;

} // namespace velin::fastmath
