// SPDX-License-Identifier: GPL-3.0-or-later
#include "PresetStates.h"

#include "lv2/Lv2Ports.h"
#include "plugin/FactoryPresets.h"
#include "plugin/PlainValue.h"
#include "plugin/PluginProcessor.h"

namespace velin::hostpresets
{

namespace
{
    PresetState stateOf (VelinGateAudioProcessor& processor, const juce::String& name)
    {
        PresetState s;
        s.name = name;
        processor.getStateInformation (s.state);
        s.processorHasBypassParameter = processor.getBypassParameter() != nullptr;

        for (const auto& port : lv2::kPorts)
        {
            if (port.parameter < 0)
                continue;

            const auto& spec = param::table[port.parameter];
            const auto* parameter = processor.apvts.getParameter (spec.id);
            const auto value = shortestPlainValue (*parameter, parameter->getValue());
            s.portValues.push_back ({ port.symbol, lv2::portValueFromParameter (spec, value) });
        }

        return s;
    }
} // namespace

PresetState defaultPresetState()
{
    VelinGateAudioProcessor processor;
    return stateOf (processor, "Default");
}

std::vector<PresetState> factoryPresetStates()
{
    std::vector<PresetState> states;

    for (const auto& preset : factoryPresets())
    {
        // A fresh processor for each, so every value the preset leaves alone
        // is the default and no preset leaks into the next.
        VelinGateAudioProcessor processor;
        applyPreset (processor.apvts, preset);
        states.push_back (stateOf (processor, preset.name));
    }

    return states;
}

} // namespace velin::hostpresets
