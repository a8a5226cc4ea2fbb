// SPDX-License-Identifier: GPL-3.0-or-later
// Cost of the built LV2 bundle per stereo frame, loaded by its URI through
// lilv and run as a host runs it: 48 kHz, 512-frame blocks, parameters sent
// as patch:Set messages, an atom sequence on the control port every block.
//
//   velin-gate-host-bench [--benchmark_filter=...]
//
// The cases and the material are those of velin-gate-bench, so the two
// reports line up. VELIN_LV2_BUNDLE in the environment points it at another
// bundle folder.

#include "BenchMaterial.h"
#include "Lv2HostSupport.h"

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wparentheses" // in the atom helper macros
#include <lv2/atom/forge.h>
#pragma GCC diagnostic pop
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/patch/patch.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>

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

// One running copy of the plug-in with the buffers its ports are connected to. The plug-in keeps
// raw pointers into these members, so the object has to stay where it was built.
class Instance
{
public:
    // Needs a world whose getPlugin() is not null. The order is fixed: instantiate, connect the
    // ports, activate, and only then run. A failed instantiation leaves instance null, which
    // isValid() reports and the destructor respects.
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
    // The plug-in writes this port while it runs, so the value means something only after the
    // first run(); until then it is -1.
    int getLatency() const { return (int) latency; }
    float* input (int channel) { return in[(size_t) channel].data(); }
    const float* output (int channel) const { return out[(size_t) channel].data(); }

    // Sent with the next run, in the parameter's own units.
    void setParameter (const std::string& id, float value)
    {
        // The property's URI is the plug-in's URI, a colon and the id. Messages queue in call
        // order, so if a parameter is set twice before a run, both are sent and the later one
        // comes last.
        pending.emplace_back (urids.map ((std::string (kPluginUri) + ":" + id).c_str()), value);
    }

    // Runs the block already in the input buffers.
    void run()
    {
        writeControlSequence();
        // The plug-in replaces this header with its own sequence, so the free space has to be
        // announced again before every run: a Chunk atom whose size is the buffer less the atom
        // header.
        auto* sequence = reinterpret_cast<LV2_Atom_Sequence*> (atomOut.data());
        sequence->atom.type = chunkType;
        sequence->atom.size = (uint32_t) (kAtomBufferBytes - sizeof (LV2_Atom));
        lilv_instance_run (instance, (uint32_t) kBlock);
    }

    // The plug-in moves a new lookahead into place from a timer on its own
    // message thread: run silent blocks until the latency port shows it.
    bool waitForLatency (int expected)
    {
        // A steady clock, so a change of the system time can neither shorten nor stretch the five
        // seconds.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (5);

        for (;;)
        {
            std::fill (in[0].begin(), in[0].end(), 0.0f);
            std::fill (in[1].begin(), in[1].end(), 0.0f);
            // The first pass also delivers the queued parameters; later passes send an empty
            // sequence. The deadline is checked after the run, so at least one block is processed.
            run();
            if (getLatency() == expected)
                return true;
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            // Gives the plug-in's message thread time to act between blocks.
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }
    }

private:
    void connectPorts()
    {
        auto audio = world.uri (LV2_CORE__AudioPort), atom = world.uri (LV2_ATOM__AtomPort),
             control = world.uri (LV2_CORE__ControlPort), inputPort = world.uri (LV2_CORE__InputPort),
             designation = world.uri (LV2_CORE__designation), latencyDesignation = world.uri (LV2_CORE__latency),
             enabledDesignation = world.uri (kEnabledDesignation), reportsLatency = world.uri (LV2_CORE__reportsLatency);

        // The channel buffers get their final size before their addresses are handed to the
        // plug-in; resizing them later could leave it with stale pointers.
        for (auto& s : in) s.assign (kBlock, 0.0f);
        for (auto& s : out) s.assign (kBlock, 0.0f);
        // kAtomBufferBytes has to be a multiple of 8: the division drops a remainder, while the
        // forge and the output header are given the full byte count.
        atomIn.assign (kAtomBufferBytes / sizeof (uint64_t), 0);
        atomOut.assign (kAtomBufferBytes / sizeof (uint64_t), 0);
        chunkType = urids.map (LV2_ATOM__Chunk);
        patchSet = urids.map (LV2_PATCH__Set);
        patchProperty = urids.map (LV2_PATCH__property);
        patchValue = urids.map (LV2_PATCH__value);
        lv2_atom_forge_init (&forge, &urids.mapFeature);
        size_t audioInputs = 0, audioOutputs = 0;

        for (uint32_t i = 0; i < lilv_plugin_get_num_ports (plugin); ++i)
        {
            const auto* port = lilv_plugin_get_port_by_index (plugin, i);
            const bool isInput = lilv_port_is_a (plugin, port, inputPort.get());
            // Null for a port without a designation, which then matches neither the latency nor
            // the enabled role.
            Node designated (lilv_world_get (world.get(), lilv_port_get_node (plugin, port), designation.get(), nullptr));
            const auto designatedAs = [&] (const LilvNode* d) { return designated != nullptr && lilv_node_equals (designated.get(), d); };

            if (lilv_port_is_a (plugin, port, audio.get()))
            {
                // Audio ports are numbered per direction in port order, so the first input is
                // channel 0 and the second channel 1, whatever ports lie between them.
                auto& count = isInput ? audioInputs : audioOutputs;
                auto& buffers = isInput ? in : out;
                lilv_instance_connect_port (instance, i, count < buffers.size() ? buffers[count].data() : spare.data());
                ++count;
            }
            else if (lilv_port_is_a (plugin, port, atom.get()))
            {
                lilv_instance_connect_port (instance, i, isInput ? atomIn.data() : atomOut.data());
            }
            else if (lilv_port_is_a (plugin, port, control.get()))
            {
                // A plug-in can mark its latency port by a port property or by a designation;
                // either is accepted.
                if (lilv_port_has_property (plugin, port, reportsLatency.get()) || designatedAs (latencyDesignation.get()))
                    lilv_instance_connect_port (instance, i, &latency);
                else if (designatedAs (enabledDesignation.get()))
                    lilv_instance_connect_port (instance, i, &enabled);
                else
                    lilv_instance_connect_port (instance, i, &unusedControl);
            }
        }

        spare.assign (kBlock, 0.0f);
    }

    // A host maps its URIs once, not every block.
    void writeControlSequence()
    {
        // Rewinds the forge to the start of the buffer, so each block overwrites the last one's
        // messages. With nothing pending the result is still a well-formed sequence, just without
        // events.
        lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (atomIn.data()), kAtomBufferBytes);

        LV2_Atom_Forge_Frame sequence;
        lv2_atom_forge_sequence_head (&forge, &sequence, 0);

        for (const auto& [property, value] : pending)
        {
            LV2_Atom_Forge_Frame object;
            // Frame 0 puts every change at the start of the block.
            lv2_atom_forge_frame_time (&forge, 0);
            lv2_atom_forge_object (&forge, &object, 0, patchSet);
            lv2_atom_forge_key (&forge, patchProperty);
            lv2_atom_forge_urid (&forge, property);
            lv2_atom_forge_key (&forge, patchValue);
            lv2_atom_forge_float (&forge, value);
            // Closes the message before the next one begins; the enclosing sequence is closed
            // last, after all of them.
            lv2_atom_forge_pop (&forge, &object);
        }

        lv2_atom_forge_pop (&forge, &sequence);
        // Each change is sent once; without this it would be repeated in every later block.
        pending.clear();
    }

    const World& world;
    const LilvPlugin* plugin = nullptr;
    LilvInstance* instance = nullptr;
    // Declared before urids, which refers into it. Members are destroyed after the destructor's
    // body, so the features outlive the instance that was given them.
    HostFeatures hostFeatures { kBlock };
    UridMap& urids = hostFeatures.urids;
    LV2_URID chunkType = 0, patchSet = 0, patchProperty = 0, patchValue = 0;
    LV2_Atom_Forge forge {};
    std::array<std::vector<float>, 2> in, out;
    std::vector<float> spare;
    std::vector<uint64_t> atomIn, atomOut; // 64-bit elements keep the atoms aligned
    // No expected latency is negative, so -1 cannot pass for an answer before the plug-in has
    // written the port. The enabled port is held at 1 throughout.
    float latency = -1.0f, enabled = 1.0f, unusedControl = 0.0f;
    std::vector<std::pair<LV2_URID, float>> pending;
};

// Each call sets up a fresh instance, so no gate state carries over from another case. Setup, the
// wait for the latency and building the material all stay outside the timed loop.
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

    // With lookahead on, 48000 * 0.005 gives 240 frames to wait for; with it off, 0. Timing starts
    // only once the port shows that figure, so the blocks measured run with the lookahead asked
    // for.
    if (! plugin.waitForLatency (lookahead ? (int) (kRate * 0.005) : 0))
    {
        state.SkipWithError ("the lookahead never reached the latency port");
        return;
    }

    const auto material = makeMaterial ((int) state.range (3));

    // The material is 4 * 48000 = 192000 frames, exactly 375 blocks of 512, so the loop wraps
    // without leaving a tail unused. The copy into the input buffers is part of the time measured.
    runOverMaterial (state, material, [&] (int position)
    {
        for (int c = 0; c < 2; ++c)
            std::copy_n (material.channels[(size_t) c].data() + position, kBlock, plugin.input (c));

        // The parameters went out while waiting for the latency, so the timed blocks carry an
        // empty control sequence.
        plugin.run();
        benchmark::DoNotOptimize (plugin.output (0));
    });
}
} // namespace

// 3 modes, 2 filter settings, 2 lookaheads and 3 materials make 36 cases.
BENCHMARK (hosted)->Apply (allCases);

BENCHMARK_MAIN();
