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
    std::unique_ptr<LilvWorld, decltype (&lilv_world_free)> world;
    const LilvPlugin* plugin = nullptr;
};

World& theWorld()
{
    static World world;
    return world;
}

class Instance
{
public:
    explicit Instance (const World& w)
        : world (w), plugin (w.getPlugin())
    {
        instance = lilv_plugin_instantiate (plugin, kRate, hostFeatures.get());
        if (instance == nullptr)
            return;

        connectPorts();
        lilv_instance_activate (instance);
    }

    ~Instance()
    {
        if (instance != nullptr)
        {
            lilv_instance_deactivate (instance);
            lilv_instance_free (instance);
        }
    }

    bool isValid() const { return instance != nullptr; }
    float* input (int channel) { return in[(size_t) channel].data(); }
    const float* output (int channel) const { return out[(size_t) channel].data(); }

    // A control input, by symbol, in the parameter's own units; read by the next run.
    void setParameter (const char* symbol, float value) { control (symbol) = value; }

    // Runs the block already in the input buffers.
    void run() { lilv_instance_run (instance, (uint32_t) kBlock); }

    // The plug-in reports a new lookahead from its message thread: run
    // silent blocks until the latency port shows it.
    bool waitForLatency (int expected)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (5);

        for (;;)
        {
            std::fill (in[0].begin(), in[0].end(), 0.0f);
            std::fill (in[1].begin(), in[1].end(), 0.0f);
            run();
            if ((int) control ("latency") == expected)
                return true;
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }
    }

private:
    float& control (const char* symbol)
    {
        Node s (lilv_new_string (world.get(), symbol));
        return controls[lilv_port_get_index (plugin, lilv_plugin_get_port_by_symbol (plugin, s.get()))];
    }

    // Audio to the stereo buffers, every control port to its default.
    void connectPorts()
    {
        auto audio = world.uri (LV2_CORE__AudioPort), inputPort = world.uri (LV2_CORE__InputPort);
        const auto ports = lilv_plugin_get_num_ports (plugin);

        for (auto& s : in) s.assign (kBlock, 0.0f);
        for (auto& s : out) s.assign (kBlock, 0.0f);
        controls.assign (ports, 0.0f);
        lilv_plugin_get_port_ranges_float (plugin, nullptr, nullptr, controls.data());
        size_t audioInputs = 0, audioOutputs = 0;

        for (uint32_t i = 0; i < ports; ++i)
        {
            const auto* port = lilv_plugin_get_port_by_index (plugin, i);

            if (lilv_port_is_a (plugin, port, audio.get()))
            {
                const bool isInput = lilv_port_is_a (plugin, port, inputPort.get());
                auto& count = isInput ? audioInputs : audioOutputs;
                lilv_instance_connect_port (instance, i, (isInput ? in : out)[count++].data());
            }
            else
                lilv_instance_connect_port (instance, i, &controls[i]);
        }
    }

    const World& world;
    const LilvPlugin* plugin = nullptr;
    LilvInstance* instance = nullptr;
    HostFeatures hostFeatures { kBlock };
    std::array<std::vector<float>, 2> in, out;
    std::vector<float> controls;
};

void hosted (benchmark::State& state)
{
    auto& world = theWorld();

    if (world.getPlugin() == nullptr)
    {
        state.SkipWithError ((std::string ("no plug-in ") + kPluginUri + " in " + bundleFolder()).c_str());
        return;
    }

    Instance plugin (world);

    if (! plugin.isValid())
    {
        state.SkipWithError ("the plug-in did not instantiate");
        return;
    }

    const bool lookahead = state.range (2) != 0;
    plugin.setParameter ("mode", (float) state.range (0));
    plugin.setParameter ("schpf", state.range (1) != 0 ? kFilterHz : 20.0f);
    plugin.setParameter ("lookahead", lookahead ? 3.0f : 0.0f); // the 5 ms choice
    plugin.setParameter ("threshold", kThresholdDb);
    plugin.setParameter ("range", kRangeDb);

    if (! plugin.waitForLatency (lookahead ? (int) (kRate * 0.005) : 0))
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

BENCHMARK (hosted)->Apply (allCases);

BENCHMARK_MAIN();
