#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later

// Generated test material and small measurements shared by the host tests.

#include "BurstsOverNoise.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <memory>
#include <vector>

namespace velin::testing
{

// 440 Hz tone bursts at -12 dBFS peak over uniform noise at -60 dBFS RMS
// (peaks near -55 dBFS, safely under a -40 dB threshold). The bursts fade
// in and out over 5 ms so their edges do not splash into the gaps.
struct BurstSignal
{
    static constexpr double burstStartSeconds = 0.25;
    static constexpr double burstPeriodSeconds = 2.0;
    static constexpr double burstLengthSeconds = 0.3;

    juce::AudioBuffer<float> audio;
    double sampleRate = 44100.0;

    // Sample ranges well inside a burst and well inside a gap (past the
    // gate's hold and release), for level measurements.
    std::vector<juce::Range<int>> burstCores, gapCores;
};

inline BurstSignal makeBurstSignal (double sampleRate, int numChannels, double seconds, juce::int64 seed = 1234)
{
    BurstSignal s;
    s.sampleRate = sampleRate;
    const int length = (int) (seconds * sampleRate);
    s.audio.setSize (numChannels, length);

    BurstsOverNoise material;
    material.sampleRate = sampleRate;
    material.shape = BurstsOverNoise::Shape::notes;
    material.toneGain = std::pow (10.0f, -12.0f / 20.0f);
    material.toneHz = 440.0;
    material.noiseGain = std::pow (10.0f, -60.0f / 20.0f) * std::sqrt (3.0f);
    material.firstBurstSeconds = BurstSignal::burstStartSeconds;
    material.burstSeconds = BurstSignal::burstLengthSeconds;
    material.periodSeconds = BurstSignal::burstPeriodSeconds;
    material.fadeSeconds = 0.005;

    juce::Random random (seed);
    writeBurstsOverNoise (material, s.audio.getArrayOfWritePointers(), numChannels, length,
                          [&random] { return random.nextFloat(); });

    const int burstLength = noteLength (material);
    const auto at = [sampleRate] (double t) { return (int) (t * sampleRate); };

    for (const int start : noteStarts (material, length))
    {
        s.burstCores.push_back ({ start + at (0.05), start + burstLength - at (0.05) });

        // The gap core starts 1.3 s after the burst. The default release is a
        // 120 ms time constant that closes the gate fully only after about
        // 1.1 s (ln 10^4 time constants), plus 50 ms of hold.
        const int gapStart = start + burstLength + at (1.3);
        const int gapEnd = juce::jmin (length, start + at (BurstSignal::burstPeriodSeconds) - at (0.05));
        if (gapEnd > gapStart)
            s.gapCores.push_back ({ gapStart, gapEnd });
    }

    return s;
}

inline double rmsDb (const juce::AudioBuffer<float>& b, int channel, juce::Range<int> range)
{
    double sum = 0.0;
    const auto* d = b.getReadPointer (channel);
    for (int i = range.getStart(); i < range.getEnd(); ++i)
        sum += (double) d[i] * d[i];

    const double rms = std::sqrt (sum / juce::jmax (1, range.getLength()));
    return 20.0 * std::log10 (juce::jmax (rms, 1e-12));
}

inline float maxAbsDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    float worst = 0.0f;
    for (int ch = 0; ch < juce::jmin (a.getNumChannels(), b.getNumChannels()); ++ch)
        for (int i = 0; i < juce::jmin (a.getNumSamples(), b.getNumSamples()); ++i)
            worst = juce::jmax (worst, std::abs (a.getSample (ch, i) - b.getSample (ch, i)));
    return worst;
}

inline bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate, int bits = 32)
{
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    if (! stream->openedOk())
        return false;

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), sampleRate, (unsigned int) audio.getNumChannels(), bits, {}, 0));
    if (writer == nullptr)
        return false;

    stream.release(); // the writer owns it now
    return writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
}

struct LoadedAudio
{
    juce::AudioBuffer<float> audio;
    double sampleRate = 0.0;
    int bitsPerSample = 0;
    bool isFloat = false;
    bool ok = false;
};

inline LoadedAudio readAudio (const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    LoadedAudio result;
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr)
        return result;

    result.audio.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
    result.ok = reader->read (&result.audio, 0, (int) reader->lengthInSamples, 0, true, true);
    result.sampleRate = reader->sampleRate;
    result.bitsPerSample = (int) reader->bitsPerSample;
    result.isFloat = reader->usesFloatingPointData;
    return result;
}

} // namespace velin::testing
