// SPDX-License-Identifier: GPL-3.0-or-later
// Cost of restoring a saved state, and of the save that follows it, for the
// plug-in's own state and for the costliest blocks the reader accepts: 1 MiB
// of many children, many attributes or one long value (CraftedStates.h).
//
//   velin-gate-bench --benchmark_filter=state
//
// Cases are named by shape (0 the plug-in's own state, then the crafted
// shapes in the order of velin::testing::kCraftedShapes) and by the crafted
// block's size in KiB, the reader's limit and a quarter of it: a restore's
// time grows with the size, not faster. The figure to read is the time per
// iteration, one restore (or one save); "restored" is 0 for a block the
// reader refuses (those of tens of thousands of invented attribute names).

#include "CraftedStates.h"
#include "plugin/PluginProcessor.h"

#include <benchmark/benchmark.h>

namespace
{
std::string blockForShape (int shape, int kib)
{
    if (shape == 0)
    {
        VelinGateAudioProcessor source;
        juce::MemoryBlock saved;
        source.getStateInformation (saved);
        return { static_cast<const char*> (saved.getData()), saved.getSize() };
    }

    return velin::testing::craftedStateBlock (velin::testing::kCraftedShapes[shape - 1], (std::size_t) kib * 1024u);
}

void stateRestore (benchmark::State& state)
{
    const auto block = blockForShape ((int) state.range (0), (int) state.range (1));
    VelinGateAudioProcessor plugin;

    bool restored = false;

    for (auto _ : state)
        benchmark::DoNotOptimize (restored = plugin.restoreState (block.data(), (int) block.size()));

    state.SetBytesProcessed ((int64_t) state.iterations() * (int64_t) block.size());
    state.counters["restored"] = restored ? 1.0 : 0.0;
}

void stateSaveAfterRestore (benchmark::State& state)
{
    const auto block = blockForShape ((int) state.range (0), (int) state.range (1));
    VelinGateAudioProcessor plugin;
    plugin.restoreState (block.data(), (int) block.size());
    juce::MemoryBlock saved;

    for (auto _ : state)
    {
        plugin.getStateInformation (saved);
        benchmark::DoNotOptimize (saved.getData());
    }

    state.counters["saved_bytes"] = (double) saved.getSize();
}

void stateShapes (benchmark::internal::Benchmark* b)
{
    b->ArgNames ({ "shape", "kib" })->Unit (benchmark::kMillisecond);
    b->Args ({ 0, 0 });

    for (int shape = 1; shape <= (int) std::size (velin::testing::kCraftedShapes); ++shape)
        for (const int kib : { 256, 1024 })
            b->Args ({ shape, kib });
}
} // namespace

BENCHMARK (stateRestore)->Apply (stateShapes);
BENCHMARK (stateSaveAfterRestore)->Apply (stateShapes);
