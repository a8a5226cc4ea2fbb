#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>

namespace velin
{

// Second-order high-pass in transposed direct form II, computed in the
// same order as the framework's IIR filter, kept inline for speed.
struct SideChainFilter
{
    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
    float s1 = 0.0f, s2 = 0.0f;

    float processSample (float x) noexcept
    {
        const float out = b0 * x + s1;
        s1 = b1 * x - a1 * out + s2;
        s2 = b2 * x - a2 * out;
        return out;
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

    void reset() noexcept { s1 = s2 = 0.0f; }

    bool isFinite() const noexcept { return std::isfinite (s1) && std::isfinite (s2); }

    struct Coefficients { float b0, b1, b2, a1, a2; };

    // A Butterworth high-pass (Q = 0.707) at cutoffHz.
    static Coefficients highPass (float cutoffHz, double sampleRate) noexcept
    {
        constexpr float oneOverQ = 1.41442716f;
        const float n = std::tan (juce::MathConstants<float>::pi * cutoffHz / (float) sampleRate);
        const float nSquared = n * n;
        const float c = 1.0f / (1.0f + n * oneOverQ + nSquared);

        return { c, -2.0f * c, c, 2.0f * c * (nSquared - 1.0f), c * (1.0f - n * oneOverQ + nSquared) };
    }

    // New coefficients; the state carries on.
    void setCoefficients (const Coefficients& c) noexcept
    {
        b0 = c.b0;
        b1 = c.b1;
        b2 = c.b2;
        a1 = c.a1;
        a2 = c.a2;
    }
};

} // namespace velin
