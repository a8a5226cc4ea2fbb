#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later

#include "lv2/Lv2Ports.h"
#include "plugin/PluginProcessor.h"

#include <array>
#include <atomic>
#include <cstdint>

namespace velin::lv2
{

// Between the host's control ports and the processor's parameters.
//
// The host owns the values: a control input that changed since the last run
// is applied in that run, through the parameter as any host's value is, so
// the engine hears what the VST3 and the renderer make of the same number. A change made inside the plug-in (the
// editor, its presets, A/B) is queued and handed to the UI, which writes it
// to the host's port, so the host's control, automation and undo follow it.
// While such a change is in a gesture, or when a port merely echoes what the
// UI wrote, the port is not applied again, so the host and the editor never
// fight over a value.
class ParameterBridge final : private juce::AudioProcessorListener
{
public:
    explicit ParameterBridge (VelinGateAudioProcessor& processor);
    ~ParameterBridge() override;

    // Audio thread, at the start of each run.
    void applyControlPorts (const std::array<float*, kNumPorts>& ports) noexcept;

    // A value the host reports for an input port outside a run (the UI's
    // port events), applied at once so the editor follows the host while no
    // audio runs.
    void applyFromHost (uint32_t port, float value) noexcept;

    // UI thread. Hands over what the plug-in changed since the last call:
    // gesture starts, values (in port units), gesture ends, in that order.
    template <typename Touch, typename Write>
    void takeChangesForHost (Touch&& touch, Write&& write);

private:
    void applyPortValue (int parameterIndex, float portValue) noexcept;
    bool isEcho (int parameterIndex, float portValue) const noexcept;
    float portValueForHost (int parameterIndex, float normalised) const;

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float normalised) override;
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override;
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override;
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    static constexpr uint32_t bit (int index) noexcept { return 1u << (uint32_t) index; }
    static_assert (param::count <= 32, "one bit per parameter");

    VelinGateAudioProcessor& processor;
    std::array<juce::RangedAudioParameter*, param::count> parameters {};

    // Audio thread: each control input's bits as last seen.
    std::array<uint32_t, param::count> lastPortBits {};
    bool portsSeen = false;

    std::array<std::atomic<float>, param::count> changedValues {};
    std::array<std::atomic<float>, param::count> writtenToHost {};
    std::array<std::atomic<bool>, param::count> inGesture {};
    std::atomic<uint32_t> changed { 0 }, gesturesBegun { 0 }, gesturesEnded { 0 };
};

template <typename Touch, typename Write>
void ParameterBridge::takeChangesForHost (Touch&& touch, Write&& write)
{
    const auto begun = gesturesBegun.exchange (0);
    const auto values = changed.exchange (0);
    const auto ended = gesturesEnded.exchange (0);

    for (int i = 0; i < param::count; ++i)
        if ((begun & bit (i)) != 0)
            touch (portOfParameter (i), true);

    for (int i = 0; i < param::count; ++i)
    {
        if ((values & bit (i)) == 0)
            continue;

        const auto value = portValueForHost (i, changedValues[(size_t) i].load());
        writtenToHost[(size_t) i].store (value);
        write (portOfParameter (i), value);
    }

    for (int i = 0; i < param::count; ++i)
        if ((ended & bit (i)) != 0)
            touch (portOfParameter (i), false);
}

} // namespace velin::lv2
