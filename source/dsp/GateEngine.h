#pragma once

#include "dsp/AutoAnalyzer.h"
#include "dsp/GateParams.h"
#include "dsp/GateState.h"
#include "dsp/LookaheadDelay.h"
#include "dsp/SideChainFilter.h"
#include "dsp/Smoother.h"
#include "dsp/detail/PerSample.h"
#include "dsp/simd/CurveKernel.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace velin
{

class GateEngine
{
public:
    GateEngine() = default;

    void prepare (double sampleRate, int numChannels);
    void reset() noexcept;
    void setParams (const GateParams& newParams) noexcept;

    // Processes the buffer in place. When dryOut is given, the
    // latency-aligned input of each channel it has is written into it.
    void process (juce::AudioBuffer<float>& buffer, juce::AudioBuffer<float>* dryOut) noexcept;

    // Results of the last process call.
    float getBlockOpenness() const noexcept         { return blockOpenness; }
    float getBlockPeakDb() const noexcept           { return blockPeakDb; }
    float getBlockGainReductionDb() const noexcept  { return blockGainReductionDb; }
    int getBlockState() const noexcept              { return blockState; }
    const AutoAnalyzer& getAnalyzer() const noexcept { return analyser; }

    // The lookahead delay in use, in samples.
    int getCurrentDelay() const noexcept { return lookahead.getCurrentDelay(); }
    const GateParams& getParams() const noexcept { return params; }
    double getSampleRate() const noexcept { return sampleRate; }

    // The soft-knee curve runs on the widest vectors the machine offers.
    // A narrower width can be chosen, and is kept if the machine runs it;
    // none is plain per-sample code. All give the same output.
    void setVectorWidth (curvekernel::Width width) noexcept;
    curvekernel::Width getVectorWidth() const noexcept { return vectorWidth; }

private:
    static constexpr int kChunk = detail::kChunk;

    struct CurveShape { float slope, knee; };
    struct BlockTotals { float smallestGain = 1.0f; float largestDetector = 0.0f; };

    float coeff (float seconds) const noexcept;
    enum class Mode { gate, expander };

    void detectAndDecide (float* const* channels, int offset, int n, int detectorChannels,
                          CurveShape curve, BlockTotals& totals) noexcept;
    // What the detector's loop works out besides the detector: the moving
    // ramps of the soft-knee modes, or a releasing gate's decay.
    enum class Beside { nothing, ramps, decay };

    // And whether it also runs the previous chunk's soft-knee envelope.
    enum class EnvelopeBeside { none, alone, withAnalyser };

    template <bool filterOn, bool checked, Beside beside, EnvelopeBeside envelopeBeside>
    float followDetector (float* const* channels, int offset, int n, int detectorChannels, int envelopeSteps) noexcept;
    template <Beside beside>
    float runDetector (bool checked, float* const* channels, int offset, int n, int detectorChannels) noexcept;
    template <Beside beside>
    float runDetectorWithEnvelope (EnvelopeBeside kind, float* const* channels, int offset, int n, int detectorChannels,
                                   int envelopeSteps) noexcept;
    void detect (float* const* channels, int offset, int n, int detectorChannels, BlockTotals& totals, int envelopeSteps) noexcept;
    void processCurveChunks (float* const* channels, int numSamples, int bufferChannels, int detectorChannels,
                             CurveShape curve, BlockTotals& totals, juce::AudioBuffer<float>* dryOut) noexcept;
    void runEnvelope (bool withAnalyser, int n) noexcept;
    void writeChunk (float* const* channels, int offset, int n, int bufferChannels, int detectorChannels,
                     juce::AudioBuffer<float>* dryOut) noexcept;
    // False when the expander's chunk still needs its curve (only asked for with curveHere false).
    template <Mode mode>
    bool decide (int n, CurveShape curve, BlockTotals& totals, bool curveHere = true) noexcept;
    template <bool withAnalyser>
    void decideCurve (int n, CurveShape curve, BlockTotals& totals) noexcept;
    void prepareCurve (int n, CurveShape curve) noexcept;
    template <bool withAnalyser>
    void finishCurve (int n, BlockTotals& totals) noexcept;
    template <bool withAnalyser>
    struct CurveEnvelope;
    void writeChannel (float* samples, int channel, int offset, int n, bool isDetectorChannel,
                       juce::AudioBuffer<float>* dryOut) noexcept;
    void updateRangeCache (float range) noexcept;
    void updateThresholdCache (float threshold) noexcept;
    void updateDeepCache (float threshold, float range, float slope, float knee, float floorGain, float rangeGain) noexcept;
    void updateTimes (float attack, float release, float hold) noexcept;
    void setSideChainCutoff (float cutoffHz) noexcept;

    // Values derived from the threshold and the range, kept while they do not
    // move, so the steady per-sample path compares linear levels and needs no
    // logarithm or power.
    struct LevelCache
    {
        float thresholdDb = std::numeric_limits<float>::quiet_NaN();
        float openLin = 0.0f, closeLin = 0.0f, kneeTopLin = 0.0f;

        float rangeDb = std::numeric_limits<float>::quiet_NaN();
        float floorGain = 1.0f, rangeGain = 1.0f;

        float deepThresholdDb = std::numeric_limits<float>::quiet_NaN();
        float deepRangeDb = std::numeric_limits<float>::quiet_NaN();
        float deepLin = -1.0f;
        float deepOpenness = 0.0f;
    };

    GateParams params;
    double sampleRate = 0.0;
    int numChannels = 2;

    std::vector<SideChainFilter> scFilters;
    bool hpfActive = false;
    float hpfCutoffHz = -1.0f;

    float detectorEnvelope = 0.0f;
    float detectorAttackCoeff = 0.0f, detectorReleaseCoeff = 0.0f;

    float envelope = 0.0f;
    float attackCoeff = 0.0f, releaseCoeff = 0.0f;
    float cachedAttackMs = -1.0f, cachedReleaseMs = -1.0f, cachedHoldMs = -1.0f;
    int holdSamples = 0;
    int holdCounter = 0;
    int state = Closed;

    Smoother thresholdSmoother, rangeSmoother;

    AutoAnalyzer analyser;
    bool wasAuto = false;

    LookaheadDelay lookahead;
    std::vector<float> detectorScratch;            // detector samples of one chunk, per channel, in two banks
    std::array<float, kChunk> gainScratch {};      // gain of each sample of one chunk
    // What the detector's loop writes comes in two banks, so the soft-knee
    // modes can detect the next chunk while this one's envelope runs.
    std::array<float, 2 * kChunk> levelScratch {};  // the detector envelope of each sample of one chunk, then in dB
    std::array<float, 2 * kChunk> thresholdScratch {}, rangeScratch {};
    int bank = 0;                                  // the bank of the chunk being decided and written
    int detectBank = 0;                            // the bank the detector writes
    std::array<float, kChunk> rangeGainScratch {}, floorGainScratch {}, targetScratch {}; // the curve's chunk
    std::array<std::int32_t, kChunk> reloadScratch {};   // where the level reloads the hold, per sample of a chunk
    std::array<float, kChunk> inputScratch {};     // a channel's input, cleaned of non-finite samples
    bool rampsWritten = false;    // the chunk's ramp values are in thresholdScratch and rangeScratch
    bool rangeRestsInChunk = true;
    bool decayWritten = false;    // a releasing gate's decay over the chunk is in targetScratch
    float chunkLowestLevel = 0.0f, chunkHighestLevel = 0.0f; // the detector envelope's extremes over the chunk

    float blockOpenness = 0.0f;
    float blockPeakDb = -120.0f;
    float blockGainReductionDb = 0.0f;
    int blockState = 0;

    LevelCache cache;

    curvekernel::Width vectorWidth = curvekernel::widestWidth();
    curvekernel::Function curveKernel = curvekernel::kernelFor (vectorWidth);
};

// 20·log10(x) floored at -120 dB; -120 for x <= 0.
float gainToDb (float x) noexcept;

} // namespace velin
