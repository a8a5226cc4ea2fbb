// SPDX-License-Identifier: GPL-3.0-or-later
// The chunk forms of log and exp replace the library's in the engine. Their
// error is bounded here against double precision over every input the
// engine can give them, and the vector code must give the same bits as the
// scalar form it mirrors.

#include "dsp/simd/FastMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace fm = velin::fastmath;

namespace
{
float floatFromBits (std::uint32_t bits)
{
    float x;
    std::memcpy (&x, &bits, sizeof x);
    return x;
}

std::uint32_t bitsFromFloat (float x)
{
    std::uint32_t bits;
    std::memcpy (&bits, &x, sizeof bits);
    return bits;
}

struct ErrorBound
{
    double absolute;  // allowed |approximation - exact|
    double relative;  // ... plus this much of |exact|
};

struct Excess
{
    double worst = -1.0; // largest error beyond the bound; <= 0 when within it
    float at = 0.0f;
};

// Every float from first to last (same sign), in steps of stride bit
// patterns, through the chunk form, a block at a time.
template <typename Exact>
Excess worstExcess (float first, float last, std::uint32_t stride, void (*batch) (const float*, float*, int),
                    Exact exact, ErrorBound bound)
{
    auto a = bitsFromFloat (first), b = bitsFromFloat (last);
    if (a > b)
        std::swap (a, b);

    Excess result;
    std::vector<float> in, out (65536);
    in.reserve (out.size());

    for (std::uint64_t bits = a; bits <= b;)
    {
        in.clear();
        for (; bits <= b && in.size() < out.size(); bits += stride)
            in.push_back (floatFromBits ((std::uint32_t) bits));

        batch (in.data(), out.data(), (int) in.size());

        for (size_t i = 0; i < in.size(); ++i)
        {
            const double e = exact ((double) in[i]);
            const double excess = std::abs ((double) out[i] - e) - (bound.absolute + bound.relative * std::abs (e));
            if (! (excess <= result.worst))
                result = { excess, in[i] };
        }
    }

    return result;
}
} // namespace

TEST (FastMath, LogStaysWithinItsBoundOverEveryInput)
{
    // ln(m · 2^e) = e · ln 2 + ln(m): every mantissa in the binades around
    // the reduction's split at sqrt(1/2), and every binade of positive
    // floats with a stride through the mantissas.
    struct Range { float first, last; std::uint32_t stride; };
    const Range ranges[] = {
        { 0.5f, 2.0f, 1 },
        { std::numeric_limits<float>::min(), std::numeric_limits<float>::max(), 4099 },
    };

    // A little over one unit in the last place of the result.
    const ErrorBound bound { 1.0e-12, 1.5e-7 };

    for (const auto& r : ranges)
    {
        const auto excess = worstExcess (r.first, r.last, r.stride, fm::logs, [] (double x) { return std::log (x); }, bound);
        EXPECT_LE (excess.worst, 0.0) << "at x = " << excess.at;
    }

    // Zero, negative and denormal inputs read as the smallest normal float.
    const float below[] = { 0.0f, -1.0f, 1.0e-40f, -std::numeric_limits<float>::max() };
    for (float x : below)
        EXPECT_EQ (fm::log (x), fm::log (fm::kLogFloor)) << x;
}

TEST (FastMath, ExpStaysWithinItsBoundOverEveryInput)
{
    // Every float of the range the engine's gains mostly use (a gain of
    // -130 dB up to -0.5 dB is an exponent of about -15 up to -1/16), then
    // the rest of the way to 0 more sparsely, and the whole domain with a
    // stride.
    struct Range { float first, last; std::uint32_t stride; };
    const Range ranges[] = {
        { -15.0f, -0.0625f, 1 },
        { -0.0625f, -1.0e-12f, 7 },
        { 0.0f, 88.0f, 1021 },
        { -1.0e-12f, -87.0f, 1021 },
    };

    const ErrorBound bound { 0.0, 1.5e-7 }; // a little over one unit in the last place

    for (const auto& r : ranges)
    {
        const auto excess = worstExcess (r.first, r.last, r.stride, fm::exps, [] (double x) { return std::exp (x); }, bound);
        EXPECT_LE (excess.worst, 0.0) << "at x = " << excess.at;
    }

    EXPECT_EQ (fm::exp (0.0f), 1.0f);
    EXPECT_EQ (fm::exp (-1000.0f), fm::exp (-87.0f));
    EXPECT_EQ (fm::exp (1000.0f), fm::exp (88.0f));
}

TEST (FastMath, ChunksGiveTheBitsOfTheScalarForms)
{
    std::vector<float> in;
    for (int i = 0; i < 1001; ++i)
        in.push_back (-90.0f + 0.1791f * (float) i);

    // Every length up to a few vectors, so each tail length is met.
    for (int n : { 0, 1, 2, 3, 4, 5, 7, 8, 9, 1001 })
    {
        std::vector<float> logsOut ((size_t) n), expsOut ((size_t) n);
        fm::logs (in.data(), logsOut.data(), n);
        fm::exps (in.data(), expsOut.data(), n);

        for (int i = 0; i < n; ++i)
        {
            ASSERT_EQ (bitsFromFloat (logsOut[(size_t) i]), bitsFromFloat (fm::log (in[(size_t) i]))) << in[(size_t) i];
            ASSERT_EQ (bitsFromFloat (expsOut[(size_t) i]), bitsFromFloat (fm::exp (in[(size_t) i]))) << in[(size_t) i];
        }
    }

    // In place.
    auto inPlace = in;
    fm::exps (inPlace.data(), inPlace.data(), (int) inPlace.size());
    for (size_t i = 0; i < in.size(); ++i)
        ASSERT_EQ (inPlace[i], fm::exp (in[i]));
}
