#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

namespace velin::render
{

struct ParsedValue
{
    std::optional<float> normalised; // 0..1, ready for setValueNotifyingHost
    juce::String error;              // set when normalised is empty
};

// Reads a value in the parameter's own text form: a number with or without
// its unit for float parameters ("-45", "-45 dB", and "Off" where the
// parameter shows that at its minimum), a choice name for choices ("Auto",
// "5 ms") and On/Off for switches. Anything else, and numbers outside the
// range, give an error rather than a silently changed value.
ParsedValue parseParameterText (const juce::RangedAudioParameter& parameter, const juce::String& text);

// Range or choices of a parameter, as the --list-parameters table shows them.
juce::String describeRange (const juce::RangedAudioParameter& parameter);

} // namespace velin::render
