// SPDX-License-Identifier: GPL-3.0-or-later
#include "dsp/GateDecision.h"

#include <juce_core/juce_core.h>

#include <algorithm>

namespace velin
{
namespace
{
    using namespace detail;

    using Motion = detail::GateMotion;

    // A detector level against a threshold: decided linearly where the
    // level is clearly away from it, and in dB (taken once, when first
    // needed) near it or where the threshold is below the linear
    // shortcut's reach.
    struct LevelAgainstThreshold
    {
        const float linear;
        const bool linearCompare;
        float db = 0.0f;
        bool haveDb = false;

        float levelDb() noexcept
        {
            if (! haveDb)
            {
                db = detail::levelDb (linear);
                haveDb = true;
            }
            return db;
        }

        bool isAbove (float lin, float thresholdDb) noexcept
        {
            if (linearCompare)
            {
                if (linear > lin * kGuardAbove) return true;
                if (linear < lin * kGuardBelow) return false;
            }
            return levelDb() > thresholdDb;
        }

        bool isBelow (float lin, float thresholdDb) noexcept
        {
            if (linearCompare)
            {
                if (linear > lin * kGuardAbove) return false;
                if (linear < lin * kGuardBelow) return true;
            }
            return levelDb() < thresholdDb;
        }
    };

    void holdOrRelease (Motion& m) noexcept
    {
        if (m.holdLength > 0) { m.state = Hold; m.holdLeft = m.holdLength; }
        else                  { m.state = Release; }
    }

    void stepAttack (Motion& m, bool belowClose) noexcept
    {
        m.openness += (1.0f - m.openness) * m.attack;

        if (belowClose)
        {
            holdOrRelease (m);
        }
        else if (m.openness >= detail::kOpenOpenness)
        {
            m.openness = 1.0f;
            m.state = Open;
        }
    }

    void stepOpen (Motion& m, bool belowClose) noexcept
    {
        if (m.openness < 1.0f)
        {
            m.openness += (1.0f - m.openness) * m.attack;
            if (m.openness > detail::kOpenOpenness)
                m.openness = 1.0f;
        }

        if (belowClose)
            holdOrRelease (m);
    }

    void stepHold (Motion& m, bool aboveOpen) noexcept
    {
        if (aboveOpen)
        {
            m.state = Open;
        }
        else
        {
            const int before = m.holdLeft--;
            if (before <= 1)
                m.state = Release;
        }
    }

    void stepRelease (Motion& m, bool aboveOpen) noexcept
    {
        m.openness -= m.openness * m.release; // the same bits as openness += (0 - openness) * release

        if (aboveOpen)
        {
            m.state = Attack;
        }
        else if (m.openness <= detail::kShutOpenness)
        {
            m.openness = 0.0f;
            m.state = Closed;
        }
    }

    // One sample of the hard gate: opens above the threshold, closes below
    // it less the hysteresis, holds, then releases. Each state compares the
    // level once.
    inline void stepGate (Motion& m, LevelAgainstThreshold& level, float thresholdDb, float openLin, float closeLin) noexcept
    {
        const float closeDb = thresholdDb - kHysteresisDb;

        switch (m.state)
        {
            case Closed:
                m.openness = 0.0f;
                if (level.isAbove (openLin, thresholdDb))
                    m.state = Attack;
                break;

            case Attack:  stepAttack (m, level.isBelow (closeLin, closeDb)); break;
            case Open:    stepOpen (m, level.isBelow (closeLin, closeDb)); break;
            case Hold:    stepHold (m, level.isAbove (openLin, thresholdDb)); break;
            case Release: stepRelease (m, level.isAbove (openLin, thresholdDb)); break;
            default:      break;
        }
    }
} // namespace

void GateDecision::setTimes (float attackMs, float releaseMs, float holdMs, double sampleRate) noexcept
{
    if (attackMs != cachedAttackMs)
    {
        attackCoeff = onePoleCoeff (std::max (attackMs, kShortestTimeMs) * 0.001f, sampleRate);
        cachedAttackMs = attackMs;
    }

    if (releaseMs != cachedReleaseMs)
    {
        releaseCoeff = onePoleCoeff (std::max (releaseMs, kShortestTimeMs) * 0.001f, sampleRate);
        cachedReleaseMs = releaseMs;
    }

    if (holdMs != cachedHoldMs)
    {
        holdSamples = roundHalfAway (std::max (holdMs, 0.0f) * 0.001f * (float) sampleRate);
        cachedHoldMs = holdMs;
    }
}

GateDecision::Steady GateDecision::steadyOver (const Chunk& chunk, Ramps ramps, LevelCache& cache) noexcept
{
    Steady steady;
    steady.threshold = ! chunk.rampsWritten && ! ramps.threshold.isSmoothing();
    steady.range = ! chunk.rampsWritten && ! ramps.range.isSmoothing();
    steady.thresholdDb = ramps.threshold.getTargetValue();
    steady.rangeDb = ramps.range.getTargetValue();

    // While a smoother rests its derived values are fixed for the chunk.
    cache.updateRange (steady.rangeDb);

    if (steady.threshold && steady.thresholdDb >= kLowestLinearThresholdDb)
        cache.updateThreshold (steady.thresholdDb);

    steady.gate = steady.threshold && steady.range && steady.thresholdDb >= kLowestLinearThresholdDb;
    return steady;
}

void GateDecision::fillGains (const Chunk& chunk, float gain, float& smallestGain) const noexcept
{
    std::fill (chunk.gains, chunk.gains + chunk.n, gain);
    smallestGain = std::min (smallestGain, gain);
}

void GateDecision::decideGate (const Chunk& chunk, Ramps ramps, LevelCache& cache, float& smallestGain) noexcept
{
    const auto steady = steadyOver (chunk, ramps, cache);

    if (steady.gate && settleGate (chunk, cache, smallestGain))
        return;

    decideGateSamples (chunk, steady, ramps, cache, smallestGain);
}

// Resting for the whole chunk, clearly on one side of the thresholds:
// nothing moves but the detector, and every gain is that of the state.
bool GateDecision::settleGate (const Chunk& chunk, const LevelCache& cache, float& smallestGain) noexcept
{
    const float floorGain = cache.floorGain;
    const float openLow = cache.openLin * kGuardBelow;

    if (state == Closed && chunk.highestLevel < openLow)
    {
        openness = 0.0f;
        fillGains (chunk, gainFor (0.0f, floorGain), smallestGain);
        return true;
    }

    if (state == Open && openness == 1.0f && chunk.lowestLevel > cache.closeLin * kGuardAbove)
    {
        fillGains (chunk, gainFor (1.0f, floorGain), smallestGain);
        return true;
    }

    // Nothing in the chunk reaches the open threshold: a hold only counts
    // down, a release only decays. Between bursts the gate spends most of
    // its time here.
    if (chunk.highestLevel < openLow && state == Hold && holdCounter > chunk.n)
    {
        fillGains (chunk, gainFor (openness, floorGain), smallestGain);
        holdCounter -= chunk.n;
        return true;
    }

    if (chunk.highestLevel < openLow && state == Release)
    {
        settleRelease (chunk, floorGain, smallestGain);
        return true;
    }

    return false;
}

void GateDecision::settleRelease (const Chunk& chunk, float floorGain, float& smallestGain) noexcept
{
    // The gain of each sample until the gate shuts, then a closed gate's.
    const int j = chunk.decays != nullptr ? releaseFromDecays (chunk, floorGain) : releaseStepByStep (chunk, floorGain);
    std::fill (chunk.gains + j, chunk.gains + chunk.n, gainFor (0.0f, floorGain));

    // The openness only falls: the last gain is the smallest.
    smallestGain = std::min (smallestGain, chunk.gains[chunk.n - 1]);
}

int GateDecision::releaseFromDecays (const Chunk& chunk, float floorGain) noexcept
{
    // The decay is falling: it shuts at the first sample that is shut.
    const int n = chunk.n;
    const float* decays = chunk.decays;
    float* gains = chunk.gains;
    int j = 0;

    for (; j < n; ++j)
        if (decays[j] <= detail::kShutOpenness)
            break;

    for (int i = 0; i < j; ++i)
        gains[i] = gainFor (decays[i], floorGain);

    openness = j > 0 ? decays[j - 1] : openness;

    if (j < n)
    {
        openness = 0.0f;
        state = Closed;
        gains[j++] = gainFor (0.0f, floorGain);
    }

    return j;
}

int GateDecision::releaseStepByStep (const Chunk& chunk, float floorGain) noexcept
{
    // The serial loop leaves each sample's openness in the gains, and a
    // second loop, which the compiler vectorises, turns them into gains:
    // in the first it cost a sixth more.
    const int n = chunk.n;
    float* gains = chunk.gains;
    float value = openness;
    int st = state;
    const float release = releaseCoeff;
    int j = 0;

    for (; j < n && st == Release; ++j)
    {
        value -= value * release;

        if (value <= detail::kShutOpenness)
        {
            value = 0.0f;
            st = Closed;
        }

        gains[j] = value;
    }

    for (int i = 0; i < j; ++i)
        gains[i] = gainFor (gains[i], floorGain);

    openness = value;
    state = st;
    return j;
}

// This sample's threshold where the smoothers move, with what the cache
// derives from it and from the range; then the state machine's step.
// Forced inline: it runs for every such sample of the loop below.
forcedinline float GateDecision::decideMovingSample (Motion& m, float detEnv, const Steady& steady, Ramps ramps, LevelCache& cache,
                                        Derived& derived) noexcept
{
    const float threshold = steady.threshold ? steady.thresholdDb : ramps.threshold.getNextValue();
    const float range = steady.range ? steady.rangeDb : ramps.range.getNextValue();

    if (! steady.range)
    {
        cache.updateRange (range);
        derived.floorGain = cache.floorGain;
    }

    const bool linearCompare = threshold >= kLowestLinearThresholdDb;

    if (linearCompare && ! steady.threshold)
    {
        cache.updateThreshold (threshold);
        derived.openLin = cache.openLin;
        derived.closeLin = cache.closeLin;
    }

    LevelAgainstThreshold level { detEnv, linearCompare };
    stepGate (m, level, threshold, derived.openLin, derived.closeLin);

    return gainFor (m.openness, derived.floorGain);
}

void GateDecision::decideGateSamples (const Chunk& chunk, const Steady& steady, Ramps ramps, LevelCache& cache,
                                      float& smallestGainOut) noexcept
{
    Motion m { openness, state, holdCounter, holdSamples, attackCoeff, releaseCoeff };
    Derived derived { cache.floorGain, cache.openLin, cache.closeLin };

    const float openLow = derived.openLin * kGuardBelow;
    const float closeHigh = derived.closeLin * kGuardAbove;
    const float closedGain = gainFor (0.0f, derived.floorGain);
    const float openGain = gainFor (1.0f, derived.floorGain);

    float* gains = chunk.gains;
    const float* levels = chunk.levels;
    float smallestGain = smallestGainOut;

    for (int j = 0; j < chunk.n; ++j)
    {
        const float detEnv = levels[j];

        // A resting gate, clearly on one side of its threshold, only
        // follows the detector: the gain is that of the state.
        if (steady.gate)
        {
            const bool restingClosed = m.state == Closed && detEnv < openLow;
            const bool restingOpen = m.state == Open && m.openness == 1.0f && detEnv > closeHigh;

            if (restingClosed || restingOpen)
            {
                m.openness = restingOpen ? 1.0f : 0.0f;
                const float gain = restingOpen ? openGain : closedGain;
                gains[j] = gain;
                smallestGain = std::min (smallestGain, gain);
                continue;
            }
        }

        const float gain = decideMovingSample (m, detEnv, steady, ramps, cache, derived);
        gains[j] = gain;
        smallestGain = std::min (smallestGain, gain);
    }

    openness = m.openness;
    state = m.state;
    holdCounter = m.holdLeft;
    smallestGainOut = smallestGain;
}

GateDecision::Next GateDecision::settleExpander (const Chunk& chunk, Ramps ramps, LevelCache& cache, float slope,
                                                    float knee, float& smallestGain) noexcept
{
    const auto steady = steadyOver (chunk, ramps, cache);

    if (! steady.gate)
        return Next::curve;

    if (cache.floorEdgeThresholdDb != steady.thresholdDb || cache.floorEdgeRangeDb != steady.rangeDb)
        cache.updateFloorEdge (steady.thresholdDb, steady.rangeDb, slope, knee, cache.floorGain, cache.rangeGain);

    const bool onTheFloor = cache.floorEdgeOpenness == 0.0f && cache.floorEdgeThresholdDb == steady.thresholdDb
                            && cache.floorEdgeRangeDb == steady.rangeDb
                            && chunk.highestLevel < cache.floorEdgeLin * kGuardBelow;

    if (state == Closed && openness == 0.0f && onTheFloor)
    {
        fillGains (chunk, gainFor (0.0f, cache.floorGain), smallestGain);
        return Next::done;
    }

    if (state == Open && openness == 1.0f && chunk.lowestLevel > cache.kneeTopLin * kGuardAbove)
    {
        holdCounter = holdSamples;
        fillGains (chunk, gainFor (1.0f, cache.floorGain), smallestGain);
        return Next::done;
    }

    // On the floor and below the hysteresis, every target is 0 and nothing
    // reloads the hold: a hold that outlasts the chunk only counts down
    // (a shut openness would close instead), and once it is
    // over the openness only decays, openness += (0 - openness) · release, the gate's
    // release step bit for bit. Between bursts the expander spends most of
    // its time here.
    if (onTheFloor && chunk.highestLevel < cache.closeLin * kGuardBelow)
    {
        if (openness > detail::kShutOpenness && holdCounter > chunk.n)
        {
            holdCounter -= chunk.n;
            state = Hold;
            fillGains (chunk, gainFor (openness, cache.floorGain), smallestGain);
            return Next::done;
        }

        if (holdCounter == 0)
        {
            state = Release;
            return Next::decay;
        }
    }

    return Next::curve;
}

float GateDecision::finishSoftKnee (float target, bool reloadsHold) noexcept
{
    holdCounter = reloadsHold ? holdSamples : holdCounter;
    stepSoftKneeOpenness (target, openness, state, holdCounter, attackCoeff, releaseCoeff);
    return openness;
}

} // namespace velin
