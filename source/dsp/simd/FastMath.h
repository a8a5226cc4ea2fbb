#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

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

// The same over n values; out may be in.
void logs (const float* in, float* out, int n) noexcept;
void exps (const float* in, float* out, int n) noexcept;

} // namespace velin::fastmath
