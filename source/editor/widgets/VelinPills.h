#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

namespace velin
{
// A pill-shaped on/off switch. Clicking toggles it; the editor binds it to a
// parameter with a juce::ButtonParameterAttachment.
class PillToggleButton : public juce::Button
{
public:
    PillToggleButton (const juce::String& text, juce::Colour onColour, juce::Colour onTextColour);
    ~PillToggleButton() override = default;

    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    juce::Colour onColour;
    juce::Colour onTextColour;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PillToggleButton)
};

// "LOOKAHEAD", four pills for the lookahead choices and the unit "ms". The
// areas are fixed at construction; the editor sizes the bar to
// getNaturalWidth() by 24.
class LookaheadPillBar : public juce::Component,
                         public juce::SettableTooltipClient
{
public:
    explicit LookaheadPillBar (juce::RangedAudioParameter& lookaheadParameter);
    ~LookaheadPillBar() override = default;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    // Right edge of the unit text: caption width + unit width + 156.
    float getNaturalWidth() const noexcept { return unitArea.getRight(); }

    int getSelectedIndex() const noexcept { return selectedIndex; }
    int getHoveredIndex() const noexcept { return hoveredIndex; }

    // Hit and drawing area of pill 0..3 in the bar's own coordinates.
    juce::Rectangle<float> getPillArea (int index) const;

private:
    void lookaheadChanged (float value);
    int pillAt (juce::Point<float> position) const;
    void setHovered (int index);

    juce::ParameterAttachment attachment;
    int selectedIndex = 0;
    int hoveredIndex = -1;
    juce::Rectangle<float> captionArea;
    juce::Rectangle<float> unitArea;
    std::array<juce::Rectangle<float>, 4> pillAreas;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LookaheadPillBar)
};
} // namespace velin
