// SPDX-License-Identifier: GPL-3.0-or-later
#include "editor/PluginEditor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace
{
using Editor = VelinGateAudioProcessorEditor;
using Content = VelinGateAudioProcessorEditor::ContentComponent;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Takes the value in the parameter's own unit and normalises it. Going through the notifying
// setter is what makes attachments and listeners hear of the change, as they would for an edit
// from the host. A failed ASSERT leaves this helper, not the calling test.
void setParam (VelinGateAudioProcessor& p, const char* id, float plainValue)
{
    auto* param = p.apvts.getParameter (id);
    ASSERT_NE (param, nullptr) << id;
    param->setValueNotifyingHost (param->convertTo0to1 (plainValue));
}

// Gives the value in the parameter's own unit, not the normalised one. The id must exist, because
// the pointer is used without a check.
float rawValue (VelinGateAudioProcessor& p, const char* id)
{
    return p.apvts.getRawParameterValue (id)->load();
}

void setMode (VelinGateAudioProcessor& p, int mode) { setParam (p, "mode", (float) mode); }

juce::Image render (juce::Component& c)
{
    // Starts fully transparent, so a pixel the component leaves unpainted does not pass for an
    // opaque background.
    juce::Image image (juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
    juce::Graphics g (image);
    c.paintEntireComponent (g, true);
    return image;
}

// Compares channel by channel with the limit included: at the default tolerance 100 and 124 are
// near, 100 and 125 are not. Alpha is left out, so a transparent black pixel counts as near to
// opaque black.
bool near (juce::Colour a, juce::Colour b, int tolerance = 24)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance
        && std::abs (a.getGreen() - b.getGreen()) <= tolerance
        && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}

// The area should lie inside the image. JUCE reads a pixel outside it as transparent black, which
// near() would accept for a dark colour such as the ink and so inflate the count.
int countPixels (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance = 24)
{
    int count = 0;

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (near (image.getPixelAt (x, y), colour, tolerance))
                ++count;

    return count;
}

// Counts what a host would be told about parameter edits.
struct HostListener : juce::AudioProcessorListener
{
    // Counts every parameter of the processor, whichever index is reported, so zero means that
    // nothing at all was edited.
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override { ++changes; }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { ++gestures; }
    int changes = 0;
    int gestures = 0;
};

// Builds an event that JUCE would normally make from real input, so a handler can be called
// directly. The press has the same position and time as the event and the drag flag is false, so
// it reads as a click in place.
juce::MouseEvent mouseEventFor (juce::Component& c, juce::Point<float> pos, juce::ModifierKeys mods, int clicks)
{
    const auto now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(), pos, mods, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
             &c, &c, now, pos, now, clicks, false };
}

// Every test checks that the editors it opened released the typeface.
class EditorTest : public ::testing::Test
{
protected:
    // Runs once the test body has returned and its local editors are destroyed, but before the
    // fixture's processor goes. A typeface user still counted here therefore outlived its editor.
    void TearDown() override
    {
        EXPECT_EQ (velin::uiTypefaceUserCount(), 0);
        EXPECT_EQ (velin::uiTypefaceStorage(), nullptr);
    }

    std::unique_ptr<Editor> open()
    {
        auto editor = std::make_unique<Editor> (processor);
        EXPECT_NE (editor->getContentComponent(), nullptr);
        return editor;
    }

    // Belongs to the fixture, so it outlives the editors a test opens and carries parameters and
    // uiScale from one editor to the next.
    VelinGateAudioProcessor processor;
};

// In knob order: index i is the id behind getKnob (i). The first five are the ones taken over in
// Auto, followed by SC FILTER and STRENGTH.
const char* const kIds[] = { "threshold", "attack", "hold", "release", "range", "schpf", "autostrength" };
} // namespace

TEST_F (EditorTest, OpensAndClosesRepeatedlyReleasingEverything)
{
    for (int round = 0; round < 4; ++round)
    {
        SCOPED_TRACE (round);
        // Declared outside the editor's scope on purpose. A SafePointer turns null when its
        // component is deleted, so these can be asked afterwards whether anything leaked.
        std::vector<juce::Component::SafePointer<juce::Component>> children;

        {
            // Goes through createEditor, the way a host opens the window, instead of the fixture's
            // open().
            auto editor = std::unique_ptr<juce::AudioProcessorEditor> (processor.createEditor());
            ASSERT_NE (dynamic_cast<Editor*> (editor.get()), nullptr);
            EXPECT_EQ (velin::uiTypefaceUserCount(), 1);

            auto* content = static_cast<Editor*> (editor.get())->getContentComponent();
            children.emplace_back (content);
            for (auto* child : content->getChildren())
                children.emplace_back (child);

            // Draw once so the typeface and every pre-rendered image exist.
            render (*editor);
            EXPECT_NE (velin::uiTypefaceStorage(), nullptr);

            // In Auto on odd rounds, so teardown also meets a running timer.
            setMode (processor, round % 2 == 1 ? 2 : 0);
        }

        EXPECT_EQ (velin::uiTypefaceUserCount(), 0);
        EXPECT_EQ (velin::uiTypefaceStorage(), nullptr);
        // The content component and its 24 children. A child added to the editor changes this
        // number along with the index checks in ChildrenInOrderAndPlace.
        EXPECT_EQ (children.size(), (size_t) 25);

        for (auto& child : children)
            EXPECT_EQ (child.getComponent(), nullptr);
    }

    // Two editors of one processor share the typeface; it goes with the last.
    auto first = open();
    auto second = open();
    render (*first);
    EXPECT_EQ (velin::uiTypefaceUserCount(), 2);
    first.reset();
    // With one user left the storage has to stay, and the second editor must still be able to draw
    // with it. TearDown then checks that closing that one released it.
    EXPECT_NE (velin::uiTypefaceStorage(), nullptr);
    render (*second);
    second.reset();
}

TEST_F (EditorTest, WindowSizeComesFromTheStoredScale)
{
    // stored is what the processor holds before opening, kept what it holds afterwards. An
    // unusable scale is replaced, not just ignored: NaN and 0.5 become 1, 3 becomes 2. In between,
    // 1.5 gives 680 * 1.5 = 1020 by 560 * 1.5 = 840.
    struct Case { float stored; int width, height; float kept; };
    const Case cases[] = {
        { 1.0f, 680, 560, 1.0f },
        { 1.5f, 1020, 840, 1.5f },
        { 2.0f, 1360, 1120, 2.0f },
        { kNaN, 680, 560, 1.0f },
        { 0.5f, 680, 560, 1.0f },
        { 3.0f, 1360, 1120, 2.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.stored);
        // Has to be set before the editor is opened, since the window takes its first size from
        // it.
        processor.uiScale = c.stored;
        auto editor = open();

        EXPECT_EQ (editor->getWidth(), c.width);
        EXPECT_EQ (editor->getHeight(), c.height);
        EXPECT_FLOAT_EQ (processor.uiScale, c.kept);

        auto* content = editor->getContentComponent();
        // The content keeps its design size at every scale and is enlarged by a transform, so
        // child bounds are the same in any window. The next check maps it back and expects it to
        // fill the window exactly.
        EXPECT_EQ (content->getBounds(), juce::Rectangle<int> (0, 0, 680, 560));
        EXPECT_EQ (editor->getLocalArea (content, content->getLocalBounds()),
                   juce::Rectangle<int> (0, 0, c.width, c.height));
    }
}

TEST_F (EditorTest, ResizeLimitsAndAspectRatio)
{
    auto editor = open();
    auto* constrainer = editor->getConstrainer();
    ASSERT_NE (constrainer, nullptr);

    EXPECT_TRUE (editor->isResizable());
    EXPECT_EQ (constrainer->getMinimumWidth(), 680);
    EXPECT_EQ (constrainer->getMinimumHeight(), 560);
    EXPECT_EQ (constrainer->getMaximumWidth(), 1360);
    EXPECT_EQ (constrainer->getMaximumHeight(), 1120);
    EXPECT_DOUBLE_EQ (constrainer->getFixedAspectRatio(), 680.0 / 560.0);

    // A corner drag goes through the constrainer.
    editor->setBoundsConstrained ({ 0, 0, 3000, 900 });
    // The request of 3000 x 900 has a ratio of 3.33, so both the width limit and the ratio of
    // about 1.214 have to take effect. The small tolerance allows for whole-pixel sizes.
    EXPECT_LE (editor->getWidth(), 1360);
    EXPECT_NEAR ((double) editor->getWidth() / editor->getHeight(), 680.0 / 560.0, 0.01);
}

TEST_F (EditorTest, EveryResizeStoresTheScaleAndCentresTheDesign)
{
    // The design rectangle in window pixels: scaled by s and centred.
    struct Case { int width, height; float stored; juce::Rectangle<float> design; };
    // s is the smaller of width / 680 and height / 560. For 900 x 560 that is min (1.32, 1) = 1,
    // leaving (900 - 680) / 2 = 110 on each side. The stored scale is s limited to 1 to 2, while
    // the drawing uses s itself.
    const Case cases[] = {
        { 1020, 840, 1.5f, { 0.0f, 0.0f, 1020.0f, 840.0f } },
        { 680, 560, 1.0f, { 0.0f, 0.0f, 680.0f, 560.0f } },
        { 1360, 1120, 2.0f, { 0.0f, 0.0f, 1360.0f, 1120.0f } },
        { 900, 560, 1.0f, { 110.0f, 0.0f, 680.0f, 560.0f } },  // host imposes a wider window
        { 680, 700, 1.0f, { 0.0f, 70.0f, 680.0f, 560.0f } },   // and a taller one
        { 600, 500, 1.0f, { 0.0f, 3.0f, 600.0f, 494.1f } },    // below the limits: drawn smaller, stored as 1
        { 2000, 1600, 2.0f, { 28.5f, 0.0f, 1942.9f, 1600.0f } }, // above: s = 1600 / 560, stored as 2
    };

    auto editor = open();
    auto* content = editor->getContentComponent();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.width) + "x" + juce::String (c.height));
        // A value no resize would store, so a match below proves that this resize wrote it.
        // Neighbouring cases must differ in size, because setting the size a component already has
        // triggers no resize and would leave the -1.
        processor.uiScale = -1.0f;
        editor->setSize (c.width, c.height);

        // The content's own rectangle taken through its transform, which gives the place it covers
        // in the window.
        const auto design = content->getLocalBounds().toFloat().transformedBy (content->getTransform());

        EXPECT_FLOAT_EQ (processor.uiScale, c.stored);
        EXPECT_EQ (content->getBounds(), juce::Rectangle<int> (0, 0, 680, 560));
        // The margins follow from the scaled size rounded to whole pixels: for 2000 x 1600 the
        // width 1942.86 counts as 1943 and leaves 57 / 2 = 28.5, and for 600 x 500 the height
        // 494.1 counts as 494 and leaves 6 / 2 = 3. Unrounded margins of 28.57 and 2.94 would miss
        // the 0.01 tolerance.
        EXPECT_NEAR (design.getX(), c.design.getX(), 0.01f);
        EXPECT_NEAR (design.getY(), c.design.getY(), 0.01f);
        EXPECT_NEAR (design.getWidth(), c.design.getWidth(), 0.1f);
        EXPECT_NEAR (design.getHeight(), c.design.getHeight(), 0.1f);
        EXPECT_NEAR (design.getWidth() / design.getHeight(), 680.0f / 560.0f, 1.0e-4f);
    }

    // A zero size leaves everything as it was.
    processor.uiScale = 1.25f;
    // A host can pass through an empty size. A scale worked out from a width of 0 would overwrite
    // the stored one and collapse the transform.
    editor->setSize (0, 560);
    EXPECT_FLOAT_EQ (processor.uiScale, 1.25f);
    // 28.5 is the offset left by the last case of the table, so that case has to stay last or this
    // number has to change with it.
    EXPECT_NEAR (content->getTransform().getTranslationX(), 28.5f, 0.01f);
}

TEST_F (EditorTest, ReopensAtTheSizeItWasLeftAt)
{
    processor.uiScale = 1.5f;
    {
        auto editor = open();
        EXPECT_EQ (editor->getBounds(), juce::Rectangle<int> (0, 0, 1020, 840));
        // Stores 1360 / 680 = 2 in the processor, which outlives this editor. The next editor
        // reads its size from there.
        editor->setSize (1360, 1120);
    }

    EXPECT_FLOAT_EQ (processor.uiScale, 2.0f);
    auto editor = open();
    EXPECT_EQ (editor->getBounds(), juce::Rectangle<int> (0, 0, 1360, 1120));
}

TEST_F (EditorTest, HostImposedAspectRatioIsLetterboxed)
{
    auto editor = open();
    // The height allows a scale of exactly 1, so design coordinates appear in the image shifted
    // right by 110 and not stretched.
    editor->setSize (900, 560);
    const auto image = render (*editor);

    const auto bg = velin::palette::bg;
    const auto ink = velin::palette::ink;

    // 110-pixel margins of background on both sides (but for the corner
    // resizer, which stays in the window's corner), the frame just inside.
    EXPECT_EQ (countPixels (image, { 0, 0, 110, 560 }, bg, 0), 110 * 560);
    // The right margin starts at 110 + 680 = 790. Stopping at row 530 leaves out the bottom 30
    // rows, where the corner resizer is drawn; zero tolerance would count its pixels as misses.
    EXPECT_EQ (countPixels (image, { 790, 0, 110, 530 }, bg, 0), 110 * 530);
    EXPECT_TRUE (near (image.getPixelAt (110 + 6, 280), ink));
    EXPECT_TRUE (near (image.getPixelAt (110 + 680 - 7, 280), ink));
    // Two pixels into the design is still outside the frame line, which shows that the line moved
    // with the design and does not sit at the margin's edge.
    EXPECT_FALSE (near (image.getPixelAt (110 + 2, 280), ink));
}

TEST_F (EditorTest, PaintsFrameTitlePawAndSubtitle)
{
    auto editor = open();
    auto* content = editor->getContentComponent();
    const auto image = render (*editor);
    // Given in design coordinates but used below as a pixel position. That works because the
    // window is opened at scale 1, where the two are the same.
    const auto titleRight = content->getTitleRight();

    // "VELIN GATE" in ui(26) from x 72 fills a good part of the header.
    EXPECT_GT (titleRight, 150.0f);
    // A wide range, since the exact width depends on how the text is measured. Everything right of
    // the title is placed from this value, so it is the first thing to check when the paw or
    // subtitle tests fail.
    EXPECT_LT (titleRight, 330.0f);
    EXPECT_GT (countPixels (image, { 72, 14, juce::roundToInt (titleRight) - 72, 26 }, velin::palette::ink), 300);

    // Paw: pad centred at (cx, 29), middle toe around (cx, 20.5).
    const auto cx = juce::roundToInt (titleRight + 14.0f);
    EXPECT_TRUE (near (image.getPixelAt (cx, 29), velin::palette::red));
    EXPECT_TRUE (near (image.getPixelAt (cx, 20), velin::palette::red));
    EXPECT_GT (countPixels (image, { cx - 9, 16, 18, 18 }, velin::palette::red), 80);

    // "noise gate" in gray right of the paw.
    const auto subtitleX = (int) (titleRight + 32.0f);
    EXPECT_GT (countPixels (image, { subtitleX, 26, 70, 14 }, velin::palette::grayMid, 30), 40);
    // The tighter tolerance picks out the paw's own red. None of it may reach into the subtitle's
    // area.
    EXPECT_EQ (countPixels (image, { subtitleX, 26, 70, 14 }, velin::palette::red, 10), 0);

    // The rounded frame, and background outside it.
    EXPECT_TRUE (near (image.getPixelAt (6, 280), velin::palette::ink));
    EXPECT_TRUE (near (image.getPixelAt (340, 6), velin::palette::ink));
    EXPECT_TRUE (near (image.getPixelAt (673, 280), velin::palette::ink));
    EXPECT_TRUE (near (image.getPixelAt (340, 553), velin::palette::ink));
    EXPECT_TRUE (near (image.getPixelAt (1, 1), velin::palette::bg, 0));
}

TEST_F (EditorTest, ChildrenInOrderAndPlace)
{
    auto editor = open();
    auto* content = editor->getContentComponent();
    // Four components, seven label and knob pairs and six more make 24. Order counts because JUCE
    // draws later children on top and because other tests fetch the buttons by index. Asserted
    // first, as an index past the end would give a null child.
    ASSERT_EQ (content->getNumChildComponents(), 24);

    auto child = [content] (int i) { return content->getChildComponent (i); };

    EXPECT_NE (dynamic_cast<velin::VelinSceneComponent*> (child (0)), nullptr);
    EXPECT_NE (dynamic_cast<velin::ModeSwitch*> (child (1)), nullptr);
    EXPECT_NE (dynamic_cast<velin::InkMeter*> (child (2)), nullptr);
    EXPECT_NE (dynamic_cast<velin::InkMeter*> (child (3)), nullptr);

    for (int i = 0; i < 7; ++i)
    {
        // Labels and knobs alternate from index 4: pair 0 is 4 and 5, pair 6 is 16 and 17, so the
        // next component is 18. Columns are 83 wide and the 79 wide knob is inset by 2 on each
        // side. Column 6 therefore has its label at 50 + 498 = 548 and its knob at 550.
        EXPECT_EQ (child (4 + 2 * i), &content->getKnobLabel (i));
        EXPECT_EQ (child (5 + 2 * i), &content->getKnob (i));
        EXPECT_EQ (content->getKnobLabel (i).getBounds(), juce::Rectangle<int> (50 + 83 * i, 420, 83, 16));
        EXPECT_EQ (content->getKnob (i).getBounds(), juce::Rectangle<int> (52 + 83 * i, 442, 79, 92));
    }

    EXPECT_NE (dynamic_cast<velin::PillToggleButton*> (child (18)), nullptr);
    EXPECT_NE (dynamic_cast<velin::PillToggleButton*> (child (19)), nullptr);
    EXPECT_NE (dynamic_cast<velin::LookaheadPillBar*> (child (20)), nullptr);
    EXPECT_NE (dynamic_cast<velin::HeaderLogo*> (child (21)), nullptr);
    EXPECT_NE (dynamic_cast<velin::PresetBox*> (child (22)), nullptr);
    EXPECT_NE (dynamic_cast<velin::ABCompareBox*> (child (23)), nullptr);

    // A null tooltip means that the tooltip is not checked for that child, not that it must have
    // none.
    struct Place { int index; juce::Rectangle<int> bounds; const char* tooltip; };
    const Place places[] = {
        { 0, { 60, 52, 560, 315 }, nullptr },
        { 1, { 516, 56, 92, 64 },
          "GATE snaps open and shut. EXP follows the signal gently. AUTO reads the material and picks a good "
          "setting for you - just choose the strength." },
        { 2, { 16, 52, 34, 315 }, "The curtain opens when the signal rises above this level" },
        { 3, { 630, 52, 34, 315 }, "How much the gate is turning the signal down" },
        { 18, { 70, 386, 74, 24 }, "Hear what the detector hears (after the SC filter)" },
        { 19, { 152, 386, 74, 24 }, "Hear only what the gate is removing" },
        { 21, { 22, 8, 40, 40 }, nullptr },
        { 22, { 400, 14, 150, 28 }, nullptr },
        { 23, { 560, 14, 90, 28 }, nullptr },
    };

    for (const auto& place : places)
    {
        SCOPED_TRACE (place.index);
        EXPECT_EQ (child (place.index)->getBounds(), place.bounds);

        if (place.tooltip != nullptr)
        {
            // TooltipClient is an interface beside Component, not derived from it, so a
            // dynamic_cast is needed to get across.
            auto* client = dynamic_cast<juce::TooltipClient*> (child (place.index));
            ASSERT_NE (client, nullptr);
            EXPECT_EQ (client->getTooltip(), juce::String (place.tooltip));
        }
    }

    // Kept out of the table because its width is not a fixed number here: the right edge is pinned
    // at 650 and the bar grows to the left.
    auto* bar = dynamic_cast<velin::LookaheadPillBar*> (child (20));
    EXPECT_EQ (bar->getRight(), 650);
    EXPECT_EQ (bar->getY(), 386);
    EXPECT_EQ (bar->getHeight(), 24);
    EXPECT_GT (bar->getWidth(), 200);
    EXPECT_EQ (bar->getTooltip(), juce::String ("Open slightly early so fast transients never get clipped (adds latency)"));

    EXPECT_EQ (dynamic_cast<juce::Button*> (child (18))->getButtonText(), juce::String ("LISTEN"));
    EXPECT_EQ (dynamic_cast<juce::Button*> (child (19))->getButtonText(), juce::String ("DELTA"));
}

TEST_F (EditorTest, KnobsAreAttachedWithCaptionsTooltipsAndDefaults)
{
    // The rows follow the order of kIds, since one index picks the row, the id, the knob and the
    // label.
    struct KnobCase { const char* label; const char* tooltip; float defaultValue; };
    const KnobCase cases[] = {
        { "THRESHOLD", "The curtain opens when the signal rises above this level", -40.0f },
        { "ATTACK", "How fast the curtain opens", 1.0f },
        { "HOLD", "How long the curtain stays open after the signal drops", 50.0f },
        { "RELEASE", "How gently the curtain closes", 120.0f },
        { "RANGE", "How much sound still leaks through when closed", 80.0f },
        { "SC FILTER", "Ignore low-end rumble when deciding to open", 20.0f },
        { "STRENGTH", "How aggressively Auto gates or expands - gentle to strong", 50.0f },
    };

    auto editor = open();
    auto* content = editor->getContentComponent();

    for (int i = 0; i < 7; ++i)
    {
        const auto* id = kIds[i];
        SCOPED_TRACE (id);
        auto& knob = content->getKnob (i);
        auto& label = content->getKnobLabel (i);
        auto* param = processor.apvts.getParameter (id);

        EXPECT_EQ (label.getText(), juce::String (cases[i].label));
        EXPECT_EQ (label.getJustificationType(), juce::Justification (juce::Justification::centred));
        EXPECT_EQ (knob.getName(), juce::String (id));
        EXPECT_EQ (knob.getTooltip(), juce::String (cases[i].tooltip));
        EXPECT_EQ (knob.getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
        EXPECT_EQ (knob.getTextBoxPosition(), juce::Slider::TextBoxBelow);
        EXPECT_TRUE (knob.isTextBoxEditable());
        EXPECT_EQ (knob.getTextBoxWidth(), 78);
        EXPECT_EQ (knob.getTextBoxHeight(), 18);
        EXPECT_TRUE (knob.isScrollWheelEnabled());
        EXPECT_TRUE (knob.getVelocityModeIsSwappable());
        EXPECT_DOUBLE_EQ (knob.getVelocitySensitivity(), 1.0);
        EXPECT_EQ (knob.getVelocityThreshold(), 1);
        EXPECT_DOUBLE_EQ (knob.getVelocityOffset(), 0.0);
        EXPECT_NEAR (knob.getDoubleClickReturnValue(), cases[i].defaultValue, 1.0e-4);

        // Parameter to knob.
        param->setValueNotifyingHost (0.75f);
        // Ranges differ widely from knob to knob, so the tolerance is a thousandth of the knob's
        // own range instead of one fixed number.
        EXPECT_NEAR (knob.getValue(), param->convertFrom0to1 (0.75f), 1.0e-3 * (knob.getMaximum() - knob.getMinimum()));

        // Knob to parameter, and the text box speaks the parameter's texts.
        const auto target = param->convertFrom0to1 (0.3f);
        // The synchronous notification makes the attachment write the parameter before the call
        // returns, so the next line can read it straight away.
        knob.setValue (target, juce::sendNotificationSync);
        EXPECT_NEAR (rawValue (processor, id), target, 1.0e-3 * (knob.getMaximum() - knob.getMinimum()));
        EXPECT_EQ (knob.getTextFromValue (knob.getValue()), param->getCurrentValueAsText());

        // Double-click on an enabled knob goes back to the default.
        if (knob.isEnabled())
        {
            knob.mouseDoubleClick (mouseEventFor (knob, { 40.0f, 40.0f }, {}, 2));
            EXPECT_NEAR (rawValue (processor, id), cases[i].defaultValue, 1.0e-3);
        }
    }

    // Alt-click resets too.
    auto& threshold = content->getKnob (0);
    // Moved away from the default first, as otherwise the reset would change nothing and the check
    // would pass without it.
    threshold.setValue (-12.0, juce::sendNotificationSync);
    // The reset needs Alt held while the left button goes down. The release that follows carries
    // Alt alone, because by then the button is up, and it ends the click so the slider is not left
    // in mid-drag.
    threshold.mouseDown (mouseEventFor (threshold, { 40.0f, 40.0f }, juce::ModifierKeys::altModifier
                                                                         | juce::ModifierKeys::leftButtonModifier, 1));
    threshold.mouseUp (mouseEventFor (threshold, { 40.0f, 40.0f }, juce::ModifierKeys::altModifier, 1));
    EXPECT_NEAR (rawValue (processor, "threshold"), -40.0f, 1.0e-4);
}

TEST_F (EditorTest, ListenAndDeltaButtonsDriveTheirParameters)
{
    auto editor = open();
    auto* content = editor->getContentComponent();
    auto* listen = dynamic_cast<juce::Button*> (content->getChildComponent (18));
    auto* delta = dynamic_cast<juce::Button*> (content->getChildComponent (19));
    ASSERT_NE (listen, nullptr);
    ASSERT_NE (delta, nullptr);

    listen->setToggleState (true, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (rawValue (processor, "sclisten"), 1.0f);
    // The other parameter has to stay put, which shows that the two buttons are not wired to each
    // other's parameter.
    EXPECT_FLOAT_EQ (rawValue (processor, "delta"), 0.0f);

    setParam (processor, "delta", 1.0f);
    // The opposite direction, from parameter to button. It is read right after the edit with no
    // message loop run in between, so the attachment has to update the button within the call.
    EXPECT_TRUE (delta->getToggleState());
    setParam (processor, "sclisten", 0.0f);
    EXPECT_FALSE (listen->getToggleState());
}

TEST_F (EditorTest, AutoModeShowsTheAnalysersChoicesWithoutTouchingParameters)
{
    auto editor = open();
    auto* content = editor->getContentComponent();
    // The return type is spelled out because a lambda would otherwise return by value, and a
    // Slider cannot be copied.
    auto knob = [content] (int i) -> juce::Slider& { return content->getKnob (i); };

    // Manual: the five are enabled, STRENGTH is not; SC FILTER always is.
    for (int mode : { 0, 1 })
    {
        setMode (processor, mode);
        for (int i = 0; i < 5; ++i)
            EXPECT_TRUE (knob (i).isEnabled()) << i;
        EXPECT_TRUE (knob (5).isEnabled());
        EXPECT_FALSE (knob (6).isEnabled());
        // The timer exists to show the analyser's values, so it has no work in the manual modes.
        EXPECT_FALSE (content->isTimerRunning());
    }

    // The user's own values, each different from the one published below, so that every later
    // check can tell which of the two a knob is showing.
    setParam (processor, "threshold", -30.0f);
    setParam (processor, "attack", 2.0f);
    setParam (processor, "hold", 40.0f);
    setParam (processor, "release", 300.0f);
    setParam (processor, "range", 60.0f);

    // The test writes the meters itself in place of an analyser at work. The editor reads them at
    // its next tick.
    auto& m = processor.meters;
    m.autoThresholdDb = -22.5f;
    m.autoAttackMs = 5.0f;
    m.autoHoldMs = 80.0f;
    m.autoReleaseMs = 200.0f;
    m.autoRangeDb = 45.0f;

    setMode (processor, 2);
    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE (knob (i).isEnabled()) << i;
    EXPECT_TRUE (knob (5).isEnabled());
    EXPECT_TRUE (knob (6).isEnabled());
    ASSERT_TRUE (content->isTimerRunning());
    // An interval of 33 ms gives about 30 updates a second.
    EXPECT_EQ (content->getTimerInterval(), 33);

    HostListener host;
    // Added after the setup, so the counts start at zero and cover just what the ticks do. It is a
    // local object and has to be removed again before it goes out of scope.
    processor.addListener (&host);

    content->timerCallback();

    const float shown[] = { -22.5f, 5.0f, 80.0f, 200.0f, 45.0f };
    const float own[] = { -30.0f, 2.0f, 40.0f, 300.0f, 60.0f };

    // The heart of the display in Auto: the knob shows the analyser's value while the parameter
    // behind it keeps the user's. A tick that wrote through the attachment would overwrite the
    // user's setting.
    for (int i = 0; i < 5; ++i)
    {
        SCOPED_TRACE (kIds[i]);
        EXPECT_NEAR (knob (i).getValue(), shown[i], 1.0e-3);
        EXPECT_NEAR (rawValue (processor, kIds[i]), own[i], 1.0e-3);
    }

    // Neither changes nor gestures, as otherwise the host could record automation that nobody
    // played.
    EXPECT_EQ (host.changes, 0);
    EXPECT_EQ (host.gestures, 0);

    // A host edit in Auto moves the knob to the parameter ...
    setParam (processor, "threshold", -50.0f);
    EXPECT_NEAR (knob (0).getValue(), -50.0, 1.0e-3);
    // The edit made by the test was itself reported to the listener, so it is cleared before the
    // next ticks are judged.
    host.changes = 0;

    // ... and the analyser takes it back only after a change above 0.05.
    content->timerCallback();
    // A new value is compared with the last one shown from the analyser, not with the knob's
    // position. That last value was -22.5 and is still published, so the knob stays at -50
    // although the two are 27.5 apart.
    EXPECT_NEAR (knob (0).getValue(), -50.0, 1.0e-3);
    m.autoThresholdDb = -22.46f;
    content->timerCallback();
    // From -22.5 to -22.46 is a step of 0.04, within the limit of 0.05. The next value, -21, is
    // 1.5 away and gets through.
    EXPECT_NEAR (knob (0).getValue(), -50.0, 1.0e-3);
    m.autoThresholdDb = -21.0f;
    content->timerCallback();
    EXPECT_NEAR (knob (0).getValue(), -21.0, 1.0e-3);

    // A non-finite published value is not shown.
    m.autoRangeDb = kNaN;
    m.autoHoldMs = std::numeric_limits<float>::infinity();
    content->timerCallback();
    // The knobs hold their last finite values. A NaN or an infinity passed on to a slider would
    // have no sensible position to stand at.
    EXPECT_NEAR (knob (4).getValue(), 45.0, 1.0e-3);
    EXPECT_NEAR (knob (2).getValue(), 80.0, 1.0e-3);

    EXPECT_EQ (host.changes, 0);
    EXPECT_EQ (host.gestures, 0);
    processor.removeListener (&host);

    // Staying in Auto keeps the running timer; leaving puts the user's values back.
    setMode (processor, 2);
    EXPECT_TRUE (content->isTimerRunning());
    setMode (processor, 1);
    EXPECT_FALSE (content->isTimerRunning());

    // Taken from the parameters at the moment of leaving. Threshold is therefore -50, the host's
    // edit made during Auto, and not the -30 set before it.
    const float restored[] = { -50.0f, 2.0f, 40.0f, 300.0f, 60.0f };
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_TRUE (knob (i).isEnabled());
        EXPECT_NEAR (knob (i).getValue(), restored[i], 1.0e-3) << kIds[i];
    }

    // Back in Auto, the analyser's values show again at once (nothing shown yet).
    m.autoRangeDb = 45.0f;
    // The 45 published again equals the last range shown before Auto was left, while the knob now
    // stands at the restored 60. It can appear only if the memory of shown values was cleared in
    // between; a remembered 45 would look like no change.
    setMode (processor, 2);
    content->timerCallback();
    EXPECT_NEAR (knob (4).getValue(), 45.0, 1.0e-3);
}

TEST_F (EditorTest, OpensInAutoWhenTheModeIsAlreadyAuto)
{
    // Set before the editor exists, so no change of mode reaches it later. The editor has to read
    // the current mode while opening, or the knobs would stay enabled and the timer stopped.
    setMode (processor, 2);
    auto editor = open();
    auto* content = editor->getContentComponent();

    EXPECT_TRUE (content->isTimerRunning());
    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE (content->getKnob (i).isEnabled());
    EXPECT_TRUE (content->getKnob (5).isEnabled());
    EXPECT_TRUE (content->getKnob (6).isEnabled());
}
