// SPDX-License-Identifier: GPL-3.0-or-later
#include "lv2/Lv2Plugin.h"
#include "plugin/EditorScale.h"

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>

#include <cmath>
#include <cstring>

namespace velin::lv2
{
namespace
{
    // A host that gives no maximum block length: the processor cuts longer
    // blocks into pieces of this size, so any length still works.
    constexpr int kFallbackBlockLength = 4096;
    constexpr int64_t kLongestBlock = 65536;

    int maxBlockLength (const LV2_Feature* const* features, const LV2_URID_Map* map) noexcept
    {
        const auto* options = static_cast<const LV2_Options_Option*> (findFeature (features, LV2_OPTIONS__options));

        if (options == nullptr || map == nullptr)
            return kFallbackBlockLength;

        const auto key = map->map (map->handle, LV2_BUF_SIZE__maxBlockLength);
        const auto intType = map->map (map->handle, LV2_ATOM__Int);
        const auto longType = map->map (map->handle, LV2_ATOM__Long);

        for (auto* o = options; o->key != 0 || o->value != nullptr; ++o)
        {
            if (o->key != key || o->value == nullptr)
                continue;

            int64_t length = 0;

            if (o->type == intType && o->size == sizeof (int32_t))
                length = *static_cast<const int32_t*> (o->value);
            else if (o->type == longType && o->size == sizeof (int64_t))
                length = *static_cast<const int64_t*> (o->value);

            if (length > 0)
                return (int) std::min (length, kLongestBlock);
        }

        return kFallbackBlockLength;
    }
} // namespace

std::mutex& frameworkLock() noexcept
{
    static std::mutex lock;
    return lock;
}

Lv2Plugin::Lv2Plugin (double sampleRate, const LV2_Feature* const* features)
{
    juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_LV2;
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_LV2);
    processor = std::make_unique<VelinGateAudioProcessor>();
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);

    map = static_cast<const LV2_URID_Map*> (findFeature (features, LV2_URID__map));

    if (map != nullptr)
    {
        uiScaleKey = map->map (map->handle, VELIN_LV2_UI_SCALE_KEY);
        atomFloat = map->map (map->handle, LV2_ATOM__Float);
    }

    // The latency port is written after every run: the lookahead can change
    // in the run that carries it, with no hand-over to the message thread.
    processor->takeLookaheadOnTheAudioThread();

    // The bridge listens to the processor before it is prepared: preparing
    // reports the latency to the processor's listeners.
    bridge = std::make_unique<ParameterBridge> (*processor);

    rate = sampleRate;
    blockLength = maxBlockLength (features, map);
    processor->setRateAndBufferSizeDetails (rate, blockLength);
    processor->prepareToPlay (rate, blockLength);
}

Lv2Plugin::~Lv2Plugin()
{
    // The message thread may be telling the bridge of a new latency right now.
    processor->stopLatencyUpdates();
    bridge.reset();
    processor->releaseResources();
    processor.reset();
}

void Lv2Plugin::connect (uint32_t port, void* data) noexcept
{
    if (port < kNumPorts)
        ports[port] = static_cast<float*> (data);
}

// The host has set its ports by now (a session, a preset, an offline
// host's values): prepared with them, the plug-in starts from them, the
// lookahead in place from the first sample, as the renderer starts.
void Lv2Plugin::activate()
{
    bridge->applyControlPorts (ports);
    processor->prepareToPlay (rate, blockLength);
}

void Lv2Plugin::run (uint32_t numSamples) noexcept
{
    bridge->applyControlPorts (ports);

    std::array<float*, kNumChannels> channels {};

    for (int c = 0; c < kNumChannels; ++c)
    {
        const auto* in = ports[(size_t) c];
        auto* out = ports[(size_t) (kNumChannels + c)];

        if (in == nullptr || out == nullptr)
        {
            writeOutputPorts();
            return;
        }

        // Processed in the host's output buffer; hosts that process in place
        // give the same buffer twice and nothing is copied.
        if (out != in)
            std::memcpy (out, in, numSamples * sizeof (float));

        channels[(size_t) c] = out;
    }

    if (numSamples > 0)
    {
        juce::AudioBuffer<float> buffer (channels.data(), kNumChannels, (int) numSamples);
        processor->processBlock (buffer, noMidi);
    }

    writeOutputPorts();
}

void Lv2Plugin::writeOutputPorts() noexcept
{
    if (auto* latency = ports[kLatencyPort])
        *latency = (float) std::max (0, processor->getReportedLatency());

    // A gate fully shut reads as its deepest range, the port's maximum.
    if (auto* reduction = ports[kGainReductionPort])
        *reduction = std::min (processor->meters.gainReductionDb.load (std::memory_order_relaxed), kGainReductionMaxDb);

    if (auto* openness = ports[kOpennessPort])
        *openness = processor->meters.gateOpenness.load (std::memory_order_relaxed);
}

LV2_State_Status Lv2Plugin::save (LV2_State_Store_Function store, LV2_State_Handle handle)
{
    if (map == nullptr)
        return LV2_STATE_ERR_NO_FEATURE;

    const auto scale = limitedEditorScale (processor->uiScale);
    return store (handle, uiScaleKey, &scale, sizeof scale, atomFloat, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
}

LV2_State_Status Lv2Plugin::restore (LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle)
{
    if (map == nullptr)
        return LV2_STATE_ERR_NO_FEATURE;

    size_t size = 0;
    uint32_t type = 0, flags = 0;
    const auto* data = retrieve (handle, uiScaleKey, &size, &type, &flags);

    if (data != nullptr && size == sizeof (float) && type == atomFloat)
    {
        float scale;
        std::memcpy (&scale, data, sizeof scale);
        processor->uiScale = limitedEditorScale (scale);
    }

    return LV2_STATE_SUCCESS;
}

} // namespace velin::lv2

//==============================================================================
namespace
{
using velin::lv2::Lv2Plugin;

Lv2Plugin* asPlugin (LV2_Handle handle) noexcept { return static_cast<Lv2Plugin*> (handle); }

LV2_Handle instantiate (const LV2_Descriptor*, double sampleRate, const char*, const LV2_Feature* const* features)
{
    const std::lock_guard<std::mutex> lock (velin::lv2::frameworkLock());

    try
    {
        return new Lv2Plugin (sampleRate, features);
    }
    catch (const std::exception&)
    {
        return nullptr;
    }
}

void cleanup (LV2_Handle handle)
{
    const std::lock_guard<std::mutex> lock (velin::lv2::frameworkLock());
    delete asPlugin (handle);
}

const void* extensionData (const char* uri)
{
    static const LV2_State_Interface state {
        [] (LV2_Handle h, LV2_State_Store_Function store, LV2_State_Handle sh, uint32_t, const LV2_Feature* const*)
        { return asPlugin (h)->save (store, sh); },
        [] (LV2_Handle h, LV2_State_Retrieve_Function retrieve, LV2_State_Handle sh, uint32_t, const LV2_Feature* const*)
        { return asPlugin (h)->restore (retrieve, sh); }
    };

    return std::strcmp (uri, LV2_STATE__interface) == 0 ? &state : nullptr;
}
} // namespace

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor (uint32_t index)
{
    static const LV2_Descriptor descriptor {
        JucePlugin_LV2URI,
        instantiate,
        [] (LV2_Handle h, uint32_t port, void* data) { asPlugin (h)->connect (port, data); },
        [] (LV2_Handle h) { asPlugin (h)->activate(); },
        [] (LV2_Handle h, uint32_t numSamples) { asPlugin (h)->run (numSamples); },
        [] (LV2_Handle) {},
        cleanup,
        extensionData
    };

    return index == 0 ? &descriptor : nullptr;
}
