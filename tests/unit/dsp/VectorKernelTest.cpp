// SPDX-License-Identifier: GPL-3.0-or-later
// Every vector width this machine runs, kernel by kernel, against the plain
// scalar code. All widths do the scalar code's operations in its order, so
// the bits must be the same: for every tail length and for lengths past a
// chunk, with buffers starting off the vectors' alignment, in place where
// the engine works in place, over the edge inputs each kernel meets. None
// may write outside the values it was given. The curve kernel does whole
// vectors only and leaves the rest to its caller: that rest must be left
// untouched.

#include "dsp/simd/Kernels.h"
#include "dsp/simd/FastMath.h"
#include "dsp/simd/Polynomials.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <ostream>
#include <string>
#include <vector>

namespace simd = velin::simd;

namespace
{
constexpr int kLengths[] = { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20,
                             21, 22, 23, 24, 25, 32, 64, 65, 100, 999, 4095 };

// Where the first value sits, in floats past a 64-byte boundary: input and
// output apart and together.
struct Offsets { int in, out; };
constexpr Offsets kOffsets[] = { { 0, 0 }, { 1, 2 }, { 2, 1 }, { 3, 3 }, { 0, 3 }, { 3, 0 } };

constexpr float kMax = std::numeric_limits<float>::max();
constexpr float kMin = std::numeric_limits<float>::min();        // smallest normal
constexpr float kTiny = std::numeric_limits<float>::denorm_min();

std::uint32_t bitsOf (float x)
{
    std::uint32_t b;
    std::memcpy (&b, &x, sizeof b);
    return b;
}

std::uint32_t bitsOf (std::int32_t x) { return (std::uint32_t) x; }

float floatOf (std::uint32_t b)
{
    float x;
    std::memcpy (&x, &b, sizeof x);
    return x;
}

// n values at a chosen distance from a 64-byte boundary, between guards
// that must survive whatever the kernel does.
template <typename T>
class Guarded
{
public:
    static constexpr std::uint32_t kGuardBits = 0x7fc0dead; // a quiet NaN as a float

    Guarded (int n, int offset) : storage ((size_t) (n + 2 * kGuard + 16 + offset)), size (n)
    {
        T guard;
        std::memcpy (&guard, &kGuardBits, sizeof guard);
        std::fill (storage.begin(), storage.end(), guard);

        auto at = reinterpret_cast<std::uintptr_t> (storage.data() + kGuard);
        at = (at + 63) & ~(std::uintptr_t) 63;
        values = reinterpret_cast<T*> (at) + offset;
    }

    T* data() { return values; }
    T& operator[] (int i) { return values[i]; }

    // The guards, and every value from `from` on, still hold the guard.
    bool untouchedFrom (int from) const
    {
        for (const T* p = storage.data(); p != storage.data() + storage.size(); ++p)
            if ((p < values || p >= values + from) && bitsOf (*p) != kGuardBits)
                return false;

        return true;
    }

    bool guardsIntact() const { return untouchedFrom (size); }

    std::vector<T> copy() const { return { values, values + size }; }

private:
    static constexpr int kGuard = 32;
    std::vector<T> storage;
    T* values;
    int size;
};

// Random values with the edge values spread among them: each edge comes
// back every few values, at a place that moves with the length, so edges
// reach every lane and the tails.
template <typename Random>
std::vector<float> mixed (int n, const std::vector<float>& edges, Random random)
{
    std::vector<float> v ((size_t) n);
    for (int i = 0; i < n; ++i)
        v[(size_t) i] = i % 3 == 1 ? edges[(size_t) (i / 3 + n) % edges.size()] : random();
    return v;
}

// Any finite float of the given sign, every exponent as likely.
float anyFinite (std::mt19937& rng, bool negativeToo)
{
    for (;;)
    {
        const std::uint32_t b = rng() & (negativeToo ? 0xffffffffu : 0x7fffffffu);
        if (((b >> 23) & 0xff) != 0xff)
            return floatOf (b);
    }
}

float uniform (std::mt19937& rng, float lo, float hi)
{
    return std::uniform_real_distribution<float> (lo, hi) (rng);
}

float below (float x) { return std::nextafter (x, -kMax); }
float above (float x) { return std::nextafter (x, kMax); }

// log: zero and negative values, denormals, the floor and its neighbours,
// both sides of the reduction's split at sqrt(1/2), the largest float.
const std::vector<float>& logEdges()
{
    static const std::vector<float> edges {
        0.0f, -0.0f, kTiny, 1.0e-40f, below (kMin), kMin, above (kMin), 1.0e-30f,
        0.5f, below (simd::kSqrtHalf), simd::kSqrtHalf, above (simd::kSqrtHalf), below (1.0f), 1.0f, above (1.0f), 2.0f,
        1.0e30f, below (kMax), kMax, -1.0f, -1.0e-40f, -kMax,
    };
    return edges;
}

// exp: both ends of its domain and past them, zero, denormals, and the
// points where the reduction's n changes (x · log2(e) + 1/2 whole).
const std::vector<float>& expEdges()
{
    static const std::vector<float> edges = [] {
        std::vector<float> e { 0.0f, -0.0f, kTiny, -kTiny, 1.0e-40f, -1.0e-40f,
                               simd::kExpLowest, below (simd::kExpLowest), above (simd::kExpLowest),
                               simd::kExpHighest, below (simd::kExpHighest), above (simd::kExpHighest),
                               -1000.0f, 1000.0f, -kMax, kMax, -15.0f, -0.0625f, -1.0e-12f };
        for (int k = -4; k <= 4; ++k)
        {
            const float x = ((float) k - 0.5f) / simd::kLog2e;
            e.insert (e.end(), { below (x), x, above (x) });
        }
        return e;
    }();
    return edges;
}

std::string where (const char* what, int n, Offsets o, int i)
{
    return std::string (what) + ", n = " + std::to_string (n) + ", offsets " + std::to_string (o.in) + "/"
         + std::to_string (o.out) + ", value " + std::to_string (i);
}

// One row: a width's kernels, or the baseline entries the engine calls
// without dispatch.
struct Row
{
    const char* name;
    simd::Width width;
    bool baseline;
};

// Test names and skip lines show the row's name, not its bytes.
void PrintTo (const Row& row, std::ostream* os)
{
    *os << row.name;
}

simd::Kernels kernelsOf (const Row& row)
{
    if (row.baseline)
        return { nullptr, velin::fastmath::logs, velin::fastmath::exps, nullptr, nullptr };

    const auto* k = simd::kernelsFor (row.width);
    return k != nullptr ? *k : simd::Kernels {};
}

class VectorKernel : public ::testing::TestWithParam<Row>
{
protected:
    void SetUp() override
    {
        kernels = kernelsOf (GetParam());
        if (kernels.logs == nullptr)
            GTEST_SKIP() << GetParam().name << " is not in this build or on this machine";
    }

    simd::Kernels kernels {};
};

// A chunk function against its scalar form, apart and in place.
void checkChunkFunction (simd::ChunkFunction kernel, simd::ChunkFunction reference, const char* name,
                         const std::vector<float>& edges, bool negativeToo, float lo, float hi)
{
    for (const int n : kLengths)
    {
        std::mt19937 rng ((unsigned) n);
        bool wide = false;
        const auto in = mixed (n, edges, [&] { wide = ! wide; return wide ? anyFinite (rng, negativeToo) : uniform (rng, lo, hi); });

        std::vector<float> expected ((size_t) n);
        reference (in.data(), expected.data(), n);

        for (const auto o : kOffsets)
        {
            Guarded<float> src (n, o.in), dst (n, o.out), same (n, o.in);
            std::copy (in.begin(), in.end(), src.data());
            std::copy (in.begin(), in.end(), same.data());

            kernel (src.data(), dst.data(), n);
            kernel (same.data(), same.data(), n);

            ASSERT_TRUE (src.guardsIntact() && dst.guardsIntact() && same.guardsIntact()) << where (name, n, o, -1);
            for (int i = 0; i < n; ++i)
            {
                ASSERT_EQ (bitsOf (src[i]), bitsOf (in[(size_t) i])) << where (name, n, o, i); // the input is read only
                ASSERT_EQ (bitsOf (dst[i]), bitsOf (expected[(size_t) i])) << where (name, n, o, i) << " of " << in[(size_t) i];
                ASSERT_EQ (bitsOf (same[i]), bitsOf (expected[(size_t) i])) << where (name, n, o, i) << " in place";
            }
        }
    }
}
} // namespace

TEST_P (VectorKernel, LogsGiveTheScalarBits)
{
    checkChunkFunction (kernels.logs, simd::logsScalar, "logs", logEdges(), false, 1.0e-7f, 2.0f);
}

TEST_P (VectorKernel, ExpsGiveTheScalarBits)
{
    checkChunkFunction (kernels.exps, simd::expsScalar, "exps", expEdges(), true, -100.0f, 100.0f);
}

TEST_P (VectorKernel, GainsGiveTheScalarBitsAndSmallest)
{
    if (kernels.gains == nullptr)
        GTEST_SKIP() << "the engine calls no gains kernel without dispatch";

    // Floor gains and openness lie in 0..1 (never -0: the smallest is then
    // the same whichever order the lanes meet in).
    const std::vector<float> floorEdges { 0.0f, 1.0f, below (1.0f), 0.9999f, 0.5f, kTiny, 1.0e-40f, kMin, 1.0e-30f };
    const std::vector<float> opennessEdges { 0.0f, 1.0f, below (1.0f), 0.5f, kTiny, 1.0e-40f, kMin };

    for (const int n : kLengths)
    {
        std::mt19937 rng ((unsigned) n + 1000u);
        const auto floors = mixed (n, floorEdges, [&] { return uniform (rng, 0.0f, 1.0f); });
        auto openness = mixed (n, opennessEdges, [&] { return uniform (rng, 0.0f, 1.0f); });
        std::rotate (openness.begin(), openness.begin() + n / 2, openness.end()); // other pairings

        // Where the block's smallest so far starts: above all, among and below the gains.
        for (const float start : { 1.0f, 0.3f, 0.0f })
        {
            std::vector<float> expected ((size_t) n);
            const float expectedSmallest = simd::gainsScalar (floors.data(), openness.data(), expected.data(), n, start);

            for (const auto o : kOffsets)
            {
                Guarded<float> fl (n, o.in), env (n, o.in ^ 1), out (n, o.out), same (n, o.out);
                std::copy (floors.begin(), floors.end(), fl.data());
                std::copy (openness.begin(), openness.end(), env.data());
                std::copy (openness.begin(), openness.end(), same.data());

                const float smallest = kernels.gains (fl.data(), env.data(), out.data(), n, start);
                const float smallestInPlace = kernels.gains (fl.data(), same.data(), same.data(), n, start);

                ASSERT_TRUE (fl.guardsIntact() && env.guardsIntact() && out.guardsIntact() && same.guardsIntact())
                    << where ("gains", n, o, -1);
                ASSERT_EQ (bitsOf (smallest), bitsOf (expectedSmallest)) << where ("gains", n, o, -1) << " from " << start;
                ASSERT_EQ (bitsOf (smallestInPlace), bitsOf (expectedSmallest)) << where ("gains", n, o, -1) << " in place";
                ASSERT_EQ (fl.copy(), floors) << where ("gains", n, o, -1);
                ASSERT_EQ (env.copy(), openness) << where ("gains", n, o, -1);

                for (int i = 0; i < n; ++i)
                {
                    ASSERT_EQ (bitsOf (out[i]), bitsOf (expected[(size_t) i])) << where ("gains", n, o, i);
                    ASSERT_EQ (bitsOf (same[i]), bitsOf (expected[(size_t) i])) << where ("gains", n, o, i) << " in place";
                }
            }
        }
    }
}

TEST_P (VectorKernel, ApplyGivesTheScalarBitsAndSilencesWhatIsNotFinite)
{
    if (kernels.apply == nullptr)
        GTEST_SKIP() << "the engine calls no apply kernel without dispatch";

    // Inputs as a host may send them (non-finite too); gains in 0..1, and
    // past it where the product overflows, so every way to a non-finite
    // product reaches every lane.
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const std::vector<float> inputEdges { 0.0f, -0.0f, kTiny, -kTiny, kMin, 1.0f, -1.0f, kMax, -kMax, inf, -inf, nan, -nan };
    const std::vector<float> gainEdges { 0.0f, 1.0f, below (1.0f), 0.5f, kTiny, kMin, 2.0f, kMax, inf, nan };

    for (const int n : kLengths)
    {
        std::mt19937 rng ((unsigned) n + 2000u);
        const auto inputs = mixed (n, inputEdges, [&] { return anyFinite (rng, true); });
        auto gains = mixed (n, gainEdges, [&] { return uniform (rng, 0.0f, 1.0f); });
        std::rotate (gains.begin(), gains.begin() + n / 2, gains.end()); // other pairings

        std::vector<float> expected ((size_t) n);
        simd::applyScalar (inputs.data(), gains.data(), expected.data(), n);

        for (const auto o : kOffsets)
        {
            Guarded<float> in (n, o.in), g (n, o.in ^ 1), out (n, o.out), same (n, o.in);
            std::copy (inputs.begin(), inputs.end(), in.data());
            std::copy (gains.begin(), gains.end(), g.data());
            std::copy (inputs.begin(), inputs.end(), same.data());

            kernels.apply (in.data(), g.data(), out.data(), n);
            kernels.apply (same.data(), g.data(), same.data(), n);

            ASSERT_TRUE (in.guardsIntact() && g.guardsIntact() && out.guardsIntact() && same.guardsIntact())
                << where ("apply", n, o, -1);

            for (int i = 0; i < n; ++i)
            {
                ASSERT_EQ (bitsOf (in[i]), bitsOf (inputs[(size_t) i])) << where ("apply", n, o, i); // read only
                ASSERT_EQ (bitsOf (g[i]), bitsOf (gains[(size_t) i])) << where ("apply", n, o, i);
                ASSERT_TRUE (std::isfinite (out[i])) << where ("apply", n, o, i);
                ASSERT_EQ (bitsOf (out[i]), bitsOf (expected[(size_t) i])) << where ("apply", n, o, i);
                ASSERT_EQ (bitsOf (same[i]), bitsOf (expected[(size_t) i])) << where ("apply", n, o, i) << " in place";
            }
        }
    }
}

TEST_P (VectorKernel, CurveGivesTheScalarBitsAndLeavesTheTail)
{
    if (kernels.targets == nullptr)
        GTEST_SKIP() << "no curve kernel here";

    const int width = GetParam().width == simd::Width::sse2 ? 4 : GetParam().width == simd::Width::avx2 ? 8 : 16;

    // The detector's level: silence, denormals, the floor, up to the
    // largest float; thresholds and ranges over all the controls allow and
    // past them (a range from 120 dB closes fully).
    const std::vector<float> levelEdges { 0.0f, kTiny, 1.0e-40f, kMin, 1.0e-6f, 1.0e-3f, 0.5f, 1.0f, 10.0f, 1.0e30f, kMax };
    const std::vector<float> rangeEdges { 0.0f, 1.0e-3f, 6.0f, 79.999f, 80.0f, 119.999f, 120.0f, 200.0f };

    // (slope, knee): the expander's, a hard one, a gentle wide one.
    struct Shape { float slope, knee; };
    for (const Shape shape : { Shape { 3.0f, 6.0f }, Shape { 1.0f, 0.5f }, Shape { 0.25f, 24.0f } })
    for (const int n : kLengths)
    {
        std::mt19937 rng ((unsigned) n + 2000u);
        auto levels = mixed (n, levelEdges, [&] { return std::pow (10.0f, uniform (rng, -140.0f, 30.0f) / 20.0f); });
        auto ranges = mixed (n, rangeEdges, [&] { return uniform (rng, 0.0f, 130.0f); });
        std::vector<float> thresholds ((size_t) n), rangeGains ((size_t) n), floorGains ((size_t) n);

        for (auto& t : thresholds)
            t = uniform (rng, -100.0f, 10.0f);

        // Silence reads as the level floor, exactly -120 dB; against
        // thresholds at exact distances from it, every comparison of the
        // curve meets its boundary: the knee's two ends, the hysteresis,
        // a gain of exactly -120 dB and of exactly -range.
        const float distances[] = { -shape.knee, shape.knee, 0.0f, -4.0f, -120.0f / shape.slope, -60.0f / shape.slope };
        const float boundaryRanges[] = { 60.0f, 120.0f, 0.0f, 40.0f, 200.0f };
        for (int i = 2; i < n; i += 5)
        {
            levels[(size_t) i] = 0.0f;
            thresholds[(size_t) i] = -120.0f - distances[(i / 5 + n) % 6];
            ranges[(size_t) i] = boundaryRanges[(i / 5 + 2 * n) % 5];
        }

        for (size_t i = 0; i < (size_t) n; ++i)
        {
            rangeGains[i] = ranges[i] >= 120.0f ? 0.0f : std::exp (-ranges[i] * velin::detail::kNepersPerDb);
            floorGains[i] = std::clamp ((80.0f - ranges[i]) * 0.5f, 0.0f, 1.0f) * rangeGains[i];
        }

        auto expectedLevels = levels;
        std::vector<float> expectedTargets ((size_t) n);
        std::vector<std::int32_t> expectedReloads ((size_t) n);
        simd::targetsScalar ({ expectedLevels.data(), thresholds.data(), ranges.data(), rangeGains.data(), floorGains.data(),
                             expectedTargets.data(), expectedReloads.data(), shape.slope, shape.knee }, n);

        for (const auto o : kOffsets)
        {
            Guarded<float> lv (n, o.out), th (n, o.in), ra (n, (o.in + 1) % 4), rg (n, (o.in + 2) % 4), fg (n, (o.in + 3) % 4),
                           tg (n, (o.out + 1) % 4);
            Guarded<std::int32_t> rl (n, (o.out + 2) % 4);
            std::copy (levels.begin(), levels.end(), lv.data());
            std::copy (thresholds.begin(), thresholds.end(), th.data());
            std::copy (ranges.begin(), ranges.end(), ra.data());
            std::copy (rangeGains.begin(), rangeGains.end(), rg.data());
            std::copy (floorGains.begin(), floorGains.end(), fg.data());

            const int done = kernels.targets ({ lv.data(), th.data(), ra.data(), rg.data(), fg.data(), tg.data(), rl.data(),
                                                shape.slope, shape.knee }, n);

            ASSERT_EQ (done, n - n % width) << where ("curve", n, o, -1);
            ASSERT_TRUE (lv.guardsIntact() && th.guardsIntact() && ra.guardsIntact() && rg.guardsIntact() && fg.guardsIntact())
                << where ("curve", n, o, -1);
            ASSERT_TRUE (tg.untouchedFrom (done) && rl.untouchedFrom (done)) << where ("curve", n, o, -1) << ": wrote past its vectors";

            for (int i = 0; i < n; ++i)
            {
                const auto at = where ("curve", n, o, i) + " (slope " + std::to_string (shape.slope) + ", knee " + std::to_string (shape.knee) + ")";

                if (i >= done)
                {
                    ASSERT_EQ (bitsOf (lv[i]), bitsOf (levels[(size_t) i])) << at << ": the caller's tail";
                    continue;
                }

                ASSERT_EQ (bitsOf (lv[i]), bitsOf (expectedLevels[(size_t) i])) << at << " level of " << levels[(size_t) i];
                ASSERT_EQ (bitsOf (tg[i]), bitsOf (expectedTargets[(size_t) i])) << at << " target";
                ASSERT_EQ (rl[i], expectedReloads[(size_t) i]) << at << " reload";
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Widths, VectorKernel,
                          ::testing::Values (Row { "sse2", simd::Width::sse2, false }, Row { "avx2", simd::Width::avx2, false },
                                             Row { "avx512", simd::Width::avx512, false }, Row { "baseline", simd::Width::none, true }),
                          [] (const ::testing::TestParamInfo<Row>& row) { return std::string (row.param.name); });

TEST (VectorKernels, EveryWidthUpToTheWidestIsThereAndNoneBeyond)
{
    using simd::Width;
    const auto widest = simd::widestWidth();

    ASSERT_NE (simd::kernelsFor (Width::none), nullptr); // the plain code, in every build

    for (const auto width : { Width::sse2, Width::avx2, Width::avx512 })
    {
        const auto* kernels = simd::kernelsFor (width);
        EXPECT_EQ (kernels != nullptr, (int) width <= (int) widest) << (int) width;

        if (kernels != nullptr)
        {
            EXPECT_TRUE (kernels->targets && kernels->logs && kernels->exps && kernels->gains) << (int) width;
        }
    }
}
