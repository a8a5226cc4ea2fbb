#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later

#include "dsp/AutoAnalyzer.h"
#include "dsp/GateState.h"
#include "dsp/LevelCache.h"
#include "dsp/Smoother.h"
#include "dsp/detail/PerSample.h"

#include <juce_core/juce_core.h>

#include <cstdint>

namespace velin
{

namespace detail
{
    // The working copies of the gate's state over a chunk: the stores into
    // the sample arrays could otherwise alias the members and force a
    // reload on every sample.
    struct GateMotion
    {
        float openness;
        int state;
        int holdLeft;
        const int holdLength;
        const float attack, release;
    };
} // namespace detail

// The gate's state machine: where the gate is (closed, opening, open,
// holding, releasing), how far open, and the times that move it. The hard
// gate decides every sample here, with hysteresis and hold; the soft-knee
// modes move the same state towards the targets their curve gives (see
// SoftKneeOpenness), so a change of mode carries on from where the gate is.
class GateDecision
{
public:
    void reset() noexcept
    {
        openness = 0.0f;
        holdCounter = 0;
        state = Closed;
    }

    // Attack, release and hold in ms; unchanged times keep their coefficients.
    void setTimes (float attackMs, float releaseMs, float holdMs, double sampleRate) noexcept;
    // The next setTimes works every coefficient out again.
    void forgetTimes() noexcept { cachedAttackMs = cachedReleaseMs = cachedHoldMs = -1.0f; }

    float getOpenness() const noexcept { return openness; }
    int currentState() const noexcept { return state; }
    bool isReleasing() const noexcept { return state == Release; }

    // What one chunk's decision reads and writes.
    struct Chunk
    {
        int n;
        const float* levels;             // the detector level of each sample
        float lowestLevel, highestLevel; // its extremes over the chunk
        bool rampsWritten;               // the ramps were stepped already: no smoother rests
        const float* decays;             // a releasing gate's decay, or null where none was worked out
        float* gains;                    // the gain of each sample
    };

    // The threshold and range smoothers, stepped here where they move.
    struct Ramps
    {
        Smoother& threshold;
        Smoother& range;
    };

    // The hard gate over a chunk; smallestGain takes the chunk's smallest gain.
    void decideGate (const Chunk& chunk, Ramps ramps, LevelCache& cache, float& smallestGain) noexcept;

    // What a decided chunk still needs.
    enum class Next
    {
        done,  // nothing: its gains are written
        decay, // every level lies on the expander's floor, whose openness is 0, and
               // the hold is over: the openness decays as the gate's release does
               // (worked out alongside the detector, then finishDecay)
        curve  // the curve's targets, then the openness that follows them
    };

    // Where the expander rests on one end of its curve for the whole chunk,
    // the gains are written.
    Next settleExpander (const Chunk& chunk, Ramps ramps, LevelCache& cache, float slope, float knee,
                             float& smallestGain) noexcept;

    // The gains of an expander's chunk that decays (see Next::decay),
    // from the decay worked out alongside the detector (chunk.decays).
    void finishDecay (const Chunk& chunk, const LevelCache& cache, float& smallestGain) noexcept
    {
        settleRelease (chunk, cache.floorGain, smallestGain);
    }

    // The last sample of a soft-knee chunk takes the full step, which leaves
    // the state; returns the openness.
    float finishSoftKnee (float target, bool reloadsHold) noexcept;

    template <bool withAnalyser>
    friend struct SoftKneeOpenness;
    friend struct ReleaseDecay;

private:
    // A chunk's threshold and range where their smoothers rest.
    struct Steady
    {
        bool threshold, range;
        float thresholdDb, rangeDb;
        bool gate; // both rest, and the threshold is within the linear shortcut's reach
    };

    using Motion = detail::GateMotion;

    // What the cache gives while the threshold or the range moves.
    struct Derived
    {
        float floorGain, openLin, closeLin;
    };

    static Steady steadyOver (const Chunk& chunk, Ramps ramps, LevelCache& cache) noexcept;
    bool settleGate (const Chunk& chunk, const LevelCache& cache, float& smallestGain) noexcept;
    void settleRelease (const Chunk& chunk, float floorGain, float& smallestGain) noexcept;
    int releaseFromDecays (const Chunk& chunk, float floorGain) noexcept;
    int releaseStepByStep (const Chunk& chunk, float floorGain) noexcept;
    void fillGains (const Chunk& chunk, float gain, float& smallestGain) const noexcept;
    static float decideMovingSample (Motion& m, float detEnv, const Steady& steady, Ramps ramps, LevelCache& cache,
                                     Derived& derived) noexcept;
    void decideGateSamples (const Chunk& chunk, const Steady& steady, Ramps ramps, LevelCache& cache,
                            float& smallestGain) noexcept;

    float openness = 0.0f;
    int state = Closed;
    int holdCounter = 0;

    float attackCoeff = 0.0f, releaseCoeff = 0.0f;
    int holdSamples = 0;
    float cachedAttackMs = -1.0f, cachedReleaseMs = -1.0f, cachedHoldMs = -1.0f;
};

// A releasing gate's decay over a chunk, worked out in the detector's loop
// (another serial chain of its own) and used if nothing in the chunk
// re-opens the gate.
struct ReleaseDecay
{
    float decay;
    float release;
    float* decays;

    ReleaseDecay (const GateDecision& gate, float* decaysOut) noexcept
        : decay (gate.openness), release (gate.releaseCoeff), decays (decaysOut)
    {
    }

    forcedinline void step (int j) noexcept
    {
        decay -= decay * release;
        decays[j] = decay;
    }

    void finish (int) noexcept {}
};

// The openness of the soft-knee modes over a chunk but its last sample,
// and the Auto analyser's trackers alongside it: two serial chains that do not
// wait on each other. The state is only needed after the last sample,
// which takes the full step (GateDecision::finishSoftKnee); until then it
// is not kept.
template <bool withAnalyser>
struct SoftKneeOpenness
{
    static constexpr bool kBusy = true;
    static constexpr bool kShortcuts = ! withAnalyser; // Auto takes the curve on every chunk

    float openness;
    int holdLeft;
    int holdLength;
    float attack, release;
    const float* targets;        // the openness the curve asks for
    const std::int32_t* reloads; // non-zero where the level reloads the hold
    const float* levels;         // in dB, for the analyser
    float* opennessOut;
    AutoAnalyzer tracker; // its trackers stay in registers

    SoftKneeOpenness (const GateDecision& gate, const AutoAnalyzer& analyser, const float* targetsIn,
                      const std::int32_t* reloadsIn, const float* levelsIn, float* out) noexcept
        : openness (gate.openness), holdLeft (gate.holdCounter), holdLength (gate.holdSamples),
          attack (gate.attackCoeff), release (gate.releaseCoeff),
          targets (targetsIn), reloads (reloadsIn), levels (levelsIn), opennessOut (out),
          tracker (analyser)
    {
    }

    forcedinline void step (int i) noexcept
    {
        holdLeft = reloads[i] != 0 ? holdLength : holdLeft;
        const float target = targets[i];

        if (target >= openness)
        {
            openness += (target - openness) * attack;
            openness = openness >= detail::kOpenOpenness ? 1.0f : openness;
        }
        else if (holdLeft > 0)
        {
            --holdLeft;
        }
        else
        {
            openness += (target - openness) * release;
        }

        openness = openness <= detail::kShutOpenness ? 0.0f : openness;
        opennessOut[i] = openness;

        if constexpr (withAnalyser)
            tracker.process (levels[i]);
    }

    void store (GateDecision& gate, AutoAnalyzer& analyser) const noexcept
    {
        gate.openness = openness;
        gate.holdCounter = holdLeft;

        if constexpr (withAnalyser)
            analyser = tracker;
    }
};

// The first steps of a chunk's openness (the soft-knee one, or the
// expander's decay on its floor), taken alongside the next chunk's detector.
template <typename Follower>
struct OpennessAlongside
{
    // Its step's bounds check is a third chain of work next to the detector's
    // and the openness's: even a plain decay fills the loop then.
    static constexpr bool kBusy = true;
    static constexpr bool kShortcuts = detail::takesShortcuts<Follower>;

    Follower follower;
    int steps;

    forcedinline void step (int j) noexcept
    {
        if (j < steps)
            follower.step (j);
    }

    void finish (int n) noexcept
    {
        for (int i = n; i < steps; ++i)
            follower.step (i);
    }
};

} // namespace velin
