// SPDX-License-Identifier: GPL-3.0-or-later
#include "DemoSignal.h"

#include <array>
#include <cmath>

namespace velin::render
{
namespace
{
    struct Vowel
    {
        std::array<float, 3> formantHz;
    };

    // Rough adult formants of five vowels; enough to sound like talking.
    constexpr std::array<Vowel, 5> kVowels { {
        { { 730.0f, 1090.0f, 2440.0f } },
        { { 270.0f, 2290.0f, 3010.0f } },
        { { 300.0f, 870.0f, 2240.0f } },
        { { 530.0f, 1840.0f, 2480.0f } },
        { { 570.0f, 840.0f, 2410.0f } },
    } };

    constexpr std::array<float, 3> kFormantGain { 1.0f, 0.5f, 0.25f };
    constexpr std::array<float, 3> kFormantWidthHz { 90.0f, 110.0f, 140.0f };

    float dbToGain (float db) { return std::pow (10.0f, db / 20.0f); }

    // Raised-cosine fade in and out, so syllables start and end without clicks.
    float fade (int i, int length, int fadeIn, int fadeOut)
    {
        if (i < fadeIn)
            return 0.5f - 0.5f * std::cos (juce::MathConstants<float>::pi * (float) i / (float) fadeIn);

        if (i >= length - fadeOut)
            return 0.5f - 0.5f * std::cos (juce::MathConstants<float>::pi * (float) (length - i) / (float) fadeOut);

        return 1.0f;
    }

    void addSyllable (std::vector<float>& out, int start, double sampleRate, juce::Random& random)
    {
        const auto& vowel = kVowels[(size_t) random.nextInt ((int) kVowels.size())];
        const int length = (int) (sampleRate * (0.12 + 0.16 * random.nextDouble()));
        const float f0Start = 100.0f + 70.0f * random.nextFloat();
        const float f0End = f0Start * (0.85f + 0.25f * random.nextFloat());
        const float level = 0.6f + 0.4f * random.nextFloat();

        // Harmonic amplitudes from the formant shape at the mean pitch.
        const float f0Mean = 0.5f * (f0Start + f0End);
        const int numHarmonics = juce::jmin (60, (int) (4000.0f / f0Mean));
        std::vector<float> amplitude ((size_t) numHarmonics);

        for (int k = 1; k <= numHarmonics; ++k)
        {
            float a = 0.0f;

            for (size_t f = 0; f < 3; ++f)
            {
                const float distance = ((float) k * f0Mean - vowel.formantHz[f]) / kFormantWidthHz[f];
                a += kFormantGain[f] * std::exp (-0.5f * distance * distance);
            }

            amplitude[(size_t) k - 1] = a / std::sqrt ((float) k) + 0.02f / (float) k;
        }

        const int fadeIn = (int) (0.015 * sampleRate);
        const int fadeOut = (int) (0.04 * sampleRate);
        double phase = 0.0;

        for (int i = 0; i < length && start + i < (int) out.size(); ++i)
        {
            const float t = (float) i / (float) length;
            const float f0 = f0Start + (f0End - f0Start) * t;
            phase += juce::MathConstants<double>::twoPi * f0 / sampleRate;

            float voiced = 0.0f;

            for (int k = 1; k <= numHarmonics; ++k)
                voiced += amplitude[(size_t) k - 1] * (float) std::sin ((double) k * phase);

            out[(size_t) (start + i)] += level * fade (i, length, fadeIn, fadeOut) * voiced;
        }

        // Half of the syllables begin with a short consonant hiss.
        if (random.nextBool())
        {
            const int hissLength = (int) (0.03 * sampleRate);
            const int hissStart = juce::jmax (0, start - hissLength);
            float previous = 0.0f;

            for (int i = 0; i < hissLength && hissStart + i < (int) out.size(); ++i)
            {
                const float white = random.nextFloat() * 2.0f - 1.0f;
                const float high = white - previous; // first difference: a crude high-pass
                previous = white;
                out[(size_t) (hissStart + i)] += 0.25f * fade (i, hissLength, hissLength / 3, hissLength / 3) * high;
            }
        }
    }
} // namespace

juce::AudioBuffer<float> makeDemoSignal (double sampleRate, int numChannels, double seconds, juce::int64 seed)
{
    const int numSamples = juce::jmax (0, (int) (seconds * sampleRate));
    juce::Random random (seed);

    std::vector<float> speech ((size_t) numSamples, 0.0f);

    // Phrases of three to six syllables, with pauses long enough for a gate to close.
    for (double t = 0.4; t < seconds - 1.0;)
    {
        const int syllables = 3 + random.nextInt (4);

        for (int s = 0; s < syllables && t < seconds - 0.5; ++s)
        {
            addSyllable (speech, (int) (t * sampleRate), sampleRate, random);
            t += 0.17 + 0.14 * random.nextDouble();
        }

        t += 0.7 + 0.6 * random.nextDouble();
    }

    float peak = 0.0f;
    for (auto s : speech)
        peak = juce::jmax (peak, std::abs (s));

    const float speechGain = peak > 0.0f ? dbToGain (-8.0f) / peak : 0.0f;

    juce::AudioBuffer<float> buffer (juce::jmax (1, numChannels), numSamples);

    // White noise through a one-pole low-pass has an RMS of about
    // sqrt(coefficient / (2 - coefficient)) times the white noise's 1/sqrt(3).
    const float lowPass = 0.35f;
    const float noiseRms = std::sqrt (lowPass / (2.0f - lowPass)) / std::sqrt (3.0f);
    const float noiseGain = dbToGain (-62.0f) / noiseRms;
    const float humGain = dbToGain (-70.0f) * juce::MathConstants<float>::sqrt2;

    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        auto* data = buffer.getWritePointer (ch);
        const float speechPan = ch == 0 ? 1.0f : 0.92f;
        float noiseState = 0.0f;

        for (int i = 0; i < numSamples; ++i)
        {
            noiseState += lowPass * ((random.nextFloat() * 2.0f - 1.0f) - noiseState);
            const double t = (double) i / sampleRate;
            const float hum = humGain * (float) (std::sin (juce::MathConstants<double>::twoPi * 50.0 * t)
                                                 + 0.5 * std::sin (juce::MathConstants<double>::twoPi * 150.0 * t));

            data[i] = speechPan * speechGain * speech[(size_t) i] + noiseGain * noiseState + hum;
        }
    }

    return buffer;
}

} // namespace velin::render
