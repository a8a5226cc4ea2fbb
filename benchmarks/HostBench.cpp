// SPDX-License-Identifier: GPL-3.0-or-later
// Cost of the built LV2 bundle per stereo frame, loaded by its URI through
// lilv and run as a host runs it: 48 kHz, 512-frame blocks, parameters on
// the control ports, input and output in separate buffers.
//
//   velin-gate-host-bench [--benchmark_filter=...]
//
// The cases and the material are those of velin-gate-bench, so the two
// reports line up. VELIN_LV2_BUNDLE in the environment points it at another
// bundle folder.

#include "BenchMaterial.h"
#include "Lv2HostSupport.h"
#include "PlainLv2Instance.h"

#include <lilv/lilv.h>
#include <lv2/core/lv2.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

namespace
{
using namespace velinbench;
using namespace velin::lv2host;

// One world for the whole run: the bundle's data is read once.
class World
{
public:
    // Only this one bundle is loaded, so a copy of the plug-in installed elsewhere is not picked
    // up. If the bundle does not hold kPluginUri, plugin stays null and hosted() skips its case.
    World()
        : world (lilv_world_new(), lilv_world_free)
    {
        Node bundle (lilv_new_file_uri (world.get(), nullptr, bundleFolder().c_str()));
        lilv_world_load_bundle (world.get(), bundle.get());
        Node uri (lilv_new_uri (world.get(), kPluginUri));
        plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world.get()), uri.get());
        if (plugin != nullptr)
            lilv_world_load_resource (world.get(), uri.get());
    }

    LilvWorld* get() const { return world.get(); }
    const LilvPlugin* getPlugin() const { return plugin; }
    Node uri (const char* text) const { return Node (lilv_new_uri (world.get(), text)); }

private:
    // Owns the plug-in description that plugin points to, so an Instance must not outlive it.
    std::unique_ptr<LilvWorld, decltype (&lilv_world_free)> world;
    const LilvPlugin* plugin = nullptr;
};

// Built on the first call and kept until the process exits, so each Instance, a local of hosted(),
// is gone before it.
World& theWorld()
{
    static World world;
    return world;
}

// The plug-in moves a new lookahead into place with the run that carries
// it; run silent blocks until the latency port shows it.
bool waitForLatency (PlainLv2Instance& plugin, int expected)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (5);

    for (;;)
    {
        std::fill_n (plugin.input (0), kBlock, 0.0f);
        std::fill_n (plugin.input (1), kBlock, 0.0f);
        plugin.run();
        if ((int) plugin.control ("latency") == expected)
            return true;
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }
}

void hosted (benchmark::State& state)
{
    auto& world = theWorld();

    if (world.getPlugin() == nullptr)
    {
        state.SkipWithError ((std::string ("no plug-in ") + kPluginUri + " in " + bundleFolder()).c_str());
        return;
    }

    PlainLv2Instance plugin (world.get(), world.getPlugin());

    if (! plugin.isValid())
    {
        state.SkipWithError ("the plug-in did not instantiate");
        return;
    }

    const bool lookahead = state.range (2) != 0;
    plugin.control ("mode") = (float) state.range (0);
    plugin.control ("schpf") = state.range (1) != 0 ? kFilterHz : 20.0f;
    plugin.control ("lookahead") = lookahead ? 3.0f : 0.0f; // the 5 ms choice
    plugin.control ("threshold") = kThresholdDb;
    plugin.control ("range") = kRangeDb;

    if (! waitForLatency (plugin, lookahead ? (int) (kRate * 0.005) : 0))
    {
        state.SkipWithError ("the lookahead never reached the latency port");
        return;
    }

    const auto material = makeMaterial ((int) state.range (3));

    runOverMaterial (state, material, [&] (int position)
    {
        for (int c = 0; c < 2; ++c)
            std::copy_n (material.channels[(size_t) c].data() + position, kBlock, plugin.input (c));

        plugin.run();
        benchmark::DoNotOptimize (plugin.output (0));
    });
}
} // namespace

// 3 modes, 2 filter settings, 2 lookaheads and 3 materials make 36 cases.
BENCHMARK (hosted)->Apply (allCases);

BENCHMARK_MAIN();
