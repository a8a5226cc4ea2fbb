#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later

#include <cstddef>
#include <utility>

// Cephes' single-precision logf and expf: their constants and their one
// evaluation, written against a set of lane operations L so that the scalar
// code and every vector width run the very same steps in the same order,
// and so give the same bits.
//
// L provides the types F (floats), I (32-bit integers) and M (a comparison's
// result) and static functions for them (see ScalarLanes.h). These templates
// take their linkage from L: a vector unit instantiates them with its own
// file-local L, so no copy built with its instructions is shared.
//
// Subtractions of the reference forms are written as additions of the
// negated constant: IEEE defines a - b as a + (-b), so the bits are the same.
namespace velin::simd
{
// log's floor, the smallest normal float; below it (zero and negative values
// included) log gives its value here.
inline constexpr float kLogFloor = 1.17549435e-38f;

// ln 2 in two parts: the high one has so few bits that n · high is exact.
inline constexpr float kLn2High = 0.693359375f;
inline constexpr float kLn2Low = -2.12194440e-4f;

// log reduces x to m · 2^e with m in [sqrt(1/2), sqrt(2)).
inline constexpr float kSqrtHalf = 0.707106781186547524f;

// ln(1 + m) ≈ m - m²/2 + m³ · P(m).
inline constexpr float kLogPolynomial[] = {
    7.0376836292e-2f, -1.1514610310e-1f, 1.1676998740e-1f,
    -1.2420140846e-1f, 1.4249322787e-1f, -1.6668057665e-1f,
    2.0000714765e-1f, -2.4999993993e-1f, 3.3333331174e-1f,
};

// exp's domain; beyond it, the value at the nearer end.
inline constexpr float kExpLowest = -87.0f;
inline constexpr float kExpHighest = 88.0f;
inline constexpr float kLog2e = 1.44269504088896341f;

// e^r ≈ 1 + r + r² · Q(r) for |r| <= ln 2 / 2.
inline constexpr float kExpPolynomial[] = {
    1.9875691500e-4f, 1.3981999507e-3f, 8.3334519073e-3f,
    4.1665795894e-2f, 1.6666665459e-1f, 5.0000001201e-1f,
};

namespace detail
{
    template <typename L, std::size_t N, std::size_t... k>
    inline typename L::F horner (typename L::F x, const float (&c)[N], std::index_sequence<k...>) noexcept
    {
        auto y = L::set (c[0]);
        ((y = L::add (L::mul (y, x), L::set (c[k + 1]))), ...);
        return y;
    }
} // namespace detail

// c[0] · x^(N-1) + ... + c[N-1], by Horner's rule.
template <typename L, std::size_t N>
inline typename L::F polynomial (typename L::F x, const float (&c)[N]) noexcept
{
    return detail::horner<L> (x, c, std::make_index_sequence<N - 1> {});
}

// ln(x) for x not NaN nor infinity; values below kLogFloor give ln(kLogFloor).
template <typename L>
inline typename L::F logOf (typename L::F x) noexcept
{
    using F = typename L::F;
    using I = typename L::I;
    using M = typename L::M;

    x = L::max (x, L::set (kLogFloor));

    const I bits = L::bitsOf (x);
    I e = L::isub (L::iand (L::shiftRight23 (bits), L::seti (0xff)), L::seti (126));
    F m = L::floatsOf (L::ior (L::iand (bits, L::seti (0x007fffff)), L::seti (0x3f000000))); // [0.5, 1)

    const M low = L::lt (m, L::set (kSqrtHalf));
    e = L::oneLessWhere (low, e);
    m = L::sub (L::addWhere (low, m, m), L::set (1.0f));

    const F z = L::mul (m, m);
    F y = polynomial<L> (m, kLogPolynomial);
    y = L::mul (L::mul (y, m), z);

    const F fe = L::toFloat (e);
    y = L::add (y, L::mul (L::set (kLn2Low), fe));
    y = L::add (y, L::mul (L::set (-0.5f), z));
    return L::add (L::add (m, y), L::mul (L::set (kLn2High), fe));
}

// e^x for x not NaN; beyond [kExpLowest, kExpHighest], the value at the nearer end.
template <typename L>
inline typename L::F expOf (typename L::F x) noexcept
{
    using F = typename L::F;
    using I = typename L::I;

    x = L::min (L::max (x, L::set (kExpLowest)), L::set (kExpHighest));

    // x = n · ln 2 + r with |r| <= ln 2 / 2; ln 2 in two parts keeps r exact.
    const F fx = L::add (L::mul (x, L::set (kLog2e)), L::set (0.5f));
    I n = L::truncated (fx);                       // towards zero
    n = L::oneLessWhere (L::lt (fx, L::toFloat (n)), n); // floor
    const F fn = L::toFloat (n);

    F r = L::sub (x, L::mul (fn, L::set (kLn2High)));
    r = L::sub (r, L::mul (fn, L::set (kLn2Low)));

    const F z = L::mul (r, r);
    F y = polynomial<L> (r, kExpPolynomial);
    y = L::add (L::add (L::mul (y, z), r), L::set (1.0f));

    return L::mul (y, L::floatsOf (L::shiftLeft23 (L::iadd (n, L::seti (127)))));
}
} // namespace velin::simd
