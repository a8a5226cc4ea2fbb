#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later

#include <juce_core/juce_core.h>

#include <vector>

namespace velin::hostpresets
{

struct PortValue
{
    juce::String symbol;
    float value;
};

// One factory preset as a host stores it, after the preset was chosen in the
// editor's preset box: the plug-in's whole state (VST3) and the value of each
// LV2 control input port.
struct PresetState
{
    juce::String name;
    juce::MemoryBlock state; // what the processor's getStateInformation writes
    std::vector<PortValue> portValues;
    bool processorHasBypassParameter = false;
};

// The factory presets in menu order, each applied to a fresh processor.
std::vector<PresetState> factoryPresetStates();

// "Default": a fresh processor's values, for hosts' preset menus (the VST3
// host has its own reset, so only the LV2 lists it).
PresetState defaultPresetState();

} // namespace velin::hostpresets
