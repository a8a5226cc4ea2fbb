#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later

#include "PresetStates.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace velin::hostpresets
{

// The factory presets as LV2 presets (pset:Preset) of the plug-in: the value
// of every control input port, by symbol, which every host applies, while
// running too. They carry no state: the editor scale is not a preset's.

// Every preset's URI: the plug-in's URI, "/presets/", the lower-cased name
// with spaces as hyphens ("Guitar Amp": .../presets/guitar-amp).
juce::String presetUri (const juce::String& pluginUri, const juce::String& presetName);

// presets.ttl: each preset with its label and port values.
juce::String presetsTtl (const juce::String& pluginUri, const std::vector<PresetState>& presets);

// The manifest velin-lv2-ttl wrote, with one entry per preset
// appended (a pset:Preset that applies to the plug-in, seeAlso presets.ttl).
// Entries appended by an earlier run are replaced, so the result is the same
// however often it runs.
juce::String manifestWithPresets (const juce::String& manifest, const juce::String& pluginUri,
                                  const std::vector<PresetState>& presets);

} // namespace velin::hostpresets
