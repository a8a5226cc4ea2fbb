#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later

// The material and the cases every benchmark of the plug-in runs, so that
// the engine, the processor and the hosted bundle are measured on the same
// samples. Free of the framework: the host benchmark only links lilv.

#include "BurstsOverNoise.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace velinbench
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;
constexpr int kMaterialSeconds = 4;

// Threshold and range every case uses, in the parameters' own units.
constexpr float kThresholdDb = -40.0f;
constexpr float kRangeDb = 60.0f;
constexpr float kFilterHz = 120.0f;

enum Material { steadyTone = 0, silence = 1, burstsOverNoise = 2 };

struct StereoMaterial
{
    std::array<std::vector<float>, 2> channels;
    int frames = 0;
};

// 120 ms bursts every 500 ms over noise at -60 dBFS.
inline velin::testing::BurstsOverNoise burstMaterial()
{
    velin::testing::BurstsOverNoise m;
    m.sampleRate = kRate;
    m.toneGain = 0.3f;
    m.toneHz = 200.0;
    m.toneHzPerChannel = 50.0;
    m.noiseGain = 0.001f;
    m.burstSeconds = 0.12;
    m.periodSeconds = 0.5;
    return m;
}

// A 440 Hz tone at -12 dBFS; silence; or the bursts over noise.
inline StereoMaterial makeMaterial (int kind)
{
    StereoMaterial m;
    m.frames = (int) kRate * kMaterialSeconds;

    for (auto& samples : m.channels)
        samples.assign ((size_t) m.frames, 0.0f);

    if (kind == burstsOverNoise)
    {
        float* channels[2] = { m.channels[0].data(), m.channels[1].data() };
        velin::testing::LcgNoise noise;
        velin::testing::writeBurstsOverNoise (burstMaterial(), channels, 2, m.frames,
                                              [&noise] { return noise.nextUniform(); });
    }
    else if (kind == steadyTone)
    {
        const double twoPi = 6.283185307179586;

        for (auto& samples : m.channels)
            for (int i = 0; i < m.frames; ++i)
                samples[(size_t) i] = 0.25f * (float) std::sin (twoPi * 440.0 * (i / kRate));
    }

    return m;
}

// Arguments of each case: mode (0 Gate, 1 Expander, 2 Auto), side-chain
// filter (0 off, 1 on at 120 Hz), lookahead in ms, material.
inline void allCases (benchmark::internal::Benchmark* b)
{
    b->ArgNames ({ "mode", "filter", "lookahead", "material" });
    for (int mode : { 0, 1, 2 })
        for (int filter : { 0, 1 })
            for (int lookahead : { 0, 5 })
                for (int material : { 0, 1, 2 })
                    b->Args ({ mode, filter, lookahead, material });
}

// The figure every benchmark reports: CPU nanoseconds per stereo frame.
inline void reportFrames (benchmark::State& state, int64_t frames)
{
    state.counters["ns_per_frame"] = benchmark::Counter ((double) frames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetItemsProcessed (frames);
}

// The timed loop every benchmark shares: one block of the material per
// iteration, from where the last one ended, wrapping at the end.
template <typename ProcessBlock>
void runOverMaterial (benchmark::State& state, const StereoMaterial& material, ProcessBlock&& processBlock)
{
    int position = 0;
    int64_t frames = 0;

    for (auto _ : state)
    {
        processBlock (position);
        benchmark::ClobberMemory();

        position += kBlock;
        if (position + kBlock > material.frames)
            position = 0;
        frames += kBlock;
    }

    reportFrames (state, frames);
}
} // namespace velinbench
