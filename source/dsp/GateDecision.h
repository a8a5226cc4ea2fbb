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
        float env;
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
// SoftKneeEnvelope), so a change of mode carries on from where the gate is.
class GateDecision
{
public:
    void reset() noexcept
    {
        envelope = 0.0f;
        holdCounter = 0;
        state = Closed;
    }

    // Attack, release and hold in ms; unchanged times keep their coefficients.
    void setTimes (float attackMs, float releaseMs, float holdMs, double sampleRate) noexcept;
    // The next setTimes works every coefficient out again.
    void forgetTimes() noexcept { cachedAttackMs = cachedReleaseMs = cachedHoldMs = -1.0f; }

    float openness() const noexcept { return envelope; }
    int currentState() const noexcept { return state; }
    bool isReleasing() const noexcept { return state == Release; }

    // What one chunk's decision reads and writes.
    struct Chunk
    {
        int n;
        const float* levels;             // the detector envelope of each sample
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

    // What the expander's chunk needs.
    enum class Expander
    {
        settled, // it rests on one end of its curve: the gains are written
        decays,  // every level lies on the curve's floor, whose openness is 0, and
                 // the hold is over: the envelope decays as the gate's release does
                 // (worked out beside the detector, then finishDecay)
        curve    // the curve, then the envelope
    };

    // Where the expander rests on one end of its curve for the whole chunk,
    // the gains are written.
    Expander settleExpander (const Chunk& chunk, Ramps ramps, LevelCache& cache, float slope, float knee,
                             float& smallestGain) noexcept;

    // The gains of an expander's chunk that decays (see Expander::decays),
    // from the decay worked out beside the detector (chunk.decays).
    void finishDecay (const Chunk& chunk, const LevelCache& cache, float& smallestGain) noexcept
    {
        settleRelease (chunk, cache.floorGain, smallestGain);
    }

    // The last sample of a soft-knee chunk takes the full step, which leaves
    // the state; returns the envelope.
    float finishSoftKnee (float target, bool reloadsHold) noexcept;

    template <bool withAnalyser>
    friend struct SoftKneeEnvelope;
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
    int releaseFromDecays (const Chunk& chunk) noexcept;
    int releaseStepByStep (const Chunk& chunk) noexcept;
    void fillGains (const Chunk& chunk, float gain, float& smallestGain) const noexcept;
    static float decideMovingSample (Motion& m, float detEnv, const Steady& steady, Ramps ramps, LevelCache& cache,
                                     Derived& derived) noexcept;
    void decideGateSamples (const Chunk& chunk, const Steady& steady, Ramps ramps, LevelCache& cache,
                            float& smallestGain) noexcept;

    float envelope = 0.0f;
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
        : decay (gate.envelope), release (gate.releaseCoeff), decays (decaysOut)
    {
    }

    forcedinline void step (int j) noexcept
    {
        decay -= decay * release;
        decays[j] = decay;
    }

    void finish (int) noexcept {}
};

// The envelope of the soft-knee modes over a chunk but its last sample,
// and the Auto analyser's trackers beside it: two serial chains that do not
// wait on each other. The state is only needed after the last sample,
// which takes the full step (GateDecision::finishSoftKnee); until then it
// is not kept.
template <bool withAnalyser>
struct SoftKneeEnvelope
{
    static constexpr bool kBusy = true;
    static constexpr bool kShortcuts = ! withAnalyser; // Auto takes the curve on every chunk

    float env;
    int holdLeft;
    int holdLength;
    float attack, release;
    const float* targets;        // the openness the curve asks for
    const std::int32_t* reloads; // non-zero where the level reloads the hold
    const float* levels;         // in dB, for the analyser
    float* envelopes;
    AutoAnalyzer tracker; // its trackers stay in registers

    SoftKneeEnvelope (const GateDecision& gate, const AutoAnalyzer& analyser, const float* targetsIn,
                      const std::int32_t* reloadsIn, const float* levelsIn, float* envelopesOut) noexcept
        : env (gate.envelope), holdLeft (gate.holdCounter), holdLength (gate.holdSamples),
          attack (gate.attackCoeff), release (gate.releaseCoeff),
          targets (targetsIn), reloads (reloadsIn), levels (levelsIn), envelopes (envelopesOut),
          tracker (analyser)
    {
    }

    forcedinline void step (int i) noexcept
    {
        holdLeft = reloads[i] != 0 ? holdLength : holdLeft;
        const float target = targets[i];

        if (target >= env)
        {
            env += (target - env) * attack;
            env = env >= detail::kOpenOpenness ? 1.0f : env;
        }
        else if (holdLeft > 0)
        {
            --holdLeft;
        }
        else
        {
            env += (target - env) * release;
        }

        env = env <= detail::kShutOpenness ? 0.0f : env;
        envelopes[i] = env;

        if constexpr (withAnalyser)
            tracker.process (levels[i]);
    }

    void store (GateDecision& gate, AutoAnalyzer& analyser) const noexcept
    {
        gate.envelope = env;
        gate.holdCounter = holdLeft;

        if constexpr (withAnalyser)
            analyser = tracker;
    }
};

// The first steps of an envelope (the soft-knee one, or the expander's
// decay on its floor), taken alongside the next chunk's detector.
template <typename Envelope>
struct EnvelopeAlongside
{
    // Its step's bounds check is a third chain of work beside the detector's
    // and the envelope's: even a plain decay fills the loop then.
    static constexpr bool kBusy = true;
    static constexpr bool kShortcuts = detail::takesShortcuts<Envelope>;

    Envelope envelope;
    int steps;

    forcedinline void step (int j) noexcept
    {
        if (j < steps)
            envelope.step (j);
    }

    void finish (int n) noexcept
    {
        for (int i = n; i < steps; ++i)
            envelope.step (i);
    }
};

} // namespace velin
