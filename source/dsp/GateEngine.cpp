#include "dsp/GateEngine.h"

#include "dsp/simd/FastMath.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

#if defined (__SSE2__)
 #include <emmintrin.h>
#endif


namespace velin
{
namespace
{
    using namespace detail;

    constexpr float kHpfOffBelowHz = 20.001f;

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

float GateEngine::coeff (float seconds) const noexcept
{
    return onePoleCoeff (seconds, sampleRate);
}

void GateEngine::setVectorWidth (curvekernel::Width width) noexcept
{
    auto* kernel = curvekernel::kernelFor (width);

    if (kernel != nullptr || width == curvekernel::Width::none)
    {
        vectorWidth = width;
        curveKernel = kernel;
    }
}

void GateEngine::prepare (double newSampleRate, int newNumChannels)
{
    sampleRate = newSampleRate;
    numChannels = std::max (1, newNumChannels);

    scFilters.resize ((size_t) numChannels);
    detectorScratch.assign ((size_t) (2 * numChannels * kChunk), 0.0f);

    lookahead.prepare (sampleRate, numChannels);

    if (sampleRate > 0.0)
    {
        for (auto& filter : scFilters)
            filter = {};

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

    thresholdSmoother.setCurrentAndTargetValue (params.thresholdDb);
    rangeSmoother.setCurrentAndTargetValue (params.rangeDb);

    if (sampleRate > 0.0)
    {
        detectorAttackCoeff = coeff (0.00005f);
        detectorReleaseCoeff = coeff (0.015f);
    }
    else
    {
        detectorAttackCoeff = detectorReleaseCoeff = 1.0f;
    }

    cachedAttackMs = cachedReleaseMs = cachedHoldMs = -1.0f;

    if (sampleRate > 0.0)
        updateTimes (params.attackMs, params.releaseMs, params.holdMs);

    analyser.prepare (sampleRate);

    wasAuto = params.autoMode;
    cache = {};
    reset();
}

void GateEngine::reset() noexcept
{
    for (auto& filter : scFilters)
        filter.reset();

    lookahead.reset();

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

void GateEngine::updateTimes (float attack, float release, float hold) noexcept
{
    if (attack != cachedAttackMs)
    {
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
        holdSamples = roundHalfAway (std::max (hold, 0.0f) * 0.001f * (float) sampleRate);
        cachedHoldMs = hold;
    }
}

void GateEngine::setSideChainCutoff (float cutoffHz) noexcept
{
    const float fc = std::min (0.49f * (float) sampleRate, cutoffHz);

    if (hpfCutoffHz > 0.0f && std::abs (fc - hpfCutoffHz) <= hpfCutoffHz * 0.01f)
        return;

    const auto coefficients = SideChainFilter::highPass (fc, sampleRate);

    for (auto& filter : scFilters)
        filter.setCoefficients (coefficients);

    hpfCutoffHz = fc;
}

void GateEngine::setParams (const GateParams& newParams) noexcept
{
    params = newParams;

    if (wasAuto && ! params.autoMode)
        cachedAttackMs = cachedReleaseMs = cachedHoldMs = -1.0f;

    wasAuto = params.autoMode;

    lookahead.setLookahead (params.lookaheadMs);

    if (sampleRate <= 0.0)
        return;

    if (params.scHpfHz > kHpfOffBelowHz)
    {
        if (! hpfActive)
        {
            for (auto& filter : scFilters)
                filter.reset();

            lookahead.detectorLineTakesOver();
        }

        hpfActive = true;
        setSideChainCutoff (params.scHpfHz);
    }
    else
    {
        if (hpfActive)
            lookahead.flushDetectorLine();

        hpfActive = false;
    }

    aimSmoother (thresholdSmoother, params.thresholdDb);
    aimSmoother (rangeSmoother, params.rangeDb);

    updateTimes (params.attackMs, params.releaseMs, params.holdMs);
}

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

    const int detectorChannels = std::min ((int) scFilters.size(), bufferChannels);
    auto* const* channels = buffer.getArrayOfWritePointers();

    BlockTotals totals;

    if ((params.autoMode || params.expanderMode) && hasFastDetector (detectorChannels))
    {
        processCurveChunks (channels, numSamples, bufferChannels, detectorChannels, curve, totals, dryOut);
    }
    else
    {
        // Decisions run sample by sample over a chunk and leave a gain per
        // sample; the audio of each channel then goes through the delay as
        // a few straight copies and one multiply.
        for (int offset = 0; offset < numSamples; offset += kChunk)
        {
            const int n = std::min (kChunk, numSamples - offset);
            detectAndDecide (channels, offset, n, detectorChannels, curve, totals);
            writeChunk (channels, offset, n, bufferChannels, detectorChannels, dryOut);
        }
    }

    if (dryOut != nullptr)
        dryOut->setNotClear();

    blockOpenness = envelope;
    blockPeakDb = gainToDb (totals.largestDetector);
    blockGainReductionDb = std::min (120.0f, -gainToDb (totals.smallestGain));
    blockState = state;
}

// The envelope of the soft-knee modes over a chunk but its last sample, and
// the analyser's trackers beside it: two serial chains that do not wait on
// each other. The state is only needed after the last sample, which takes
// the full step; until then it is not kept.
template <bool withAnalyser>
struct GateEngine::CurveEnvelope
{
    float env;
    int holdLeft;
    const int holdLength;
    const float attack, release;
    const float* const targets;
    const std::int32_t* const reloads;
    const float* const levels;
    float* const envelopes;
    AutoAnalyzer tracker; // its trackers stay in registers

    CurveEnvelope (GateEngine& e, int) noexcept
        : env (e.envelope), holdLeft (e.holdCounter), holdLength (e.holdSamples),
          attack (e.attackCoeff), release (e.releaseCoeff),
          targets (e.targetScratch.data()), reloads (e.reloadScratch.data()),
          levels (e.levelScratch.data() + e.bank * kChunk), envelopes (e.gainScratch.data()),
          tracker (e.analyser)
    {
    }

    void step (int i) noexcept
    {
        holdLeft = reloads[i] != 0 ? holdLength : holdLeft;
        const float target = targets[i];

        if (target >= env)
        {
            env += (target - env) * attack;
            env = env >= 0.999f ? 1.0f : env;
        }
        else if (holdLeft > 0)
        {
            --holdLeft;
        }
        else
        {
            env += (target - env) * release;
        }

        env = env <= 0.0001f ? 0.0f : env;
        envelopes[i] = env;

        if constexpr (withAnalyser)
            tracker.process (levels[i]);
    }

    void store (GateEngine& e) const noexcept
    {
        e.envelope = env;
        e.holdCounter = holdLeft;

        if constexpr (withAnalyser)
            e.analyser = tracker;
    }
};

void GateEngine::writeChunk (float* const* channels, int offset, int n, int bufferChannels, int detectorChannels,
                             juce::AudioBuffer<float>* dryOut) noexcept
{
    for (int k = 0; k < bufferChannels; ++k)
        writeChannel (channels[k] + offset, k, offset, n, k < detectorChannels, dryOut);

    lookahead.advance (n);
}

void GateEngine::processCurveChunks (float* const* channels, int numSamples, int bufferChannels, int detectorChannels,
                                     CurveShape curve, BlockTotals& totals, juce::AudioBuffer<float>* dryOut) noexcept
{
    // The detector's envelope and the soft-knee envelope are serial chains
    // of about the same length; run one after the other they add up. So
    // each chunk's envelope runs in the same loop as the next chunk's
    // detector, which writes the other bank meanwhile.
    const bool withAnalyser = params.autoMode;
    bank = detectBank = 0;
    detect (channels, 0, std::min (kChunk, numSamples), detectorChannels, totals, 0);

    for (int offset = 0; offset < numSamples; offset += kChunk)
    {
        const int n = std::min (kChunk, numSamples - offset);
        const int nextOffset = offset + n;
        const int nextN = std::min (kChunk, numSamples - nextOffset);

        const bool needsEnvelope = withAnalyser || ! decide<Mode::expander> (n, curve, totals, false);

        if (needsEnvelope)
            prepareCurve (n, curve);

        if (nextN > 0)
        {
            detectBank = bank ^ 1;
            detect (channels, nextOffset, nextN, detectorChannels, totals, needsEnvelope ? n - 1 : 0);
        }
        else if (needsEnvelope)
        {
            runEnvelope (withAnalyser, n);
        }

        if (needsEnvelope)
        {
            if (withAnalyser)
                finishCurve<true> (n, totals);
            else
                finishCurve<false> (n, totals);
        }

        writeChunk (channels, offset, n, bufferChannels, detectorChannels, dryOut);
        bank = detectBank;
    }

    bank = detectBank = 0;
}

void GateEngine::runEnvelope (bool withAnalyser, int n) noexcept
{
    auto run = [this, n] (auto&& stepper) noexcept
    {
        for (int i = 0; i < n - 1; ++i)
            stepper.step (i);

        stepper.store (*this);
    };

    if (withAnalyser)
        run (CurveEnvelope<true> (*this, n));
    else
        run (CurveEnvelope<false> (*this, n));
}

void GateEngine::detectAndDecide (float* const* channels, int offset, int n, int detectorChannels,
                                  CurveShape curve, BlockTotals& totals) noexcept
{
    detect (channels, offset, n, detectorChannels, totals, 0);

    // One instance of the decision loop per mode keeps the per-sample path
    // free of choices that cannot change within a chunk.
    if (params.autoMode)
        decideCurve<true> (n, curve, totals);
    else if (params.expanderMode)
        decide<Mode::expander> (n, curve, totals);
    else
        decide<Mode::gate> (n, curve, totals);
}

void GateEngine::detect (float* const* channels, int offset, int n, int detectorChannels,
                         BlockTotals& totals, int envelopeSteps) noexcept
{
    // The detector of the whole chunk first: its envelope is a serial
    // recurrence, and so are the side-chain biquads; in one loop the two
    // chains overlap. The steps are left unchecked for overflow, which only
    // a detector level near the largest float can cause, and the chunk runs
    // again checked in that case.
    const float startEnvelope = detectorEnvelope;
    std::array<SideChainFilter, 2> startFilters {};
    const Smoother startThreshold = thresholdSmoother, startRange = rangeSmoother;

    const bool fast = hasFastDetector (detectorChannels);

    if (fast)
        for (int i = 0; i < detectorChannels; ++i)
            startFilters[(size_t) i] = scFilters[(size_t) i];

    // The soft-knee modes take their moving ramps from the same loop, a
    // chain of additions that then costs nothing of its own.
    rangeRestsInChunk = rangeSmoother.restsFor (n);
    rampsWritten = (params.autoMode || params.expanderMode)
                   && ! (thresholdSmoother.restsFor (n) && rangeRestsInChunk);

    // A releasing gate's decay is another chain of its own; it is worked
    // out beside the detector too, and used if nothing in the chunk re-opens
    // the gate. (Beside the side-chain filter's chains it measured slower.)
    decayWritten = ! params.autoMode && ! params.expanderMode && state == Release && ! hpfActive;

    auto run = [&] (bool checked) noexcept
    {
        if (rampsWritten)
            return runDetector<Beside::ramps> (checked, channels, offset, n, detectorChannels);

        if (decayWritten)
            return runDetector<Beside::decay> (checked, channels, offset, n, detectorChannels);

        return runDetector<Beside::nothing> (checked, channels, offset, n, detectorChannels);
    };

    // The previous chunk's envelope may run in the same loop (see
    // processCurveChunks); it does not depend on this chunk's detector, so
    // it stands whatever happens to the detector below.
    float largest = 0.0f;

    if (envelopeSteps > 0)
    {
        const auto kind = params.autoMode ? EnvelopeBeside::withAnalyser : EnvelopeBeside::alone;
        largest = rampsWritten ? runDetectorWithEnvelope<Beside::ramps> (kind, channels, offset, n, detectorChannels, envelopeSteps)
                               : runDetectorWithEnvelope<Beside::nothing> (kind, channels, offset, n, detectorChannels, envelopeSteps);
    }
    else
    {
        largest = run (false);
    }

    if (! std::isfinite (detectorEnvelope))
    {
        detectorEnvelope = startEnvelope;
        thresholdSmoother = startThreshold;
        rangeSmoother = startRange;

        if (fast)
            for (int i = 0; i < detectorChannels; ++i)
                scFilters[(size_t) i] = startFilters[(size_t) i];

        largest = run (true);
    }

    totals.largestDetector = std::max (totals.largestDetector, largest);
}

template <GateEngine::Beside beside>
float GateEngine::runDetectorWithEnvelope (EnvelopeBeside kind, float* const* channels, int offset, int n, int detectorChannels,
                                          int envelopeSteps) noexcept
{
    constexpr auto alone = EnvelopeBeside::alone, withAnalyser = EnvelopeBeside::withAnalyser;
    const int c = detectorChannels;

    if (hpfActive)
        return kind == withAnalyser ? followDetector<true, false, beside, withAnalyser> (channels, offset, n, c, envelopeSteps)
                                    : followDetector<true, false, beside, alone> (channels, offset, n, c, envelopeSteps);

    return kind == withAnalyser ? followDetector<false, false, beside, withAnalyser> (channels, offset, n, c, envelopeSteps)
                                : followDetector<false, false, beside, alone> (channels, offset, n, c, envelopeSteps);
}

template <GateEngine::Beside beside>
float GateEngine::runDetector (bool checked, float* const* channels, int offset, int n, int detectorChannels) noexcept
{
    if (hpfActive)
        return checked ? followDetector<true, true, beside, EnvelopeBeside::none> (channels, offset, n, detectorChannels, 0)
                       : followDetector<true, false, beside, EnvelopeBeside::none> (channels, offset, n, detectorChannels, 0);

    return checked ? followDetector<false, true, beside, EnvelopeBeside::none> (channels, offset, n, detectorChannels, 0)
                   : followDetector<false, false, beside, EnvelopeBeside::none> (channels, offset, n, detectorChannels, 0);
}

template <bool filterOn, bool checked, GateEngine::Beside beside, GateEngine::EnvelopeBeside envelopeBeside>
float GateEngine::followDetector (float* const* channels, int offset, int n, int detectorChannels, int envelopeSteps) noexcept
{
    constexpr bool withRamps = beside == Beside::ramps;
    constexpr bool withDecay = beside == Beside::decay;
    constexpr bool withEnvelope = envelopeBeside != EnvelopeBeside::none;
    using Stepper = CurveEnvelope<envelopeBeside == EnvelopeBeside::withAnalyser>;
    Stepper stepper (*this, 0);

    Smoother thresholdRamp = thresholdSmoother, rangeRamp = rangeSmoother; // in registers
    float* thresholds = thresholdScratch.data() + detectBank * kChunk;
    float* ranges = rangeScratch.data() + detectBank * kChunk;
    float* const detectorOut = detectorScratch.data() + detectBank * numChannels * kChunk;
    float decay = envelope;
    const float gateRelease = releaseCoeff;
    float* decays = targetScratch.data();

    float env = detectorEnvelope;
    const float attack = detectorAttackCoeff, release = detectorReleaseCoeff;
    const float attackKeep = 1.0f - attack, releaseKeep = 1.0f - release;
    float* levels = levelScratch.data() + detectBank * kChunk;
    float largest = 0.0f;
    // The envelope's extremes over the chunk, for the resting checks; off
    // the serial chain, they cost no time here.
    float lowest = std::numeric_limits<float>::infinity(), highest = -std::numeric_limits<float>::infinity();

    auto filtered = [] (SideChainFilter& filter, float x) noexcept { return filter.processOrReset (x); };

    // One loop for one or two channels; the right channel of a mono
    // detector is compiled out.
    auto fastLoop = [&] (auto stereoTag) noexcept
    {
        constexpr bool stereo = decltype (stereoTag)::value;
        const float* inL = channels[0] + offset;
        const float* inR = channels[stereo ? 1 : 0] + offset;
        float* outL = detectorOut;
        float* outR = outL + kChunk;
        auto left = scFilters[0], right = scFilters[stereo ? 1 : 0]; // in registers

        for (int j = 0; j < n; ++j)
        {
            float l = inL[j];
            l = std::abs (l) <= std::numeric_limits<float>::max() ? l : 0.0f; // without a branch

            if constexpr (filterOn)
                l = filtered (left, l);

            outL[j] = l;
            float peak = std::abs (l);

            if constexpr (stereo)
            {
                float r = inR[j];
                r = std::abs (r) <= std::numeric_limits<float>::max() ? r : 0.0f;

                if constexpr (filterOn)
                    r = filtered (right, r);

                outR[j] = r;
                peak = std::max (peak, std::abs (r));
            }

            env = stepDetector<checked> (env, peak, attack, attackKeep, release, releaseKeep);
            levels[j] = env;
            largest = std::max (largest, peak);
            lowest = std::min (lowest, env);
            highest = std::max (highest, env);

            if constexpr (withRamps)
            {
                thresholds[j] = thresholdRamp.getNextValue();
                ranges[j] = rangeRamp.getNextValue();
            }

            if constexpr (withDecay)
            {
                decay -= decay * gateRelease;
                decays[j] = decay;
            }

            if constexpr (withEnvelope)
                if (j < envelopeSteps)
                    stepper.step (j);
        }

        if constexpr (filterOn)
        {
            scFilters[0] = left;

            if constexpr (stereo)
                scFilters[1] = right;
        }
    };

    if (detectorChannels == 2)
    {
        fastLoop (std::true_type {});
    }
    else if (detectorChannels == 1)
    {
        fastLoop (std::false_type {});
    }
    else
    {
        // Other channel counts: each channel's detector signal, then the
        // envelope. Unchecked runs leave the filters moved on, so other
        // counts always step checked.
        for (int i = 0; i < detectorChannels; ++i)
        {
            const float* in = channels[i] + offset;
            float* out = detectorOut + i * kChunk;

            if constexpr (filterOn)
            {
                auto filter = scFilters[(size_t) i];

                for (int j = 0; j < n; ++j)
                    out[j] = filtered (filter, finiteOrZero (in[j]));

                scFilters[(size_t) i] = filter;
            }
            else
            {
                for (int j = 0; j < n; ++j)
                    out[j] = finiteOrZero (in[j]);
            }
        }

        const float* detector = detectorOut;

        for (int j = 0; j < n; ++j)
        {
            const float peak = detectorPeak (detector, detectorChannels, kChunk, j);
            env = stepDetector<true> (env, peak, attack, attackKeep, release, releaseKeep);
            levels[j] = env;
            largest = std::max (largest, peak);
            lowest = std::min (lowest, env);
            highest = std::max (highest, env);
        }

        if constexpr (withRamps)
            for (int j = 0; j < n; ++j)
            {
                thresholds[j] = thresholdRamp.getNextValue();
                ranges[j] = rangeRamp.getNextValue();
            }

        if constexpr (withDecay)
            for (int j = 0; j < n; ++j)
            {
                decay -= decay * gateRelease;
                decays[j] = decay;
            }
    }

    if constexpr (withRamps)
    {
        thresholdSmoother = thresholdRamp;
        rangeSmoother = rangeRamp;
    }

    if constexpr (withEnvelope)
    {
        for (int i = hasFastDetector (detectorChannels) ? n : 0; i < envelopeSteps; ++i)
            stepper.step (i);

        stepper.store (*this);
    }
    else
    {
        (void) stepper;
        (void) envelopeSteps;
    }

    detectorEnvelope = env;
    chunkLowestLevel = lowest;
    chunkHighestLevel = highest;
    return largest;
}

template <GateEngine::Mode mode>
bool GateEngine::decide (int n, CurveShape curve, BlockTotals& totals, bool curveHere) noexcept
{
    constexpr bool gateMode = mode == Mode::gate;

    // Working copies: the stores into the sample arrays below could
    // otherwise alias these and force a reload on every sample.
    float env = envelope;
    int st = state;
    int holdLeft = holdCounter;
    const int holdLength = holdSamples;
    const float attack = attackCoeff, release = releaseCoeff;
    const float slope = curve.slope, knee = curve.knee;

    const bool thresholdSteady = ! rampsWritten && ! thresholdSmoother.isSmoothing();
    const bool rangeSteady = ! rampsWritten && ! rangeSmoother.isSmoothing();
    const float steadyThreshold = thresholdSmoother.getTargetValue();
    const float steadyRange = rangeSmoother.getTargetValue();

    // While a smoother rests its derived values are fixed for the chunk.
    updateRangeCache (steadyRange);
    float floorGain = cache.floorGain;
    float rangeGain = cache.rangeGain;

    if (thresholdSteady && steadyThreshold >= kLowestLinearThresholdDb)
        updateThresholdCache (steadyThreshold);

    float openLin = cache.openLin, closeLin = cache.closeLin, kneeTopLin = cache.kneeTopLin;
    float deepThreshold = cache.deepThresholdDb, deepRange = cache.deepRangeDb;
    float deepLin = cache.deepLin, deepOpenness = cache.deepOpenness;

    // Gate at rest: both smoothers still and the threshold within the
    // linear shortcut's reach.
    const bool steadyGate = thresholdSteady && rangeSteady && steadyThreshold >= kLowestLinearThresholdDb;
    const float openLow = openLin * kGuardBelow;
    const float closeHigh = closeLin * kGuardAbove;
    const float closedGain = finiteOrZero (floorGain + (1.0f - floorGain) * 0.0f);
    const float openGain = finiteOrZero (floorGain + (1.0f - floorGain) * 1.0f);


    float* gains = gainScratch.data();
    const float* levels = levelScratch.data() + bank * kChunk;
    float smallestGain = totals.smallestGain;

    if constexpr (! gateMode)
    {
        if (steadyGate && (deepThreshold != steadyThreshold || deepRange != steadyRange))
        {
            updateDeepCache (steadyThreshold, steadyRange, slope, knee, floorGain, rangeGain);
            deepThreshold = cache.deepThresholdDb;
            deepRange = cache.deepRangeDb;
            deepLin = cache.deepLin;
            deepOpenness = cache.deepOpenness;
        }
    }

    // Resting for the whole chunk, clearly on one side of the thresholds:
    // nothing moves but the detector, and every gain is that of the state.
    if (steadyGate)
    {
        const float lowest = chunkLowestLevel, highest = chunkHighestLevel;

        float restingGain = -1.0f;

        if constexpr (gateMode)
        {
            if (st == Closed && highest < openLow)
            {
                env = 0.0f;
                restingGain = closedGain;
            }
            else if (st == Open && env == 1.0f && lowest > closeHigh)
            {
                restingGain = openGain;
            }
        }
        else
        {
            if (st == Closed && env == 0.0f && deepOpenness == 0.0f && deepThreshold == steadyThreshold
                && deepRange == steadyRange && highest < deepLin * kGuardBelow)
            {
                restingGain = closedGain;
            }
            else if (st == Open && env == 1.0f && lowest > kneeTopLin * kGuardAbove)
            {
                holdLeft = holdLength;
                restingGain = openGain;
            }
        }

        if (restingGain >= 0.0f)
        {
            std::fill (gains, gains + n, restingGain);
            envelope = env;
            holdCounter = holdLeft;
            totals.smallestGain = std::min (smallestGain, restingGain);
            return true;
        }

        // Nothing in the chunk reaches the open threshold: a hold only
        // counts down, a release only decays. Between bursts the gate spends
        // most of its time here.
        if constexpr (gateMode)
        {
            if (highest < openLow && st == Hold && holdLeft > n)
            {
                const float gain = finiteOrZero (floorGain + (1.0f - floorGain) * env);
                std::fill (gains, gains + n, gain);
                holdCounter = holdLeft - n;
                totals.smallestGain = std::min (smallestGain, gain);
                return true;
            }

            if (highest < openLow && st == Release)
            {
                int j = 0;

                if (decayWritten)
                {
                    // The decay is falling: it closes at the first sample at or below 0.0001.
                    const float* decays = targetScratch.data();

                    for (; j < n; ++j)
                        if (decays[j] <= 0.0001f)
                            break;

                    std::copy (decays, decays + j, gains);
                    env = j > 0 ? decays[j - 1] : env;

                    if (j < n)
                    {
                        env = 0.0f;
                        st = Closed;
                        gains[j++] = 0.0f;
                    }
                }
                else
                {
                    for (; j < n && st == Release; ++j)
                    {
                        env -= env * release;

                        if (env <= 0.0001f)
                        {
                            env = 0.0f;
                            st = Closed;
                        }

                        gains[j] = env;
                    }
                }

                for (int i = 0; i < j; ++i)
                    gains[i] = finiteOrZero (floorGain + (1.0f - floorGain) * gains[i]);

                std::fill (gains + j, gains + n, closedGain);

                // The envelope only falls: the last gain is the smallest.
                envelope = env;
                state = st;
                totals.smallestGain = std::min (smallestGain, gains[n - 1]);
                return true;
            }
        }
    }

    // Anywhere else on its curve the expander takes the chunk-wise path.
    if constexpr (! gateMode)
    {
        if (! curveHere)
            return false;

        decideCurve<false> (n, curve, totals);
        return true;
    }

    for (int j = 0; j < n; ++j)
    {
        const float detEnv = levels[j];

        if constexpr (gateMode)
        {
            // A resting gate, clearly on one side of its threshold, only
            // follows the detector: the gain is that of the state.
            if (steadyGate)
            {
                const bool restingClosed = st == Closed && detEnv < openLow;
                const bool restingOpen = st == Open && env == 1.0f && detEnv > closeHigh;

                if (restingClosed || restingOpen)
                {
                    env = restingOpen ? 1.0f : 0.0f;
                    const float gain = restingOpen ? openGain : closedGain;
                    gains[j] = gain;
                    smallestGain = std::min (smallestGain, gain);
                    continue;
                }
            }
        }

        const float threshold = thresholdSteady ? steadyThreshold : thresholdSmoother.getNextValue();
        const float range = rangeSteady ? steadyRange : rangeSmoother.getNextValue();

        // The level in dB is only taken where a decision needs it: near a
        // threshold, or where the threshold is below the linear shortcut's reach.
        float level = 0.0f;
        bool haveLevel = false;
        auto levelDb = [&]() noexcept
        {
            if (! haveLevel)
            {
                level = detail::levelDb (detEnv);
                haveLevel = true;
            }
            return level;
        };

        if (! rangeSteady)
        {
            updateRangeCache (range);
            floorGain = cache.floorGain;
            rangeGain = cache.rangeGain;
        }

        const bool linearCompare = threshold >= kLowestLinearThresholdDb;

        if (linearCompare && ! thresholdSteady)
        {
            updateThresholdCache (threshold);
            openLin = cache.openLin;
            closeLin = cache.closeLin;
            kneeTopLin = cache.kneeTopLin;
        }

        // level > db, decided linearly where the level is clearly away from it.
        auto isAbove = [&] (float lin, float db) noexcept
        {
            if (linearCompare)
            {
                if (detEnv > lin * kGuardAbove) return true;
                if (detEnv < lin * kGuardBelow) return false;
            }
            return levelDb() > db;
        };

        auto isBelow = [&] (float lin, float db) noexcept
        {
            if (linearCompare)
            {
                if (detEnv > lin * kGuardAbove) return false;
                if (detEnv < lin * kGuardBelow) return true;
            }
            return levelDb() < db;
        };

        auto holdOrRelease = [&]() noexcept
        {
            if (holdLength > 0) { st = Hold; holdLeft = holdLength; }
            else                { st = Release; }
        };

        {
            const float closeDb = threshold - kHysteresisDb;

            switch (st)
            {
                case Closed:
                    env = 0.0f;
                    if (isAbove (openLin, threshold))
                        st = Attack;
                    break;

                case Attack:
                    env += (1.0f - env) * attack;
                    if (isBelow (closeLin, closeDb))
                    {
                        holdOrRelease();
                    }
                    else if (env >= 0.999f)
                    {
                        env = 1.0f;
                        st = Open;
                    }
                    break;

                case Open:
                    if (env < 1.0f)
                    {
                        env += (1.0f - env) * attack;
                        if (env > 0.999f)
                            env = 1.0f;
                    }
                    if (isBelow (closeLin, closeDb))
                        holdOrRelease();
                    break;

                case Hold:
                    if (isAbove (openLin, threshold))
                    {
                        st = Open;
                    }
                    else
                    {
                        const int before = holdLeft--;
                        if (before <= 1)
                            st = Release;
                    }
                    break;

                case Release:
                    env -= env * release; // the same bits as env += (0 - env) * release
                    if (isAbove (openLin, threshold))
                    {
                        st = Attack;
                    }
                    else if (env <= 0.0001f)
                    {
                        env = 0.0f;
                        st = Closed;
                    }
                    break;

                default:
                    break;
            }
        }

        const float gain = finiteOrZero (floorGain + (1.0f - floorGain) * env);
        gains[j] = gain;

        smallestGain = std::min (smallestGain, gain);
    }

    envelope = env;
    state = st;
    holdCounter = holdLeft;
    totals.smallestGain = smallestGain;

    return true;
}

void GateEngine::prepareCurve (int n, CurveShape curve) noexcept
{
    // The soft-knee modes need the level in dB of every sample (the Auto
    // analyser follows it) and usually a power for the curve. Neither
    // depends on the gate's own state, so the target openness of the whole
    // chunk is worked out first, four samples at a time; only the envelope
    // (with the analyser's trackers beside it) is left to run sample by sample.
    float* levels = levelScratch.data() + bank * kChunk;
    float* thresholds = thresholdScratch.data() + bank * kChunk;
    float* ranges = rangeScratch.data() + bank * kChunk;
    float* rangeGains = rangeGainScratch.data();
    float* floorGains = floorGainScratch.data();
    float* targets = targetScratch.data();
    std::int32_t* reloads = reloadScratch.data();

    // The ramps: where one moves, the detector's loop wrote both.
    const bool rangeRests = rangeRestsInChunk;

    if (! rampsWritten)
    {
        std::fill (thresholds, thresholds + n, thresholdSmoother.restingValue());
        std::fill (ranges, ranges + n, rangeSmoother.restingValue());
        thresholdSmoother.skip (n);
        rangeSmoother.skip (n);
    }

    // The floor gain of each sample; while the range rests, the cached one.
    if (rangeRests)
    {
        updateRangeCache (ranges[0]);
        std::fill (rangeGains, rangeGains + n, cache.rangeGain);
        std::fill (floorGains, floorGains + n, cache.floorGain);
    }
    else
    {
        for (int j = 0; j < n; ++j)
            rangeGains[j] = -ranges[j] * kNepersPerDb;

        fastmath::exps (rangeGains, rangeGains, n);

        for (int j = 0; j < n; ++j)
        {
            rangeGains[j] = ranges[j] >= 120.0f ? 0.0f : rangeGains[j];
            floorGains[j] = clampf ((80.0f - ranges[j]) * 0.5f, 0.0f, 1.0f) * rangeGains[j];
        }
    }

    // Level in dB, the curve's gain, its power where the curve is neither
    // flat nor held at the range, and the openness that gives that gain.
    const float slope = curve.slope, knee = curve.knee;
    const float kneeFactor = slope / (-4.0f * knee);
    int j = 0;

    if (curveKernel != nullptr)
        j = curveKernel ({ levels, thresholds, ranges, rangeGains, floorGains, targets, reloads, slope, knee }, n);

    for (; j < n; ++j)
    {
        const float level = std::max (kDbPerNeper * fastmath::log (levels[j]), kLevelFloorDb);
        levels[j] = level;

        const float d = level - thresholds[j];
        const float below = d <= -knee ? slope * d : kneeFactor * (d - knee) * (d - knee);
        const float gain = d >= knee ? 0.0f : below;
        float z;

        if (gain < -ranges[j])
            z = rangeGains[j]; // the gain is held at -range: the floor's own power
        else if (gain >= 0.0f)
            z = 1.0f;
        else
            z = gain <= -120.0f ? 0.0f : fastmath::exp (gain * kNepersPerDb);

        targets[j] = opennessFor (z, floorGains[j]);
        reloads[j] = level < thresholds[j] - kHysteresisDb ? 0 : -1;
    }

}

template <bool withAnalyser>
void GateEngine::decideCurve (int n, CurveShape curve, BlockTotals& totals) noexcept
{
    prepareCurve (n, curve);

    CurveEnvelope<withAnalyser> stepper (*this, n);
    for (int i = 0; i < n - 1; ++i)
        stepper.step (i);
    stepper.store (*this);

    finishCurve<withAnalyser> (n, totals);
}

template <bool withAnalyser>
void GateEngine::finishCurve (int n, BlockTotals& totals) noexcept
{
    // The last sample takes the full step, which leaves the state.
    const float* levels = levelScratch.data() + bank * kChunk;
    const float* floorGains = floorGainScratch.data();
    const float* targets = targetScratch.data();
    const std::int32_t* reloads = reloadScratch.data();
    float* envelopes = gainScratch.data();
    float env = envelope;
    int st = state;
    int holdLeft = holdCounter;
    const int holdLength = holdSamples;
    const float attack = attackCoeff, release = releaseCoeff;
    int j = 0;

    holdLeft = reloads[n - 1] != 0 ? holdLength : holdLeft;
    stepCurveEnvelope (targets[n - 1], env, st, holdLeft, attack, release);
    envelopes[n - 1] = env;

    if constexpr (withAnalyser)
        analyser.process (levels[n - 1]);

    envelope = env;
    state = st;
    holdCounter = holdLeft;

    // Gains from the envelope. Floor gain and envelope both lie in 0..1, so
    // the gain is always finite.
    float smallestGain = totals.smallestGain;
    float* gains = envelopes;
    j = 0;

#if defined (__SSE2__)
    {
        const __m128 one = _mm_set1_ps (1.0f);
        __m128 smallest = _mm_set1_ps (smallestGain);

        for (; j + 4 <= n; j += 4)
        {
            const __m128 floorGain = _mm_loadu_ps (floorGains + j);
            const __m128 gain = _mm_add_ps (floorGain, _mm_mul_ps (_mm_sub_ps (one, floorGain), _mm_loadu_ps (envelopes + j)));
            _mm_storeu_ps (gains + j, gain);
            smallest = _mm_min_ps (smallest, gain);
        }

        alignas (16) float lanes[4];
        _mm_store_ps (lanes, smallest);
        smallestGain = std::min (std::min (lanes[0], lanes[1]), std::min (lanes[2], lanes[3]));
    }
#endif

    for (; j < n; ++j)
    {
        const float gain = floorGains[j] + (1.0f - floorGains[j]) * envelopes[j];
        gains[j] = gain;
        smallestGain = std::min (smallestGain, gain);
    }

    totals.smallestGain = smallestGain;
}

void GateEngine::updateRangeCache (float range) noexcept
{
    if (range != cache.rangeDb)
    {
        cache.rangeDb = range;
        floorGainFor (range, cache.floorGain, cache.rangeGain);
    }
}

void GateEngine::updateThresholdCache (float threshold) noexcept
{
    if (threshold != cache.thresholdDb)
    {
        cache.thresholdDb = threshold;
        cache.openLin = dbToGain (threshold);
        cache.closeLin = dbToGain (threshold - kHysteresisDb);
        cache.kneeTopLin = dbToGain (threshold + kExpanderKneeDb);
    }
}

void GateEngine::updateDeepCache (float threshold, float range, float slope, float knee,
                                  float floorGain, float rangeGain) noexcept
{
    cache.deepThresholdDb = threshold;
    cache.deepRangeDb = range;

    // Levels clearly below threshold - range / slope sit on the floor of the
    // curve. That edge only lies below the knee when range / slope > knee,
    // and only means something above the level's own -120 dB floor.
    const float edgeDb = threshold - range / slope;

    if (range / slope > knee && edgeDb > kLowestLinearThresholdDb)
    {
        cache.deepLin = dbToGain (edgeDb);
        cache.deepOpenness = opennessFor (rangeGain, floorGain);
    }
    else
    {
        cache.deepLin = -1.0f; // never below
    }
}

void GateEngine::writeChannel (float* samples, int channel, int offset, int n, bool isDetectorChannel,
                               juce::AudioBuffer<float>* dryOut) noexcept
{
    const bool listen = params.scListen;

    // A detector channel's input was already cleaned of non-finite samples
    // on its way into the detector, unless the filter changed it there.
    const float* const detectorSignal = isDetectorChannel
                                            ? detectorScratch.data() + (bank * numChannels + channel) * kChunk
                                            : nullptr;
    LookaheadDelay::Delayed delayed { detectorSignal, detectorSignal };

    if (! isDetectorChannel || hpfActive)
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
        for (int j = 0; j < n; ++j)
            samples[j] = finiteOrZero (delayed.input[j] * gains[j]);
}

} // namespace velin
