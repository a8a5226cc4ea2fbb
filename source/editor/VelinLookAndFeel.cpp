// SPDX-License-Identifier: GPL-3.0-or-later
#include "editor/VelinLookAndFeel.h"

#include "BinaryData.h"
#include "editor/EmbeddedResources.h"
#include "editor/FontCompat.h"

#include <cmath>

namespace velin
{
// Holds the single typeface that every ui() font is built from. It is handed out by reference so
// that uiFromFontData can fill the slot in place and later calls find it filled.
juce::Typeface::Ptr& uiTypefaceStorage()
{
    // A function-local static is built on the first call, so fonts requested during start-up do
    // not depend on the order in which globals in different source files are initialised.
    static juce::Typeface::Ptr storage;
    return storage;
}

// Returned by reference so callers can adjust the count in place. It is a plain int with no
// locking, so changes to it have to stay on one thread.
int& uiTypefaceUserCount()
{
    static int count = 0;
    return count;
}

namespace detail
{
// Creates the typeface on first use and then varies only the height. The font data matters only
// while the storage is empty: once a typeface is cached, a call with different data still gets the
// cached one.
juce::Font uiFromFontData (const void* fontData, size_t fontDataSize, float height)
{
    // This must stay a reference. With a copy, the assignment below would be lost and the embedded
    // font would be loaded again for each request.
    auto& storage = uiTypefaceStorage();

    // A failed creation leaves the storage empty, so the next call tries again.
    if (storage == nullptr)
        storage = createEmbeddedTypeface (fontData, fontDataSize);

    if (storage != nullptr)
        return compat::fontWithTypeface (storage, height);

    // Reached only when creating the typeface failed. Text is then drawn in the default sans serif
    // instead of going missing.
    return compat::defaultSansSerif (height);
}
} // namespace detail

juce::Font ui (float height)
{
    return detail::uiFromFontData (BinaryData::ui_font_ttf, (size_t) BinaryData::ui_font_ttfSize, height);
}
} // namespace velin

namespace
{
namespace palette = velin::palette;
using velin::ui;

// Rounded joints and ends for the open strokes drawn below: the menu tick, the knob arcs and the
// resize grip.
juce::PathStrokeType strokeOf (float thickness)
{
    return { thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded };
}

// Disabled controls fade their ink and value colours but keep their track.
float enabledAlpha (const juce::Component& c, float disabledAlpha)
{
    return c.isEnabled() ? 1.0f : disabledAlpha;
}

// Shared by getTooltipBounds and drawTooltip so that a tip is measured and painted with the same
// font, wrapping and width limit. If the two differed, the text could break into more lines than
// its window has room for.
juce::TextLayout layoutTip (const juce::String& text, juce::Colour colour, juce::Justification justification)
{
    juce::AttributedString s;
    s.setJustification (justification);
    s.setWordWrap (juce::AttributedString::byWord);
    s.append (text, ui (14.0f), colour);

    juce::TextLayout layout;
    // 300 is the upper limit on the width. Balancing may choose a narrower one so that a long tip
    // does not end in a very short last line.
    layout.createLayoutWithBalancedLineLengths (s, 300.0f);
    return layout;
}
} // namespace

// These colours reach components that look them up by id, as drawLabel does. Several drawing
// methods below, such as those for buttons, menus and tooltips, take palette colours directly, so
// changing an id here does not recolour them.
VelinLookAndFeel::VelinLookAndFeel()
{
    const auto none = juce::Colours::transparentBlack;

    setColour (juce::Label::textColourId,                       palette::ink);
    setColour (juce::Label::backgroundColourId,                 none);
    setColour (juce::Label::outlineColourId,                    none);
    setColour (juce::PopupMenu::backgroundColourId,             palette::bg);
    setColour (juce::PopupMenu::textColourId,                   palette::ink);
    setColour (juce::PopupMenu::highlightedBackgroundColourId,  palette::indigo);
    setColour (juce::PopupMenu::highlightedTextColourId,        palette::bg);
    setColour (juce::TooltipWindow::backgroundColourId,         palette::bg);
    setColour (juce::TooltipWindow::textColourId,               palette::ink);
    // The cast picks the withAlpha overload that takes 0 to 255 rather than a float from 0 to 1.
    // 0x66 is 102 of 255, or 40 percent opacity.
    setColour (juce::TooltipWindow::outlineColourId,            palette::ink.withAlpha ((juce::uint8) 0x66));
    setColour (juce::Slider::textBoxTextColourId,               palette::ink);
    setColour (juce::Slider::textBoxBackgroundColourId,         none);
    setColour (juce::Slider::textBoxOutlineColourId,            none);
    setColour (juce::Slider::thumbColourId,                     palette::red);
    setColour (juce::Slider::rotarySliderFillColourId,          palette::red);
    setColour (juce::Slider::rotarySliderOutlineColourId,       palette::track);
    setColour (juce::ResizableWindow::backgroundColourId,       palette::bg);
    setColour (juce::TextButton::buttonColourId,                palette::bg);
    setColour (juce::TextButton::buttonOnColourId,              palette::yellow);
    setColour (juce::TextButton::textColourOffId,               palette::ink);
    setColour (juce::TextButton::textColourOnId,                palette::ink);
    setColour (juce::ComboBox::backgroundColourId,              palette::bg);
    setColour (juce::ComboBox::textColourId,                    palette::ink);
    setColour (juce::ComboBox::outlineColourId,                 palette::ink.withAlpha ((juce::uint8) 0x66));
}

//==============================================================================
void VelinLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                             bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    // The inset is half the 3 pixel outline, which is stroked centred on the edge. A button 100
    // wide has its edge at 1.5 and 98.5, so the stroke covers 0 to 100 and is not clipped.
    const auto area = button.getLocalBounds().toFloat().reduced (1.5f);
    const bool lit = shouldDrawButtonAsHighlighted || shouldDrawButtonAsDown || button.getToggleState();

    g.setColour (lit ? palette::yellow : palette::bg);
    g.fillRoundedRectangle (area, 6.0f);
    g.setColour (palette::ink);
    g.drawRoundedRectangle (area, 6.0f, 3.0f);
}

void VelinLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    g.setColour (palette::ink);
    g.setFont (ui (15.0f));
    g.drawFittedText (button.getButtonText(), button.getLocalBounds(), juce::Justification::centred, 1);
}

void VelinLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button,
                                         bool shouldDrawButtonAsHighlighted, bool)
{
    // Holding the mouse down alone does not light it: only hover or on does.
    const auto area = button.getLocalBounds().toFloat().reduced (1.5f);
    const bool lit = button.getToggleState() || shouldDrawButtonAsHighlighted;

    g.setColour (lit ? palette::yellow : palette::bg);
    g.fillRoundedRectangle (area, 5.0f);
    g.setColour (palette::ink);
    g.drawRoundedRectangle (area, 5.0f, 3.0f);

    g.setFont (ui (15.0f));
    g.drawFittedText (button.getButtonText(), button.getLocalBounds().reduced (2, 0),
                      juce::Justification::centredLeft, 1);
}

//==============================================================================
void VelinLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    const auto area = juce::Rectangle<float> ((float) width, (float) height).reduced (1.25f);

    g.setColour (palette::bg);
    g.fillRoundedRectangle (area, 8.0f);
    g.setColour (palette::ink);
    g.drawRoundedRectangle (area, 8.0f, 2.5f);
}

void VelinLookAndFeel::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area,
                                          bool isSeparator, bool isActive, bool isHighlighted, bool isTicked,
                                          bool hasSubMenu, const juce::String& text, const juce::String&,
                                          const juce::Drawable*, const juce::Colour* textColour)
{
    // A separator has no text, tick or highlight, so it draws its bar and leaves. In an area 200
    // wide and 10 high, the bar starts 10 in and 5 down and is 180 by 2. The clamps keep a tiny
    // area from giving a negative size.
    if (isSeparator)
    {
        g.setColour (palette::ink.withAlpha ((juce::uint8) 0x33));
        g.fillRect (area.getX() + 10, area.getY() + juce::jmax (0, area.getHeight()) / 2,
                    juce::jmax (0, area.getWidth() - 20), 2);
        return;
    }

    // An inactive item never lights up, even under the mouse.
    if (isActive && isHighlighted)
    {
        g.setColour (palette::yellow);
        g.fillRoundedRectangle (juce::Rectangle<int> (area.getX() + 3, area.getY() + 1,
                                                      juce::jmax (0, area.getWidth() - 6),
                                                      juce::jmax (0, area.getHeight() - 2)).toFloat(),
                                6.0f);
    }

    auto colour = textColour != nullptr ? *textColour : palette::ink;

    // This replaces the alpha instead of scaling it, so a translucent colour supplied by the
    // caller also ends up at 0x66.
    if (! isActive)
        colour = colour.withAlpha ((juce::uint8) 0x66);

    g.setColour (colour);
    g.setFont (ui (15.0f));

    // The text area starts with 11 pixels free on each side, then the tick takes space from its
    // left and the arrow from its right. For an item at x 0 and 200 wide: left 11 and width 178,
    // after a tick 25 and 164, after an arrow 25 and 150.
    auto left = area.getX() + 11;
    const auto top = area.getY() + 1;
    auto width = juce::jmax (0, area.getWidth() - 22);
    const auto height = juce::jmax (0, area.getHeight() - 2);

    if (isTicked)
    {
        // Limiting the tick to the remaining width keeps the width from going below zero in a very
        // narrow item. The arrow does the same.
        const auto tw = juce::jmin (width, 14);
        const auto cy = (float) top + (float) height * 0.5f;

        juce::Path tick;
        tick.startNewSubPath ((float) left, cy);
        tick.lineTo ((float) left + (float) tw * 0.5f - 1.0f, (float) (top + height - 2));
        tick.lineTo ((float) (left + tw), (float) (top + 1));
        g.strokePath (tick, strokeOf (2.0f));

        left += tw;
        width -= tw;
    }

    if (hasSubMenu)
    {
        const auto aw = juce::jmin (width, 14);
        // Placed against the right end of what the tick left over, so this has to follow the
        // tick's change to left and width.
        const auto x0 = (float) (left + width - aw);
        const auto cy = (float) (top + height / 2);

        juce::Path arrow;
        arrow.addTriangle (x0, cy - 3.5f, x0, cy + 3.5f, x0 + 4.2f, cy);
        g.fillPath (arrow);

        width -= aw;
    }

    g.drawFittedText (text, left, top, width, height, juce::Justification::centredLeft, 1);
}

// Items are painted at height 15, so a width measured with this slightly larger font leaves the
// text a little room to spare.
juce::Font VelinLookAndFeel::getPopupMenuFont()
{
    return ui (16.0f);
}

//==============================================================================
void VelinLookAndFeel::drawLabel (juce::Graphics& g, juce::Label& label)
{
    g.fillAll (label.findColour (juce::Label::backgroundColourId));

    // While editing, the text editor on top shows the text.
    if (label.isBeingEdited())
        return;

    const auto font = label.getFont();
    const auto textArea = label.getBorderSize().subtractedFrom (label.getLocalBounds());
    // Counts the whole lines that fit: a 40 pixel area with a 15 pixel font gives 2. The minimum
    // of 1 keeps text showing in an area shorter than one line.
    const auto maxLines = juce::jmax (1, (int) ((float) textArea.getHeight() / font.getHeight()));

    // Multiplying keeps any transparency the label's colour already has: 0.5 becomes 0.275 when
    // the label is disabled.
    g.setColour (label.findColour (juce::Label::textColourId).withMultipliedAlpha (enabledAlpha (label, 0.55f)));
    g.setFont (font);
    g.drawFittedText (label.getText(), textArea, juce::Justification::centred, maxLines,
                      label.getMinimumHorizontalScale());
}

// drawLabel does not use this; it paints with the font set on the label itself.
juce::Font VelinLookAndFeel::getLabelFont (juce::Label&)
{
    return ui (15.0f);
}

//==============================================================================
void VelinLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                         float sliderPosProportional, float rotaryStartAngle,
                                         float rotaryEndAngle, juce::Slider& slider)
{
    const auto bounds = juce::Rectangle<int> (x, y, width, height).toFloat().reduced (4.0f);
    const auto cx = bounds.getCentreX();
    const auto cy = bounds.getCentreY();
    // Half the shorter side, so the knob stays round in an area that is not square.
    const auto radius = juce::jmin (bounds.getWidth(), bounds.getHeight()) * 0.5f;

    // Maps the 0 to 1 position linearly onto the sweep. From -2 to 2 radians, a position of 0.75
    // gives an angle of 1. The value arc ends at this angle and the paw sits on it.
    const auto angle = rotaryStartAngle + sliderPosProportional * (rotaryEndAngle - rotaryStartAngle);
    // The face stops growing at 23 while the arc goes on scaling. In a 68 pixel square the radius
    // is 30, the arc radius is 28.2, and the face is held at 23 instead of 23.4.
    const auto knobRadius = juce::jmin (0.78f * radius, 23.0f);
    const auto arcRadius = 0.94f * radius;
    const auto alpha = enabledAlpha (slider, 0.45f);

    juce::Path backgroundArc;
    backgroundArc.addCentredArc (cx, cy, arcRadius, arcRadius, 0.0f, rotaryStartAngle, rotaryEndAngle, true);
    g.setColour (palette::track);
    g.strokePath (backgroundArc, strokeOf (5.0f));

    juce::Path valueArc;
    valueArc.addCentredArc (cx, cy, arcRadius, arcRadius, 0.0f, rotaryStartAngle, angle, true);
    g.setColour (palette::red.withAlpha (alpha));
    g.strokePath (valueArc, strokeOf (5.0f));

    const auto face = juce::Rectangle<float> (2.0f * knobRadius, 2.0f * knobRadius).withCentre ({ cx, cy });
    g.setColour (palette::bg);
    g.fillEllipse (face);
    g.setColour (palette::ink.withAlpha (alpha));
    g.drawEllipse (face, 3.0f);

    // The paw is drawn in its own frame where -y points outward along the pointer.
    const auto distance = 0.62f * knobRadius;
    // Restores the graphics state on leaving, so the rotation below does not carry over into later
    // drawing.
    juce::Graphics::ScopedSaveState saved (g);
    // Rotation comes first, about the paw's own origin, and then the move to its place on the
    // face. Angles run clockwise from the top, hence sine for x and minus cosine for y: angle 0
    // puts the paw straight above the centre, a quarter turn puts it to the right.
    g.addTransform (juce::AffineTransform::rotation (angle)
                        .translated (cx + distance * std::sin (angle), cy - distance * std::cos (angle)));
    g.setColour (palette::ink.withAlpha (alpha));
    // One pad and three toes, whose centres all lie 5.5 from the origin. The sizes are fixed in
    // pixels, so the paw does not shrink with a small knob.
    g.fillEllipse (-2.75f, -2.25f, 5.5f, 4.5f);
    g.fillEllipse (-4.5820937f, -6.8562117f, 4.0f, 4.0f);
    g.fillEllipse (-2.0f, -7.5f, 4.0f, 4.0f);
    g.fillEllipse (0.5820937f, -6.8562117f, 4.0f, 4.0f);
}

juce::Label* VelinLookAndFeel::createSliderTextBox (juce::Slider& slider)
{
    // The base class builds the label and this only restyles it; the slider takes ownership of the
    // returned pointer.
    auto* label = LookAndFeel_V4::createSliderTextBox (slider);
    const auto none = juce::Colours::transparentBlack;

    label->setFont (ui (14.0f));
    label->setJustificationType (juce::Justification::centred);
    label->setColour (juce::Label::textColourId, palette::ink);
    label->setColour (juce::Label::backgroundColourId, none);
    label->setColour (juce::Label::outlineColourId, none);
    label->setColour (juce::Label::textWhenEditingColourId, palette::ink);
    label->setColour (juce::Label::backgroundWhenEditingColourId, palette::bg);
    label->setColour (juce::Label::outlineWhenEditingColourId, palette::indigo.withAlpha ((juce::uint8) 0x99));
    // The label has no use for these ids itself. It passes its explicitly set colours on to the
    // text editor it opens, which is how they take effect while a value is being typed.
    label->setColour (juce::TextEditor::textColourId, palette::ink);
    label->setColour (juce::TextEditor::highlightedTextColourId, palette::bg);
    label->setColour (juce::TextEditor::highlightColourId, palette::indigo);
    return label;
}

juce::Font VelinLookAndFeel::getSliderPopupFont (juce::Slider&)
{
    return ui (16.0f);
}

//==============================================================================
juce::Rectangle<int> VelinLookAndFeel::getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                                         juce::Rectangle<int> parentArea)
{
    // The layout is only measured here, so the colour has no effect.
    const auto layout = layoutTip (tipText, juce::Colours::black, juce::Justification::left);
    // The extra 16 and 10 leave 8 pixels at each side and 5 above and below. Keep them in step
    // with the inset in drawTooltip.
    const auto w = juce::roundToInt (layout.getWidth() + 16.0f);
    const auto h = juce::roundToInt (layout.getHeight() + 10.0f);

    // Open away from the nearer edges so the tip stays clear of the pointer.
    const auto tipX = screenPos.x > parentArea.getCentreX() ? screenPos.x - 12 - w : screenPos.x + 18;
    // With an 800 by 600 parent at the origin, the pointer at (700, 100) and a 120 by 30 tip, the
    // tip opens to the left and below, at (568, 118).
    const auto tipY = screenPos.y > parentArea.getCentreY() ? screenPos.y - 8 - h : screenPos.y + 18;

    // Shrink to fit first: the framework's constrainedWithin alone would shift
    // an oversized tip off the area's top-left instead of onto it.
    return juce::Rectangle<int> (tipX, tipY, juce::jmin (w, parentArea.getWidth()), juce::jmin (h, parentArea.getHeight()))
        .constrainedWithin (parentArea);
}

void VelinLookAndFeel::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    const auto area = juce::Rectangle<float> ((float) width, (float) height).reduced (1.25f);

    g.setColour (palette::bg);
    g.fillRoundedRectangle (area, 6.0f);
    g.setColour (palette::ink);
    g.drawRoundedRectangle (area, 6.0f, 2.5f);

    layoutTip (text, palette::ink, juce::Justification::centredLeft).draw (g, area.reduced (8.0f, 5.0f));
}

//==============================================================================
void VelinLookAndFeel::drawCornerResizer (juce::Graphics& g, int width, int height,
                                          bool isMouseOver, bool isMouseDragging)
{
    const auto alpha = isMouseDragging ? 1.0f : (isMouseOver ? 0.85f : 0.5f);
    const auto w = (float) width;
    const auto h = (float) height;

    // Two parallel diagonals, the shorter one nearer the corner. The points are fractions of the
    // size, so the grip scales with the resizer: at 16 by 16 the longer line runs from (6.4,
    // 14.08) to (14.08, 6.4).
    juce::Path grip;
    grip.startNewSubPath (0.4f * w, 0.88f * h);
    grip.lineTo (0.88f * w, 0.4f * h);
    grip.startNewSubPath (0.62f * w, 0.94f * h);
    grip.lineTo (0.94f * w, 0.62f * h);

    g.setColour (palette::ink.withAlpha (alpha));
    g.strokePath (grip, strokeOf (2.5f));
}
