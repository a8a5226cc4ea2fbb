// SPDX-License-Identifier: GPL-3.0-or-later
// The side-chain high-pass at every rate the processor accepts, down to the
// lowest cutoffs, where the cutoff is a few hundred thousandths of the rate:
// heard with Listen, a steady tone comes out at the filter's own gain (no
// runaway, no ringing), and with Listen off a tone well under the threshold
// never opens the gate.

#include "plugin/PluginProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
constexpr int kBlock = 512;
constexpr double kToneHz = 100.0;
constexpr double kSeconds = 1.0, kSettleSeconds = 0.3;   // 0.3 s is 27 time constants at 20.5 Hz
const double kHalfDecibel = std::pow (10.0, 0.5 / 20.0);

const double kRates[] { 8000.0, 44100.0, 48000.0, 96000.0, 192000.0, 352800.0, 384000.0, 705600.0, 768000.0 };
const float kCutoffs[] { 20.5f, 21.0f, 22.0f, 25.0f, 30.0f, 40.0f, 60.0f, 100.0f, 1000.0f };

void setParam (VelinGateAudioProcessor& p, const char* id, float plainValue)
{
    auto* param = p.apvts.getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (plainValue));
}

// A Butterworth high-pass's gain at the tone, through the bilinear transform.
double gainAtTone (double cutoffHz, double rate)
{
    const double w = std::tan (juce::MathConstants<double>::pi * kToneHz / rate)
                     / std::tan (juce::MathConstants<double>::pi * cutoffHz / rate);
    return w * w / std::sqrt ((1.0 - w * w) * (1.0 - w * w) + (w / 0.707) * (w / 0.707));
}

// The output's peak, once the filter has settled, of a steady tone on both channels.
float settledPeak (double rate, float cutoffHz, bool listen, float level)
{
    VelinGateAudioProcessor p;
    setParam (p, "sclisten", listen ? 1.0f : 0.0f);
    setParam (p, "schpf", cutoffHz);
    p.prepareToPlay (rate, kBlock);

    juce::AudioBuffer<float> buffer (2, kBlock);
    juce::MidiBuffer midi;
    const auto total = (int) (kSeconds * rate), settled = (int) (kSettleSeconds * rate);
    const double step = 2.0 * juce::MathConstants<double>::pi * kToneHz / rate;
    float peak = 0.0f;

    for (int start = 0; start < total; start += kBlock)
    {
        const int n = std::min (kBlock, total - start);
        buffer.setSize (2, n, false, false, true);

        for (int i = 0; i < n; ++i)
            buffer.setSample (0, i, level * (float) std::sin (step * (double) (start + i)));
        buffer.copyFrom (1, 0, buffer, 0, 0, n);

        p.processBlock (buffer, midi);

        for (int i = std::max (0, settled - start); i < n; ++i)
            peak = std::max ({ peak, std::abs (buffer.getSample (0, i)), std::abs (buffer.getSample (1, i)) });
    }

    return peak;
}
} // namespace

TEST (SideChainRates, SteadyToneAtEveryRateAndCutoff)
{
    for (const double rate : kRates)
        for (const float cutoff : kCutoffs)
        {
            SCOPED_TRACE (testing::Message() << rate << " Hz, filter at " << cutoff << " Hz");

            const double expected = 0.3 * gainAtTone (cutoff, rate);
            const float heard = settledPeak (rate, cutoff, true, 0.3f);
            EXPECT_LE (heard, expected * kHalfDecibel) << "heard with Listen";
            EXPECT_GE (heard, expected / kHalfDecibel) << "heard with Listen";

            // 20 dB under the -40 dB threshold before the filter takes any of it.
            EXPECT_EQ (settledPeak (rate, cutoff, false, 0.001f), 0.0f) << "a quiet tone opens the gate";
        }
}
