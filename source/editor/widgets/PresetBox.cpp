// SPDX-License-Identifier: GPL-3.0-or-later
#include "editor/widgets/PresetBox.h"

#include "editor/VelinLookAndFeel.h"

namespace velin
{

// A left click builds a popup from factoryPresets() and returns at once; the choice arrives later
// in menuItemChosen, which applies the preset to the shared parameter state and then changes the
// caption. Both ends rely on the same numbering, list index plus one, and must change together.
// The hover flag only picks the fill that paint uses.
PresetBox::PresetBox (juce::AudioProcessorValueTreeState& stateToUse)
    : state (stateToUse)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    setTooltip ("Starting points - tweak from here");
}

PresetBox::~PresetBox()
{
    // An open menu would otherwise outlive the editor it was opened from.
    juce::PopupMenu::dismissAllActiveMenus();
}

void PresetBox::mouseEnter (const juce::MouseEvent&)
{
    hover = true;
    repaint();
}

void PresetBox::mouseExit (const juce::MouseEvent&)
{
    hover = false;
    repaint();
}

void PresetBox::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isLeftButtonDown())
        showMenu();
}

void PresetBox::showMenu()
{
    juce::PopupMenu menu;
    // The box's look is handed over explicitly, since a popup opens in a window of its own.
    menu.setLookAndFeel (&getLookAndFeel());

    const auto& presets = factoryPresets();

    // Ids start at 1 because the popup reports 0 when nothing was picked.
    for (size_t i = 0; i < presets.size(); ++i)
        menu.addItem ((int) i + 1, presets[i].name);

    // The menu can outlive the box (the editor may close while it is open),
    // so the callback only holds a safe pointer.
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this),
                        [safeThis = juce::Component::SafePointer<PresetBox> (this)] (int result)
                        {
                            menuItemChosen (safeThis, result);
                        });
}

void PresetBox::menuItemChosen (juce::Component::SafePointer<PresetBox> box, int resultId)
{
    const auto& presets = factoryPresets();

    // The range is checked before the id becomes an index: with five presets, id 5 reads index 4
    // and id 6 is turned away.
    if (box == nullptr || resultId < 1 || resultId > (int) presets.size())
        return;

    const auto& preset = presets[(size_t) (resultId - 1)];
    applyPreset (box->state, preset);

    box->text = preset.name;
    box->repaint();
}

void PresetBox::paint (juce::Graphics& g)
{
    const auto r = getLocalBounds().toFloat().reduced (1.0f);

    g.setColour (hover ? palette::track : palette::bg);
    g.fillRoundedRectangle (r, 8.0f);

    g.setColour (palette::ink);
    g.drawRoundedRectangle (r, 8.0f, 2.5f);

    g.setFont (ui (15.0f));
    g.drawFittedText (text, getLocalBounds().reduced (6, 0), juce::Justification::centred, 1);
}

} // namespace velin
