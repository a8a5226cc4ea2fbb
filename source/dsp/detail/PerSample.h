#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later

#include "dsp/GateState.h"
#include "dsp/detail/Tuning.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>

// The small steps the engine's units take for every sample. They are kept
// inline here: each runs inside a loop over a chunk, and a call there would
// cost more than the step itself.
namespace velin::detail
{
    inline float clampf (float x, float lo, float hi) noexcept
    {
        return std::min (std::max (x, lo), hi);
    }

    // 10^(db/20), through the exponential, which is cheaper than the power.
    inline float dbToGain (float db) noexcept
    {
        return std::exp (db * kNepersPerDb);
    }

    // 20·log10(x) floored at -120 dB, through the natural logarithm, which
    // is about twice as fast as log10 here; the two agree to within a
    // rounding step.
    inline float levelDb (float x) noexcept
    {
        if (x > 0.0f)
            return std::max (kDbPerNeper * std::log (x), kLevelFloorDb);

        return kLevelFloorDb;
    }

    inline int roundHalfAway (float x) noexcept
    {
        return (int) std::round (x);
    }

    inline float finiteOrZero (float x) noexcept
    {
        return std::isfinite (x) ? x : 0.0f;
    }

    // The coefficient of a one-pole smoother with the given time constant.
    inline float onePoleCoeff (float seconds, double sampleRate) noexcept
    {
        return 1.0f - std::exp (-1.0f / (seconds * (float) sampleRate));
    }

    // The range as a gain, from 10^(-range/20) however that was worked out:
    // nothing at all for the deepest ranges.
    inline float rangeGainOf (float rangeDb, float power) noexcept
    {
        return rangeDb >= kNoGainRangeDb ? 0.0f : power;
    }

    // The floor gain, the linear gain of a fully closed gate: the range as a
    // gain, faded to silence over the last 2 dB below the top of the range.
    inline float floorGainOf (float rangeDb, float rangeGain) noexcept
    {
        return clampf ((kMutingRangeDb - rangeDb) * kFloorFadePerDb, 0.0f, 1.0f) * rangeGain;
    }

    inline void floorGainFor (float rangeDb, float& floorGain, float& rangeGain) noexcept
    {
        rangeGain = rangeGainOf (rangeDb, dbToGain (-rangeDb));
        floorGain = floorGainOf (rangeDb, rangeGain);
    }

    // How far the gate must be open to produce the gain Z on top of the floor.
    inline float opennessFor (float z, float floorGain) noexcept
    {
        if (floorGain >= kFullyOpenFloorGain)
            return 1.0f;

        return clampf ((z - floorGain) / (1.0f - floorGain), 0.0f, 1.0f);
    }

    // The gain of a gate this far open, on top of the floor.
    inline float gainFor (float openness, float floorGain) noexcept
    {
        return finiteOrZero (floorGain + (1.0f - floorGain) * openness);
    }

    // Work that runs in the detector's loop and fills it by itself (the
    // soft-knee openness) says so with kBusy = true: the detector then works
    // out its unfiltered peaks before the loop, in vectors, instead of in it.
    template <typename Alongside, typename = void>
    inline constexpr bool isBusy = false;

    template <typename Alongside>
    inline constexpr bool isBusy<Alongside, std::void_t<decltype (Alongside::kBusy)>> = Alongside::kBusy;

    // The detector keeps each chunk's lowest and highest level for the
    // decisions' shortcuts. Work that belongs to a mode deciding every chunk
    // by its curve (Auto) says so with kShortcuts = false, and the detector
    // then leaves those two chains out of its loop.
    template <typename Alongside, typename = void>
    inline constexpr bool takesShortcuts = true;

    template <typename Alongside>
    inline constexpr bool takesShortcuts<Alongside, std::void_t<decltype (Alongside::kShortcuts)>> = Alongside::kShortcuts;

    // Mono and stereo detectors run in one loop with everything alongside them;
    // other channel counts take a plainer path.
    inline bool hasFastDetector (int detectorChannels) noexcept
    {
        return detectorChannels == 1 || detectorChannels == 2;
    }

    // Peak of sample j over the detector channels of a chunk.
    inline float detectorPeak (const float* detector, int channels, int stride, int j) noexcept
    {
        if (channels == 2)
            return std::max (std::abs (detector[j]), std::abs (detector[stride + j]));

        float peak = 0.0f;
        for (int i = 0; i < channels; ++i)
            peak = std::max (peak, std::abs (detector[i * stride + j]));
        return peak;
    }

    // One step of the detector's peak follower, a one-pole smoother that
    // rises at the attack rate and falls at the release rate. Both steps move
    // the level towards the peak, the attack step further: rising, the
    // attack step is the larger of the two, falling, the release step is.
    // So the larger one is the step to take, and no comparison with the
    // level is needed on the serial chain from one sample to the next.
    // Unchecked, a step that overflows leaves infinity, which every later
    // step keeps; the caller then runs the chunk again checked.
    template <bool checked>
    float stepDetector (float level, float peak, float attack, float attackKeep, float release, float releaseKeep) noexcept
    {
        const float rising = level * attackKeep + peak * attack;
        const float falling = level * releaseKeep + peak * release;
        const float next = std::max (rising, falling);
        return checked ? finiteOrZero (next) : next;
    }

    // The openness of the soft-knee modes: it rises towards the target at
    // the attack rate, waits out the hold, then falls at the release rate.
    inline void stepSoftKneeOpenness (float target, float& openness, int& state, int& holdLeft, float attack,
                                      float release) noexcept
    {
        if (target >= openness)
        {
            openness += (target - openness) * attack;
            if (openness >= kOpenOpenness)
                openness = 1.0f;
            state = openness >= kOpenOpenness ? Open : Attack;
        }
        else if (holdLeft > 0)
        {
            --holdLeft;
            state = Hold;
        }
        else
        {
            openness += (target - openness) * release;
            state = Release;
        }

        if (openness <= kShutOpenness)
        {
            openness = 0.0f;
            state = Closed;
        }
    }
} // namespace velin::detail
