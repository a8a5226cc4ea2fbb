#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later

#include "dsp/CutoffChange.h"
#include "dsp/SideChainFilter.h"
#include "dsp/detail/PerSample.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <vector>

namespace velin
{

// Work that runs in the detector's loop, one step per sample, alongside the
// detector's own chain: step (j) for every sample of the chunk, then
// finish (n). This one does nothing.
struct NothingAlongside
{
    void step (int) noexcept {}
    void finish (int) noexcept {}
};

// Two kinds of work alongside the detector.
template <typename First, typename Second>
struct BothAlongside
{
    static constexpr bool kBusy = detail::isBusy<First> || detail::isBusy<Second>;
    static constexpr bool kShortcuts = detail::takesShortcuts<First> && detail::takesShortcuts<Second>;

    First first;
    Second second;

    forcedinline void step (int j) noexcept
    {
        first.step (j);
        second.step (j);
    }

    void finish (int n) noexcept
    {
        first.finish (n);
        second.finish (n);
    }
};

// The side chain's detector: a high-pass on each detector channel, and a
// peak follower of the loudest one, whose output is the level every
// later stage reads.
class SideChainDetector
{
public:
    // At or below this cutoff the high-pass is off.
    static constexpr float kOffBelowHz = 20.001f;

    void prepare (double sampleRate, int numChannels);
    void reset() noexcept;

    // The high-pass at the given cutoff; switching it on starts it from rest.
    // A filter at rest takes a new cutoff at once; a running one moves to it
    // through a CutoffChange, and a cutoff asked for meanwhile follows when
    // that change ends.
    void filterAt (float cutoffHz) noexcept;
    void stopFiltering() noexcept;
    bool isFiltering() const noexcept { return filtering; }
    bool isChangingCutoff() const noexcept { return change.active; }

    // Once a chunk stands (after any checked run again), a finished
    // crossfade hands over to the new filters, and a cutoff asked for
    // meanwhile starts the next change.
    void endChangeIfDone() noexcept
    {
        if (change.active && change.done())
            handOver();
    }

    // How many of a buffer's channels feed the detector.
    int channelsOf (int bufferChannels) const noexcept { return std::min ((int) filters.size(), bufferChannels); }

    // Where a chunk's results go: each channel's detector signal, kChunk
    // apart, and the level of every sample.
    struct Output
    {
        float* signals;
        float* levels;
    };

    // Follows a chunk and returns its largest peak. The work alongside runs
    // in the same loop: two serial chains that do not wait on each other
    // overlap there. Unchecked, a level near the largest float can overflow
    // the level, and an overflow or a non-finite input leaves a steady
    // filter non-finite; overflowed() then says so, and the caller restores
    // the snapshot taken before and runs the chunk again checked.
    template <bool checked, typename Alongside>
    float follow (float* const* channels, int offset, int n, int detectorChannels, Output out,
                  Alongside& alongside) noexcept
    {
        if (! filtering)
            return followChannels<FilterMode::off, checked, float> (channels, offset, n, detectorChannels, out, alongside);

        atRest = false;

        if (inDouble)
            return followInDouble<checked> (channels, offset, n, detectorChannels, out, alongside);

        if (change.active)
            return followChanging<checked> (channels, offset, n, detectorChannels, out, alongside);

        return followChannels<FilterMode::on, checked, float> (channels, offset, n, detectorChannels, out, alongside);
    }

    // A filter that overflowed either passed it on to the level, which
    // keeps it, or still holds it in its state.
    bool overflowed (int detectorChannels) const noexcept
    {
        bool finite = std::isfinite (level);

        for (int i = 0; i < std::min (detectorChannels, (int) filters.size()); ++i)
            finite = finite && filters[(size_t) i].isFinite();

        return ! finite;
    }

    struct Snapshot
    {
        float level;
        std::array<SideChainFilter, 2> filters, incoming;
        CutoffChange change;
    };

    Snapshot save (int detectorChannels) const noexcept;
    void restore (const Snapshot& snapshot, int detectorChannels) noexcept;

    // The level's extremes over the last chunk.
    float lowestLevel() const noexcept { return chunkLowestLevel; }
    float highestLevel() const noexcept { return chunkHighestLevel; }

private:
    // Off, on at one cutoff, or on and moving to another.
    enum class FilterMode { off, on, changing };

    // Sample: the precision the filters run in (see SideChainFilter).
    template <FilterMode mode, bool checked, typename Sample, typename Alongside>
    float followChannels (float* const* channels, int offset, int n, int detectorChannels, Output out,
                          Alongside& alongside) noexcept
    {
        if (detectorChannels == 2)
            return followOneOrTwo<mode, checked, true, Sample> (channels, offset, n, out, alongside);

        if (detectorChannels == 1)
            return followOneOrTwo<mode, checked, false, Sample> (channels, offset, n, out, alongside);

        return followMany<mode, Sample> (channels, offset, n, detectorChannels, out, alongside);
    }

    // Only while the cutoff changes, and out of line: inlined alongside the
    // steady loops it made the compiler stop inlining their per-sample steps.
    template <bool checked, typename Alongside>
    [[gnu::noinline]] float followChanging (float* const* channels, int offset, int n, int detectorChannels, Output out,
                                            Alongside& alongside) noexcept
    {
        return followChannels<FilterMode::changing, checked, float> (channels, offset, n, detectorChannels, out, alongside);
    }

    // Filters in double, only at the highest rates, and out of line for the same reason.
    template <bool checked, typename Alongside>
    [[gnu::noinline]] float followInDouble (float* const* channels, int offset, int n, int detectorChannels, Output out,
                                            Alongside& alongside) noexcept
    {
        if (change.active)
            return followChannels<FilterMode::changing, checked, double> (channels, offset, n, detectorChannels, out, alongside);

        return followChannels<FilterMode::on, checked, double> (channels, offset, n, detectorChannels, out, alongside);
    }

    template <FilterMode mode, bool checked, bool stereo, typename Sample, typename Alongside>
    float followOneOrTwo (float* const* channels, int offset, int n, Output out, Alongside& alongside) noexcept;

    // The input and the detector signal of one or two channels over a chunk.
    struct Pair
    {
        const float* inL;
        const float* inR;
        float* outL;
        float* outR;
    };

    template <FilterMode mode, bool checked, bool stereo, typename Biquad>
    static float signalsAt (int j, const Pair& pair, Biquad& left, Biquad& right, Biquad& leftComing,
                            Biquad& rightComing, const CutoffChange& moving) noexcept;
    template <FilterMode mode, bool stereo, typename Biquad>
    void keepFilters (const Biquad& left, const Biquad& right, const Biquad& leftComing, const Biquad& rightComing,
                      int n) noexcept;

    template <FilterMode mode, typename Sample, typename Alongside>
    float followMany (float* const* channels, int offset, int n, int detectorChannels, Output out,
                      Alongside& alongside) noexcept;

    template <FilterMode mode, typename Sample>
    void signalsOf (float* const* channels, int offset, int n, int detectorChannels, float* signals) noexcept;

    float limitedCutoff (float cutoffHz) const noexcept;
    void setCutoff (float cutoffHz) noexcept;
    void beginChange() noexcept;
    void handOver() noexcept;

    double sampleRate = 0.0;
    std::vector<SideChainFilter> filters;
    bool filtering = false;
    bool inDouble = false;    // the rate needs the filters in double
    bool atRest = true;       // the filters have not run since they were last cleared
    float cutoffHz = -1.0f;   // the running filters' cutoff
    float targetHz = -1.0f;   // the cutoff last asked for

    // While the cutoff changes: the filters at the new cutoff, next to the running ones.
    std::vector<SideChainFilter> incoming;
    CutoffChange change;

    float level = 0.0f; // the peak follower's
    float attackCoeff = 0.0f, releaseCoeff = 0.0f;
    float chunkLowestLevel = 0.0f, chunkHighestLevel = 0.0f;
};

namespace detail
{
    // An input sample on its way into the detector: non-finite samples are
    // silenced (without a branch), then filtered where the filter is on.
    inline float finiteOrSilent (float x) noexcept
    {
        return std::abs (x) <= std::numeric_limits<float>::max() ? x : 0.0f;
    }

    // Forced inline: the detector's loops are large enough for the compiler
    // to leave it a call otherwise, and the biquad's state goes to memory.
    // Unchecked, a filter is left to go non-finite: on a non-finite input or
    // an overflow its state stays so for good, overflowed() says so at the
    // end of the chunk, and the run again checked (see
    // SideChainDetector::follow) cleans and resets as here. That keeps both
    // checks off every sample.
    template <bool filterOn, bool checked, typename Filter>
    forcedinline float detectorSample (float x, Filter& filter) noexcept
    {
        if constexpr (filterOn && ! checked)
            return filter.processSample (x);

        x = finiteOrSilent (x);

        if constexpr (filterOn)
            x = filter.processOrReset (x);

        return x;
    }

    // The same through the running filter and the one coming in, mixed.
    template <typename Filter>
    inline float detectorSampleChanging (float x, Filter& running, Filter& coming, float mix) noexcept
    {
        x = finiteOrSilent (x);
        const float old = running.processOrReset (x);
        const float next = coming.processOrReset (x);
        return (1.0f - mix) * old + mix * next; // exactly one of them at either end
    }

    // Unfiltered, a chunk's detector signals and peaks need nothing of the
    // samples before: they are worked out for the whole chunk at once, in
    // vectors, before the level's loop.
    template <bool stereo>
    void cleanAndPeak (const float* inL, const float* inR, float* outL, float* outR, float* peaks, int n) noexcept
    {
        for (int j = 0; j < n; ++j)
        {
            const float l = finiteOrSilent (inL[j]);
            outL[j] = l;
            float peak = std::abs (l);

            if constexpr (stereo)
            {
                const float r = finiteOrSilent (inR[j]);
                outR[j] = r;
                peak = std::max (peak, std::abs (r));
            }

            peaks[j] = peak;
        }
    }
} // namespace detail

// The detector signals of one or two channels at sample j, through the
// filters the caller keeps in registers (the right channel of a mono
// detector is compiled out); returns their peak. Forced inline for the
// same reason as detectorSample.
template <SideChainDetector::FilterMode mode, bool checked, bool stereo, typename Biquad>
forcedinline float SideChainDetector::signalsAt (int j, const Pair& pair, Biquad& left, Biquad& right, Biquad& leftComing,
                                                 Biquad& rightComing, const CutoffChange& moving) noexcept
{
    float l, r = 0.0f;

    if constexpr (mode == FilterMode::changing)
    {
        const float mix = moving.mixAt (j);
        l = detail::detectorSampleChanging (pair.inL[j], left, leftComing, mix);

        if constexpr (stereo)
            r = detail::detectorSampleChanging (pair.inR[j], right, rightComing, mix);
    }
    else
    {
        l = detail::detectorSample<mode == FilterMode::on, checked> (pair.inL[j], left);

        if constexpr (stereo)
            r = detail::detectorSample<mode == FilterMode::on, checked> (pair.inR[j], right);
    }

    pair.outL[j] = l;
    float peak = std::abs (l);

    if constexpr (stereo)
    {
        pair.outR[j] = r;
        peak = std::max (peak, std::abs (r));
    }

    return peak;
}

// The filters' state after a chunk, back from the caller's registers.
template <SideChainDetector::FilterMode mode, bool stereo, typename Biquad>
void SideChainDetector::keepFilters (const Biquad& left, const Biquad& right, const Biquad& leftComing,
                                     const Biquad& rightComing, int n) noexcept
{
    using Sample = std::remove_reference_t<decltype (left.s1)>;

    if constexpr (mode != FilterMode::off)
    {
        filters[0].in<Sample>() = left;

        if constexpr (stereo)
            filters[1].in<Sample>() = right;
    }

    if constexpr (mode == FilterMode::changing)
    {
        incoming[0].in<Sample>() = leftComing;

        if constexpr (stereo)
            incoming[1].in<Sample>() = rightComing;

        change.advance (n);
    }
}

// One loop for one or two channels. Unfiltered and alongside busy work, the
// signals and peaks are worked out first, in vectors, and the loop is left
// with the level's chain and the work alongside; otherwise the loop waits
// on the level's chain, and does the rest in the meantime.
template <SideChainDetector::FilterMode mode, bool checked, bool stereo, typename Sample, typename Alongside>
float SideChainDetector::followOneOrTwo (float* const* channels, int offset, int n, Output out,
                                         Alongside& alongside) noexcept
{
    const Pair pair { channels[0] + offset, channels[stereo ? 1 : 0] + offset, out.signals, out.signals + detail::kChunk };
    float* levels = out.levels;
    // In registers: the filters, in the precision they run in, and the work alongside.
    auto left = filters[0].in<Sample>(), right = filters[stereo ? 1 : 0].in<Sample>();
    auto leftComing = incoming[0].in<Sample>(), rightComing = incoming[stereo ? 1 : 0].in<Sample>();
    const CutoffChange moving = change;
    Alongside along = alongside;

    float value = level;
    const float attack = attackCoeff, release = releaseCoeff;
    const float attackKeep = 1.0f - attack, releaseKeep = 1.0f - release;
    float largest = 0.0f;
    // The level's extremes over the chunk, for the resting checks; off the
    // serial chain, they cost no time here.
    float lowest = std::numeric_limits<float>::infinity(), highest = -std::numeric_limits<float>::infinity();

    constexpr bool peaksFirst = mode == FilterMode::off && detail::isBusy<Alongside>;
    constexpr bool extremes = detail::takesShortcuts<Alongside>;

    if constexpr (peaksFirst)
        detail::cleanAndPeak<stereo> (pair.inL, pair.inR, pair.outL, pair.outR, levels, n);

    for (int j = 0; j < n; ++j)
    {
        float peak;

        if constexpr (peaksFirst)
            peak = levels[j];
        else
            peak = signalsAt<mode, checked, stereo> (j, pair, left, right, leftComing, rightComing, moving);

        value = detail::stepDetector<checked> (value, peak, attack, attackKeep, release, releaseKeep);
        levels[j] = value;
        largest = std::max (largest, peak);

        if constexpr (extremes)
        {
            lowest = std::min (lowest, value);
            highest = std::max (highest, value);
        }

        along.step (j);
    }

    keepFilters<mode, stereo> (left, right, leftComing, rightComing, n);
    along.finish (n);
    alongside = along;
    level = value;

    // Not kept: values no shortcut can take.
    chunkLowestLevel = extremes ? lowest : 0.0f;
    chunkHighestLevel = extremes ? highest : std::numeric_limits<float>::infinity();
    return largest;
}

// Each channel's detector signal over a chunk, one channel after the other.
template <SideChainDetector::FilterMode mode, typename Sample>
void SideChainDetector::signalsOf (float* const* channels, int offset, int n, int detectorChannels, float* signals) noexcept
{
    for (int i = 0; i < detectorChannels; ++i)
    {
        const float* in = channels[i] + offset;
        float* signal = signals + i * detail::kChunk;

        if constexpr (mode == FilterMode::changing)
        {
            auto filter = filters[(size_t) i].in<Sample>(), coming = incoming[(size_t) i].in<Sample>();

            for (int j = 0; j < n; ++j)
                signal[j] = detail::detectorSampleChanging (in[j], filter, coming, change.mixAt (j));

            filters[(size_t) i].in<Sample>() = filter;
            incoming[(size_t) i].in<Sample>() = coming;
        }
        else if constexpr (mode == FilterMode::on)
        {
            auto filter = filters[(size_t) i].in<Sample>();

            for (int j = 0; j < n; ++j)
                signal[j] = filter.processOrReset (detail::finiteOrZero (in[j]));

            filters[(size_t) i].in<Sample>() = filter;
        }
        else
        {
            for (int j = 0; j < n; ++j)
                signal[j] = detail::finiteOrZero (in[j]);
        }
    }
}

// Other channel counts: each channel's detector signal, then the level,
// then the work alongside. Unchecked runs would leave the filters moved on,
// so these always step checked.
template <SideChainDetector::FilterMode mode, typename Sample, typename Alongside>
float SideChainDetector::followMany (float* const* channels, int offset, int n, int detectorChannels, Output out,
                                     Alongside& alongside) noexcept
{
    signalsOf<mode, Sample> (channels, offset, n, detectorChannels, out.signals);

    if constexpr (mode == FilterMode::changing)
        change.advance (n);

    float value = level;
    const float attack = attackCoeff, release = releaseCoeff;
    const float attackKeep = 1.0f - attack, releaseKeep = 1.0f - release;
    float* levels = out.levels;
    float largest = 0.0f;
    float lowest = std::numeric_limits<float>::infinity(), highest = -std::numeric_limits<float>::infinity();

    for (int j = 0; j < n; ++j)
    {
        const float peak = detail::detectorPeak (out.signals, detectorChannels, detail::kChunk, j);
        value = detail::stepDetector<true> (value, peak, attack, attackKeep, release, releaseKeep);
        levels[j] = value;
        largest = std::max (largest, peak);
        lowest = std::min (lowest, value);
        highest = std::max (highest, value);
    }

    Alongside along = alongside;

    for (int j = 0; j < n; ++j)
        along.step (j);

    along.finish (n);
    alongside = along;

    level = value;
    chunkLowestLevel = lowest;
    chunkHighestLevel = highest;
    return largest;
}

} // namespace velin
