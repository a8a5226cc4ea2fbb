// SPDX-License-Identifier: GPL-3.0-or-later
// The header's two boxes at their editor sizes: the preset box before and
// after a pick, with and without the mouse over it, the preset menu as the
// look and feel draws it, and the A/B box with each slot live and the mouse
// over each of its parts. Hover comes from synthetic mouse events, as there is
// no mouse; the menu cannot open without a display, so its cell calls the
// look and feel's recipes directly.

#include "Snapshot.h"

#include "editor/widgets/ABCompareBox.h"
#include "plugin/FactoryPresets.h"
#include "plugin/PluginProcessor.h"
#include "editor/widgets/PresetBox.h"
#include "editor/VelinLookAndFeel.h"

#include <memory>
#include <vector>

namespace
{
using snapshot::caption;
using snapshot::heading;

namespace palette = velin::palette;

juce::MouseEvent mouseAt (juce::Component& target, juce::Point<float> position)
{
    const auto now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(), position, juce::ModifierKeys(),
             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
             juce::MouseInputSource::defaultTiltY, &target, &target, now, position, now, 0, false };
}

class PresetAndCompareSheet : public juce::Component
{
public:
    static constexpr int kWidth = 680;
    static constexpr int kHeight = 470;

    PresetAndCompareSheet()
    {
        // Preset box: 0 rests, 1 hovered, 2 after a pick, 3 picked and hovered,
        // 4 above the menu; 5 sits where the editor's header puts it.
        struct PresetCell { const char* caption; int pick; bool hovered; };
        const PresetCell presetCells[] = {
            { "normal", 0, false },
            { "hovered", 0, true },
            { "after \"Guitar Amp\"", 4, false },
            { "after \"Podcast\", hovered", 5, true },
            { "", 0, true },
            { "", 1, false },
        };

        for (const auto& cell : presetCells)
        {
            auto box = std::make_unique<velin::PresetBox> (liveA.apvts);
            addAndMakeVisible (*box);
            box->setSize (150, 28);

            if (cell.pick > 0)
                velin::PresetBox::menuItemChosen (box.get(), cell.pick);

            if (cell.hovered)
                box->mouseEnter (mouseAt (*box, { 75.0f, 14.0f }));

            presetCaptions.add (cell.caption);
            presetBoxes.push_back (std::move (box));
        }

        // A/B box: each slot live, with the mouse nowhere and over each part.
        liveB.activeSlot = 1;

        struct CompareCell { VelinGateAudioProcessor* processor; const char* caption; juce::Point<float> mouse; };
        const CompareCell compareCells[] = {
            { &liveA, "A live", { -10.0f, -10.0f } },
            { &liveA, "hover A", { 13.0f, 14.0f } },
            { &liveA, "hover arrow", { 45.0f, 14.0f } },
            { &liveA, "hover B", { 77.0f, 14.0f } },
            { &liveB, "B live", { -10.0f, -10.0f } },
            { &liveB, "hover A", { 13.0f, 14.0f } },
            { &liveB, "hover arrow", { 45.0f, 14.0f } },
            { &liveB, "hover B", { 77.0f, 14.0f } },
            { &liveA, "", { -10.0f, -10.0f } },
        };

        for (const auto& cell : compareCells)
        {
            auto box = std::make_unique<velin::ABCompareBox> (*cell.processor);
            addAndMakeVisible (*box);
            box->setSize (90, 28);
            box->mouseMove (mouseAt (*box, cell.mouse));
            compareCaptions.add (cell.caption);
            compareBoxes.push_back (std::move (box));
        }

        setSize (kWidth, kHeight);
    }

    void resized() override
    {
        for (size_t i = 0; i < 4; ++i)
            presetBoxes[i]->setBounds (presetCellOrigin ((int) i).x, presetCellOrigin ((int) i).y, 150, 28);

        presetBoxes[4]->setBounds (kMenuBoxX, kMenuTop, 150, 28);
        presetBoxes[5]->setBounds (400, kHeaderTop + 14, 150, 28);

        for (size_t i = 0; i < 8; ++i)
            compareBoxes[i]->setBounds (compareCellOrigin ((int) i).x, compareCellOrigin ((int) i).y, 90, 28);

        compareBoxes[8]->setBounds (560, kHeaderTop + 14, 90, 28);
    }

    void paint (juce::Graphics& g) override
    {
        g.fillAll (palette::bg);

        heading (g, "PRESET BOX (150 x 28)", 16, 8);

        for (int i = 0; i < 4; ++i)
        {
            const auto origin = presetCellOrigin (i);
            caption (g, presetCaptions[i], { origin.x - 5, origin.y + 32, 160, 14 });
        }

        heading (g, "A/B BOX (90 x 28)", 16, 82);

        for (int i = 0; i < 8; ++i)
        {
            const auto origin = compareCellOrigin (i);
            caption (g, compareCaptions[i], { origin.x - 10, origin.y + 32, 110, 14 });
        }

        heading (g, "PRESET MENU, OPENED AT THE BOX (look and feel recipes)", 16, kMenuTop - 22);
        paintMenu (g, { kMenuBoxX, kMenuTop + 30 });

        heading (g, "IN THE HEADER (x 400 and 560 of 680)", 16, kHeaderTop - 22);
        g.setColour (palette::track);
        g.drawRect (0, kHeaderTop, kWidth, 56);
    }

private:
    static constexpr int kMenuTop = 234;
    static constexpr int kMenuBoxX = 40;
    static constexpr int kHeaderTop = 402;

    static juce::Point<int> presetCellOrigin (int i) { return { 16 + 166 * i, 30 }; }

    static juce::Point<int> compareCellOrigin (int i)
    {
        return i < 4 ? juce::Point<int> { 30 + 120 * i, 104 } : juce::Point<int> { 30 + 120 * (i - 4), 156 };
    }

    // The menu window itself needs a display; its look is the look and
    // feel's background and item recipes with the items' ideal sizes.
    void paintMenu (juce::Graphics& g, juce::Point<int> topLeft)
    {
        const auto& presets = velin::factoryPresets();
        const auto border = menuLook.getPopupMenuBorderSize();

        int width = 0, height = 0;
        juce::Array<int> itemHeights;

        for (const auto& preset : presets)
        {
            int w = 0, h = 0;
            menuLook.getIdealPopupMenuItemSize (preset.name, false, -1, w, h);
            width = juce::jmax (width, w);
            itemHeights.add (h);
            height += h;
        }

        width = juce::jmax (width + 2 * border, 150);
        height += 2 * border;

        juce::Graphics::ScopedSaveState saved (g);
        g.setOrigin (topLeft);
        menuLook.drawPopupMenuBackground (g, width, height);

        int y = border;

        for (int i = 0; i < (int) presets.size(); ++i)
        {
            const juce::Rectangle<int> area (border, y, width - 2 * border, itemHeights[i]);
            menuLook.drawPopupMenuItem (g, area, false, true, i == 3, false, false,
                                        presets[(size_t) i].name, {}, nullptr, nullptr);
            y += itemHeights[i];
        }

        caption (g, "\"Guitar Amp\" under the mouse", { width + 10, 4, 200, 14 });
    }

    VelinGateAudioProcessor liveA, liveB;
    VelinLookAndFeel menuLook;
    std::vector<std::unique_ptr<velin::PresetBox>> presetBoxes;
    std::vector<std::unique_ptr<velin::ABCompareBox>> compareBoxes;
    juce::StringArray presetCaptions, compareCaptions;
};
} // namespace

namespace snapshot
{
void addPresetAndCompareEntries (std::vector<Entry>& entries)
{
    entries.push_back ({ "preset-and-compare",
                         "Preset box and A/B box in their states, the preset menu, both in header position",
                         [] { return std::make_unique<PresetAndCompareSheet>(); } });
}
} // namespace snapshot
