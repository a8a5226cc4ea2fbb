// Cost of the gate engine per stereo frame at 48 kHz.
//
//   velin-gate-bench [--benchmark_filter=Gate]
//
// Arguments of each case: mode (0 Gate, 1 Expander, 2 Auto), side-chain
// filter (0 off, 1 on at 120 Hz), lookahead in ms, material (0 steady tone,
// 1 silence, 2 bursts over a noise floor). The figure to read is
// "ns_per_frame".

#include "GateEngine.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;
constexpr int kMaterialSeconds = 4;

juce::AudioBuffer<float> makeMaterial (int kind)
{
    const int samples = (int) kRate * kMaterialSeconds;
    juce::AudioBuffer<float> b (2, samples);
    juce::Random random (42);
    const double twoPi = juce::MathConstants<double>::twoPi;

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < samples; ++i)
        {
            const double t = i / kRate;
            float v = 0.0f;
            if (kind == 0)
                v = 0.25f * (float) std::sin (twoPi * 440.0 * t);
            else if (kind == 2)
            {
                v = 0.001f * (random.nextFloat() * 2.0f - 1.0f);
                if (std::fmod (t, 0.5) < 0.12)
                    v += 0.3f * (float) std::sin (twoPi * (200.0 + 50.0 * c) * t);
            }
            b.setSample (c, i, v);
        }
    return b;
}

void engineCost (benchmark::State& state)
{
    velin::GateParams p;
    p.expanderMode = state.range (0) == 1;
    p.autoMode = state.range (0) == 2;
    p.scHpfHz = state.range (1) != 0 ? 120.0f : 20.0f;
    p.lookaheadMs = (float) state.range (2);
    p.thresholdDb = -40.0f;
    p.rangeDb = 60.0f;

    const auto material = makeMaterial ((int) state.range (3));
    juce::AudioBuffer<float> work (2, kBlock);

    velin::GateEngine engine;
    engine.setParams (p);
    engine.prepare (kRate, 2);
    engine.setParams (p);

    juce::ScopedNoDenormals noDenormals;
    int position = 0;
    int64_t frames = 0;

    for (auto _ : state)
    {
        for (int c = 0; c < 2; ++c)
            work.copyFrom (c, 0, material, c, position, kBlock);

        engine.setParams (p);
        engine.process (work, nullptr);
        benchmark::DoNotOptimize (work.getReadPointer (0));
        benchmark::ClobberMemory();

        position += kBlock;
        if (position + kBlock > material.getNumSamples())
            position = 0;
        frames += kBlock;
    }

    state.counters["ns_per_frame"] = benchmark::Counter ((double) frames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetItemsProcessed (frames);
}

void allCases (benchmark::internal::Benchmark* b)
{
    b->ArgNames ({ "mode", "filter", "lookahead", "material" });
    for (int mode : { 0, 1, 2 })
        for (int filter : { 0, 1 })
            for (int lookahead : { 0, 5 })
                for (int material : { 0, 1, 2 })
                    b->Args ({ mode, filter, lookahead, material });
}
} // namespace

BENCHMARK (engineCost)->Apply (allCases);

BENCHMARK_MAIN();
