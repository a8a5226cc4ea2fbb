// SPDX-License-Identifier: GPL-3.0-or-later
#include "plugin/FactoryPresets.h"

namespace velin
{
namespace
{
    // Keeps the preset table, looks entries up by name and writes one into the parameter tree.
    // Lookups return pointers into the constant table, so callers own nothing and must not free
    // them. Applying a preset sends its values one by one through setAsEdit, which turns each into
    // a host edit; bypass and autostrength keep their values.
    constexpr auto gate = GateMode::gate;
    constexpr auto expander = GateMode::expander;

    const std::array<PresetValues, 5> kPresets { {
        { "Vocal",      -45.0f, 2.0f, 150.0f, 200.0f, 60.0f, 100.0f, gate,     1, true },
        { "Kick",       -30.0f, 0.1f,  80.0f,  90.0f, 80.0f,  20.0f, gate,     1, false },
        { "Snare",      -25.0f, 0.1f,  60.0f,  70.0f, 70.0f, 150.0f, gate,     1, false },
        { "Guitar Amp", -50.0f, 1.0f, 100.0f, 250.0f, 80.0f,  80.0f, gate,     0, false },
        { "Podcast",    -48.0f, 5.0f, 200.0f, 300.0f, 25.0f, 120.0f, expander, 0, false },
    } };

    void setAsEdit (juce::AudioProcessorValueTreeState& state, const char* id, float value)
    {
        if (auto* parameter = state.getParameter (id))
        {
            parameter->beginChangeGesture();
            // The host takes a position from 0 to 1: a threshold of -45 dB in the linear range
            // -80..0 becomes 35 / 80 = 0.4375.
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
            parameter->endChangeGesture();
        }
    }
} // namespace

const std::array<PresetValues, 5>& factoryPresets() noexcept
{
    return kPresets;
}

const PresetValues* findFactoryPreset (const juce::String& name) noexcept
{
    // By reference, since the address returned must be that of the table's entry, not of a loop
    // copy.
    for (const auto& preset : kPresets)
        if (name.trim().equalsIgnoreCase (preset.name))
            return &preset;

    return nullptr;
}

void applyPreset (juce::AudioProcessorValueTreeState& state, const PresetValues& preset)
{
    setAsEdit (state, param::threshold, preset.threshold);
    setAsEdit (state, param::attack, preset.attack);
    setAsEdit (state, param::hold, preset.hold);
    setAsEdit (state, param::release, preset.release);
    setAsEdit (state, param::range, preset.range);
    setAsEdit (state, param::schpf, preset.schpf);
    setAsEdit (state, param::mode, (float) (int) preset.mode);
    setAsEdit (state, param::lookahead, (float) preset.lookahead);

    // Without the flag both switches stay as they were.
    if (preset.clearListen)
    {
        setAsEdit (state, param::sclisten, 0.0f);
        setAsEdit (state, param::delta, 0.0f);
    }
}

} // namespace velin
