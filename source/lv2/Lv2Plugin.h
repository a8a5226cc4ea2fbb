#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later

#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "lv2/Lv2Ports.h"
#include "lv2/ParameterBridge.h"
#include "plugin/PluginProcessor.h"

#include <juce_audio_plugin_client/utility/juce_LinuxMessageThread.h>

#include <lv2/core/lv2.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <array>
#include <cstring>
#include <mutex>

namespace velin::lv2
{

// Creating and destroying the framework (its instance count, the message
// manager, the message thread) is not thread-safe, and hosts may create
// instances from several threads at once: every instantiate and cleanup, of
// the plug-in and of its UI, holds this.
std::mutex& frameworkLock() noexcept;

// The data of the host feature with this URI, or nullptr.
inline const void* findFeature (const LV2_Feature* const* features, const char* uri) noexcept
{
    for (auto* const* f = features; f != nullptr && *f != nullptr; ++f)
        if (std::strcmp ((*f)->URI, uri) == 0)
            return (*f)->data;

    return nullptr;
}

// One instance of the LV2 plug-in: the processor behind control ports,
// processing in the host's own buffers.
class Lv2Plugin final
{
public:
    Lv2Plugin (double sampleRate, const LV2_Feature* const* features);
    ~Lv2Plugin();

    void connect (uint32_t port, void* data) noexcept;
    void activate();
    void run (uint32_t numSamples) noexcept;

    // The parameters live in the host's ports; the state holds only the
    // editor scale.
    LV2_State_Status save (LV2_State_Store_Function store, LV2_State_Handle handle);
    LV2_State_Status restore (LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle);

    VelinGateAudioProcessor& getProcessor() noexcept { return *processor; }
    ParameterBridge& getBridge() noexcept { return *bridge; }

private:
    void writeOutputPorts() noexcept;

    juce::ScopedJuceInitialiser_GUI framework;
    juce::SharedResourcePointer<juce::MessageThread> messageThread;
    std::unique_ptr<VelinGateAudioProcessor> processor;
    std::unique_ptr<ParameterBridge> bridge;

    std::array<float*, kNumPorts> ports {};
    double rate = 0.0;
    int blockLength = 0;
    juce::MidiBuffer noMidi;
    const LV2_URID_Map* map = nullptr;
    LV2_URID uiScaleKey = 0, atomFloat = 0;
};

} // namespace velin::lv2
