// SPDX-License-Identifier: GPL-3.0-or-later
// One sheet with every drawing recipe of the look and feel in its states.
// Knobs and labels are real widgets; hover and pressed states, the popup
// menu and the tooltip cannot be produced without a mouse or a desktop
// window, so those cells call the recipes directly.

#include "Snapshot.h"

#include "editor/VelinLookAndFeel.h"

#include <array>
#include <utility>

namespace
{
namespace palette = velin::palette;

class LookAndFeelSheet : public juce::Component
{
public:
    static constexpr int kWidth = 680;
    static constexpr int kHeight = 476;

    LookAndFeelSheet()
    {
        setSize (kWidth, kHeight);

        struct KnobCase { const char* caption; double value; bool enabled; };
        const std::array<KnobCase, kNumKnobs> knobCases { {
            { "MIN", -80.0, true }, { "MID", -40.0, true }, { "MAX", 0.0, true },
            { "MIN", -80.0, false }, { "MID", -40.0, false }, { "MAX", 0.0, false },
            { "EDITING", -12.5, true },
        } };

        for (size_t i = 0; i < knobCases.size(); ++i)
        {
            auto& label = labels[i];
            label.setText (knobCases[i].caption, juce::dontSendNotification);
            label.setFont (velin::ui (15.0f));
            label.setColour (juce::Label::textColourId, palette::ink);
            label.setJustificationType (juce::Justification::centred);
            label.setEnabled (knobCases[i].enabled);
            addAndMakeVisible (label);

            auto& knob = knobs[i];
            knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
            knob.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 78, 18);
            knob.setRange (-80.0, 0.0, 0.1);
            knob.setTextValueSuffix (" dB");
            knob.setValue (knobCases[i].value, juce::dontSendNotification);
            knob.setEnabled (knobCases[i].enabled);
            addAndMakeVisible (knob);
        }

        // Installed after the children, as the editor does, so that the
        // sliders rebuild their text boxes through the look and feel.
        setLookAndFeel (&lnf);
        resized();
        knobs.back().showTextBox();
    }

    ~LookAndFeelSheet() override
    {
        knobs.back().hideTextBox (true);
        setLookAndFeel (nullptr);
    }

    void resized() override
    {
        for (int i = 0; i < kNumKnobs; ++i)
        {
            labels[(size_t) i].setBounds (50 + 83 * i, kKnobTop, 83, 16);
            knobs[(size_t) i].setBounds (52 + 83 * i, kKnobTop + 22, 79, 92);
        }
    }

    void paint (juce::Graphics& g) override
    {
        g.fillAll (palette::bg);

        heading (g, "KNOBS", 16, 8);
        caption (g, "enabled", { 50, kKnobTop + 116, 3 * 83, 14 });
        caption (g, "disabled", { 50 + 3 * 83, kKnobTop + 116, 3 * 83, 14 });
        caption (g, "text box edited", { 50 + 6 * 83 - 10, kKnobTop + 116, 103, 14 });

        paintButtons (g, 176);
        paintMenu (g, { 16, 300, 210, 0 });
        paintTooltips (g, 246, 300);
        paintResizers (g, 460, 300);
    }

private:
    static constexpr int kNumKnobs = 7;
    static constexpr int kKnobTop = 26;

    struct ButtonState { const char* caption; bool hovered, down, on; };
    static constexpr std::array<ButtonState, 4> kButtonStates { {
        { "off", false, false, false },
        { "hovered", true, false, false },
        { "pressed", false, true, false },
        { "on", false, false, true },
    } };

    static void heading (juce::Graphics& g, const juce::String& text, int x, int y)
    {
        g.setColour (palette::grayMid);
        g.setFont (velin::ui (13.0f));
        g.drawText (text, x, y, 200, 16, juce::Justification::centredLeft, false);
    }

    static void caption (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area)
    {
        g.setColour (palette::grayMid);
        g.setFont (velin::ui (12.0f));
        g.drawText (text, area, juce::Justification::centred, false);
    }

    void paintButtons (juce::Graphics& g, int top)
    {
        heading (g, "TEXT BUTTONS", 16, top + 4);
        heading (g, "TOGGLE BUTTONS", 16, top + 54);

        juce::TextButton textButton ("COPY");
        juce::ToggleButton toggle ("LISTEN");
        textButton.setLookAndFeel (&lnf);
        toggle.setLookAndFeel (&lnf);
        textButton.setSize (74, 24);
        toggle.setSize (74, 24);

        for (size_t i = 0; i < kButtonStates.size(); ++i)
        {
            const auto& state = kButtonStates[i];
            const auto x = 140 + 110 * (int) i;

            textButton.setToggleState (state.on, juce::dontSendNotification);
            {
                juce::Graphics::ScopedSaveState saved (g);
                g.setOrigin (x, top);
                lnf.drawButtonBackground (g, textButton, textButton.findColour (juce::TextButton::buttonColourId),
                                          state.hovered, state.down);
                lnf.drawButtonText (g, textButton, state.hovered, state.down);
            }
            caption (g, state.caption, { x, top + 26, 74, 14 });

            toggle.setToggleState (state.on, juce::dontSendNotification);
            {
                juce::Graphics::ScopedSaveState saved (g);
                g.setOrigin (x, top + 50);
                lnf.drawToggleButton (g, toggle, state.hovered, state.down);
            }
            caption (g, state.caption, { x, top + 76, 74, 14 });
        }

        textButton.setLookAndFeel (nullptr);
        toggle.setLookAndFeel (nullptr);
    }

    void paintMenu (juce::Graphics& g, juce::Rectangle<int> area)
    {
        struct Item { const char* text; bool separator, active, highlighted, ticked, subMenu; };
        const Item items[] = {
            { "Init",              false, true,  false, true,  false },
            { "Vocal (hovered)",   false, true,  true,  false, false },
            { "Drums",             false, true,  false, false, false },
            { "",                  true,  true,  false, false, false },
            { "Inactive (hovered)", false, false, true,  false, false },
            { "More presets",      false, true,  false, false, true },
            { "Ticked, sub, hover", false, true, true,  true,  true },
        };

        constexpr int itemHeight = 24;
        constexpr int separatorHeight = 10;
        constexpr int border = 4;

        int height = 2 * border;
        for (const auto& item : items)
            height += item.separator ? separatorHeight : itemHeight;

        heading (g, "POPUP MENU", area.getX(), area.getY() - 20);

        juce::Graphics::ScopedSaveState saved (g);
        g.setOrigin (area.getPosition());
        lnf.drawPopupMenuBackground (g, area.getWidth(), height);

        int y = border;
        for (const auto& item : items)
        {
            const auto h = item.separator ? separatorHeight : itemHeight;
            lnf.drawPopupMenuItem (g, { 0, y, area.getWidth(), h }, item.separator, item.active, item.highlighted,
                                   item.ticked, item.subMenu, item.text, {}, nullptr, nullptr);
            y += h;
        }
    }

    void paintTooltips (juce::Graphics& g, int x, int top)
    {
        heading (g, "TOOLTIPS", x, top - 20);
        const juce::String tips[] = {
            "How fast the curtain opens",
            "GATE snaps open and shut. EXP follows the signal gently. AUTO reads the material "
            "and picks a good setting for you - just choose the strength.",
        };

        int y = top;
        for (const auto& tip : tips)
        {
            const auto bounds = lnf.getTooltipBounds (tip, {}, { 0, 0, 4000, 4000 });
            juce::Graphics::ScopedSaveState saved (g);
            g.setOrigin (x, y);
            lnf.drawTooltip (g, tip, bounds.getWidth(), bounds.getHeight());
            y += bounds.getHeight() + 12;
        }
    }

    // At the editor's real size (18 x 18) and three times larger.
    void paintResizers (juce::Graphics& g, int x, int top)
    {
        heading (g, "CORNER RESIZER", x, top - 20);

        struct ResizerState { const char* caption; bool over, dragging; };
        const ResizerState states[] = { { "idle", false, false }, { "hovered", true, false }, { "dragging", true, true } };

        for (int i = 0; i < 3; ++i)
        {
            const auto& state = states[i];
            const auto cellX = x + 72 * i;

            for (auto [size, cellY] : { std::pair { 18, top }, std::pair { 54, top + 44 } })
            {
                juce::Graphics::ScopedSaveState saved (g);
                g.setColour (palette::track);
                g.drawRect (cellX - 1, cellY - 1, size + 2, size + 2);
                g.setOrigin (cellX, cellY);
                lnf.drawCornerResizer (g, size, size, state.over, state.dragging);
            }

            caption (g, state.caption, { cellX - 2, top + 22, 58, 14 });
            caption (g, state.caption, { cellX - 2, top + 102, 58, 14 });
        }
    }

    VelinLookAndFeel lnf;
    std::array<juce::Label, kNumKnobs> labels;
    std::array<juce::Slider, kNumKnobs> knobs;
};
} // namespace

namespace snapshot
{
void addLookAndFeelEntries (std::vector<Entry>& entries)
{
    entries.push_back ({ "lookandfeel", "every look-and-feel recipe in its states",
                         [] { return std::make_unique<LookAndFeelSheet>(); } });
}
} // namespace snapshot
