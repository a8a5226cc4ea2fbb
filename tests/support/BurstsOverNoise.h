#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later

// Tone bursts over a floor of uniform noise: the material the gate is tested
// and measured on. Free of the framework, so that the host benchmark, which
// links no plug-in code, generates the same samples as the tests.

#include <cmath>
#include <cstdint>
#include <vector>

namespace velin::testing
{

struct BurstsOverNoise
{
    // Gated: one steady tone switched on and off with hard edges, so each
    // burst picks the tone up at the phase the clock has reached.
    // Notes: each burst a note of its own on a whole sample, from phase zero,
    // faded in and out over fadeSeconds; a note that would not end before the
    // material does is left out.
    enum class Shape { gated, notes };

    double sampleRate = 48000.0;
    Shape shape = Shape::gated;
    float toneGain = 0.25f;       // peak, linear
    double toneHz = 440.0;
    double toneHzPerChannel = 0.0; // added for each further channel, so channels can differ
    float noiseGain = 0.001f;     // peak, linear
    double firstBurstSeconds = 0.0;
    double burstSeconds = 0.15;
    double periodSeconds = 0.4;
    double fadeSeconds = 0.0;     // notes only: the raised-cosine fade at each end
};

// A 32-bit linear congruential generator: the same numbers on every platform
// and with any library.
struct LcgNoise
{
    uint32_t state = 42u;

    float nextUniform() // in [0, 1)
    {
        state = state * 1664525u + 1013904223u;
        return (float) (state >> 8) * (1.0f / 16777216.0f);
    }
};

inline int noteLength (const BurstsOverNoise& m)
{
    return (int) (m.burstSeconds * m.sampleRate);
}

// Where each note of the notes shape starts, in samples.
inline std::vector<int> noteStarts (const BurstsOverNoise& m, int numFrames)
{
    const auto at = [rate = m.sampleRate] (double t) { return (int) (t * rate); };
    const int length = noteLength (m);
    std::vector<int> starts;

    for (double t = m.firstBurstSeconds; at (t) + length < numFrames; t += m.periodSeconds)
        starts.push_back (at (t));

    return starts;
}

namespace burstsdetail
{
    constexpr double twoPi = 6.283185307179586;
    constexpr float pi = (float) (twoPi / 2.0);

    inline void addGatedTone (const BurstsOverNoise& m, float* const* channels, int numChannels, int numFrames)
    {
        for (int c = 0; c < numChannels; ++c)
        {
            const double hz = m.toneHz + m.toneHzPerChannel * c;

            for (int i = 0; i < numFrames; ++i)
            {
                const double t = i / m.sampleRate;

                if (t >= m.firstBurstSeconds && std::fmod (t - m.firstBurstSeconds, m.periodSeconds) < m.burstSeconds)
                    channels[c][i] += m.toneGain * (float) std::sin (twoPi * hz * t);
            }
        }
    }

    // Raised-cosine fade in and out, so that notes start and end without clicks.
    inline float fadeEnvelope (int i, int length, int fade)
    {
        if (i < fade)
            return 0.5f - 0.5f * std::cos (pi * (float) i / (float) fade);

        if (i >= length - fade)
            return 0.5f - 0.5f * std::cos (pi * (float) (length - i) / (float) fade);

        return 1.0f;
    }

    inline void addNotes (const BurstsOverNoise& m, float* const* channels, int numChannels, int numFrames)
    {
        const int fade = (int) (m.fadeSeconds * m.sampleRate);
        const int length = noteLength (m);

        for (const int start : noteStarts (m, numFrames))
        {
            for (int i = 0; i < length; ++i)
            {
                const float env = fadeEnvelope (i, length, fade);

                for (int c = 0; c < numChannels; ++c)
                {
                    const double hz = m.toneHz + m.toneHzPerChannel * c;
                    channels[c][start + i] += m.toneGain * env * (float) std::sin (twoPi * hz * i / m.sampleRate);
                }
            }
        }
    }
} // namespace burstsdetail

// Writes numFrames frames into channels[0 .. numChannels). The noise takes
// one value in [0, 1) from nextUniform() per sample, channel after channel,
// so a seeded source gives the same material every time.
template <typename NextUniform>
void writeBurstsOverNoise (const BurstsOverNoise& m, float* const* channels, int numChannels, int numFrames,
                           NextUniform&& nextUniform)
{
    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < numFrames; ++i)
            channels[c][i] = m.noiseGain * (nextUniform() * 2.0f - 1.0f);

    if (m.shape == BurstsOverNoise::Shape::gated)
        burstsdetail::addGatedTone (m, channels, numChannels, numFrames);
    else
        burstsdetail::addNotes (m, channels, numChannels, numFrames);
}

} // namespace velin::testing
