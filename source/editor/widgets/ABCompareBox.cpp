// SPDX-License-Identifier: GPL-3.0-or-later
#include "editor/widgets/ABCompareBox.h"

#include "editor/VelinLookAndFeel.h"

namespace velin
{
namespace
{
    // Flips the plugin's live state between two stored slots and copies it across on request.
    // resized() cuts the box into three areas, and partAt() maps a pointer position to one of them
    // for both hovering and clicking. A click ends in selectSlot() or copyToOtherSlot(), which
    // work directly on the processor's slots and active index. Painting reads that index afresh,
    // so the box itself holds only the layout and the hovered part.
    constexpr float kSlotButtonWidth = 26.0f;
    constexpr float kCornerSize = 7.0f;
    constexpr float kOutlineThickness = 2.5f;
    constexpr float kChevronSpacing = 6.0f;
    constexpr float kChevronHalfWidth = 2.5f;
    constexpr float kChevronHalfHeight = 3.0f;
} // namespace

ABCompareBox::ABCompareBox (VelinGateAudioProcessor& processorToUse)
    : processor (processorToUse)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

ABCompareBox::~ABCompareBox() = default;

void ABCompareBox::resized()
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();

    const auto a = juce::jmin (w, kSlotButtonWidth);
    // Slot A takes its width first and B gets what remains, so no width goes negative. A box 80
    // wide gives 26, 26 and 28 for the arrow; one 40 wide gives 26, 14 and 0.
    const auto b = juce::jmin (w - a, kSlotButtonWidth);

    slotAArea = juce::Rectangle<float> (0.0f, 0.0f, a, h).reduced (1.0f);
    slotBArea = juce::Rectangle<float> (w - b, 0.0f, b, h).reduced (1.0f);
    copyArea = { a, 0.0f, w - a - b, h };
}

int ABCompareBox::partAt (juce::Point<float> position) const noexcept
{
    // The slot areas were shrunk by one pixel, so a point on the rim around a button belongs to no
    // part and a click there does nothing.
    if (slotAArea.contains (position)) return slotAPart;
    if (slotBArea.contains (position)) return slotBPart;
    if (copyArea.contains (position))  return copyPart;
    return none;
}

void ABCompareBox::mouseMove (const juce::MouseEvent& e)
{
    const auto part = partAt (e.position);

    // Moves within one part cost no repaint.
    if (part != hoverPart)
    {
        hoverPart = part;
        repaint();
    }
}

void ABCompareBox::mouseExit (const juce::MouseEvent&)
{
    if (hoverPart != none)
    {
        hoverPart = none;
        repaint();
    }
}

void ABCompareBox::mouseDown (const juce::MouseEvent& e)
{
    if (! e.mods.isLeftButtonDown())
        return;

    switch (partAt (e.position))
    {
        case slotAPart: selectSlot (0); break;
        case slotBPart: selectSlot (1); break;
        case copyPart:  copyToOtherSlot(); break;
        default: break;
    }
}

void ABCompareBox::selectSlot (int slot)
{
    auto& slots = processor.abSlots;

    // Clicking the live slot changes no state. Its stored tree is not kept up to date while it is
    // live; it is only refreshed when the slot is left.
    if (processor.activeSlot != slot)
    {
        // The slot being left keeps the live settings, edits included.
        slots[(size_t) processor.activeSlot] = processor.apvts.copyState();

        // An empty slot loads nothing, so the first visit starts as a copy.
        // The live state gets its own copy so that later edits never write
        // into the stored one.
        if (slots[(size_t) slot].isValid())
            processor.apvts.replaceState (slots[(size_t) slot].createCopy());

        // Changed last, because the save above still needs the index of the slot being left.
        processor.activeSlot = slot;
    }

    repaint();
}

void ABCompareBox::copyToOtherSlot()
{
    // 1 - activeSlot turns 0 into 1 and 1 into 0, which holds for exactly two slots. The live slot
    // stays the same, so nothing on show changes.
    processor.abSlots[(size_t) (1 - processor.activeSlot)] = processor.apvts.copyState();
}

juce::String ABCompareBox::getTooltip()
{
    // The tooltip call passes no position, so the pointer is read in screen coordinates and
    // converted to the box's own.
    const auto mouse = juce::Desktop::getInstance().getMainMouseSource().getScreenPosition();
    return getTooltipAt (getLocalPoint (nullptr, mouse).roundToInt());
}

juce::String ABCompareBox::getTooltipAt (juce::Point<int> position) const
{
    if (copyArea.contains (position.toFloat()))
        return "Copy current settings to the other slot";

    return "Compare two settings";
}

void ABCompareBox::paint (juce::Graphics& g)
{
    drawSlotButton (g, slotAArea, "A", processor.activeSlot == 0, hoverPart == slotAPart);
    drawSlotButton (g, slotBArea, "B", processor.activeSlot == 1, hoverPart == slotBPart);
    drawCopyArrow (g);
}

void ABCompareBox::drawSlotButton (juce::Graphics& g, juce::Rectangle<float> area, const juce::String& label,
                                   bool active, bool hovered) const
{
    auto fill = active ? palette::yellow : (hovered ? palette::track : palette::bg);

    // The live slot keeps its yellow under the pointer and is only darkened, so hovering never
    // hides which slot is live.
    if (active && hovered)
        fill = fill.darker (0.08f);

    g.setColour (fill);
    g.fillRoundedRectangle (area, kCornerSize);

    g.setColour (palette::ink);
    g.drawRoundedRectangle (area, kCornerSize, kOutlineThickness);

    g.setFont (ui (15.0f));
    g.drawFittedText (label, area.getSmallestIntegerContainer(), juce::Justification::centred, 1);
}

void ABCompareBox::drawCopyArrow (juce::Graphics& g) const
{
    const auto centre = copyArea.getCentre();
    const auto pointsRight = processor.activeSlot == 0;

    // The arrow points from the live slot towards the one a copy would fill.
    const auto tipOffset = pointsRight ? kChevronHalfWidth : -kChevronHalfWidth;
    const juce::PathStrokeType stroke (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    g.setColour (hoverPart == copyPart ? palette::indigo : palette::ink);

    for (const auto x : { centre.x - kChevronSpacing, centre.x })
    {
        juce::Path chevron;
        // With the centre at x = 40 and A live, the second chevron runs from 37.5 to its tip at
        // 42.5. With B live the offset is negative and the same three points put the tip at 37.5.
        chevron.startNewSubPath (x - tipOffset, centre.y - kChevronHalfHeight);
        chevron.lineTo (x + tipOffset, centre.y);
        chevron.lineTo (x - tipOffset, centre.y + kChevronHalfHeight);
        g.strokePath (chevron, stroke);
    }
}

} // namespace velin
