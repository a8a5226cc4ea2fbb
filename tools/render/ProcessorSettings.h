#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Failure.h"

#include "plugin/PluginProcessor.h"

#include <utility>
#include <vector>

namespace velin::render
{

// Everything that decides the processor's parameters, in the order it is applied.
struct ProcessorSettings
{
    juce::String presetName;
    juce::File stateFile;                                         // none when it is juce::File()
    std::vector<std::pair<juce::String, juce::String>> settings;  // --set ID=VALUE, in command-line order
};

// A fresh processor with the preset, the state and the --set values applied,
// in that order, before it is prepared.
Result applySettings (VelinGateAudioProcessor& processor, const ProcessorSettings& settings);

// One row per parameter: id, name, range or choices, default.
void printParameters (VelinGateAudioProcessor& processor);

// The parameters' current values, by id: the value in the parameter's own
// units and its text ("-45.0 dB").
struct ParameterValue
{
    juce::String id, text;
    double value = 0.0;
};

std::vector<ParameterValue> currentParameterValues (VelinGateAudioProcessor& processor);

} // namespace velin::render
