#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later

#include "editor/Palette.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace velin
{
// A font of the given height in the embedded typeface, or the default
// sans-serif at that height when the typeface cannot be made. Message thread
// only: the shared typeface behind it has no lock.
juce::Font ui (float height);

// The shared typeface, created by ui() when empty and released by the last
// ScopedTypefaceCache.
juce::Typeface::Ptr& uiTypefaceStorage();

// The number of live ScopedTypefaceCache objects.
int& uiTypefaceUserCount();

namespace detail
{
// ui() with the font bytes as a parameter, so the fallback for a damaged
// font can be exercised without touching the embedded one.
juce::Font uiFromFontData (const void* fontData, size_t fontDataSize, float height);
} // namespace detail
} // namespace velin

// Ink on paper: white faces, near-black outlines, yellow for hover and on,
// red for values. It owns nothing, so one instance per editor is cheap.
class VelinLookAndFeel : public juce::LookAndFeel_V4
{
public:
    VelinLookAndFeel();
    ~VelinLookAndFeel() override = default;

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool, bool) override;
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&,
                           bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    void drawPopupMenuItem (juce::Graphics&, const juce::Rectangle<int>& area,
                            bool isSeparator, bool isActive, bool isHighlighted, bool isTicked,
                            bool hasSubMenu, const juce::String& text, const juce::String& shortcutKeyText,
                            const juce::Drawable* icon, const juce::Colour* textColour) override;
    juce::Font getPopupMenuFont() override;

    void drawLabel (juce::Graphics&, juce::Label&) override;
    juce::Font getLabelFont (juce::Label&) override;

    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height,
                           float sliderPosProportional, float rotaryStartAngle, float rotaryEndAngle,
                           juce::Slider&) override;
    juce::Label* createSliderTextBox (juce::Slider&) override;
    juce::Font getSliderPopupFont (juce::Slider&) override;

    juce::Rectangle<int> getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                           juce::Rectangle<int> parentArea) override;
    void drawTooltip (juce::Graphics&, const juce::String& text, int width, int height) override;

    void drawCornerResizer (juce::Graphics&, int width, int height,
                            bool isMouseOver, bool isMouseDragging) override;
};
