#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later

// The state block a host saves: the parameter tree's values and the editor
// scale, as the framework's binary wrapper around one line of XML. A restore
// reads it strictly (input/StateReader) and repairs what it holds before the
// tree takes it.

#include <juce_audio_processors/juce_audio_processors.h>

namespace velin
{

void writeSavedState (juce::AudioProcessorValueTreeState& apvts, float uiScale, juce::MemoryBlock& destData);

// False, and nothing changed, when the block is not a state of this plug-in.
// A parameter without a record keeps its value; every value is limited to its
// range, a non-finite one is the default; uiScale is kept within [1, 2].
bool restoreSavedState (juce::AudioProcessorValueTreeState& apvts, float& uiScale, const void* data, int sizeInBytes);

} // namespace velin
