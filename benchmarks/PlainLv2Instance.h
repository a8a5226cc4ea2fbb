#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// An LV2 plug-in instance as a plain host runs it, shared by the benchmarks
// that load other gates beside ours.

#include "BenchMaterial.h"
#include "Lv2HostSupport.h"

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace velinbench
{
using namespace velin::lv2host;

// Every port connected as a plain host connects it: audio to stereo buffers
// (silent unless the caller fills them), control inputs at their defaults,
// outputs and anything else to scratch, atom inputs to an empty sequence,
// atom outputs to room for a sequence.
class PlainLv2Instance
{
public:
    PlainLv2Instance (LilvWorld* w, const LilvPlugin* p) : world (w), plugin (p)
    {
        instance = lilv_plugin_instantiate (plugin, kRate, features.get());
        if (instance == nullptr)
            return;

        const auto ports = lilv_plugin_get_num_ports (plugin);
        controls = velin::lv2host::portDefaults (plugin);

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

    ~PlainLv2Instance()
    {
        if (instance != nullptr)
        {
            lilv_instance_deactivate (instance);
            lilv_instance_free (instance);
        }
    }

    PlainLv2Instance (const PlainLv2Instance&) = delete;
    PlainLv2Instance& operator= (const PlainLv2Instance&) = delete;

    bool isValid() const { return instance != nullptr; }

    float* input (int channel) { return in[(size_t) channel].data(); }

    // A control port by symbol: an input read by the next run, or an output
    // the last run wrote.
    float& control (const char* symbol)
    {
        Node s (lilv_new_string (world, symbol));
        return controls[lilv_port_get_index (plugin, lilv_plugin_get_port_by_symbol (plugin, s.get()))];
    }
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
        Node audio (lilv_new_uri (world, LV2_CORE__AudioPort)), atom (lilv_new_uri (world, LV2_ATOM__AtomPort)),
             control (lilv_new_uri (world, LV2_CORE__ControlPort)), inputPort (lilv_new_uri (world, LV2_CORE__InputPort));
        const auto* port = lilv_plugin_get_port_by_index (plugin, index);
        const bool isInput = lilv_port_is_a (plugin, port, inputPort.get());
        void* where = spare.data(); // CV and anything else: a block of silence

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

        lilv_instance_connect_port (instance, index, where);
    }

    LilvWorld* world;
    const LilvPlugin* plugin;
    LilvInstance* instance = nullptr;
    HostFeatures features { kBlock };
    std::vector<float> controls, spare;
    std::array<std::vector<float>, 2> in, out;
    std::vector<uint64_t> atomIn, atomOut;
    size_t audioInputs = 0, audioOutputs = 0;
    LV2_URID sequenceType = 0, chunkType = 0;
};

} // namespace velinbench
