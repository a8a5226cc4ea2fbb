// SPDX-License-Identifier: GPL-3.0-or-later
#include "plugin/FactoryPresets.h"
#include "editor/Palette.h"
#include "plugin/PluginProcessor.h"
#include "editor/widgets/PresetBox.h"

#include "support/WidgetTesting.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace palette = velin::palette;

namespace
{
using widgettesting::mouseEvent;

// Everything the host would hear from the parameters, in order.
struct HostRecorder : juce::AudioProcessorListener
{
    // The index is the parameter's own and the value is normalised to 0 to 1. Gesture events carry
    // no value and store 0, so that whole events can be compared.
    struct Event
    {
        char kind; // 'b' gesture begins, 'v' value, 'e' gesture ends
        int index;
        float value;

        bool operator== (const Event& other) const
        {
            // Exact float comparison works because the expected values go through the same
            // convertTo0to1 as the values sent.
            return kind == other.kind && index == other.index && value == other.value;
        }
    };

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
    {
        events.push_back ({ 'v', index, value });
    }

    // Has to be overridden because the base class declares it pure virtual. Changes other than
    // parameter values and gestures are of no interest here.
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override
    {
        events.push_back ({ 'b', index, 0.0f });
    }

    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override
    {
        events.push_back ({ 'e', index, 0.0f });
    }

    std::vector<Event> events;
};

// Lets the test framework print readable events when two lists differ.
std::ostream& operator<< (std::ostream& os, const HostRecorder::Event& e)
{
    return os << e.kind << "(" << e.index << ", " << e.value << ")";
}

bool isInk (juce::Colour c)   { return c.getRed() < 60 && c.getGreen() < 60 && c.getBlue() < 60; }

class PresetBoxTest : public ::testing::Test
{
protected:
    PresetBoxTest()
    {
        box.setBounds (0, 0, 150, 28);
    }

    ~PresetBoxTest() override
    {
        // Runs before any member is destroyed, so processor and recorder both still exist. It also
        // covers tests that never called record(), since removing an unknown listener does
        // nothing.
        processor.removeListener (&recorder);
    }

    juce::RangedAudioParameter& param (const char* id) { return *processor.apvts.getParameter (id); }
    juce::String text (const char* id) { return param (id).getCurrentValueAsText(); }
    // Returns the plain value in the parameter's own units, the counterpart of set(), which takes
    // one.
    float value (const char* id) { return param (id).convertFrom0to1 (param (id).getValue()); }

    void set (const char* id, float plainValue)
    {
        param (id).setValueNotifyingHost (param (id).convertTo0to1 (plainValue));
    }

    // Calls the menu's callback directly with the chosen id, so no menu has to open and no display
    // is needed.
    void pick (int menuId) { velin::PresetBox::menuItemChosen (&box, menuId); }

    // Kept apart from the constructor so that a test can set up its parameters first without those
    // changes being recorded.
    void record() { processor.addListener (&recorder); }

    juce::Image render()
    {
        juce::Image image (juce::Image::RGB, box.getWidth(), box.getHeight(), true);
        juce::Graphics g (image);
        g.fillAll (juce::Colours::magenta); // anything the box leaves unpainted shows up
        box.paintEntireComponent (g, true);
        return image;
    }

    VelinGateAudioProcessor processor;
    // Built from the processor's parameters, so it must stay below the processor: members are
    // created in this order and destroyed in reverse.
    velin::PresetBox box { processor.apvts };
    HostRecorder recorder;
};

TEST_F (PresetBoxTest, StartsAsAnInvitation)
{
    EXPECT_EQ (box.getText(), "PRESETS");
    EXPECT_EQ (box.getTooltip(), "Starting points - tweak from here");
    EXPECT_TRUE (box.getMouseCursor() == juce::MouseCursor (juce::MouseCursor::PointingHandCursor));
}

TEST_F (PresetBoxTest, MenuIdsFollowTheTableOrder)
{
    const char* names[] = { "Vocal", "Kick", "Snare", "Guitar Amp", "Podcast" };

    for (int id = 1; id <= 5; ++id)
    {
        pick (id);
        // Menu ids start at 1 because 0 is what a popup menu reports when it is dismissed, hence
        // the id - 1 for the table index.
        EXPECT_EQ (box.getText(), names[id - 1]);
    }
}

// Each parameter is its own complete gesture, in a fixed order, and picking
// the same preset again sends the same values again.
TEST_F (PresetBoxTest, PickSendsOneGesturePerParameterWithTheExactValues)
{
    // Must stay in step with the plain values below, which are matched by position. The order is
    // itself under test, since events are compared as a sequence.
    const char* ids[] = { "threshold", "attack", "hold", "release", "range", "schpf", "mode", "lookahead" };

    for (int id = 1; id <= 5; ++id)
    {
        SCOPED_TRACE (id);
        const auto& preset = velin::factoryPresets()[(size_t) (id - 1)];
        const float plain[] = { preset.threshold, preset.attack, preset.hold, preset.release,
                                preset.range, preset.schpf, (float) preset.mode, (float) preset.lookahead };

        std::vector<HostRecorder::Event> expected;

        for (size_t i = 0; i < std::size (ids); ++i)
        {
            auto& p = param (ids[i]);
            const auto index = p.getParameterIndex();
            expected.push_back ({ 'b', index, 0.0f });
            expected.push_back ({ 'v', index, p.convertTo0to1 (plain[i]) });
            expected.push_back ({ 'e', index, 0.0f });
        }

        // The listen switches come after the eight parameters and are sent as 0. A preset that
        // clears them makes (8 + 2) * 3 = 30 events, the others 8 * 3 = 24.
        if (preset.clearListen)
            for (auto* listenId : { "sclisten", "delta" })
            {
                const auto index = param (listenId).getParameterIndex();
                expected.push_back ({ 'b', index, 0.0f });
                expected.push_back ({ 'v', index, 0.0f });
                expected.push_back ({ 'e', index, 0.0f });
            }

        // In the second round every parameter already has its target value, and the full sequence
        // is still expected. Skipping unchanged values would fail here.
        for (int repeat = 0; repeat < 2; ++repeat)
        {
            recorder.events.clear();
            record();
            pick (id);
            processor.removeListener (&recorder);
            EXPECT_EQ (recorder.events, expected);
        }
    }
}

TEST_F (PresetBoxTest, ValuesAsTheParametersShowThem)
{
    struct Case { int menuId; const char* threshold; const char* attack; const char* hold; const char* release;
                  const char* range; const char* schpf; const char* mode; const char* lookahead; };

    const Case cases[] = {
        { 1, "-45.0 dB", "2.0 ms", "150 ms", "200 ms", "60.0 dB", "100 Hz", "Gate", "1 ms" },
        { 2, "-30.0 dB", "0.10 ms", "80 ms", "90 ms", "80.0 dB", "Off", "Gate", "1 ms" },
        { 3, "-25.0 dB", "0.10 ms", "60 ms", "70 ms", "70.0 dB", "150 Hz", "Gate", "1 ms" },
        { 4, "-50.0 dB", "1.0 ms", "100 ms", "250 ms", "80.0 dB", "80 Hz", "Gate", "Off" },
        { 5, "-48.0 dB", "5.0 ms", "200 ms", "300 ms", "25.0 dB", "120 Hz", "Expander", "Off" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.menuId);
        // No preset in the table uses Auto, so each row has to change the mode to pass. Without
        // this, a row could pass on the Gate left by the row before.
        set ("mode", 2.0f); // from Auto
        pick (c.menuId);

        EXPECT_EQ (text ("threshold"), c.threshold);
        EXPECT_EQ (text ("attack"), c.attack);
        EXPECT_EQ (text ("hold"), c.hold);
        EXPECT_EQ (text ("release"), c.release);
        EXPECT_EQ (text ("range"), c.range);
        EXPECT_EQ (text ("schpf"), c.schpf);
        EXPECT_EQ (text ("mode"), c.mode);
        EXPECT_EQ (text ("lookahead"), c.lookahead);
    }
}

TEST_F (PresetBoxTest, OnlyVocalSwitchesTheListenSwitchesOff)
{
    for (int id = 1; id <= 5; ++id)
    {
        SCOPED_TRACE (id);
        // Switched on again for each preset, because the first pick turns both off and the later
        // rows need to see them stay on.
        set ("sclisten", 1.0f);
        set ("delta", 1.0f);

        pick (id);

        const auto on = id != 1;
        EXPECT_EQ (value ("sclisten") > 0.5f, on);
        EXPECT_EQ (value ("delta") > 0.5f, on);
    }
}

TEST_F (PresetBoxTest, BypassAndAutoStrengthAreNeverTouched)
{
    // Set before record(), so these two changes don't show up among the events that are searched
    // below.
    set ("bypass", 1.0f);
    set ("autostrength", 73.0f);
    record();

    for (int id = 1; id <= 5; ++id)
        pick (id);

    EXPECT_EQ (text ("bypass"), "On");
    EXPECT_EQ (text ("autostrength"), "73%");

    // The texts alone would miss a write of the same value, so the events are searched as well.
    for (const auto& e : recorder.events)
    {
        EXPECT_NE (e.index, param ("bypass").getParameterIndex());
        EXPECT_NE (e.index, param ("autostrength").getParameterIndex());
    }
}

TEST_F (PresetBoxTest, DismissedMenuUnknownIdsAndAGoneBoxChangeNothing)
{
    record();

    // 0 stands for a dismissed menu, and 6 is the first id past the five presets.
    for (int id : { 0, -1, 6, 100 })
        pick (id);

    EXPECT_EQ (box.getText(), "PRESETS");

    auto doomed = std::make_unique<velin::PresetBox> (processor.apvts);
    // A SafePointer turns null when its component is deleted, as when the editor closes under an
    // open menu. The callback has to cope with that. The deleted box shared this processor, so a
    // stray write would still reach the recorder.
    juce::Component::SafePointer<velin::PresetBox> safe (doomed.get());
    doomed.reset();
    velin::PresetBox::menuItemChosen (safe, 1);

    EXPECT_TRUE (recorder.events.empty());
}

TEST_F (PresetBoxTest, NameStaysWhenTheParametersMoveLater)
{
    pick (4);
    set ("threshold", -12.0f);
    set ("mode", 2.0f);

    // Restoring the state sets the parameters once more. The name must survive that too: it
    // records the last pick and isn't worked out from the current values.
    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    processor.setStateInformation (saved.getData(), (int) saved.getSize());

    EXPECT_EQ (box.getText(), "Guitar Amp");
}

// Without a display the framework cannot place a menu at all (it crashes
// looking for a screen), so a press that reached the menu would not pass
// unnoticed here.
TEST_F (PresetBoxTest, RightAndMiddleClicksOpenNothing)
{
    using Mods = juce::ModifierKeys;

    const int presses[] = { Mods::rightButtonModifier, Mods::middleButtonModifier,
                            Mods::rightButtonModifier | Mods::middleButtonModifier };

    for (auto flags : presses)
    {
        box.mouseDown (mouseEvent (box, { 75.0f, 14.0f }, Mods (flags)));
        EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
        // dismissAllActiveMenus returns true if there was a menu to dismiss, so false confirms
        // that none was open.
        EXPECT_FALSE (juce::PopupMenu::dismissAllActiveMenus());
    }

    EXPECT_EQ (box.getText(), "PRESETS");
}

// At 150 x 28 the rounded box is (1, 1, 148, 26) with a 2.5 outline.
TEST_F (PresetBoxTest, PaintsTheRoundedBoxAndFollowsTheMouseAtOnce)
{
    const auto plain = render();

    EXPECT_EQ (plain.getPixelAt (0, 0), juce::Colours::magenta); // outside the rounded corner
    // The box spans x from 1 to 149 and y from 1 to 27, so columns 1 and 148 and rows 1 and 26 are
    // the outermost ones inside it. Row 3 must be free of ink, which limits how thick the outline
    // can be.
    EXPECT_TRUE (isInk (plain.getPixelAt (1, 14)));
    EXPECT_TRUE (isInk (plain.getPixelAt (148, 14)));
    EXPECT_TRUE (isInk (plain.getPixelAt (75, 1)));
    EXPECT_TRUE (isInk (plain.getPixelAt (75, 26)));
    EXPECT_FALSE (isInk (plain.getPixelAt (75, 3)));
    EXPECT_EQ (plain.getPixelAt (10, 14), palette::bg);

    box.mouseEnter (mouseEvent (box, { 10.0f, 14.0f }, {}));
    // Rendered directly after the mouse event, with no timer or message loop in between, so a
    // gradual fade would fail.
    EXPECT_EQ (render().getPixelAt (10, 14), palette::track);

    box.mouseExit (mouseEvent (box, { 200.0f, 14.0f }, {}));
    EXPECT_EQ (render().getPixelAt (10, 14), palette::bg);
}

// The columns that hold text ink, between the outlines.
juce::Range<int> textColumns (const juce::Image& image)
{
    // The margin of 4 keeps the outline out of the search. A column counts from its first dark
    // pixel on, so the inner loop can stop there. The end is exclusive: ink in columns 40 to 109
    // gives 40 to 110, whose middle is 75.
    int first = -1, last = -1;

    for (int x = 4; x < image.getWidth() - 4; ++x)
        for (int y = 4; y < image.getHeight() - 4; ++y)
            if (image.getPixelAt (x, y).getGreen() < 160)
            {
                if (first < 0)
                    first = x;
                last = x;
                break;
            }

    return { first, last + 1 };
}

TEST_F (PresetBoxTest, TextIsCentredAndShowsThePick)
{
    const auto before = textColumns (render());
    ASSERT_FALSE (before.isEmpty());
    // 75 is half the box's width of 150.
    EXPECT_NEAR ((before.getStart() + before.getEnd()) / 2.0, 75.0, 1.5);

    pick (4);
    const auto after = textColumns (render());
    ASSERT_FALSE (after.isEmpty());
    EXPECT_NE (after, before);
    EXPECT_NEAR ((after.getStart() + after.getEnd()) / 2.0, 75.0, 1.5);
    // The limits 6 and 144 keep the longer name at least 6 pixels away from both sides of the box.
    EXPECT_GE (after.getStart(), 6);
    EXPECT_LE (after.getEnd(), 144);
}
} // namespace
