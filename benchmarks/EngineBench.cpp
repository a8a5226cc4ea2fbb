// SPDX-License-Identifier: GPL-3.0-or-later
// Cost of the gate engine, and of the processor around it, per stereo frame
// at 48 kHz in 512-frame blocks.
//
//   velin-gate-bench [--benchmark_filter=engine]   (engineMono: one channel)
//
// Each case is named by mode (0 Gate, 1 Expander, 2 Auto), side-chain
// filter (0 off, 1 on at 120 Hz), lookahead in ms and material (0 steady
// tone, 1 silence, 2 bursts over a noise floor). The figure to read is
// "ns_per_frame".

#include "BenchMaterial.h"
#include "dsp/GateEngine.h"
#include "plugin/PluginProcessor.h"

#include <cstdlib>

namespace
{
using namespace velinbench;

void copyBlock (const StereoMaterial& material, int position, juce::AudioBuffer<float>& work)
{
    for (int c = 0; c < work.getNumChannels(); ++c)
        std::copy_n (material.channels[(size_t) c].data() + position, kBlock, work.getWritePointer (c));
}

// VELIN_BENCH_WIDTH=sse2|avx2|avx512 runs the engine's curve on narrower
// vectors than the widest the machine offers.
velin::simd::Width widthFromEnvironment()
{
    using velin::simd::Width;
    const juce::String name (std::getenv ("VELIN_BENCH_WIDTH"));

    if (name == "sse2")   return Width::sse2;
    if (name == "avx2")   return Width::avx2;
    if (name == "avx512") return Width::avx512;
    return velin::simd::widestWidth();
}

void runEngine (benchmark::State& state, int channels)
{
    velin::GateParams p;
    p.expanderMode = state.range (0) == 1;
    p.autoMode = state.range (0) == 2;
    p.scHpfHz = state.range (1) != 0 ? kFilterHz : 20.0f;
    p.lookaheadMs = (float) state.range (2);
    p.thresholdDb = kThresholdDb;
    p.rangeDb = kRangeDb;

    const auto material = makeMaterial ((int) state.range (3));
    juce::AudioBuffer<float> work (channels, kBlock);

    velin::GateEngine gate;
    gate.setVectorWidth (widthFromEnvironment());
    gate.setParams (p);
    gate.prepare (kRate, channels);
    gate.setParams (p);

    juce::ScopedNoDenormals noDenormals;

    runOverMaterial (state, material, [&] (int position)
    {
        copyBlock (material, position, work);
        gate.setParams (p);
        gate.process (work, nullptr);
        benchmark::DoNotOptimize (work.getReadPointer (0));
    });
}

void engine (benchmark::State& state) { runEngine (state, 2); }

// Dialogue is often mono: the same cases on the left channel alone,
// "ns_per_frame" then per mono frame.
void engineMono (benchmark::State& state) { runEngine (state, 1); }

// The whole processBlock: parameters read, dry copy for the bypass, the
// engine, the non-finite scan and the meters.
void processor (benchmark::State& state)
{
    VelinGateAudioProcessor plugin;

    const auto set = [&plugin] (const char* id, float value)
    {
        if (auto* parameter = plugin.apvts.getParameter (id))
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    };

    set ("mode", (float) state.range (0));
    set ("schpf", state.range (1) != 0 ? kFilterHz : 20.0f);
    set ("lookahead", state.range (2) != 0 ? 3.0f : 0.0f); // the 5 ms choice
    set ("threshold", kThresholdDb);
    set ("range", kRangeDb);

    plugin.setRateAndBufferSizeDetails (kRate, kBlock);
    plugin.prepareToPlay (kRate, kBlock);

    const auto material = makeMaterial ((int) state.range (3));
    juce::AudioBuffer<float> work (2, kBlock);
    juce::MidiBuffer midi;

    runOverMaterial (state, material, [&] (int position)
    {
        copyBlock (material, position, work);
        plugin.processBlock (work, midi);
        benchmark::DoNotOptimize (work.getReadPointer (0));
    });
}
} // namespace

BENCHMARK (engine)->Apply (allCases);
BENCHMARK (engineMono)->Apply (allCases);
BENCHMARK (processor)->Apply (allCases);

int main (int argc, char** argv)
{
    // The processor's parameter tree and latency timer want the framework running.
    juce::ScopedJuceInitialiser_GUI framework;

    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
