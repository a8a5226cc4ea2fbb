// SPDX-License-Identifier: GPL-3.0-or-later
#include "editor/widgets/VelinPills.h"

#include "editor/VelinLookAndFeel.h"

#include <cmath>

namespace velin
{
namespace
{
// Two hand-painted controls. The toggle button leaves its state to juce::Button and only draws it.
// The bar computes its caption, pill and unit rectangles once in the constructor, then uses the
// pill ones for both drawing and hit testing. A click on the bar only writes the parameter; the
// selection changes when the attachment calls lookaheadChanged, so clicks and outside changes take
// the same path. Hover is kept apart from the selection and starts no parameter change.
const juce::String kLabelText { "LOOKAHEAD" };
const std::array<juce::String, 4> kStepText { "OFF", "1", "2.5", "5" };

constexpr float kBarHeight = 24.0f;
constexpr float kPillWidth = 34.0f;
constexpr float kPillPitch = 36.0f;

// Width of the text laid out on one line, so the areas fit what is drawn.
float lineWidth (const juce::Font& font, const juce::String& text)
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, text, 0.0f, 0.0f);
    // A count of -1 takes in every glyph, and true counts white space as well.
    return glyphs.getBoundingBox (0, -1, true).getWidth();
}
} // namespace

//==============================================================================
PillToggleButton::PillToggleButton (const juce::String& caption, juce::Colour onColourToUse,
                                    juce::Colour onTextColourToUse)
    : juce::Button (caption),
      onColour (onColourToUse),
      onTextColour (onTextColourToUse)
{
    setButtonText (caption);
    setClickingTogglesState (true);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void PillToggleButton::paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool)
{
    const auto area = getLocalBounds().toFloat().reduced (1.0f);
    const auto on = getToggleState();

    juce::Colour fill;
    if (on)
        fill = shouldDrawButtonAsHighlighted ? onColour.darker (0.08f) : onColour;
    else
        fill = shouldDrawButtonAsHighlighted ? palette::track : palette::bg;

    g.setColour (fill);
    g.fillRoundedRectangle (area, 7.0f);
    g.setColour (palette::ink);
    g.drawRoundedRectangle (area, 7.0f, 2.5f);

    g.setColour (on ? onTextColour : palette::ink);
    g.setFont (ui (14.0f));
    g.drawFittedText (getButtonText(), getLocalBounds(), juce::Justification::centred, 1);
}

//==============================================================================
LookaheadPillBar::LookaheadPillBar (juce::RangedAudioParameter& lookaheadParameter)
    : attachment (lookaheadParameter, [this] (float value) { lookaheadChanged (value); }, nullptr)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);

    const auto captionWidth = lineWidth (ui (13.0f), kLabelText);
    const auto unitWidth = lineWidth (ui (12.0f), "ms");

    // With a caption 70 wide, the caption area ends at 78, the pills start at 78, 114, 150 and
    // 186, and the last one ends at 220.
    captionArea = { 0.0f, 0.0f, captionWidth + 8.0f, kBarHeight };

    for (size_t i = 0; i < pillAreas.size(); ++i)
        pillAreas[i] = { captionWidth + 8.0f + kPillPitch * (float) i, 0.0f, kPillWidth, kBarHeight };

    // 152 is the 8 pixels after the caption plus four pitches of 36, so the unit starts 2 pixels
    // after the last pill.
    unitArea = { captionWidth + 152.0f, 0.0f, unitWidth + 4.0f, kBarHeight };

    // Calls lookaheadChanged with the parameter's current value, so the bar starts on the matching
    // pill.
    attachment.sendInitialUpdate();
}

juce::Rectangle<float> LookaheadPillBar::getPillArea (int index) const
{
    return juce::isPositiveAndBelow (index, (int) pillAreas.size()) ? pillAreas[(size_t) index]
                                                                     : juce::Rectangle<float>();
}

void LookaheadPillBar::lookaheadChanged (float value)
{
    // jlimit lets NaN through, because its comparisons are all false, and NaN has no meaningful
    // integer. Infinities also become 0 here, while a finite 7 is limited to 3.
    const auto v = std::isfinite (value) ? value : 0.0f;
    const auto k = juce::roundToInt (juce::jlimit (0.0f, 3.0f, v));

    if (k != selectedIndex)
    {
        selectedIndex = k;
        repaint();
    }
}

int LookaheadPillBar::pillAt (juce::Point<float> position) const
{
    // Rectangle::contains takes the left and top edges in and leaves the right
    // and bottom out, so the 2-pixel gaps between pills belong to none.
    for (size_t i = 0; i < pillAreas.size(); ++i)
        if (pillAreas[i].contains (position))
            return (int) i;

    return -1;
}

void LookaheadPillBar::setHovered (int index)
{
    // Mouse moves arrive far more often than the pill under them changes, so only a change
    // repaints.
    if (index != hoveredIndex)
    {
        hoveredIndex = index;
        repaint();
    }
}

void LookaheadPillBar::mouseMove (const juce::MouseEvent& e)
{
    setHovered (pillAt (e.getEventRelativeTo (this).position));
}

void LookaheadPillBar::mouseExit (const juce::MouseEvent&)
{
    setHovered (-1);
}

void LookaheadPillBar::mouseDown (const juce::MouseEvent& e)
{
    if (! e.mods.isLeftButtonDown())
        return;

    const auto index = pillAt (e.getEventRelativeTo (this).position);

    // The caption, the gaps and the unit give -1; a click on the selected pill would change
    // nothing, so neither starts a gesture.
    if (index < 0 || index == selectedIndex)
        return;

    // Sends gesture begin, value and gesture end in one call, so the host sees the click as one
    // finished edit.
    attachment.setValueAsCompleteGesture ((float) index);
}

void LookaheadPillBar::paint (juce::Graphics& g)
{
    g.setColour (palette::ink);
    g.setFont (ui (13.0f));
    g.drawFittedText (kLabelText, captionArea.getSmallestIntegerContainer(), juce::Justification::centredLeft, 1);

    for (size_t i = 0; i < pillAreas.size(); ++i)
    {
        // Drawn 1 pixel smaller on each side than the hit area, which leaves room for most of the
        // outline.
        const auto area = pillAreas[i].reduced (1.0f);
        const auto selected = ((int) i == selectedIndex);
        const auto hovered = ((int) i == hoveredIndex);

        juce::Colour fill = palette::bg;
        if (selected && hovered)
            fill = palette::yellow.darker (0.08f);
        else if (selected)
            fill = palette::yellow;
        else if (hovered)
            fill = palette::track;

        g.setColour (fill);
        g.fillRoundedRectangle (area, 6.0f);
        g.setColour (palette::ink);
        g.drawRoundedRectangle (area, 6.0f, 2.5f);

        g.setFont (ui (14.0f));
        g.drawFittedText (kStepText[i], area.getSmallestIntegerContainer(), juce::Justification::centred, 1);
    }

    g.setColour (palette::grayMid);
    g.setFont (ui (12.0f));
    g.drawFittedText ("ms", unitArea.getSmallestIntegerContainer(), juce::Justification::centredLeft, 1);
}
} // namespace velin
