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

    mode = params.mode();
    wasAuto = mode == GateMode::automatic;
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
    mode = params.mode();

    if (wasAuto && mode != GateMode::automatic)
        decision.forgetTimes();

    wasAuto = mode == GateMode::automatic;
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

    if (mode == GateMode::automatic)
        followAnalyser();

    const CurveShape shape = curveShape();
    const Block block { buffer.getArrayOfWritePointers(), numSamples, bufferChannels,
                        detector.channelsOf (bufferChannels), dryOut };
    BlockTotals totals;
    processChunks (block, shape, totals);

    if (dryOut != nullptr)
        dryOut->setNotClear();

    blockOpenness = decision.getOpenness();
    blockPeakDb = gainToDb (totals.largestDetector);
    blockGainReductionDb = std::min (-detail::kLevelFloorDb, -gainToDb (totals.smallestGain));
    blockState = decision.currentState();
}

void GateEngine::processChunks (const Block& block, CurveShape shape, BlockTotals& totals) noexcept
{
    // The detector's level and the openness are serial chains of about the
    // same length; run one after the other they add up. So the openness of
    // each chunk (or the expander's decay on its floor) runs in the same
    // loop as the next chunk's detector, which writes the other bank
    // meanwhile; only the last chunk's runs on its own. A chunk whose gains
    // are written once it is decided has nothing to share that loop with:
    // it goes out first, and the next one is detected into the same bank.
    DetectedChunk chunk = detect (block, 0, 0, AlongsideWork::nothing, 0, totals);

    for (;;)
    {
        const Next next = decide (chunk, shape, totals);
        const int nextOffset = chunk.offset + chunk.n;
        const bool last = nextOffset >= block.numSamples;

        if (next == Next::done)
        {
            output (block, chunk);

            if (last)
                break;

            chunk = detect (block, nextOffset, chunk.bank, AlongsideWork::nothing, 0, totals);
            continue;
        }

        if (next == Next::curve)
            curve (chunk, shape);

        DetectedChunk following;

        if (! last)
        {
            // The openness's last step is left for gains(), which keeps the state.
            const AlongsideWork work = next == Next::curve ? AlongsideWork::openness : AlongsideWork::decay;
            const int steps = next == Next::curve ? chunk.n - 1 : chunk.n;
            following = detect (block, nextOffset, chunk.bank ^ 1, work, steps, totals);
        }
        else
        {
            openness (next, chunk);
        }

        gains (next, chunk, totals);
        output (block, chunk);

        if (last)
            break;

        chunk = following;
    }
}

void GateEngine::followAnalyser() noexcept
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
}

CurveShape GateEngine::curveShape() const noexcept
{
    if (mode == GateMode::automatic)
        return { analyser.getSlope(), analyser.getKnee() };

    return { kExpanderSlope, kExpanderKneeDb };
}

GateEngine::DetectedChunk GateEngine::detect (const Block& block, int offset, int bank, AlongsideWork work, int steps,
                                              BlockTotals& totals) noexcept
{
    DetectedChunk chunk;
    chunk.offset = offset;
    chunk.n = std::min (kChunk, block.numSamples - offset);
    chunk.bank = bank;

    // The soft-knee modes take their moving ramps from the detector's loop,
    // a chain of additions that then costs nothing of its own.
    chunk.rangeRests = rangeSmoother.restsFor (chunk.n);
    chunk.rampsWritten = mode != GateMode::gate && ! (thresholdSmoother.restsFor (chunk.n) && chunk.rangeRests);

    // A releasing gate's decay is another chain of its own; it is worked
    // out alongside the detector too, and used if nothing in the chunk
    // re-opens the gate. (Alongside the side-chain filter's chains it
    // measured slower.)
    chunk.decayWritten = mode == GateMode::gate && decision.isReleasing() && ! detector.isFiltering();

    // The detector's level is a serial recurrence, and so are the
    // side-chain biquads; in one loop the two chains overlap. The steps are
    // left unchecked for overflow, which only a detector level near the
    // largest float can cause, and the chunk runs again checked in that
    // case. The work of the chunk before does not depend on this chunk's
    // detector, so it stands whatever happens to the detector.
    const auto start = detector.save (block.detectorChannels);
    const Smoother startThreshold = thresholdSmoother, startRange = rangeSmoother;

    float largest = followDetector (block, chunk, work, steps);

    if (detector.overflowed (block.detectorChannels))
    {
        detector.restore (start, block.detectorChannels);
        thresholdSmoother = startThreshold;
        rangeSmoother = startRange;
        largest = followDetectorAlone<true> (block, chunk);
    }

    totals.largestDetector = std::max (totals.largestDetector, largest);
    detector.endChangeIfDone();
    return chunk;
}

// The stage dispatchers are forced inline: each is a few branches that run
// once per chunk, and a call of their own measured in the Gate's figures.
forcedinline GateEngine::Next GateEngine::decide (const DetectedChunk& chunk, CurveShape shape, BlockTotals& totals) noexcept
{
    const GateDecision::Ramps ramps { thresholdSmoother, rangeSmoother };

    switch (mode)
    {
        case GateMode::gate:
            decision.decideGate (decisionChunk (chunk), ramps, cache, totals.smallestGain);
            return Next::done;

        case GateMode::expander:
            return decision.settleExpander (decisionChunk (chunk), ramps, cache, shape.slope, shape.knee,
                                            totals.smallestGain);

        case GateMode::automatic:
            break;
    }

    return Next::curve; // Auto takes the curve on every chunk
}

void GateEngine::curve (const DetectedChunk& chunk, CurveShape shape) noexcept
{
    // The soft-knee modes need the level in dB of every sample (the Auto
    // analyser follows it) and usually a power for the curve. Neither
    // depends on the gate's own state, so the target openness of the whole
    // chunk is worked out first; only the openness (with the analyser's
    // trackers alongside it) is left to run sample by sample.
    const int n = chunk.n;
    const auto bank = (size_t) chunk.bank;
    float* thresholds = thresholdScratch.data() + chunk.bank * kChunk;
    float* ranges = rangeScratch.data() + chunk.bank * kChunk;

    // The ramps: where one moves, the detector's loop wrote it (the range
    // only where it moves too).
    if (! chunk.rampsWritten)
    {
        thresholdFills[bank].fill (thresholds, thresholdSmoother.restingValue(), n);
        thresholdSmoother.skip (n);
    }

    if (! chunk.rampsWritten || chunk.rangeRests)
    {
        rangeFills[bank].fill (ranges, rangeSmoother.restingValue(), n);
        rangeSmoother.skip (n);
    }

    SoftKneeCurve::computeFloorGains (ranges, chunk.rangeRests, cache,
                                      { rangeGainScratch.data(), floorGainScratch.data(), rangeGainFill, floorGainFill }, n);

    SoftKneeCurve::targets (*kernels, { levelScratch.data() + chunk.bank * kChunk, thresholds, ranges, rangeGainScratch.data(),
                                        floorGainScratch.data(), targetScratch.data(), reloadScratch.data(), shape.slope,
                                        shape.knee },
                            n);
}

void GateEngine::openness (Next next, const DetectedChunk& chunk) noexcept
{
    const int n = chunk.n;

    if (next == Next::decay)
    {
        ReleaseDecay decay (decision, decayScratch.data());

        for (int j = 0; j < n; ++j)
            decay.step (j);
    }
    else if (next == Next::curve)
    {
        auto follow = [this, n] (auto&& openness) noexcept
        {
            for (int i = 0; i < n - 1; ++i)
                openness.step (i);

            openness.store (decision, analyser);
        };

        if (mode == GateMode::automatic)
            follow (softKneeOpenness<true> (chunk.bank));
        else
            follow (softKneeOpenness<false> (chunk.bank));
    }
}

void GateEngine::gains (Next next, const DetectedChunk& chunk, BlockTotals& totals) noexcept
{
    if (next == Next::decay)
        decision.finishDecay (decayChunk (chunk.n), cache, totals.smallestGain);
    else if (next == Next::curve && mode == GateMode::automatic)
        finishCurve<true> (chunk, totals);
    else if (next == Next::curve)
        finishCurve<false> (chunk, totals);
}

template <bool withAnalyser>
void GateEngine::finishCurve (const DetectedChunk& chunk, BlockTotals& totals) noexcept
{
    const int last = chunk.n - 1;
    opennessScratch[(size_t) last] = decision.finishSoftKnee (targetScratch[(size_t) last], reloadScratch[(size_t) last] != 0);

    if constexpr (withAnalyser)
        analyser.process (levelScratch[(size_t) (chunk.bank * kChunk + last)]);

    totals.smallestGain = kernels->gains (floorGainScratch.data(), opennessScratch.data(), gainScratch.data(), chunk.n,
                                          totals.smallestGain);
}

forcedinline float GateEngine::followDetector (const Block& block, const DetectedChunk& chunk, AlongsideWork work, int steps) noexcept
{
    if (work == AlongsideWork::openness && steps > 0)
        return mode == GateMode::automatic ? followDetectorWithOpenness<true> (block, chunk, steps)
                                           : followDetectorWithOpenness<false> (block, chunk, steps);

    if (work == AlongsideWork::decay)
    {
        OpennessAlongside<ReleaseDecay> decay { { decision, decayScratch.data() }, steps };
        return followDetectorWithRamps<false> (block, chunk, decay);
    }

    return followDetectorAlone<false> (block, chunk);
}

// The detector with nothing of the chunk before: only the ramps, or the
// gate's decay, alongside.
template <bool checked>
forcedinline float GateEngine::followDetectorAlone (const Block& block, const DetectedChunk& chunk) noexcept
{
    if (chunk.decayWritten)
    {
        ReleaseDecay decay (decision, decayScratch.data());
        return detector.follow<checked> (block.channels, chunk.offset, chunk.n, block.detectorChannels,
                                         detectorOutput (chunk.bank), decay);
    }

    NothingAlongside nothing;
    return followDetectorWithRamps<checked> (block, chunk, nothing);
}

template <bool withAnalyser>
float GateEngine::followDetectorWithOpenness (const Block& block, const DetectedChunk& chunk, int steps) noexcept
{
    // The openness of the chunk before, in the other bank.
    OpennessAlongside<SoftKneeOpenness<withAnalyser>> openness { softKneeOpenness<withAnalyser> (chunk.bank ^ 1), steps };
    const float largest = followDetectorWithRamps<false> (block, chunk, openness);
    openness.follower.store (decision, analyser);
    return largest;
}

template <bool checked, typename Work>
float GateEngine::followDetectorWithRamps (const Block& block, const DetectedChunk& chunk, Work& work) noexcept
{
    if (! chunk.rampsWritten)
        return detector.follow<checked> (block.channels, chunk.offset, chunk.n, block.detectorChannels,
                                         detectorOutput (chunk.bank), work);

    return chunk.rangeRests ? followDetectorWithRampWriter<checked, false> (block, chunk, work)
                            : followDetectorWithRampWriter<checked, true> (block, chunk, work);
}

template <bool checked, bool rangeMoves, typename Work>
float GateEngine::followDetectorWithRampWriter (const Block& block, const DetectedChunk& chunk, Work& work) noexcept
{
    const auto bank = (size_t) chunk.bank;
    BothAlongside<RampWriter<rangeMoves>, Work> both {
        { thresholdSmoother, rangeSmoother, thresholdScratch.data() + chunk.bank * kChunk,
          rangeScratch.data() + chunk.bank * kChunk },
        work
    };
    const float largest = detector.follow<checked> (block.channels, chunk.offset, chunk.n, block.detectorChannels,
                                                    detectorOutput (chunk.bank), both);
    both.first.store (thresholdSmoother, rangeSmoother);
    thresholdFills[bank].forget();

    if constexpr (rangeMoves)
        rangeFills[bank].forget();

    work = both.second;
    return largest;
}

SideChainDetector::Output GateEngine::detectorOutput (int bank) noexcept
{
    return { detectorScratch.data() + bank * numChannels * kChunk, levelScratch.data() + bank * kChunk };
}

GateDecision::Chunk GateEngine::decisionChunk (const DetectedChunk& chunk) noexcept
{
    return { chunk.n,
             levelScratch.data() + chunk.bank * kChunk,
             detector.lowestLevel(),
             detector.highestLevel(),
             chunk.rampsWritten,
             chunk.decayWritten ? decayScratch.data() : nullptr,
             gainScratch.data() };
}

GateDecision::Chunk GateEngine::decayChunk (int n) noexcept
{
    return { n, nullptr, 0.0f, 0.0f, false, decayScratch.data(), gainScratch.data() };
}

template <bool withAnalyser>
SoftKneeOpenness<withAnalyser> GateEngine::softKneeOpenness (int bank) noexcept
{
    return { decision, analyser, targetScratch.data(), reloadScratch.data(), levelScratch.data() + bank * kChunk,
             opennessScratch.data() };
}

void GateEngine::output (const Block& block, const DetectedChunk& chunk) noexcept
{
    for (int k = 0; k < block.bufferChannels; ++k)
        outputChannel (block, chunk, k);

    lookahead.advance (chunk.n);
}

void GateEngine::outputChannel (const Block& block, const DetectedChunk& chunk, int channel) noexcept
{
    const int n = chunk.n;
    float* samples = block.channels[channel] + chunk.offset;
    const bool isDetectorChannel = channel < block.detectorChannels;
    const bool listen = params.scListen;

    // A detector channel's input was already cleaned of non-finite samples
    // on its way into the detector, unless the filter changed it there.
    const float* const detectorSignal = isDetectorChannel
                                            ? detectorScratch.data() + (chunk.bank * numChannels + channel) * kChunk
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

    if (block.dryOut != nullptr && channel < block.dryOut->getNumChannels())
    {
        const int count = juce::jlimit (0, n, block.dryOut->getNumSamples() - chunk.offset);
        if (count > 0)
            std::copy (delayed.input, delayed.input + count, block.dryOut->getWritePointer (channel) + chunk.offset);
    }

    const float* gainsOfChunk = gainScratch.data();

    if (listen)
        for (int j = 0; j < n; ++j)
            samples[j] = finiteOrZero (delayed.detector[j]);
    else if (params.delta)
        for (int j = 0; j < n; ++j)
            samples[j] = finiteOrZero (delayed.input[j] * (1.0f - gainsOfChunk[j]));
    else
        kernels->apply (delayed.input, gainsOfChunk, samples, n);
}

} // namespace velin
