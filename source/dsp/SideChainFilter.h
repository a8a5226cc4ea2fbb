#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <type_traits>

namespace velin
{

// Second-order high-pass in transposed direct form II, its coefficients and
// state in Sample; in float it computes in the same order as the framework's
// IIR filter. Kept inline for speed.
template <typename Sample>
struct HighPassBiquad
{
    Sample b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    Sample s1 = 0, s2 = 0;

    float processSample (float input) noexcept
    {
        const Sample x = input;
        const Sample out = b0 * x + s1;
        s1 = b1 * x - a1 * out + s2;
        s2 = b2 * x - a2 * out;
        return (float) out;
    }

    // A sample the filter cannot hold resets it and comes out silent.
    float processOrReset (float x) noexcept
    {
        x = processSample (x);

        if (! std::isfinite (x))
        {
            reset();
            x = 0.0f;
        }

        return x;
    }

    void reset() noexcept { s1 = s2 = 0; }

    bool isFinite() const noexcept { return std::isfinite (s1) && std::isfinite (s2); }

    // A Butterworth high-pass (Q = 0.707) at cutoffHz.
    static HighPassBiquad highPass (Sample cutoffHz, double sampleRate) noexcept
    {
        constexpr Sample oneOverQ = std::is_same_v<Sample, float> ? (Sample) 1.41442716f : (Sample) (1.0 / 0.707);
        const Sample n = std::tan (juce::MathConstants<Sample>::pi * cutoffHz / (Sample) sampleRate);
        const Sample nSquared = n * n;
        const Sample c = 1 / (1 + n * oneOverQ + nSquared);

        return { c, -2 * c, c, 2 * c * (nSquared - 1), c * (1 - n * oneOverQ + nSquared) };
    }
};

// The side-chain high-pass of one channel, in float or in double. In float
// the biquad's coefficients lose the cutoff once it falls below about
// 1/10,000 of the rate (1 + a1 + a2, which sets it, sinks under the float's
// resolution next to 1): there it overshoots, and further down its poles
// leave the unit circle and it runs away. In double the same biquad holds
// down to the lowest cutoff at the highest rate. Rates where float holds for
// every cutoff keep it, as it always was, so sessions there sound the same;
// the coefficients for a rate say which it is.
struct SideChainFilter
{
    HighPassBiquad<float> inFloat;
    HighPassBiquad<double> inDouble;
    bool wide = false; // runs in double

    // The lowest cutoff the side chain asks for, and the share of the rate
    // down to which float holds: rates above 200 kHz run in double.
    static constexpr double kLowestCutoffHz = 20.0;
    static constexpr double kFloatHoldsDownTo = 1.0e-4;

    static bool runsInDouble (double sampleRate) noexcept { return kLowestCutoffHz < kFloatHoldsDownTo * sampleRate; }

    template <typename Sample>
    HighPassBiquad<Sample>& in() noexcept
    {
        if constexpr (std::is_same_v<Sample, double>)
            return inDouble;
        else
            return inFloat;
    }

    float processSample (float x) noexcept { return wide ? inDouble.processSample (x) : inFloat.processSample (x); }
    float processOrReset (float x) noexcept { return wide ? inDouble.processOrReset (x) : inFloat.processOrReset (x); }

    void reset() noexcept
    {
        inFloat.reset();
        inDouble.reset();
    }

    bool isFinite() const noexcept { return inFloat.isFinite() && inDouble.isFinite(); }

    struct Coefficients
    {
        HighPassBiquad<float> inFloat;
        HighPassBiquad<double> inDouble;
        bool wide;
    };

    // A Butterworth high-pass (Q = 0.707) at cutoffHz, in the precision the rate needs.
    static Coefficients highPass (float cutoffHz, double sampleRate) noexcept
    {
        if (runsInDouble (sampleRate))
            return { {}, HighPassBiquad<double>::highPass (cutoffHz, sampleRate), true };

        return { HighPassBiquad<float>::highPass (cutoffHz, sampleRate), {}, false };
    }

    // New coefficients; the state carries on.
    void setCoefficients (const Coefficients& c) noexcept
    {
        setCoefficients (inFloat, c.inFloat);
        setCoefficients (inDouble, c.inDouble);
        wide = c.wide;
    }

private:
    template <typename Sample>
    static void setCoefficients (HighPassBiquad<Sample>& filter, const HighPassBiquad<Sample>& c) noexcept
    {
        filter.b0 = c.b0;
        filter.b1 = c.b1;
        filter.b2 = c.b2;
        filter.a1 = c.a1;
        filter.a2 = c.a2;
    }
};

} // namespace velin
