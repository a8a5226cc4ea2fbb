// SPDX-License-Identifier: GPL-3.0-or-later
#include "lv2/ParameterBridge.h"

#include "plugin/PlainValue.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace velin::lv2
{
namespace
{
    // Set while a host value is being applied, so the processor's listener
    // does not take it for a change of the plug-in's own.
    thread_local bool applyingHostValue = false;

    // Ports are compared by bits because NaN never equals itself: a port stuck at NaN counts as
    // unchanged.
    uint32_t bitsOf (float value) noexcept
    {
        uint32_t bits;
        std::memcpy (&bits, &value, sizeof bits);
        return bits;
    }
} // namespace

ParameterBridge::ParameterBridge (VelinGateAudioProcessor& p) : processor (p)
{
    for (int i = 0; i < param::count; ++i)
    {
        parameters[(size_t) i] = processor.apvts.getParameter (param::table[i].id);
        // Listener callbacks give only an index, which is used as is for param::table and the
        // arrays here, so both orders have to match.
        jassert (parameters[(size_t) i] != nullptr && parameters[(size_t) i]->getParameterIndex() == i);
    }

    // Nothing has been written to the host yet: no port value is an echo.
    for (auto& written : writtenToHost)
        written.store (std::numeric_limits<float>::quiet_NaN());

    processor.addListener (this);
}

ParameterBridge::~ParameterBridge()
{
    processor.removeListener (this);
}

void ParameterBridge::applyControlPorts (const std::array<float*, kNumPorts>& ports) noexcept
{
    for (int i = 0; i < param::count; ++i)
    {
        const auto* port = ports[portOfParameter (i)];

        if (port == nullptr)
            continue;

        const auto value = *port;
        const auto bits = bitsOf (value);

        // The first run takes every connected port: lastPortBits starts as zeros, the bits of 0.0,
        // so a port at 0 would otherwise look unchanged. Later, a port resting at 2 leaves an
        // editor's 5 alone.
        if (portsSeen && bits == lastPortBits[(size_t) i])
            continue;

        // Recorded even for an echo, which is then not looked at again until the port changes.
        lastPortBits[(size_t) i] = bits;

        if (! isEcho (i, value))
            applyPortValue (i, value);
    }

    portsSeen = true;
}

// Leaves lastPortBits to the audio thread; when a run later sees the same value, applyPortValue
// finds the parameter already there.
void ParameterBridge::applyFromHost (uint32_t port, float value) noexcept
{
    if (port < kFirstParameterPort || port >= kLatencyPort)
        return;

    const auto i = (int) (port - kFirstParameterPort);

    if (! isEcho (i, value))
        applyPortValue (i, value);
}

bool ParameterBridge::isEcho (int parameterIndex, float portValue) const noexcept
{
    const auto i = (size_t) parameterIndex;
    return inGesture[i].load() || bitsOf (portValue) == bitsOf (writtenToHost[i].load());
}

void ParameterBridge::applyPortValue (int parameterIndex, float portValue) noexcept
{
    const auto& spec = param::table[parameterIndex];
    auto* parameter = parameters[(size_t) parameterIndex];

    auto value = parameterValueFromPort (spec, portValue);
    // Tested before clamping: NaN or infinity gives the default, not a limit.
    value = std::isfinite (value) ? juce::jlimit (spec.min, spec.max, value) : spec.defaultValue;
    value = parameter->getNormalisableRange().snapToLegalValue (value);

    // A value the parameter already holds (2 ms arrives as 2, and is held as
    // what its normalised form maps back to) is no change.
    const auto normalised = parameter->convertTo0to1 (value);

    if (parameter->convertTo0to1 (parameter->convertFrom0to1 (normalised)) != parameter->getValue())
    {
        const juce::ScopedValueSetter<bool> fromHost (applyingHostValue, true);
        // setValue alone tells no listener, so the call below does, on this thread, while the
        // thread-local flag is set; an editor's change on another thread is still queued.
        parameter->setValue (normalised);
        parameter->sendValueChangedMessageToListeners (normalised);
    }
}

float ParameterBridge::portValueForHost (int parameterIndex, float normalised) const
{
    // A bypass of 1 leaves as 0 on the enable port.
    return portValueFromParameter (param::table[parameterIndex],
                                   shortestPlainValue (*parameters[(size_t) parameterIndex], normalised));
}

void ParameterBridge::audioProcessorParameterChanged (juce::AudioProcessor*, int index, float normalised)
{
    if (applyingHostValue || index < 0 || index >= param::count)
        return;

    // Value first, then bit: takeChangesForHost clears the bit before it loads the value, so it
    // gets this one or a newer one. Several changes between two calls go out as the last.
    changedValues[(size_t) index].store (normalised);
    changed.fetch_or (bit (index));
}

void ParameterBridge::audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index)
{
    if (index < 0 || index >= param::count)
        return;

    inGesture[(size_t) index].store (true);
    gesturesBegun.fetch_or (bit (index));
}

void ParameterBridge::audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index)
{
    if (index < 0 || index >= param::count)
        return;

    // Ports count again at once, except for one holding what the UI last wrote.
    inGesture[(size_t) index].store (false);
    gesturesEnded.fetch_or (bit (index));
}

} // namespace velin::lv2
