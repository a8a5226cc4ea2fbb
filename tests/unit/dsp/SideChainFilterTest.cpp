// SPDX-License-Identifier: GPL-3.0-or-later
// The detector's high-pass at the sample rate's extremes: up to 192 kHz the
// float biquad of the framework's order, sample for sample, as sessions have
// always heard it; above, the Butterworth response itself down to the lowest
// cutoff, after a move to it as well.

#include "dsp/SideChainDetector.h"
#include "support/Signals.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

using velin::SideChainDetector;
using velin::detail::kChunk;

namespace
{
// The left detector signal of every channel count's loop over the input,
// the filter moved to cutoffHz after the first chunk when startHz is given.
std::vector<float> detectorSignal (const juce::AudioBuffer<float>& input, double rate, int channels, float cutoffHz,
                                   float startHz = 0.0f)
{
    SideChainDetector detector;
    detector.prepare (rate, channels);
    detector.filterAt (startHz > 0.0f ? startHz : cutoffHz);

    juce::AudioBuffer<float> buffer (channels, input.getNumSamples());
    for (int c = 0; c < channels; ++c)
        buffer.copyFrom (c, 0, input, 0, 0, input.getNumSamples());

    std::vector<float> signals ((size_t) (channels * kChunk)), levels ((size_t) kChunk), left;
    left.reserve ((size_t) input.getNumSamples());
    velin::NothingAlongside nothing;

    for (int offset = 0; offset < buffer.getNumSamples(); offset += kChunk)
    {
        if (offset == kChunk)
            detector.filterAt (cutoffHz);

        const int n = std::min (kChunk, buffer.getNumSamples() - offset);
        detector.follow<false> (buffer.getArrayOfWritePointers(), offset, n, channels, { signals.data(), levels.data() }, nothing);
        detector.endChangeIfDone();
        left.insert (left.end(), signals.begin(), signals.begin() + n);
    }

    return left;
}

juce::AudioBuffer<float> tone (double hz, double rate, double seconds, float peak)
{
    juce::AudioBuffer<float> b (1, (int) (seconds * rate));
    for (int i = 0; i < b.getNumSamples(); ++i)
        b.setSample (0, i, peak * (float) std::sin (2.0 * juce::MathConstants<double>::pi * hz * i / rate));
    return b;
}

// A Butterworth high-pass's gain, through the bilinear transform.
double butterworthGain (double hz, double cutoffHz, double rate)
{
    const double w = std::tan (juce::MathConstants<double>::pi * hz / rate)
                     / std::tan (juce::MathConstants<double>::pi * cutoffHz / rate);
    return w * w / std::sqrt ((1.0 - w * w) * (1.0 - w * w) + (w / 0.707) * (w / 0.707));
}

const float kLowCutoffs[] { 20.5f, 21.0f, 25.0f, 40.0f, 150.0f, 1000.0f };
} // namespace

TEST (SideChainFilter, UpTo192kHzTheFloatBiquadOfTheFrameworkSampleForSample)
{
    for (const double rate : { 8000.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 })
    {
        const auto input = testsignals::burstsOverNoise (1, (int) (0.5 * rate), rate, -6.0f, -30.0f);

        for (const float cutoff : kLowCutoffs)
        {
            juce::dsp::IIR::Filter<float> plain;
            plain.coefficients = juce::dsp::IIR::Coefficients<float>::makeHighPass (rate, cutoff, 0.707f);

            std::vector<float> expected;
            for (int i = 0; i < input.getNumSamples(); ++i)
                expected.push_back (plain.processSample (input.getSample (0, i)));

            for (const int channels : { 1, 2, 3 })
            {
                const auto signal = detectorSignal (input, rate, channels, cutoff);

                for (size_t i = 0; i < signal.size(); ++i)
                    ASSERT_NEAR (signal[i], expected[i], 1e-6f)
                        << rate << " Hz, filter at " << cutoff << " Hz, " << channels << " channel(s), sample " << i;
            }
        }
    }
}

// Tones an octave under the cutoff, at it and two octaves over, settled,
// within 0.01 dB of the response; reached from rest and through a move.
TEST (SideChainFilter, Above200kHzTheButterworthResponseDownToTheLowestCutoff)
{
    const double tolerance = std::pow (10.0, 0.01 / 20.0);

    for (const double rate : { 352800.0, 384000.0, 705600.0, 768000.0 })
        for (const float cutoff : kLowCutoffs)
            for (const double hz : { cutoff * 0.5, (double) cutoff, cutoff * 4.0 })
            {
                const auto input = tone (hz, rate, 0.5, 0.5f);
                const int settled = (int) (0.3 * rate);
                const double expected = 0.5 * butterworthGain (hz, cutoff, rate);
                const float elsewhere = cutoff < 500.0f ? 1000.0f : 20.5f;

                for (const auto& [channels, startHz] : { std::pair { 1, 0.0f }, std::pair { 2, 0.0f },
                                                         std::pair { 2, elsewhere }, std::pair { 3, elsewhere } })
                {
                    const auto signal = detectorSignal (input, rate, channels, cutoff, startHz);
                    float peak = 0.0f;
                    for (size_t i = (size_t) settled; i < signal.size(); ++i)
                        peak = std::max (peak, std::abs (signal[i]));

                    EXPECT_LE (peak, expected * tolerance)
                        << rate << " Hz, filter at " << cutoff << " Hz from " << startHz << " Hz, " << hz << " Hz tone, "
                        << channels << " channel(s)";
                    EXPECT_GE (peak, expected / tolerance)
                        << rate << " Hz, filter at " << cutoff << " Hz from " << startHz << " Hz, " << hz << " Hz tone, "
                        << channels << " channel(s)";
                }
            }
}
