#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later

// The parameters as the host sees them, built from plugin/ParameterTable.h:
// the layout, and each number's text both ways.

#include "plugin/ParameterTable.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace velin
{

// The host's view of the parameter table, in its order.
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

// One parameter of the table as the host sees it; also what stands in for
// the processor's parameters where a widget is shown on its own.
std::unique_ptr<juce::RangedAudioParameter> createParameter (const param::Spec& spec);

// The texts of the float parameters, by id, exactly as the parameters show and
// read them (without the parameter's range limiting and step snapping).
juce::String valueToText (const juce::String& parameterId, float value);
float textToValue (const juce::String& parameterId, const juce::String& text);

// A parameter's default in its own units, exactly as the table writes it.
float defaultInOwnUnits (const juce::RangedAudioParameter& parameter);

} // namespace velin
