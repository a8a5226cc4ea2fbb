#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later

#include "dsp/simd/Polynomials.h"
#include "dsp/simd/ScalarLanes.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

// The per-width kernel units must not take these inline functions: a copy
// built with wider instructions could be the one the linker keeps.
#if defined (VELIN_KERNEL_WIDTH)
 #error "FastMath.h is for code built with the baseline instruction set"
#endif

// The natural logarithm and the exponential for whole chunks of samples.
// The library's logf and expf are calls the compiler cannot vectorise; these
// are the classic Cephes single-precision forms (range reduction to a small
// interval and a short polynomial, see Polynomials.h), which the kernel
// units run on whole vectors. FastMathTest bounds their error against double
// precision over their whole input range: both stay within about one unit
// in the last place.
namespace velin::fastmath
{
namespace detail
{
    struct Baseline;
    using Lanes = simd::ScalarLanes<Baseline>;

    inline std::int32_t bitsOf (float x) noexcept { return Lanes::bitsOf (x); }
    inline float floatOf (std::int32_t i) noexcept { return Lanes::floatsOf (i); }
} // namespace detail

// The smallest value log takes; anything below, including zero and
// negative values, is taken as this one.
inline constexpr float kLogFloor = simd::kLogFloor;

// ln(x) for any x (values below kLogFloor give ln(kLogFloor)); x must not be NaN
// or infinity.
inline float log (float x) noexcept
{
    return simd::logOf<detail::Lanes> (x);
}

// e^x for x within [-87, 88] (beyond it, the value at the nearer end).
inline float exp (float x) noexcept
{
    return simd::expOf<detail::Lanes> (x);
}

// The same over n values, a vector at a time, with the same bits; out may be in.
void logs (const float* in, float* out, int n) noexcept;
void exps (const float* in, float* out, int n) noexcept;

} // namespace velin::fastmath
