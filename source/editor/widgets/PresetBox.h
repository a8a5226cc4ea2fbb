#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later

#include "plugin/FactoryPresets.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace velin
{

// The header's "PRESETS" box: a left click opens the factory preset menu,
// and the box then shows the name of the preset picked. The name is only a
// reminder of the starting point; nothing resets it.
class PresetBox : public juce::Component,
                  public juce::SettableTooltipClient
{
public:
    explicit PresetBox (juce::AudioProcessorValueTreeState& state);
    ~PresetBox() override;

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    const juce::String& getText() const noexcept { return text; }

    // What the menu does with its result: 1..5 applies that preset; 0 (the
    // menu was dismissed), any other id, or a box that has gone meanwhile
    // changes nothing.
    static void menuItemChosen (juce::Component::SafePointer<PresetBox> box, int resultId);

private:
    void showMenu();

    juce::AudioProcessorValueTreeState& state;
    juce::String text { "PRESETS" };
    bool hover = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetBox)
};

} // namespace velin
