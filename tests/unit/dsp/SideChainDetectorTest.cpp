// SPDX-License-Identifier: GPL-3.0-or-later
#include "dsp/SideChainDetector.h"
#include "dsp/Smoother.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using velin::SideChainDetector;
using velin::detail::kChunk;

namespace
{
constexpr double kRate = 48000.0;

// A detector's results over a run of chunks.
struct Followed
{
    std::vector<float> signals, levels, extremes;
    std::vector<float> largest;
};

template <typename MakeAlongside>
Followed follow (const juce::AudioBuffer<float>& input, int detectorChannels, float cutoffHz, MakeAlongside makeAlongside)
{
    SideChainDetector detector;
    detector.prepare (kRate, detectorChannels);
    detector.reset();
    if (cutoffHz > SideChainDetector::kOffBelowHz)
        detector.filterAt (cutoffHz);

    Followed result;
    std::vector<float> signals ((size_t) (detectorChannels * kChunk)), levels ((size_t) kChunk);
    auto buffer = input;

    for (int offset = 0; offset < buffer.getNumSamples(); offset += kChunk)
    {
        const int n = std::min (kChunk, buffer.getNumSamples() - offset);
        auto alongside = makeAlongside (offset);
        result.largest.push_back (detector.follow<true> (buffer.getArrayOfWritePointers(), offset, n, detectorChannels,
                                                         { signals.data(), levels.data() }, alongside));
        alongside.check (offset, n);
        for (int c = 0; c < detectorChannels; ++c)
            result.signals.insert (result.signals.end(), signals.begin() + c * kChunk, signals.begin() + c * kChunk + n);
        result.levels.insert (result.levels.end(), levels.begin(), levels.begin() + n);
        result.extremes.push_back (detector.lowestLevel());
        result.extremes.push_back (detector.highestLevel());
    }

    return result;
}

bool sameBits (const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp (a.data(), b.data(), a.size() * sizeof (float)) == 0;
}

struct Nothing : velin::NothingAlongside
{
    void check (int, int) const {}
};

// Ramps written beside the detector, checked against the smoother stepped alone.
struct CheckedRamps
{
    velin::RampWriter writer;
    velin::Smoother* threshold;
    velin::Smoother* range;
    std::vector<float>* thresholds;
    std::vector<float>* ranges;

    void step (int j) noexcept { writer.step (j); }
    void finish (int n) noexcept { writer.finish (n); }

    void check (int, int n) const
    {
        auto alone = *threshold;
        auto aloneRange = *range;
        for (int j = 0; j < n; ++j)
        {
            ASSERT_EQ ((*thresholds)[(size_t) j], alone.getNextValue()) << j;
            ASSERT_EQ ((*ranges)[(size_t) j], aloneRange.getNextValue()) << j;
        }
        writer.store (*threshold, *range);
    }
};
} // namespace

TEST (SideChainDetector, WorkAlongsideLeavesTheDetectorAsItIs)
{
    // The soft-knee modes step their ramps (and the previous chunk's
    // envelope) in the detector's loop; none of it may touch the detector.
    const auto input = testsignals::burstsOverNoise (3, 5 * kChunk + 37, kRate);

    for (const int channels : { 1, 2, 3 })
        for (const float cutoff : { 20.0f, 150.0f })
        {
            SCOPED_TRACE (testing::Message() << channels << " channels, cutoff " << cutoff);
            const auto plain = follow (input, channels, cutoff, [] (int) { return Nothing {}; });

            velin::Smoother threshold, range;
            threshold.reset (kRate, 0.02);
            range.reset (kRate, 0.02);
            threshold.setCurrentAndTargetValue (-40.0f);
            range.setCurrentAndTargetValue (80.0f);
            threshold.setTargetValue (-20.0f);
            range.setTargetValue (10.0f);
            std::vector<float> thresholds ((size_t) kChunk), ranges ((size_t) kChunk);

            const auto withRamps = follow (input, channels, cutoff, [&] (int)
            {
                return CheckedRamps { { threshold, range, thresholds.data(), ranges.data() },
                                      &threshold, &range, &thresholds, &ranges };
            });

            EXPECT_TRUE (sameBits (plain.signals, withRamps.signals));
            EXPECT_TRUE (sameBits (plain.levels, withRamps.levels));
            EXPECT_TRUE (sameBits (plain.extremes, withRamps.extremes));
            EXPECT_TRUE (sameBits (plain.largest, withRamps.largest));
            // Every sample stepped the ramps once, and their state was handed back.
            EXPECT_EQ (threshold.countdown, (int) (0.02 * kRate) - input.getNumSamples());
            EXPECT_EQ (range.countdown, threshold.countdown);
        }
}

TEST (SideChainDetector, OneTwoAndMoreChannelsFollowTheLoudestAlike)
{
    // Mono and stereo run one fused loop, other counts a plainer one; with
    // the same signal in every channel all follow the same envelope.
    const auto mono = testsignals::burstsOverNoise (1, 4 * kChunk, kRate);
    juce::AudioBuffer<float> same (3, mono.getNumSamples());
    for (int c = 0; c < 3; ++c)
        same.copyFrom (c, 0, mono, 0, 0, mono.getNumSamples());

    for (const float cutoff : { 20.0f, 300.0f })
    {
        const auto one = follow (same, 1, cutoff, [] (int) { return Nothing {}; });
        const auto two = follow (same, 2, cutoff, [] (int) { return Nothing {}; });
        const auto three = follow (same, 3, cutoff, [] (int) { return Nothing {}; });

        EXPECT_TRUE (sameBits (one.levels, two.levels)) << cutoff;
        EXPECT_TRUE (sameBits (one.levels, three.levels)) << cutoff;
        EXPECT_TRUE (sameBits (one.extremes, three.extremes)) << cutoff;
    }
}

TEST (SideChainDetector, RestoringTheSnapshotRunsTheChunkAgainAlike)
{
    // An overflowing chunk runs again checked from the snapshot taken before
    // it: the snapshot must bring back the envelope and the filters.
    const auto input = testsignals::burstsOverNoise (2, 3 * kChunk, kRate);

    for (const int channels : { 1, 2 })
    {
        SideChainDetector detector;
        detector.prepare (kRate, channels);
        detector.reset();
        detector.filterAt (120.0f);

        auto buffer = input;
        std::vector<float> signals ((size_t) (channels * kChunk)), levels ((size_t) kChunk);
        velin::NothingAlongside nothing;
        const SideChainDetector::Output out { signals.data(), levels.data() };

        detector.follow<false> (buffer.getArrayOfWritePointers(), 0, kChunk, channels, out, nothing);
        const auto snapshot = detector.save (channels);
        detector.follow<false> (buffer.getArrayOfWritePointers(), kChunk, kChunk, channels, out, nothing);
        const auto firstSignals = signals;
        const auto firstLevels = levels;

        detector.restore (snapshot, channels);
        detector.follow<true> (buffer.getArrayOfWritePointers(), kChunk, kChunk, channels, out, nothing);

        EXPECT_TRUE (sameBits (firstSignals, signals)) << channels;
        EXPECT_TRUE (sameBits (firstLevels, levels)) << channels;
        EXPECT_FALSE (detector.overflowed());
    }
}
