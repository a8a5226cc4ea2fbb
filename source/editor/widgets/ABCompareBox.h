#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later

#include "plugin/PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace velin
{

// "A", a copy arrow and "B" side by side. The slots live in the processor, so
// they survive the editor; this box only flips between them and copies.
class ABCompareBox : public juce::Component,
                     public juce::TooltipClient
{
public:
    explicit ABCompareBox (VelinGateAudioProcessor& processor);
    ~ABCompareBox() override;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    juce::String getTooltip() override;

    // The tooltip for a point in the box's own coordinates.
    juce::String getTooltipAt (juce::Point<int> position) const;

    juce::Rectangle<float> getSlotAArea() const noexcept { return slotAArea; }
    juce::Rectangle<float> getSlotBArea() const noexcept { return slotBArea; }
    juce::Rectangle<float> getCopyArea() const noexcept  { return copyArea; }

    enum Part { none = -1, slotAPart = 0, slotBPart = 1, copyPart = 2 };

    int getHoverPart() const noexcept { return hoverPart; }

private:
    int partAt (juce::Point<float> position) const noexcept;
    void selectSlot (int slot);
    void copyToOtherSlot();
    void drawSlotButton (juce::Graphics&, juce::Rectangle<float> area, const juce::String& label,
                         bool active, bool hovered) const;
    void drawCopyArrow (juce::Graphics&) const;

    VelinGateAudioProcessor& processor;

    juce::Rectangle<float> slotAArea, slotBArea, copyArea;
    int hoverPart = none;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ABCompareBox)
};

} // namespace velin
