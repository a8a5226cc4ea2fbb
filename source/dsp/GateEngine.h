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

// The gate as the processor sees it. Each block goes through in chunks;
// per chunk, the stages run in order: the side-chain detector, the gate's
// decision (the hard gate's state machine, or the soft-knee curve and the
// envelope that follows it), the gain of every sample, and the lookahead
// delay with the gain applied.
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

    // The soft-knee curve runs on the widest vectors the machine offers.
    // A narrower width can be chosen, and is kept if the machine runs it;
    // none is plain per-sample code. All give the same output.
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

    struct BlockTotals { float smallestGain = 1.0f; float largestDetector = 0.0f; };

    void followFilterSetting() noexcept;
    // Auto: the analyser's settings for this block, and its curve.
    CurveShape followAnalyser() noexcept;

    // What runs in the detector's loop beside it: nothing of the chunk
    // before, its soft-knee envelope, or the expander's decay on its floor.
    enum class Beside { nothing, envelope, decay };

    // The stages of a chunk.
    void detectAndDecide (float* const* channels, int offset, int n, int detectorChannels,
                          CurveShape shape, BlockTotals& totals) noexcept;
    void processCurveChunks (float* const* channels, int numSamples, int bufferChannels, int detectorChannels,
                             CurveShape shape, BlockTotals& totals, juce::AudioBuffer<float>* dryOut) noexcept;
    void detect (float* const* channels, int offset, int n, int detectorChannels, BlockTotals& totals,
                 Beside beside, int steps) noexcept;
    template <bool checked>
    float followDetector (float* const* channels, int offset, int n, int detectorChannels) noexcept;
    template <bool checked, bool rangeMoves, typename Other>
    float followBesideRamps (float* const* channels, int offset, int n, int detectorChannels, Other& other) noexcept;
    template <bool withAnalyser>
    float followDetectorBesideEnvelope (float* const* channels, int offset, int n, int detectorChannels,
                                        int envelopeSteps) noexcept;
    float followDetectorBesideDecay (float* const* channels, int offset, int n, int detectorChannels,
                                     int steps) noexcept;
    GateDecision::Chunk decisionChunk (int n) noexcept;
    GateDecision::Chunk decayChunk (int n) noexcept;
    void runDecay (int n) noexcept;
    void decay (int n, BlockTotals& totals) noexcept;
    template <bool withAnalyser>
    void decideCurve (int n, CurveShape shape, BlockTotals& totals) noexcept;
    void computeTargets (int n, CurveShape shape) noexcept;
    template <bool withAnalyser>
    SoftKneeEnvelope<withAnalyser> softKneeEnvelope() noexcept;
    void runEnvelope (bool withAnalyser, int n) noexcept;
    template <bool withAnalyser>
    void finishCurve (int n, BlockTotals& totals) noexcept;
    void writeChunk (float* const* channels, int offset, int n, int bufferChannels, int detectorChannels,
                     juce::AudioBuffer<float>* dryOut) noexcept;
    void writeChannel (float* samples, int channel, int offset, int n, bool isDetectorChannel,
                       juce::AudioBuffer<float>* dryOut) noexcept;

    GateParams params;
    double sampleRate = 0.0;
    int numChannels = 2;

    SideChainDetector detector;
    GateDecision decision;
    // The curve, the gains and the output on the widest vectors the machine offers.
    simd::Width vectorWidth = simd::widestWidth();
    const simd::Kernels* kernels = simd::kernelsFor (vectorWidth);
    LookaheadDelay lookahead;
    AutoAnalyzer analyser;
    bool wasAuto = false;

    Smoother thresholdSmoother, rangeSmoother;
    LevelCache cache;

    // What the detector's loop writes comes in two banks, so the soft-knee
    // modes can detect the next chunk while this one's envelope runs.
    int decidingBank = 0;  // the bank of the chunk being decided and written
    int detectingBank = 0; // the bank the detector writes
    std::vector<float> detectorScratch;              // the detector signal of each channel, per bank
    std::array<float, 2 * kChunk> levelScratch {};   // the detector envelope of each sample, then in dB
    std::array<float, 2 * kChunk> thresholdScratch {}, rangeScratch {}; // the ramps, per sample

    std::array<float, kChunk> gainScratch {};        // the gain of each sample (first the envelope, in the curve modes)
    std::array<float, kChunk> decayScratch {};       // a releasing gate's decay (the expander's on its floor)
    std::array<float, kChunk> rangeGainScratch {}, floorGainScratch {}; // the range as a gain, and the floor gain, per sample
    // The one value thresholdScratch and rangeScratch (per bank), rangeGainScratch
    // and floorGainScratch hold, where one fills them.
    std::array<detail::UniformFill, 2> thresholdFills, rangeFills; // per bank
    detail::UniformFill rangeGainFill, floorGainFill;
    std::array<float, kChunk> targetScratch {};      // the openness the curve asks for
    std::array<std::int32_t, kChunk> reloadScratch {}; // where the level reloads the hold
    std::array<float, kChunk> inputScratch {};       // a channel's input, cleaned of non-finite samples

    // What the detector's loop worked out for the chunk.
    bool rampsWritten = false;     // the threshold's ramp is in thresholdScratch, and the range's in rangeScratch unless it rests
    bool rangeRestsInChunk = true; // the range smoother holds one value over the chunk
    bool decayWritten = false;     // a releasing gate's decay is in decayScratch

    float blockOpenness = 0.0f;
    float blockPeakDb = detail::kLevelFloorDb;
    float blockGainReductionDb = 0.0f;
    int blockState = 0;
};

// 20·log10(x) floored at -120 dB; -120 for x <= 0.
float gainToDb (float x) noexcept;

} // namespace velin
