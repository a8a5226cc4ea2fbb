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

// Runs a chunk unchecked, then again checked from the snapshot taken before
// it, and says whether both runs wrote the same bits.
::testing::AssertionResult rerunFromSnapshotMatches (SideChainDetector& detector, juce::AudioBuffer<float>& buffer,
                                                     int offset, int channels, std::vector<float>& signals,
                                                     std::vector<float>& levels)
{
    velin::NothingAlongside nothing;
    const SideChainDetector::Output out { signals.data(), levels.data() };
    const auto snapshot = detector.save (channels);
    detector.follow<false> (buffer.getArrayOfWritePointers(), offset, kChunk, channels, out, nothing);
    const auto firstSignals = signals;
    const auto firstLevels = levels;

    detector.restore (snapshot, channels);
    detector.follow<true> (buffer.getArrayOfWritePointers(), offset, kChunk, channels, out, nothing);

    if (! sameBits (firstSignals, signals))
        return ::testing::AssertionFailure() << "the signals differ";

    if (! sameBits (firstLevels, levels))
        return ::testing::AssertionFailure() << "the levels differ";

    return ::testing::AssertionSuccess();
}

struct Nothing : velin::NothingAlongside
{
    void check (int, int) const {}
};

// Ramps written alongside the detector, checked against the smoother stepped alone.
struct CheckedRamps
{
    velin::RampWriter<true> writer;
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
    // openness) in the detector's loop; none of it may touch the detector.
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
    // the same signal in every channel all follow the same level.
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
    // it: the snapshot must bring back the level and the filters.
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
        EXPECT_TRUE (rerunFromSnapshotMatches (detector, buffer, kChunk, channels, signals, levels)) << channels;
        EXPECT_FALSE (detector.overflowed (channels));
    }
}

namespace
{
// Runs a detector chunk by chunk as the engine does, a cutoff asked for at
// the start of chunks as given, and returns its left detector signal.
std::vector<float> followWithCutoffs (SideChainDetector& detector, const juce::AudioBuffer<float>& input, int channels,
                                      const std::vector<std::pair<int, float>>& cutoffAtChunk)
{
    auto buffer = input;
    std::vector<float> signals ((size_t) (channels * kChunk)), levels ((size_t) kChunk), left;
    velin::NothingAlongside nothing;
    size_t next = 0;

    for (int offset = 0, chunk = 0; offset < buffer.getNumSamples(); offset += kChunk, ++chunk)
    {
        while (next < cutoffAtChunk.size() && cutoffAtChunk[next].first == chunk)
            detector.filterAt (cutoffAtChunk[next++].second);

        const int n = std::min (kChunk, buffer.getNumSamples() - offset);
        detector.follow<false> (buffer.getArrayOfWritePointers(), offset, n, channels, { signals.data(), levels.data() }, nothing);
        detector.endChangeIfDone();
        left.insert (left.end(), signals.begin(), signals.begin() + n);
    }

    return left;
}

// The biquad alone over the input's left channel from a given sample on, from rest.
std::vector<float> filtered (const juce::AudioBuffer<float>& input, float cutoffHz, int from)
{
    velin::SideChainFilter filter;
    filter.setCoefficients (velin::SideChainFilter::highPass (cutoffHz, kRate));
    std::vector<float> out ((size_t) input.getNumSamples(), 0.0f);
    for (int i = from; i < input.getNumSamples(); ++i)
        out[(size_t) i] = filter.processOrReset (input.getSample (0, i));
    return out;
}
} // namespace

// A running filter keeps its cutoff while one at the new cutoff starts from
// rest beside it; four of the new filter's time constants later the two are
// crossfaded over 5 ms, and from then on the new one is the filter, sample
// for sample. In between the detector is never louder than both.
TEST (SideChainDetector, CutoffChangeCrossfadesToAFilterStartedFromRestBesideIt)
{
    const auto input = testsignals::burstsOverNoise (2, 40 * kChunk, kRate, -6.0f, -30.0f);
    constexpr int changeChunk = 10, changeAt = changeChunk * kChunk;

    for (const auto& [fromHz, toHz] : { std::pair { 1000.0f, 24.0f }, std::pair { 24.0f, 1000.0f }, std::pair { 300.0f, 50.0f } })
    {
        SCOPED_TRACE (testing::Message() << fromHz << " Hz to " << toHz << " Hz");
        SideChainDetector detector;
        detector.prepare (kRate, 2);
        const auto out = followWithCutoffs (detector, input, 2, { { 0, fromHz }, { changeChunk, toHz } });
        EXPECT_FALSE (detector.isChangingCutoff());

        const auto old = filtered (input, fromHz, 0);
        const auto fresh = filtered (input, toHz, changeAt);
        const double tau = std::sqrt (2.0) / (2.0 * juce::MathConstants<double>::pi * toHz);
        const int fadeStart = changeAt + (int) (4.0 * tau * kRate), fadeEnd = fadeStart + (int) (0.005 * kRate);

        for (int i = 0; i < (int) out.size(); ++i)
        {
            const auto k = (size_t) i;

            if (i < fadeStart)
                ASSERT_EQ (out[k], old[k]) << i;
            else if (i > fadeEnd + 1)
                ASSERT_EQ (out[k], fresh[k]) << i;
            else
                ASSERT_LE (std::abs (out[k]), std::max (std::abs (old[k]), std::abs (fresh[k])) + 1.0e-7f) << i;
        }
    }
}

// Cutoffs asked for while a change runs: the last of them follows once it
// ends, and the filter settles on it.
TEST (SideChainDetector, CutoffAskedForDuringAChangeFollowsIt)
{
    const auto input = testsignals::burstsOverNoise (1, 80 * kChunk, kRate, -6.0f, -30.0f);
    SideChainDetector detector;
    detector.prepare (kRate, 1);

    const auto out = followWithCutoffs (detector, input, 1, { { 0, 1000.0f }, { 4, 24.0f }, { 5, 80.0f }, { 6, 300.0f } });
    EXPECT_FALSE (detector.isChangingCutoff());

    const auto settled = filtered (input, 300.0f, 0);
    for (int i = 60 * kChunk; i < (int) out.size(); ++i)
        ASSERT_NEAR (out[(size_t) i], settled[(size_t) i], 1.0e-6f) << i;
}

// A chunk run again from the snapshot taken before it, in the middle of a
// change: the snapshot brings back both filters and how far the change is.
TEST (SideChainDetector, RestoringTheSnapshotMidChangeRunsTheChunkAgainAlike)
{
    const auto input = testsignals::burstsOverNoise (2, 8 * kChunk, kRate);

    for (const int channels : { 1, 2 })
    {
        SideChainDetector detector;
        detector.prepare (kRate, channels);
        auto buffer = input;
        std::vector<float> signals ((size_t) (channels * kChunk)), levels ((size_t) kChunk);
        velin::NothingAlongside nothing;
        const SideChainDetector::Output out { signals.data(), levels.data() };

        detector.filterAt (120.0f);
        detector.follow<false> (buffer.getArrayOfWritePointers(), 0, kChunk, channels, out, nothing);
        detector.filterAt (1000.0f);

        for (int offset = kChunk; offset < buffer.getNumSamples(); offset += kChunk)
        {
            EXPECT_TRUE (rerunFromSnapshotMatches (detector, buffer, offset, channels, signals, levels))
                << channels << " channel(s), chunk at " << offset;
            detector.endChangeIfDone();
        }

        EXPECT_FALSE (detector.isChangingCutoff());
    }
}

// Filters at rest carry no state, so a reset in the middle of a change, or
// switching the filter off and on, takes the cutoff asked for at once.
TEST (SideChainDetector, FiltersAtRestTakeTheNewCutoffAtOnce)
{
    const auto input = testsignals::burstsOverNoise (1, 16 * kChunk, kRate, -6.0f, -30.0f);

    for (const bool viaReset : { true, false })
    {
        SCOPED_TRACE (viaReset ? "reset" : "off and on");
        SideChainDetector detector;
        detector.prepare (kRate, 1);
        followWithCutoffs (detector, input, 1, { { 0, 1000.0f }, { 4, 24.0f } });

        detector.filterAt (50.0f);
        ASSERT_TRUE (detector.isChangingCutoff());

        if (viaReset)
        {
            detector.reset();
        }
        else
        {
            detector.stopFiltering();
            detector.filterAt (50.0f);
        }

        EXPECT_FALSE (detector.isChangingCutoff());
        const auto out = followWithCutoffs (detector, input, 1, {});
        EXPECT_TRUE (sameBits (out, filtered (input, 50.0f, 0)));
    }
}
