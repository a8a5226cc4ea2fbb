/*
 * Derives one gain per sample from the loudest input channel and applies it to the delayed audio
 * as a gate, an expander or a self-adjusting Auto mode. prepare() sizes the buffers and comes
 * first; setParams() then turns the parameters into coefficients, smoother targets and a delay.
 * process() works in chunks: detectAndDecide() reads the undelayed input and fills scratch arrays
 * with detector signals and gains, which writeChannel() applies to audio from the delay lines, so
 * the gain reacts ahead of the sound. The envelope, from 0 closed to 1 open, carries over between
 * blocks with the state and hold counter.
 */
#include "GateEngine.h"

#include <algorithm>
#include <cmath>

namespace velin
{
namespace
{
    // Gap between opening and closing: a threshold of -40 dB opens above -40 and closes below -44,
    // so a level hovering around the threshold does not chatter.
    constexpr float kHysteresisDb = 4.0f;
    // Half the knee's width: the curve bends from 3 dB below the threshold to 3 dB above it.
    constexpr float kExpanderKneeDb = 3.0f;
    // Below the knee the gain falls by this many dB for each dB the level lies under the
    // threshold.
    constexpr float kExpanderSlope = 3.0f;
    constexpr float kOneOverQ = 1.41442716f; // Q = 0.707
    // A cutoff at or below this bypasses the side-chain filter, so a setting of 20 Hz means off.
    constexpr float kHpfOffBelowHz = 20.001f;

    // Linear levels this close to a cached threshold are decided in dB, so
    // the linear shortcut never flips a decision the dB comparison would not.
    constexpr float kGuardAbove = 1.0001f;
    constexpr float kGuardBelow = 0.9999f;

    // Below this threshold the -120 dB floor of the level takes part in the
    // comparison; such thresholds always take the dB path.
    constexpr float kLowestLinearThresholdDb = -110.0f;

    float clampf (float x, float lo, float hi) noexcept
    {
        return std::min (std::max (x, lo), hi);
    }

    // 10^(db/20), through the exponential, which is cheaper than the power.
    float dbToGain (float db) noexcept
    {
        // The factor is ln(10) / 20.
        return std::exp (db * 0.115129254649702f);
    }

    int roundHalfAway (float x) noexcept
    {
        return (int) std::round (x);
    }

    // The framework's smoother ignores a target equal to the current one;
    // newer framework versions ignore an approximately equal one.
    void aimSmoother (juce::SmoothedValue<float>& smoother, float target) noexcept
    {
        if (! juce::approximatelyEqual (target, smoother.getTargetValue()))
            smoother.setTargetValue (target);
    }

    // Floor gain: the linear gain of a fully closed gate, fading to silence
    // between 78 and 80 dB of range.
    void floorGainFor (float rangeDb, float& floorGain, float& rangeGain) noexcept
    {
        // rangeGain stays free of the fade because the expander curve needs it; at a range of 79
        // dB floorGain is half of rangeGain.
        rangeGain = rangeDb >= 120.0f ? 0.0f : dbToGain (-rangeDb);
        floorGain = clampf ((80.0f - rangeDb) * 0.5f, 0.0f, 1.0f) * rangeGain;
    }

    // How far the gate must be open to produce the gain Z on top of the floor.
    float opennessFor (float z, float floorGain) noexcept
    {
        // A floor this close to unity leaves nothing to open, and the division below would
        // approach zero by zero.
        if (floorGain >= 0.9999f)
            return 1.0f;

        return clampf ((z - floorGain) / (1.0f - floorGain), 0.0f, 1.0f);
    }

    // Keeps a NaN or infinity out of the envelopes and delay lines, where it would outlast the
    // sample that brought it.
    float finiteOrZero (float x) noexcept
    {
        return std::isfinite (x) ? x : 0.0f;
    }
} // namespace

float gainToDb (float x) noexcept
{
    // NaN fails this comparison too and ends at the -120 dB floor.
    if (x > 0.0f)
        return std::max (20.0f * std::log10 (x), -120.0f);

    return -120.0f;
}

// One-pole step size: after the given time the follower has covered about 63 % of a jump. At 48
// kHz, 1 ms gives 1 - exp(-1/48), about 0.021. Both the time and the sample rate must be above
// zero.
float GateEngine::coeff (float seconds) const noexcept
{
    return 1.0f - std::exp (-1.0f / (seconds * (float) sampleRate));
}

// Every buffer that depends on the channel count or sample rate gets its size here; process() only
// indexes into them.
void GateEngine::prepare (double newSampleRate, int newNumChannels)
{
    sampleRate = newSampleRate;
    numChannels = std::max (1, newNumChannels);

    scFilters.resize ((size_t) numChannels);
    detectorScratch.assign ((size_t) (numChannels * kChunk), 0.0f);

    // 5 ms of lookahead plus 8 spare samples: 44.1 kHz gives 221 + 8 = 229. setParams() limits the
    // delay to one less than this length.
    delayLength = (int) std::ceil (0.005 * sampleRate) + 8;
    mainDelayLines.assign ((size_t) numChannels, std::vector<float> ((size_t) delayLength, 0.0f));
    detectorDelayLines.assign ((size_t) numChannels, std::vector<float> ((size_t) delayLength, 0.0f));

    writeIndex = currentDelay = previousDelay = crossfadeRemaining = crossfadeLength = 0;
    // Makes the next setParams() take its delay at once instead of crossfading from the zero set
    // above.
    delayInitialised = false;
    lastLookaheadMs = -1.0f;

    if (sampleRate > 0.0)
    {
        for (auto& filter : scFilters)
            filter = {};

        // A negative cutoff defeats the 1 % shortcut in setSideChainCutoff(), which would
        // otherwise keep coefficients made for the old sample rate.
        hpfCutoffHz = -1.0f;
        setSideChainCutoff (20.0f);
    }

    hpfCutoffHz = 20.0f;
    hpfActive = false;

    if (sampleRate > 0.0)
    {
        thresholdSmoother.reset (sampleRate, 0.02f);
        rangeSmoother.reset (sampleRate, 0.02f);
    }

    // Starts both smoothers at rest on the current parameters, so playback does not begin with a
    // ramp.
    thresholdSmoother.setCurrentAndTargetValue (params.thresholdDb);
    rangeSmoother.setCurrentAndTargetValue (params.rangeDb);

    if (sampleRate > 0.0)
    {
        detectorAttackCoeff = coeff (0.00005f);
        detectorReleaseCoeff = coeff (0.015f);
    }
    else
    {
        // Without a sample rate no time constant exists; a coefficient of 1 makes the detector
        // follow the peak directly.
        detectorAttackCoeff = detectorReleaseCoeff = 1.0f;
    }

    // The coefficients depend on the sample rate as well, so unchanged times must still be
    // converted again.
    cachedAttackMs = cachedReleaseMs = cachedHoldMs = -1.0f;

    if (sampleRate > 0.0)
        updateTimes (params.attackMs, params.releaseMs, params.holdMs);

    analyser.prepare (sampleRate);

    wasAuto = params.autoMode;
    cache = {};
    reset();
}

// Clears the audio history, envelopes and meters but keeps the parameters, coefficients, smoothers
// and chosen delay.
void GateEngine::reset() noexcept
{
    for (auto& filter : scFilters)
        filter.reset();

    for (auto& line : mainDelayLines)
        std::fill (line.begin(), line.end(), 0.0f);

    for (auto& line : detectorDelayLines)
        std::fill (line.begin(), line.end(), 0.0f);

    writeIndex = 0;
    // Drops a crossfade under way; the lines are silent now, so there is no old signal to fade
    // from.
    previousDelay = currentDelay;
    crossfadeRemaining = crossfadeLength = 0;

    envelope = 0.0f;
    detectorEnvelope = 0.0f;
    holdCounter = 0;
    state = Closed;

    analyser.reset();

    blockOpenness = 0.0f;
    blockPeakDb = -120.0f;
    blockGainReductionDb = 0.0f;
    blockState = 0;
}

// Converts milliseconds only when a value differs from the cached one, which spares the
// exponentials on repeated calls.
void GateEngine::updateTimes (float attack, float release, float hold) noexcept
{
    if (attack != cachedAttackMs)
    {
        // The lower limit of 0.001 ms keeps coeff() from dividing by zero and makes a zero attack
        // practically instant.
        attackCoeff = coeff (std::max (attack, 0.001f) * 0.001f);
        cachedAttackMs = attack;
    }

    if (release != cachedReleaseMs)
    {
        releaseCoeff = coeff (std::max (release, 0.001f) * 0.001f);
        cachedReleaseMs = release;
    }

    if (hold != cachedHoldMs)
    {
        // Hold is a plain sample count: 50 ms at 48 kHz is 2400. Zero or less means no hold.
        holdSamples = roundHalfAway (std::max (hold, 0.0f) * 0.001f * (float) sampleRate);
        cachedHoldMs = hold;
    }
}

void GateEngine::setSideChainCutoff (float cutoffHz) noexcept
{
    // The tangent below grows without bound towards half the sample rate, so the cutoff stops just
    // short of it.
    const float fc = std::min (0.49f * (float) sampleRate, cutoffHz);

    // The comparison is with the last cutoff applied, so small steps add up: after 100 Hz, 100.5
    // is skipped and 102 recomputes.
    if (hpfCutoffHz > 0.0f && std::abs (fc - hpfCutoffHz) <= hpfCutoffHz * 0.01f)
        return;

    // Second-order high-pass by the bilinear transform; the tangent makes the digital cutoff land
    // on fc. Only coefficients change here, so a moving cutoff keeps the filters' running state.
    const float n = std::tan (juce::MathConstants<float>::pi * fc / (float) sampleRate);
    const float nSquared = n * n;
    const float c = 1.0f / (1.0f + n * kOneOverQ + nSquared);

    for (auto& filter : scFilters)
    {
        filter.b0 = c;
        filter.b1 = -2.0f * c;
        filter.b2 = c;
        filter.a1 = 2.0f * c * (nSquared - 1.0f);
        filter.a2 = c * (1.0f - n * kOneOverQ + nSquared);
    }

    hpfCutoffHz = fc;
}

void GateEngine::setParams (const GateParams& newParams) noexcept
{
    params = newParams;

    // In Auto, process() sets the times from the analyser; emptying the cache makes updateTimes()
    // below return to the parameters.
    if (wasAuto && ! params.autoMode)
        cachedAttackMs = cachedReleaseMs = cachedHoldMs = -1.0f;

    wasAuto = params.autoMode;

    // Written as a negated equality so that NaN also enters; it is then treated as zero lookahead.
    if (! (params.lookaheadMs == lastLookaheadMs))
    {
        lastLookaheadMs = params.lookaheadMs;

        if (sampleRate <= 0.0 || delayLength < 1)
        {
            currentDelay = 0;
        }
        else
        {
            const float lookahead = std::isfinite (params.lookaheadMs) ? std::max (params.lookaheadMs, 0.0f) : 0.0f;
            // At 48 kHz, 2 ms becomes 96 samples. The upper limit keeps the read position within
            // one turn of the ring.
            const int delay = juce::jlimit (0, delayLength - 1, roundHalfAway (lookahead * 0.001f * (float) sampleRate));

            if (! delayInitialised)
            {
                currentDelay = previousDelay = delay;
                delayInitialised = true;
            }
            else if (delay != currentDelay)
            {
                previousDelay = currentDelay;
                currentDelay = delay;
                // Moving the read position at once would click, so writeChannel() blends from the
                // old delay to the new over 10 ms, 480 samples at 48 kHz.
                crossfadeLength = crossfadeRemaining = std::max (1, (int) std::round (0.01 * sampleRate));
            }
        }
    }

    if (sampleRate <= 0.0)
        return;

    if (params.scHpfHz > kHpfOffBelowHz)
    {
        // While bypassed the filters do not run, so their state belongs to old audio and is
        // cleared before they start again.
        if (! hpfActive)
            for (auto& filter : scFilters)
                filter.reset();

        hpfActive = true;
        setSideChainCutoff (params.scHpfHz);
    }
    else
    {
        hpfActive = false;
    }

    // In Auto these targets, and the times set below, are replaced by the analyser's at the start
    // of process().
    aimSmoother (thresholdSmoother, params.thresholdDb);
    aimSmoother (rangeSmoother, params.rangeDb);

    updateTimes (params.attackMs, params.releaseMs, params.holdMs);
}

// Works in place. If dryOut is given, it receives the input with the same delay as the output but
// without the gain.
void GateEngine::process (juce::AudioBuffer<float>& buffer, juce::AudioBuffer<float>* dryOut) noexcept
{
    const int numSamples = buffer.getNumSamples();
    const int bufferChannels = buffer.getNumChannels();

    if (numSamples < 1 || bufferChannels < 1)
        return;

    buffer.setNotClear();

    CurveShape curve { kExpanderSlope, kExpanderKneeDb };

    if (params.autoMode)
    {
        // Derived before this block's levels reach the analyser, so the settings rest on what it
        // has heard earlier and stay fixed for the block.
        analyser.derive (params.autoStrength);
        aimSmoother (thresholdSmoother, analyser.getThresholdDb());
        aimSmoother (rangeSmoother, analyser.getRangeDb());

        if (sampleRate > 0.0)
        {
            // Auto's times apply every block; the cache holds Auto's values.
            cachedAttackMs = cachedReleaseMs = cachedHoldMs = -1.0f;
            updateTimes (analyser.getAttackMs(), analyser.getReleaseMs(), analyser.getHoldMs());
        }

        curve = { analyser.getSlope(), analyser.getKnee() };
    }

    // Channels beyond the prepared count take no part in detection but still receive the shared
    // gain.
    const int detectorChannels = std::min ((int) scFilters.size(), bufferChannels);
    auto* const* channels = buffer.getArrayOfWritePointers();

    BlockTotals totals;

    // Decisions run sample by sample over a chunk and leave a gain per
    // sample; the audio of each channel then goes through the delay in one
    // tight loop.
    for (int offset = 0; offset < numSamples; offset += kChunk)
    {
        const int n = std::min (kChunk, numSamples - offset);
        // Must finish before any channel is written: the output replaces the input in the same
        // buffer, and detection needs the input of all detector channels.
        detectAndDecide (channels, offset, n, detectorChannels, curve, totals);

        for (int k = 0; k < bufferChannels; ++k)
            writeChannel (channels[k] + offset, k, offset, n, k < detectorChannels, dryOut);

        // Advanced only after all channels are done, since each one starts its writing from this
        // same index.
        if (delayLength > 0 && ! mainDelayLines.empty())
            writeIndex = (writeIndex + n) % delayLength;

        crossfadeRemaining = std::max (0, crossfadeRemaining - n);
    }

    if (dryOut != nullptr)
        dryOut->setNotClear();

    // Values for the whole block: the peak is the unsmoothed detector signal, and the reduction
    // comes from the smallest gain, so 0.1 reads as 20 dB. The -120 dB floor caps it at 120.
    blockOpenness = envelope;
    blockPeakDb = gainToDb (totals.largestDetector);
    blockGainReductionDb = std::min (120.0f, -gainToDb (totals.smallestGain));
    blockState = state;
}

void GateEngine::detectAndDecide (float* const* channels, int offset, int n, int detectorChannels,
                                  CurveShape curve, BlockTotals& totals) noexcept
{
    const bool gateMode = ! params.expanderMode && ! params.autoMode;
    const bool autoMode = params.autoMode;

    for (int j = 0; j < n; ++j)
    {
        // Detector signal: the input, high-passed when the side-chain filter is on.
        float peak = 0.0f;

        for (int i = 0; i < detectorChannels; ++i)
        {
            float x = finiteOrZero (channels[i][offset + j]);

            if (hpfActive)
            {
                x = scFilters[(size_t) i].processSample (x);

                // The filter is recursive, so a non-finite result would keep feeding back;
                // resetting it costs one zeroed sample.
                if (! std::isfinite (x))
                {
                    scFilters[(size_t) i].reset();
                    x = 0.0f;
                }
            }

            // One row of kChunk samples per channel, read again by writeChannel() for side-chain
            // listening.
            detectorScratch[(size_t) (i * kChunk + j)] = x;
            peak = std::max (peak, std::abs (x));
        }

        // Rises within about 0.05 ms and falls over about 15 ms, bridging the zero crossings
        // between the peaks of a wave.
        detectorEnvelope += (peak - detectorEnvelope) * (peak > detectorEnvelope ? detectorAttackCoeff : detectorReleaseCoeff);
        detectorEnvelope = finiteOrZero (detectorEnvelope);

        // Each smoother moves one step per call, so both are read exactly once per sample, ahead
        // of any branch.
        const float threshold = thresholdSmoother.getNextValue();
        const float range = rangeSmoother.getNextValue();

        // The level in dB is only taken where a decision needs it: always in
        // Auto (the analyser follows it), otherwise near a threshold or
        // while the threshold is below the linear shortcut's reach.
        float level = 0.0f;
        bool haveLevel = false;
        auto levelDb = [&]() noexcept
        {
            if (! haveLevel)
            {
                level = gainToDb (detectorEnvelope);
                haveLevel = true;
            }
            return level;
        };

        if (autoMode)
            analyser.process (levelDb());

        // Once the smoother has settled the range stops changing and this costs one comparison per
        // sample.
        if (range != cache.rangeDb)
        {
            cache.rangeDb = range;
            floorGainFor (range, cache.floorGain, cache.rangeGain);
        }

        const float floorGain = cache.floorGain;
        // Auto needs the level in dB for the analyser anyway, so the shortcut would save nothing
        // there.
        const bool linearCompare = ! autoMode && threshold >= kLowestLinearThresholdDb;

        if (linearCompare && threshold != cache.thresholdDb)
        {
            // For a threshold of -40 dB: openLin is 0.01, closeLin about 0.0063 (-44 dB) and
            // kneeTopLin about 0.0141 (-37 dB).
            cache.thresholdDb = threshold;
            cache.openLin = dbToGain (threshold);
            cache.closeLin = dbToGain (threshold - kHysteresisDb);
            cache.kneeTopLin = dbToGain (threshold + kExpanderKneeDb);
        }

        // level > db, decided linearly where the level is clearly away from it.
        auto isAbove = [&] (float lin, float db) noexcept
        {
            // lin must be the linear form of db. Without linearCompare the cached values may be
            // out of date, and only db is used.
            if (linearCompare)
            {
                if (detectorEnvelope > lin * kGuardAbove) return true;
                if (detectorEnvelope < lin * kGuardBelow) return false;
            }
            return levelDb() > db;
        };

        // Not the opposite of isAbove(): a level equal to the threshold is neither above nor
        // below.
        auto isBelow = [&] (float lin, float db) noexcept
        {
            if (linearCompare)
            {
                if (detectorEnvelope > lin * kGuardAbove) return false;
                if (detectorEnvelope < lin * kGuardBelow) return true;
            }
            return levelDb() < db;
        };

        // Each case moves the envelope for the state it entered with, then picks the next state,
        // so a transition takes effect on the following sample.
        if (gateMode)
        {
            const float closeDb = threshold - kHysteresisDb;

            switch (state)
            {
                case Closed:
                    envelope = 0.0f;
                    if (isAbove (cache.openLin, threshold))
                        state = Attack;
                    break;

                case Attack:
                    envelope += (1.0f - envelope) * attackCoeff;
                    // An attack cut short keeps its partial envelope through Hold or Release
                    // instead of jumping to either end.
                    if (isBelow (cache.closeLin, closeDb))
                    {
                        if (holdSamples > 0) { state = Hold; holdCounter = holdSamples; }
                        else                 { state = Release; }
                    }
                    else if (envelope >= 0.999f)
                    {
                        // The exponential approach never quite arrives, so the last thousandth is
                        // skipped and full opening is exactly unity gain.
                        envelope = 1.0f;
                        state = Open;
                    }
                    break;

                case Open:
                    // Hold can lead back here before the attack had finished; the rest of the rise
                    // is completed in this state.
                    if (envelope < 1.0f)
                    {
                        envelope += (1.0f - envelope) * attackCoeff;
                        if (envelope > 0.999f)
                            envelope = 1.0f;
                    }
                    if (isBelow (cache.closeLin, closeDb))
                    {
                        if (holdSamples > 0) { state = Hold; holdCounter = holdSamples; }
                        else                 { state = Release; }
                    }
                    break;

                case Hold:
                    // Only a level above the opening threshold ends the hold; one between the two
                    // thresholds lets the count run on.
                    if (isAbove (cache.openLin, threshold))
                    {
                        state = Open;
                    }
                    else
                    {
                        // A count of 3 holds for three samples: they see 3, 2 and 1, and the last
                        // one moves to Release.
                        const int before = holdCounter--;
                        if (before <= 1)
                            state = Release;
                    }
                    break;

                case Release:
                    envelope += (0.0f - envelope) * releaseCoeff;
                    if (isAbove (cache.openLin, threshold))
                    {
                        // The attack resumes from the envelope reached so far, so reopening causes
                        // no jump.
                        state = Attack;
                    }
                    else if (envelope <= 0.0001f)
                    {
                        envelope = 0.0f;
                        state = Closed;
                    }
                    break;

                default:
                    break;
            }
        }
        else
        {
            const float slope = curve.slope;
            const float knee = curve.knee;

            // Target openness from the soft-knee curve. Above the knee the
            // curve is flat at 0 dB; far below, the range holds the gain at
            // its floor. Only the part in between needs the exact curve.
            float target = -1.0f;

            // kneeTopLin is built from the expander's fixed knee. That matches curve.knee here,
            // because linearCompare excludes Auto, which brings its own curve.
            if (linearCompare && detectorEnvelope > cache.kneeTopLin * kGuardAbove)
            {
                target = 1.0f;
            }
            else if (linearCompare && range / slope > knee && threshold - range / slope > kLowestLinearThresholdDb)
            {
                // The straight part of the curve reaches the range limit range / slope below the
                // threshold. With -40 dB, range 30 and slope 3 that is -50 dB, and any level
                // clearly below it shares one openness.
                if (threshold != cache.deepThresholdDb || range != cache.deepRangeDb)
                {
                    cache.deepThresholdDb = threshold;
                    cache.deepRangeDb = range;
                    cache.deepLin = dbToGain (threshold - range / slope);
                    cache.deepOpenness = opennessFor (cache.rangeGain, floorGain);
                }

                if (detectorEnvelope < cache.deepLin * kGuardBelow)
                    target = cache.deepOpenness;
            }

            // Still negative means that neither shortcut applied.
            if (target < 0.0f)
            {
                const float d = levelDb() - threshold;
                float gain;

                // The parabola meets both neighbours: with slope 3 and knee 3, d = 3 gives 0 dB, d
                // = 0 gives -2.25 and d = -3 gives -9, the same as slope * d.
                if (d >= knee)
                    gain = 0.0f;
                else if (d <= -knee)
                    gain = slope * d;
                else
                    gain = slope / (-4.0f * knee) * (d - knee) * (d - knee);

                float g = std::min (gain, 0.0f);
                float z;

                if (gain < -range)
                {
                    g = -range;
                    z = cache.rangeGain; // the same power, already taken
                }
                else
                {
                    z = g <= -120.0f ? 0.0f : dbToGain (g);
                }

                target = opennessFor (z, floorGain);
            }

            // The hold is refilled for as long as the level has not dropped below the closing
            // point, so it counts from the moment the level does.
            if (! isBelow (cache.closeLin, threshold - kHysteresisDb))
                holdCounter = holdSamples;

            // The envelope follows a target that may lie anywhere from 0 to 1; Open is reported
            // only near 1, and a partly open expander at rest stays in Attack.
            if (target >= envelope)
            {
                envelope += (target - envelope) * attackCoeff;
                if (envelope >= 0.999f)
                    envelope = 1.0f;
                state = envelope >= 0.999f ? Open : Attack;
            }
            else if (holdCounter > 0)
            {
                // The envelope stands still during the hold, even though the target is already
                // lower.
                --holdCounter;
                state = Hold;
            }
            else
            {
                envelope += (target - envelope) * releaseCoeff;
                state = Release;
            }

            if (envelope <= 0.0001f)
            {
                envelope = 0.0f;
                state = Closed;
            }
        }

        // The inverse of opennessFor(): envelope 0 gives the floor and 1 gives unity, so a floor
        // of 0.1 at envelope 0.5 gives 0.55.
        const float gain = finiteOrZero (floorGain + (1.0f - floorGain) * envelope);
        gainScratch[(size_t) j] = gain;

        totals.smallestGain = std::min (totals.smallestGain, gain);
        totals.largestDetector = std::max (totals.largestDetector, peak);
    }
}

// Stores the channel's input in its delay lines and overwrites it with the output, using gains
// already computed for this chunk.
void GateEngine::writeChannel (float* samples, int channel, int offset, int n, bool isDetectorChannel,
                               juce::AudioBuffer<float>* dryOut) noexcept
{
    const float* detector = isDetectorChannel ? detectorScratch.data() + channel * kChunk : nullptr;
    const float* gains = gainScratch.data();

    float* dry = nullptr;
    int dryCount = 0;

    if (dryOut != nullptr && channel < dryOut->getNumChannels())
    {
        // dryOut may be shorter than the buffer. Past its end the count is zero and the pointer
        // stays at the start of the channel.
        dryCount = juce::jlimit (0, n, dryOut->getNumSamples() - offset);
        dry = dryOut->getWritePointer (channel) + (dryCount > 0 ? offset : 0);
    }

    const bool listen = params.scListen;
    const bool delta = params.delta;

    auto output = [&] (int j, float delayedDet, float delayedX) noexcept
    {
        if (j < dryCount)
            dry[j] = delayedX;

        float out;
        // Listening takes precedence over delta. Delta yields what the gain removes, so adding it
        // to the normal output restores the delayed input.
        if (listen)     out = delayedDet;
        else if (delta) out = delayedX * (1.0f - gains[j]);
        else            out = delayedX * gains[j];

        samples[j] = finiteOrZero (out);
    };

    // A channel without a delay line passes undelayed but still gets the shared gain.
    if (channel >= (int) mainDelayLines.size())
    {
        for (int j = 0; j < n; ++j)
        {
            const float x = finiteOrZero (samples[j]);
            output (j, detector != nullptr ? detector[j] : x, x);
        }
        return;
    }

    float* mainLine = mainDelayLines[(size_t) channel].data();
    float* detectorLine = detectorDelayLines[(size_t) channel].data();
    const int length = delayLength;
    int write = writeIndex;

    // One addition is enough because a delay is always shorter than the line: with length 229,
    // write 3 and delay 10 give -7, which becomes 222.
    auto wrapped = [length] (int index) noexcept { return index < 0 ? index + length : index; };

    // A fade length of 1 also goes this way, as the mix further down divides by the length minus
    // one.
    if (crossfadeRemaining < 1 || crossfadeLength < 2)
    {
        const int delay = currentDelay;

        for (int j = 0; j < n; ++j)
        {
            const float x = finiteOrZero (samples[j]);
            const float det = detector != nullptr ? detector[j] : x;
            // Written even at zero delay, so the history is already there when lookahead is turned
            // up.
            mainLine[write] = x;
            detectorLine[write] = det;

            if (delay > 0)
            {
                const int read = wrapped (write - delay);
                output (j, detectorLine[read], mainLine[read]);
            }
            else
            {
                output (j, det, x);
            }

            if (++write == length)
                write = 0;
        }
        return;
    }

    // A local copy, because every channel must fade over the same samples; process() lowers the
    // shared counter after the last channel.
    int remaining = crossfadeRemaining;

    for (int j = 0; j < n; ++j)
    {
        const float x = finiteOrZero (samples[j]);
        const float det = detector != nullptr ? detector[j] : x;
        mainLine[write] = x;
        detectorLine[write] = det;

        float newDet = det, newX = x;
        if (currentDelay > 0)
        {
            const int read = wrapped (write - currentDelay);
            newDet = detectorLine[read];
            newX = mainLine[read];
        }

        if (remaining >= 1)
        {
            // Runs from exactly 0 to exactly 1: with a length of 480 the first sample gives 0 /
            // 479 and the last 479 / 479. If the fade ends within the chunk, the remaining samples
            // use the new delay alone.
            const float mix = (float) (crossfadeLength - remaining) / (float) (crossfadeLength - 1);
            float oldDet = det, oldX = x;

            if (previousDelay > 0)
            {
                const int read = wrapped (write - previousDelay);
                oldDet = detectorLine[read];
                oldX = mainLine[read];
            }

            newDet = oldDet + (newDet - oldDet) * mix;
            newX = oldX + (newX - oldX) * mix;
            --remaining;
        }

        output (j, newDet, newX);

        if (++write == length)
            write = 0;
    }
}

} // namespace velin
