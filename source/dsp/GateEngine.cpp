// SPDX-License-Identifier: GPL-3.0-or-later
#include "dsp/GateEngine.h"

#include <algorithm>
#include <cmath>

namespace velin
{
namespace
{
    using namespace detail;

    // The framework's smoother ignores a target equal to the current one;
    // newer framework versions ignore an approximately equal one.
    void aimSmoother (Smoother& smoother, float target) noexcept
    {
        if (! juce::approximatelyEqual (target, smoother.getTargetValue()))
            smoother.setTargetValue (target);
    }
} // namespace

// The gain of every sample from the envelope, floorGain + (1 - floorGain) *
// envelope; returns the smallest of them and smallestGain. Floor gain and
// envelope both lie in 0..1, so the gain is always finite. gains may be
// envelopes itself.
float gainToDb (float x) noexcept
{
    return levelDb (x);
}

void GateEngine::prepare (double newSampleRate, int newNumChannels)
{
    sampleRate = newSampleRate;
    numChannels = std::max (1, newNumChannels);

    detector.prepare (sampleRate, numChannels);
    detectorScratch.assign ((size_t) (2 * numChannels * kChunk), 0.0f);
    lookahead.prepare (sampleRate, numChannels);

    if (sampleRate > 0.0)
    {
        thresholdSmoother.reset (sampleRate, kRampSeconds);
        rangeSmoother.reset (sampleRate, kRampSeconds);
    }

    thresholdSmoother.setCurrentAndTargetValue (params.thresholdDb);
    rangeSmoother.setCurrentAndTargetValue (params.rangeDb);

    decision.forgetTimes();

    if (sampleRate > 0.0)
        decision.setTimes (params.attackMs, params.releaseMs, params.holdMs, sampleRate);

    analyser.prepare (sampleRate);

    wasAuto = params.autoMode;
    cache = {};
    reset();
}

void GateEngine::reset() noexcept
{
    detector.reset();
    lookahead.reset();
    decision.reset();
    analyser.reset();

    blockOpenness = 0.0f;
    blockPeakDb = detail::kLevelFloorDb;
    blockGainReductionDb = 0.0f;
    blockState = 0;
}

void GateEngine::setParams (const GateParams& newParams) noexcept
{
    params = newParams;

    if (wasAuto && ! params.autoMode)
        decision.forgetTimes();

    wasAuto = params.autoMode;
    lookahead.setLookahead (params.lookaheadMs);

    if (sampleRate <= 0.0)
        return;

    followFilterSetting();

    aimSmoother (thresholdSmoother, params.thresholdDb);
    aimSmoother (rangeSmoother, params.rangeDb);

    decision.setTimes (params.attackMs, params.releaseMs, params.holdMs, sampleRate);
}

void GateEngine::followFilterSetting() noexcept
{
    if (params.scHpfHz > SideChainDetector::kOffBelowHz)
    {
        if (! detector.isFiltering())
            lookahead.detectorLineTakesOver();

        detector.filterAt (params.scHpfHz);
    }
    else
    {
        if (detector.isFiltering())
            lookahead.flushDetectorLine();

        detector.stopFiltering();
    }
}

void GateEngine::process (juce::AudioBuffer<float>& buffer, juce::AudioBuffer<float>* dryOut) noexcept
{
    const int numSamples = buffer.getNumSamples();
    const int bufferChannels = buffer.getNumChannels();

    if (numSamples < 1 || bufferChannels < 1)
        return;

    buffer.setNotClear();

    const CurveShape shape = params.autoMode ? followAnalyser() : CurveShape { kExpanderSlope, kExpanderKneeDb };
    const int detectorChannels = detector.channelsOf (bufferChannels);
    auto* const* channels = buffer.getArrayOfWritePointers();

    BlockTotals totals;

    if ((params.autoMode || params.expanderMode) && hasFastDetector (detectorChannels))
    {
        processCurveChunks (channels, numSamples, bufferChannels, detectorChannels, shape, totals, dryOut);
    }
    else
    {
        // Decisions run sample by sample over a chunk and leave a gain per
        // sample; the audio of each channel then goes through the delay as
        // a few straight copies and one multiply.
        for (int offset = 0; offset < numSamples; offset += kChunk)
        {
            const int n = std::min (kChunk, numSamples - offset);
            detectAndDecide (channels, offset, n, detectorChannels, shape, totals);
            writeChunk (channels, offset, n, bufferChannels, detectorChannels, dryOut);
        }
    }

    if (dryOut != nullptr)
        dryOut->setNotClear();

    blockOpenness = decision.openness();
    blockPeakDb = gainToDb (totals.largestDetector);
    blockGainReductionDb = std::min (-detail::kLevelFloorDb, -gainToDb (totals.smallestGain));
    blockState = decision.currentState();
}

CurveShape GateEngine::followAnalyser() noexcept
{
    analyser.derive (params.autoStrength);
    aimSmoother (thresholdSmoother, analyser.getThresholdDb());
    aimSmoother (rangeSmoother, analyser.getRangeDb());

    if (sampleRate > 0.0)
    {
        // Auto's times apply every block; the cache holds Auto's values.
        decision.forgetTimes();
        decision.setTimes (analyser.getAttackMs(), analyser.getReleaseMs(), analyser.getHoldMs(), sampleRate);
    }

    return { analyser.getSlope(), analyser.getKnee() };
}

void GateEngine::detectAndDecide (float* const* channels, int offset, int n, int detectorChannels,
                                  CurveShape shape, BlockTotals& totals) noexcept
{
    detect (channels, offset, n, detectorChannels, totals, Beside::nothing, 0);

    if (params.autoMode)
    {
        decideCurve<true> (n, shape, totals);
    }
    else if (! params.expanderMode)
    {
        decision.decideGate (decisionChunk (n), { thresholdSmoother, rangeSmoother }, cache, totals.smallestGain);
    }
    else
    {
        const auto need = decision.settleExpander (decisionChunk (n), { thresholdSmoother, rangeSmoother }, cache,
                                                   shape.slope, shape.knee, totals.smallestGain);

        if (need == GateDecision::Expander::curve)
            decideCurve<false> (n, shape, totals);
        else if (need == GateDecision::Expander::decays)
            decay (n, totals);
    }
}

void GateEngine::processCurveChunks (float* const* channels, int numSamples, int bufferChannels, int detectorChannels,
                                     CurveShape shape, BlockTotals& totals, juce::AudioBuffer<float>* dryOut) noexcept
{
    // The detector's envelope and the soft-knee envelope are serial chains
    // of about the same length; run one after the other they add up. So
    // each chunk's envelope (or the expander's decay on its floor) runs in
    // the same loop as the next chunk's detector, which writes the other
    // bank meanwhile.
    using Expander = GateDecision::Expander;
    const bool withAnalyser = params.autoMode;
    decidingBank = detectingBank = 0;
    detect (channels, 0, std::min (kChunk, numSamples), detectorChannels, totals, Beside::nothing, 0);

    for (int offset = 0; offset < numSamples; offset += kChunk)
    {
        const int n = std::min (kChunk, numSamples - offset);
        const int nextOffset = offset + n;
        const int nextN = std::min (kChunk, numSamples - nextOffset);

        const auto need = withAnalyser ? Expander::curve
                                       : decision.settleExpander (decisionChunk (n), { thresholdSmoother, rangeSmoother },
                                                                  cache, shape.slope, shape.knee, totals.smallestGain);
        const bool needsEnvelope = need == Expander::curve;
        const bool decays = need == Expander::decays;

        if (needsEnvelope)
            computeTargets (n, shape);

        if (nextN > 0)
        {
            detectingBank = decidingBank ^ 1;
            detect (channels, nextOffset, nextN, detectorChannels, totals,
                    needsEnvelope ? Beside::envelope : decays ? Beside::decay : Beside::nothing,
                    needsEnvelope ? n - 1 : n);
        }
        else if (needsEnvelope)
        {
            runEnvelope (withAnalyser, n);
        }
        else if (decays)
        {
            runDecay (n);
        }

        if (needsEnvelope)
        {
            if (withAnalyser)
                finishCurve<true> (n, totals);
            else
                finishCurve<false> (n, totals);
        }
        else if (decays)
        {
            decision.finishDecay (decayChunk (n), cache, totals.smallestGain);
        }

        writeChunk (channels, offset, n, bufferChannels, detectorChannels, dryOut);
        decidingBank = detectingBank;
    }

    decidingBank = detectingBank = 0;
}

void GateEngine::detect (float* const* channels, int offset, int n, int detectorChannels,
                         BlockTotals& totals, Beside beside, int steps) noexcept
{
    // The detector of the whole chunk first: its envelope is a serial
    // recurrence, and so are the side-chain biquads; in one loop the two
    // chains overlap. The steps are left unchecked for overflow, which only
    // a detector level near the largest float can cause, and the chunk runs
    // again checked in that case.
    const auto start = detector.save (detectorChannels);
    const Smoother startThreshold = thresholdSmoother, startRange = rangeSmoother;

    // The soft-knee modes take their moving ramps from the same loop, a
    // chain of additions that then costs nothing of its own.
    rangeRestsInChunk = rangeSmoother.restsFor (n);
    rampsWritten = (params.autoMode || params.expanderMode)
                   && ! (thresholdSmoother.restsFor (n) && rangeRestsInChunk);

    // A releasing gate's decay is another chain of its own; it is worked
    // out beside the detector too, and used if nothing in the chunk re-opens
    // the gate. (Beside the side-chain filter's chains it measured slower.)
    decayWritten = ! params.autoMode && ! params.expanderMode && decision.isReleasing() && ! detector.isFiltering();

    // The previous chunk's envelope or decay may run in the same loop (see
    // processCurveChunks); it does not depend on this chunk's detector, so
    // it stands whatever happens to the detector below.
    float largest = 0.0f;

    if (beside == Beside::envelope && steps > 0)
        largest = params.autoMode ? followDetectorBesideEnvelope<true> (channels, offset, n, detectorChannels, steps)
                                  : followDetectorBesideEnvelope<false> (channels, offset, n, detectorChannels, steps);
    else if (beside == Beside::decay)
        largest = followDetectorBesideDecay (channels, offset, n, detectorChannels, steps);
    else
        largest = followDetector<false> (channels, offset, n, detectorChannels);

    if (detector.overflowed (detectorChannels))
    {
        detector.restore (start, detectorChannels);
        thresholdSmoother = startThreshold;
        rangeSmoother = startRange;
        largest = followDetector<true> (channels, offset, n, detectorChannels);
    }

    totals.largestDetector = std::max (totals.largestDetector, largest);
    detector.endChangeIfDone();
}

template <bool checked>
float GateEngine::followDetector (float* const* channels, int offset, int n, int detectorChannels) noexcept
{
    const SideChainDetector::Output out { detectorScratch.data() + detectingBank * numChannels * kChunk,
                                          levelScratch.data() + detectingBank * kChunk };

    if (rampsWritten)
    {
        NothingAlongside nothing;
        return rangeRestsInChunk ? followBesideRamps<checked, false> (channels, offset, n, detectorChannels, nothing)
                                 : followBesideRamps<checked, true> (channels, offset, n, detectorChannels, nothing);
    }

    if (decayWritten)
    {
        ReleaseDecay decay (decision, decayScratch.data());
        return detector.follow<checked> (channels, offset, n, detectorChannels, out, decay);
    }

    NothingAlongside nothing;
    return detector.follow<checked> (channels, offset, n, detectorChannels, out, nothing);
}

template <bool withAnalyser>
float GateEngine::followDetectorBesideEnvelope (float* const* channels, int offset, int n, int detectorChannels,
                                                int envelopeSteps) noexcept
{
    const SideChainDetector::Output out { detectorScratch.data() + detectingBank * numChannels * kChunk,
                                          levelScratch.data() + detectingBank * kChunk };
    using Envelope = EnvelopeAlongside<SoftKneeEnvelope<withAnalyser>>;
    Envelope envelope { softKneeEnvelope<withAnalyser>(), envelopeSteps };

    float largest = 0.0f;

    if (! rampsWritten)
        largest = detector.follow<false> (channels, offset, n, detectorChannels, out, envelope);
    else if (rangeRestsInChunk)
        largest = followBesideRamps<false, false> (channels, offset, n, detectorChannels, envelope);
    else
        largest = followBesideRamps<false, true> (channels, offset, n, detectorChannels, envelope);

    envelope.envelope.store (decision, analyser);
    return largest;
}

float GateEngine::followDetectorBesideDecay (float* const* channels, int offset, int n, int detectorChannels,
                                             int steps) noexcept
{
    EnvelopeAlongside<ReleaseDecay> decay { { decision, decayScratch.data() }, steps };

    if (! rampsWritten)
    {
        const SideChainDetector::Output out { detectorScratch.data() + detectingBank * numChannels * kChunk,
                                              levelScratch.data() + detectingBank * kChunk };
        return detector.follow<false> (channels, offset, n, detectorChannels, out, decay);
    }

    return rangeRestsInChunk ? followBesideRamps<false, false> (channels, offset, n, detectorChannels, decay)
                             : followBesideRamps<false, true> (channels, offset, n, detectorChannels, decay);
}

template <bool checked, bool rangeMoves, typename Other>
float GateEngine::followBesideRamps (float* const* channels, int offset, int n, int detectorChannels, Other& other) noexcept
{
    const SideChainDetector::Output out { detectorScratch.data() + detectingBank * numChannels * kChunk,
                                          levelScratch.data() + detectingBank * kChunk };
    BothAlongside<RampWriterOf<rangeMoves>, Other> both {
        { thresholdSmoother, rangeSmoother, thresholdScratch.data() + detectingBank * kChunk,
          rangeScratch.data() + detectingBank * kChunk },
        other
    };
    const float largest = detector.follow<checked> (channels, offset, n, detectorChannels, out, both);
    both.first.store (thresholdSmoother, rangeSmoother);
    thresholdFills[(size_t) detectingBank].forget();

    if constexpr (rangeMoves)
        rangeFills[(size_t) detectingBank].forget();

    other = both.second;
    return largest;
}

GateDecision::Chunk GateEngine::decisionChunk (int n) noexcept
{
    return { n,
             levelScratch.data() + decidingBank * kChunk,
             detector.lowestLevel(),
             detector.highestLevel(),
             rampsWritten,
             decayWritten ? decayScratch.data() : nullptr,
             gainScratch.data() };
}

GateDecision::Chunk GateEngine::decayChunk (int n) noexcept
{
    return { n, nullptr, 0.0f, 0.0f, false, decayScratch.data(), gainScratch.data() };
}

void GateEngine::runDecay (int n) noexcept
{
    ReleaseDecay decay (decision, decayScratch.data());

    for (int j = 0; j < n; ++j)
        decay.step (j);
}

void GateEngine::decay (int n, BlockTotals& totals) noexcept
{
    runDecay (n);
    decision.finishDecay (decayChunk (n), cache, totals.smallestGain);
}

template <bool withAnalyser>
void GateEngine::decideCurve (int n, CurveShape shape, BlockTotals& totals) noexcept
{
    computeTargets (n, shape);
    runEnvelope (withAnalyser, n);
    finishCurve<withAnalyser> (n, totals);
}

void GateEngine::computeTargets (int n, CurveShape shape) noexcept
{
    // The soft-knee modes need the level in dB of every sample (the Auto
    // analyser follows it) and usually a power for the curve. Neither
    // depends on the gate's own state, so the target openness of the whole
    // chunk is worked out first; only the envelope (with the analyser's
    // trackers beside it) is left to run sample by sample.
    float* thresholds = thresholdScratch.data() + decidingBank * kChunk;
    float* ranges = rangeScratch.data() + decidingBank * kChunk;

    // The ramps: where one moves, the detector's loop wrote it (the range
    // only where it moves too).
    if (! rampsWritten)
    {
        thresholdFills[(size_t) decidingBank].fill (thresholds, thresholdSmoother.restingValue(), n);
        thresholdSmoother.skip (n);
    }

    if (! rampsWritten || rangeRestsInChunk)
    {
        rangeFills[(size_t) decidingBank].fill (ranges, rangeSmoother.restingValue(), n);
        rangeSmoother.skip (n);
    }

    SoftKneeCurve::computeFloorGains (ranges, rangeRestsInChunk, cache,
                                      { rangeGainScratch.data(), floorGainScratch.data(), rangeGainFill, floorGainFill }, n);

    SoftKneeCurve::targets (*kernels, { levelScratch.data() + decidingBank * kChunk, thresholds, ranges, rangeGainScratch.data(),
                     floorGainScratch.data(), targetScratch.data(), reloadScratch.data(), shape.slope, shape.knee }, n);
}

template <bool withAnalyser>
SoftKneeEnvelope<withAnalyser> GateEngine::softKneeEnvelope() noexcept
{
    return { decision, analyser, targetScratch.data(), reloadScratch.data(),
             levelScratch.data() + decidingBank * kChunk, gainScratch.data() };
}

void GateEngine::runEnvelope (bool withAnalyser, int n) noexcept
{
    auto run = [this, n] (auto&& envelope) noexcept
    {
        for (int i = 0; i < n - 1; ++i)
            envelope.step (i);

        envelope.store (decision, analyser);
    };

    if (withAnalyser)
        run (softKneeEnvelope<true>());
    else
        run (softKneeEnvelope<false>());
}

template <bool withAnalyser>
void GateEngine::finishCurve (int n, BlockTotals& totals) noexcept
{
    float* envelopes = gainScratch.data();
    envelopes[n - 1] = decision.finishSoftKnee (targetScratch[(size_t) n - 1], reloadScratch[(size_t) n - 1] != 0);

    if constexpr (withAnalyser)
        analyser.process (levelScratch[(size_t) (decidingBank * kChunk + n - 1)]);

    totals.smallestGain = kernels->gains (floorGainScratch.data(), envelopes, gainScratch.data(), n, totals.smallestGain);
}

void GateEngine::writeChunk (float* const* channels, int offset, int n, int bufferChannels, int detectorChannels,
                             juce::AudioBuffer<float>* dryOut) noexcept
{
    for (int k = 0; k < bufferChannels; ++k)
        writeChannel (channels[k] + offset, k, offset, n, k < detectorChannels, dryOut);

    lookahead.advance (n);
}

void GateEngine::writeChannel (float* samples, int channel, int offset, int n, bool isDetectorChannel,
                               juce::AudioBuffer<float>* dryOut) noexcept
{
    const bool listen = params.scListen;

    // A detector channel's input was already cleaned of non-finite samples
    // on its way into the detector, unless the filter changed it there.
    const float* const detectorSignal = isDetectorChannel
                                            ? detectorScratch.data() + (decidingBank * numChannels + channel) * kChunk
                                            : nullptr;
    LookaheadDelay::Delayed delayed { detectorSignal, detectorSignal };

    if (! isDetectorChannel || detector.isFiltering())
    {
        for (int j = 0; j < n; ++j)
            inputScratch[(size_t) j] = finiteOrZero (samples[j]);

        delayed = { inputScratch.data(), isDetectorChannel ? detectorSignal : inputScratch.data() };
    }

    if (lookahead.hasLine (channel))
        delayed = lookahead.process (channel, delayed.input, delayed.detector, n, listen);

    if (dryOut != nullptr && channel < dryOut->getNumChannels())
    {
        const int count = juce::jlimit (0, n, dryOut->getNumSamples() - offset);
        if (count > 0)
            std::copy (delayed.input, delayed.input + count, dryOut->getWritePointer (channel) + offset);
    }

    const float* gains = gainScratch.data();

    if (listen)
        for (int j = 0; j < n; ++j)
            samples[j] = finiteOrZero (delayed.detector[j]);
    else if (params.delta)
        for (int j = 0; j < n; ++j)
            samples[j] = finiteOrZero (delayed.input[j] * (1.0f - gains[j]));
    else
        kernels->apply (delayed.input, gains, samples, n);
}

} // namespace velin
