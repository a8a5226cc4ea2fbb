// SPDX-License-Identifier: GPL-3.0-or-later
// Other gates beside ours, through the same lilv host, on the same material
// and blocks as velin-gate-host-bench: what a user would pay for each in a
// session. Every plug-in runs at its own default settings (the threshold
// ports of different plug-ins do not share units), our bundle in Gate mode
// as the other benchmarks run it.
//
//   velin-gate-peer-bench [--benchmark_filter=...]
//
// The peers are the LV2 gates Debian packages (lsp-plugins-lv2,
// calf-plugins, zam-plugins); one that is not installed is skipped.
// VELIN_PEER_URIS="uri uri ..." in the environment names others.

#include "BenchMaterial.h"
#include "Lv2HostSupport.h"

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace
{
using namespace velinbench;
using namespace velin::lv2host;

const char* const kDefaultPeers[] = {
    "http://lsp-plug.in/plugins/lv2/gate_stereo",
    "http://calf.sourceforge.net/plugins/Gate",
    "urn:zamaudio:ZamGateX2",
};

// Every installed bundle, and ours, in one world.
LilvWorld* theWorld()
{
    static LilvWorld* world = []
    {
        auto* w = lilv_world_new();
        lilv_world_load_all (w);
        Node bundle (lilv_new_file_uri (w, nullptr, bundleFolder().c_str()));
        lilv_world_load_bundle (w, bundle.get());
        return w;
    }();
    return world;
}

const LilvPlugin* findPlugin (const std::string& uri)
{
    Node node (lilv_new_uri (theWorld(), uri.c_str()));
    return lilv_plugins_get_by_uri (lilv_world_get_all_plugins (theWorld()), node.get());
}

// One instance with every port connected as a plain host connects it:
// audio to stereo buffers, control inputs at their defaults, outputs to
// scratch, atom inputs to an empty sequence, atom outputs to room for one.
class PeerInstance
{
public:
    explicit PeerInstance (const LilvPlugin* p) : plugin (p)
    {
        instance = lilv_plugin_instantiate (plugin, kRate, features.get());
        if (instance == nullptr)
            return;

        const auto ports = lilv_plugin_get_num_ports (plugin);
        controls.assign (ports, 0.0f);
        lilv_plugin_get_port_ranges_float (plugin, nullptr, nullptr, controls.data());
        for (auto& c : controls)
            if (! std::isfinite (c))
                c = 0.0f;

        for (auto& b : in) b.assign (kBlock, 0.0f);
        for (auto& b : out) b.assign (kBlock, 0.0f);
        spare.assign (kBlock, 0.0f);
        atomIn.assign (kAtomBufferBytes / sizeof (uint64_t), 0);
        atomOut.assign (kAtomBufferBytes / sizeof (uint64_t), 0);
        sequenceType = features.urids.map (LV2_ATOM__Sequence);
        chunkType = features.urids.map (LV2_ATOM__Chunk);

        for (uint32_t i = 0; i < ports; ++i)
            connect (i);

        lilv_instance_activate (instance);
    }

    ~PeerInstance()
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

    void run()
    {
        auto* sequence = reinterpret_cast<LV2_Atom_Sequence*> (atomIn.data());
        sequence->atom = { (uint32_t) sizeof (LV2_Atom_Sequence_Body), sequenceType };
        sequence->body = { 0, 0 };
        auto* notify = reinterpret_cast<LV2_Atom*> (atomOut.data());
        *notify = { (uint32_t) (kAtomBufferBytes - sizeof (LV2_Atom)), chunkType };
        lilv_instance_run (instance, (uint32_t) kBlock);
    }

private:
    void connect (uint32_t index)
    {
        auto* w = theWorld();
        Node audio (lilv_new_uri (w, LV2_CORE__AudioPort)), atom (lilv_new_uri (w, LV2_ATOM__AtomPort)),
             control (lilv_new_uri (w, LV2_CORE__ControlPort)), inputPort (lilv_new_uri (w, LV2_CORE__InputPort));
        const auto* port = lilv_plugin_get_port_by_index (plugin, index);
        const bool isInput = lilv_port_is_a (plugin, port, inputPort.get());
        void* where = nullptr;

        if (lilv_port_is_a (plugin, port, audio.get()))
        {
            auto& count = isInput ? audioInputs : audioOutputs;
            auto& buffers = isInput ? in : out;
            where = count < buffers.size() ? buffers[count].data() : spare.data();
            ++count;
        }
        else if (lilv_port_is_a (plugin, port, atom.get()))
            where = isInput ? atomIn.data() : atomOut.data();
        else if (lilv_port_is_a (plugin, port, control.get()))
            where = &controls[index];
        else
            where = spare.data(); // CV and anything else: a block of silence

        lilv_instance_connect_port (instance, index, where);
    }

    const LilvPlugin* plugin;
    LilvInstance* instance = nullptr;
    HostFeatures features { kBlock };
    std::vector<float> controls, spare;
    std::array<std::vector<float>, 2> in, out;
    std::vector<uint64_t> atomIn, atomOut;
    size_t audioInputs = 0, audioOutputs = 0;
    LV2_URID sequenceType = 0, chunkType = 0;
};

void runPeer (benchmark::State& state, const std::string& uri)
{
    const auto* plugin = findPlugin (uri);

    if (plugin == nullptr)
    {
        state.SkipWithError (("not installed: " + uri).c_str());
        return;
    }

    PeerInstance peer (plugin);

    if (! peer.isValid())
    {
        state.SkipWithError (("did not instantiate: " + uri).c_str());
        return;
    }

    const auto material = makeMaterial ((int) state.range (0));

    runOverMaterial (state, material, [&] (int position)
    {
        for (int c = 0; c < 2; ++c)
            std::copy_n (material.channels[(size_t) c].data() + position, kBlock, peer.input (c));

        peer.run();
        benchmark::DoNotOptimize (peer.output (0));
    });
}

std::vector<std::string> peerUris()
{
    std::vector<std::string> uris;

    if (const char* listed = std::getenv ("VELIN_PEER_URIS"); listed != nullptr && *listed != 0)
    {
        std::istringstream words (listed);
        for (std::string uri; words >> uri;)
            uris.push_back (uri);
    }
    else
        uris.assign (std::begin (kDefaultPeers), std::end (kDefaultPeers));

    return uris;
}
} // namespace

int main (int argc, char** argv)
{
    auto uris = peerUris();
    uris.insert (uris.begin(), kPluginUri); // ours at its defaults: Gate at -40 dB

    for (const auto& uri : uris)
        benchmark::RegisterBenchmark (("peer/" + uri).c_str(), [uri] (benchmark::State& s) { runPeer (s, uri); })
            ->ArgName ("material")->DenseRange (0, 2);

    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
