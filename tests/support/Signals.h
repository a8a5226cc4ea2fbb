#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later

#include "BurstsOverNoise.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <vector>

// Small generators for test material.
namespace testsignals
{
inline float dbToGain (float db) { return std::pow (10.0f, db / 20.0f); }

inline juce::AudioBuffer<float> constant (int channels, int samples, float value)
{
    juce::AudioBuffer<float> b (channels, samples);
    for (int c = 0; c < channels; ++c)
        juce::FloatVectorOperations::fill (b.getWritePointer (c), value, samples);
    return b;
}

inline juce::AudioBuffer<float> sine (int channels, int samples, float amplitude, float hz, double rate, int startSample = 0)
{
    juce::AudioBuffer<float> b (channels, samples);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            b.setSample (c, i, amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * hz * (startSample + i) / rate));
    return b;
}

// Bursts of a tone over a noise floor, different on each channel.
inline juce::AudioBuffer<float> burstsOverNoise (int channels, int samples, double rate, float burstDb = -12.0f,
                                                 float noiseDb = -60.0f, double burstSeconds = 0.15,
                                                 double periodSeconds = 0.4, int seed = 1)
{
    velin::testing::BurstsOverNoise material;
    material.sampleRate = rate;
    material.toneGain = dbToGain (burstDb);
    material.toneHz = 220.0;
    material.toneHzPerChannel = 110.0;
    material.noiseGain = dbToGain (noiseDb);
    material.burstSeconds = burstSeconds;
    material.periodSeconds = periodSeconds;

    juce::Random random (seed);
    juce::AudioBuffer<float> b (channels, samples);
    velin::testing::writeBurstsOverNoise (material, b.getArrayOfWritePointers(), channels, samples,
                                          [&random] { return random.nextFloat(); });
    return b;
}
} // namespace testsignals
