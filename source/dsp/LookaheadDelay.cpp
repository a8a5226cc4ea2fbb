// SPDX-License-Identifier: GPL-3.0-or-later
#include "dsp/LookaheadDelay.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>

namespace velin
{

void LookaheadDelay::prepare (double newSampleRate, int numChannels)
{
    sampleRate = newSampleRate;
    delayLength = (int) std::ceil (detail::kLongestLookaheadSeconds * sampleRate) + detail::kLookaheadSpareSamples;
    ringSize = (int) juce::nextPowerOfTwo (delayLength + detail::kChunk);
    ringMask = ringSize - 1;
    inputLines.assign ((size_t) numChannels, std::vector<float> ((size_t) ringSize, 0.0f));
    detectorLines.assign ((size_t) numChannels, std::vector<float> ((size_t) ringSize, 0.0f));

    writeIndex = currentDelay = previousDelay = crossfadeRemaining = crossfadeLength = 0;
    delayInitialised = false;
    lastLookaheadMs = -1.0f;
}

void LookaheadDelay::reset() noexcept
{
    for (auto& line : inputLines)
        std::fill (line.begin(), line.end(), 0.0f);

    for (auto& line : detectorLines)
        std::fill (line.begin(), line.end(), 0.0f);

    writeIndex = 0;
    previousDelay = currentDelay;
    crossfadeRemaining = crossfadeLength = 0;
    detectorLineCatchUp = 0;
}

void LookaheadDelay::setLookahead (float lookaheadMs) noexcept
{
    if (lookaheadMs == lastLookaheadMs)
        return;

    lastLookaheadMs = lookaheadMs;

    if (sampleRate <= 0.0 || delayLength < 1)
    {
        currentDelay = 0;
        return;
    }

    const float lookahead = std::isfinite (lookaheadMs) ? std::max (lookaheadMs, 0.0f) : 0.0f;
    const int delay = juce::jlimit (0, delayLength - 1, detail::roundHalfAway (lookahead * 0.001f * (float) sampleRate));

    if (! delayInitialised)
    {
        currentDelay = previousDelay = delay;
        delayInitialised = true;
    }
    else if (delay != currentDelay)
    {
        previousDelay = currentDelay;
        currentDelay = delay;
        crossfadeLength = crossfadeRemaining = std::max (1, (int) std::round (detail::kLookaheadCrossfadeSeconds * sampleRate));
    }
}

void LookaheadDelay::detectorLineTakesOver() noexcept
{
    if (detectorLineCatchUp == 0)
        for (size_t i = 0; i < detectorLines.size(); ++i)
            std::copy (inputLines[i].begin(), inputLines[i].end(), detectorLines[i].begin());

    detectorLineCatchUp = 0;
}

void LookaheadDelay::advance (int n) noexcept
{
    if (! inputLines.empty())
        writeIndex = (writeIndex + n) & ringMask;

    crossfadeRemaining = std::max (0, crossfadeRemaining - n);
    detectorLineCatchUp = std::max (0, detectorLineCatchUp - n);
}

void LookaheadDelay::ringWrite (std::vector<float>& line, const float* source, int n) const noexcept
{
    const int first = std::min (n, ringSize - writeIndex);
    std::copy (source, source + first, line.data() + writeIndex);
    std::copy (source + first, source + n, line.data());
}

void LookaheadDelay::ringRead (const std::vector<float>& line, int delay, float* destination, int n) const noexcept
{
    const int start = (writeIndex - delay) & ringMask;
    const int first = std::min (n, ringSize - start);
    std::copy (line.data() + start, line.data() + start + first, destination);
    std::copy (line.data(), line.data() + (n - first), destination + first);
}

LookaheadDelay::Delayed LookaheadDelay::process (int channel, const float* input, const float* detector, int n,
                                                 bool withDetector) noexcept
{
    auto& inputLine = inputLines[(size_t) channel];
    // Where the detector signal is the input itself, the input's line holds it.
    const bool detectorIsInput = detector == input && detectorLineCatchUp == 0;
    auto& detectorLine = detectorIsInput ? inputLine : detectorLines[(size_t) channel];

    // The ring holds a chunk more than the longest delay, so the whole
    // chunk can be written before any of it is read back.
    ringWrite (inputLine, input, n);
    if (! detectorIsInput)
        ringWrite (detectorLine, detector, n);

    Delayed delayed { input, detector };

    if (currentDelay > 0)
    {
        ringRead (inputLine, currentDelay, delayedScratch.data(), n);
        delayed.input = delayedScratch.data();

        if (withDetector)
        {
            ringRead (detectorLine, currentDelay, delayedDetectorScratch.data(), n);
            delayed.detector = delayedDetectorScratch.data();
        }
    }

    if (crossfadeRemaining >= 1 && crossfadeLength >= 2)
        return crossfade (inputLine, detectorLine, { input, detector }, delayed, n, withDetector);

    return delayed;
}

LookaheadDelay::Delayed LookaheadDelay::crossfade (const std::vector<float>& inputLine, const std::vector<float>& detectorLine,
                                                   Delayed undelayed, Delayed delayed, int n, bool withDetector) noexcept
{
    Delayed old = undelayed;

    if (previousDelay > 0)
    {
        ringRead (inputLine, previousDelay, previousScratch.data(), n);
        old.input = previousScratch.data();

        if (withDetector)
        {
            ringRead (detectorLine, previousDelay, previousDetectorScratch.data(), n);
            old.detector = previousDetectorScratch.data();
        }
    }

    float* mixedInput = delayedScratch.data();
    float* mixedDetector = delayedDetectorScratch.data();
    const int fading = std::min (n, crossfadeRemaining);

    for (int j = 0; j < fading; ++j)
    {
        const float mix = (float) (crossfadeLength - (crossfadeRemaining - j)) / (float) (crossfadeLength - 1);
        mixedInput[j] = old.input[j] + (delayed.input[j] - old.input[j]) * mix;
        if (withDetector)
            mixedDetector[j] = old.detector[j] + (delayed.detector[j] - old.detector[j]) * mix;
    }

    for (int j = fading; j < n; ++j)
    {
        mixedInput[j] = delayed.input[j];
        if (withDetector)
            mixedDetector[j] = delayed.detector[j];
    }

    return { mixedInput, withDetector ? mixedDetector : delayed.detector };
}

} // namespace velin
