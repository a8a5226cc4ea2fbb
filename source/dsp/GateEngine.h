#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later

#include "dsp/AutoAnalyzer.h"
#include "dsp/GateDecision.h"
#include "dsp/GateParams.h"
#include "dsp/GateState.h"
#include "dsp/LevelCache.h"
#include "dsp/LookaheadDelay.h"
#include "dsp/SideChainDetector.h"
#include "dsp/Smoother.h"
#include "dsp/SoftKneeCurve.h"
#include "dsp/detail/PerSample.h"
#include "dsp/detail/UniformFill.h"
#include "dsp/simd/Kernels.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace velin
{

// The gate as the processor sees it. Each block goes through in chunks,
// and each chunk through the same stages in order:
//
//   detect   the side-chain detector: filter, peak, level (and, in the same
//            loop, the moving threshold and range, and work of the chunk
//            before: see AlongsideWork)
//   decide   the hard gate's state machine, or the expander's shortcuts
//   curve    Expander and Auto: the soft-knee curve's target openness
//   openness the gate's openness following those targets
//   gains    the gain of every sample
//   output   the lookahead delay, and the gain applied
//
// detect() returns what it did for its chunk (DetectedChunk) and decide()
// what the chunk still needs (GateDecision::Next); the later stages take
// both. The detector of the next chunk runs before the openness of this
// one is finished, so that the two loops overlap (see processChunks).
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
    const AutoAnalyzer& getAnalyser() const noexcept { return analyser; }

    // The lookahead delay in use, in samples.
    int getCurrentDelay() const noexcept { return lookahead.getCurrentDelay(); }
    const GateParams& getParams() const noexcept { return params; }

    // The curve, the gains and the output run on the widest vectors the
    // machine offers. A narrower width can be chosen, and is kept if the
    // machine runs it; none is plain per-sample code. All give the same output.
    void setVectorWidth (simd::Width width) noexcept
    {
        if (const auto* widthKernels = simd::kernelsFor (width))
        {
            vectorWidth = width;
            kernels = widthKernels;
        }
    }
    simd::Width getVectorWidth() const noexcept { return vectorWidth; }

private:
    static constexpr int kChunk = detail::kChunk;

    // The block being processed, as every stage reads it.
    struct Block
    {
        float* const* channels;
        int numSamples;
        int bufferChannels;
        int detectorChannels;
        juce::AudioBuffer<float>* dryOut;
    };

    struct BlockTotals { float smallestGain = 1.0f; float largestDetector = 0.0f; };

    // What detect() did for one chunk, read by the stages after it.
    struct DetectedChunk
    {
        int offset = 0, n = 0;
        int bank = 0;              // where its detector signals, levels and ramps are
        bool rampsWritten = false; // the threshold's ramp is in the bank, and the range's unless it rests
        bool rangeRests = true;    // the range holds one value over the chunk
        bool decayWritten = false; // a releasing gate's decay is in decayScratch
    };

    // What runs in the detector's loop alongside it: nothing of the chunk
    // before, the first steps of its openness, or the expander's decay on
    // its floor.
    enum class AlongsideWork { nothing, openness, decay };

    using Next = GateDecision::Next;

    void followFilterSetting() noexcept;
    void followAnalyser() noexcept;
    CurveShape curveShape() const noexcept;

    // The chunks of a block, each through the stages.
    void processChunks (const Block& block, CurveShape shape, BlockTotals& totals) noexcept;

    // The stages.
    DetectedChunk detect (const Block& block, int offset, int bank, AlongsideWork work, int steps,
                          BlockTotals& totals) noexcept;
    Next decide (const DetectedChunk& chunk, CurveShape shape, BlockTotals& totals) noexcept;
    void curve (const DetectedChunk& chunk, CurveShape shape) noexcept;
    void openness (Next next, const DetectedChunk& chunk) noexcept;
    void gains (Next next, const DetectedChunk& chunk, BlockTotals& totals) noexcept;
    void output (const Block& block, const DetectedChunk& chunk) noexcept;

    // The detector's loops, with the work alongside them.
    float followDetector (const Block& block, const DetectedChunk& chunk, AlongsideWork work, int steps) noexcept;
    template <bool checked>
    float followDetectorAlone (const Block& block, const DetectedChunk& chunk) noexcept;
    template <bool withAnalyser>
    float followDetectorWithOpenness (const Block& block, const DetectedChunk& chunk, int steps) noexcept;
    template <bool checked, typename Work>
    float followDetectorWithRamps (const Block& block, const DetectedChunk& chunk, Work& work) noexcept;
    template <bool checked, bool rangeMoves, typename Work>
    float followDetectorWithRampWriter (const Block& block, const DetectedChunk& chunk, Work& work) noexcept;
    SideChainDetector::Output detectorOutput (int bank) noexcept;

    GateDecision::Chunk decisionChunk (const DetectedChunk& chunk) noexcept;
    GateDecision::Chunk decayChunk (int n) noexcept;
    template <bool withAnalyser>
    SoftKneeOpenness<withAnalyser> softKneeOpenness (int bank) noexcept;
    template <bool withAnalyser>
    void finishCurve (const DetectedChunk& chunk, BlockTotals& totals) noexcept;
    void outputChannel (const Block& block, const DetectedChunk& chunk, int channel) noexcept;

    GateParams params;
    GateMode mode = GateMode::gate; // the one the params name, read once per block
    double sampleRate = 0.0;
    int numChannels = 2;

    SideChainDetector detector;
    GateDecision decision;
    LookaheadDelay lookahead;
    AutoAnalyzer analyser;
    bool wasAuto = false;

    // The curve, the gains and the output on the widest vectors the machine offers.
    simd::Width vectorWidth = simd::widestWidth();
    const simd::Kernels* kernels = simd::kernelsFor (vectorWidth);

    Smoother thresholdSmoother, rangeSmoother;
    LevelCache cache;

    // What the detector's loop writes comes in two banks, so that the next
    // chunk can be detected while this one's openness runs.
    std::vector<float> detectorScratch;              // the detector signal of each channel, per bank
    std::array<float, 2 * kChunk> levelScratch {};   // the detector level of each sample, then in dB, per bank
    std::array<float, 2 * kChunk> thresholdScratch {}, rangeScratch {}; // the ramps, per sample, per bank
    // The one value thresholdScratch and rangeScratch (per bank) hold, where one fills them.
    std::array<detail::UniformFill, 2> thresholdFills, rangeFills;

    std::array<float, kChunk> targetScratch {};      // the openness the curve asks for
    std::array<std::int32_t, kChunk> reloadScratch {}; // where the level reloads the hold
    std::array<float, kChunk> opennessScratch {};    // the soft-knee openness of each sample
    std::array<float, kChunk> decayScratch {};       // a releasing gate's decay (the expander's on its floor)
    std::array<float, kChunk> rangeGainScratch {}, floorGainScratch {}; // the range as a gain, and the floor gain, per sample
    detail::UniformFill rangeGainFill, floorGainFill; // the one value each of those two holds, where one fills them
    std::array<float, kChunk> gainScratch {};        // the gain of each sample
    std::array<float, kChunk> inputScratch {};       // a channel's input, cleaned of non-finite samples

    float blockOpenness = 0.0f;
    float blockPeakDb = detail::kLevelFloorDb;
    float blockGainReductionDb = 0.0f;
    int blockState = 0;
};

// 20·log10(x) floored at -120 dB; -120 for x <= 0.
float gainToDb (float x) noexcept;

} // namespace velin
