#pragma once

// The material and the cases every benchmark of the plug-in runs, so that
// the engine, the processor and the hosted bundle are measured on the same
// samples. Free of the framework: the host benchmark only links lilv.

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

// A 440 Hz tone at -12 dBFS; silence; or 120 ms bursts every 500 ms over
// noise at -60 dBFS.
inline StereoMaterial makeMaterial (int kind)
{
    StereoMaterial m;
    m.frames = (int) kRate * kMaterialSeconds;
    const double twoPi = 6.283185307179586;
    uint32_t noiseState = 42u;

    for (int c = 0; c < 2; ++c)
    {
        auto& samples = m.channels[(size_t) c];
        samples.assign ((size_t) m.frames, 0.0f);

        for (int i = 0; i < m.frames; ++i)
        {
            const double t = i / kRate;
            float v = 0.0f;

            if (kind == steadyTone)
            {
                v = 0.25f * (float) std::sin (twoPi * 440.0 * t);
            }
            else if (kind == burstsOverNoise)
            {
                noiseState = noiseState * 1664525u + 1013904223u;
                const float uniform = (float) (noiseState >> 8) * (1.0f / 16777216.0f);
                v = 0.001f * (uniform * 2.0f - 1.0f);

                if (std::fmod (t, 0.5) < 0.12)
                    v += 0.3f * (float) std::sin (twoPi * (200.0 + 50.0 * c) * t);
            }

            samples[(size_t) i] = v;
        }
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
