#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later

#include "dsp/detail/PerSample.h"

#include <array>
#include <vector>

namespace velin
{

// The lookahead: each channel's input, and its detector signal where that
// is not the input itself, go through a ring and come back out delayed, so
// the gain moves before the audio it answers. A change of delay crossfades
// from the old delay to the new one.
class LookaheadDelay
{
public:
    void prepare (double sampleRate, int numChannels);
    void reset() noexcept;

    // The first lookahead after prepare applies at once; later changes
    // crossfade over 10 ms.
    void setLookahead (float lookaheadMs) noexcept;

    // The delay in use, in samples.
    int getCurrentDelay() const noexcept { return currentDelay; }

    // The detector signal was the input while the side-chain filter was
    // off, and only the input's line kept it (unless the detector's line was
    // still being written); the detector's line takes it from there.
    void detectorLineTakesOver() noexcept;

    // The filter went off: the detector's line holds filtered samples still,
    // and goes on being written until they have all passed.
    void flushDetectorLine() noexcept { detectorLineCatchUp = ringSize; }

    bool hasLine (int channel) const noexcept { return channel < (int) inputLines.size(); }

    struct Delayed
    {
        const float* input;
        const float* detector;
    };

    // Writes one channel's chunk into its lines and reads it back delayed.
    // The delayed detector signal is only read where withDetector is true.
    Delayed process (int channel, const float* input, const float* detector, int n, bool withDetector) noexcept;

    // Moves past a chunk once every channel has gone through.
    void advance (int n) noexcept;

private:
    void ringWrite (std::vector<float>& line, const float* source, int n) const noexcept;
    void ringRead (const std::vector<float>& line, int delay, float* destination, int n) const noexcept;
    Delayed crossfade (const std::vector<float>& inputLine, const std::vector<float>& detectorLine, Delayed undelayed,
                       Delayed delayed, int n, bool withDetector) noexcept;

    double sampleRate = 0.0;
    std::vector<std::vector<float>> inputLines;
    std::vector<std::vector<float>> detectorLines;
    int delayLength = 0;            // the longest delay is delayLength - 1
    int ringSize = 0, ringMask = 0; // a power of two holding delayLength plus a chunk
    int writeIndex = 0;
    int currentDelay = 0, previousDelay = 0;
    int crossfadeRemaining = 0, crossfadeLength = 0;
    int detectorLineCatchUp = 0;    // samples the detector's line is still written after the filter went off
    bool delayInitialised = false;
    float lastLookaheadMs = -1.0f;

    std::array<float, detail::kChunk> delayedScratch {}, delayedDetectorScratch {};
    std::array<float, detail::kChunk> previousScratch {}, previousDetectorScratch {};
};

} // namespace velin
