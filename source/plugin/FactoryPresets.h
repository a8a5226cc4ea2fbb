#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later

#include "plugin/ParameterTable.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>

namespace velin
{

// One factory starting point. Values are in the parameters' own units;
// lookahead is a choice index.
struct PresetValues
{
    const char* name;
    float threshold;
    float attack;
    float hold;
    float release;
    float range;
    float schpf;
    GateMode mode;
    int lookahead;   // into param::lookaheadTexts: 0 Off, 1 "1 ms", 2 "2.5 ms", 3 "5 ms"
    bool clearListen; // also switch sclisten and delta off
};

// The factory presets in menu order (menu ids 1..5). The editor's preset box
// and the command-line renderer both read this one table.
const std::array<PresetValues, 5>& factoryPresets() noexcept;

// The preset whose name matches, ignoring case; nullptr when there is none.
const PresetValues* findFactoryPreset (const juce::String& name) noexcept;

// Sets the preset's parameters as host-visible edits, one change gesture each.
// Ids the tree does not know are skipped.
void applyPreset (juce::AudioProcessorValueTreeState& state, const PresetValues& preset);

} // namespace velin
