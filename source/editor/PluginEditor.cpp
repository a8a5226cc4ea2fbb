// SPDX-License-Identifier: GPL-3.0-or-later
#include "editor/PluginEditor.h"

#include "editor/Palette.h"
#include "editor/VelinLookAndFeel.h"
#include "plugin/EditorScale.h"

#include <cmath>

// Builds the plug-in window and connects its controls to the processor's parameters. The outer
// editor owns the shared font count, the look and feel and the tooltip window, and scales one
// fixed-size content component to fit whatever size the host gives. The content lays out the
// controls in design pixels and attaches them to parameters. The mode parameter drives
// modeChanged, which in Auto starts a timer that copies the analyser's readings from the
// processor's meters onto five knobs, and on leaving Auto stops it and restores the parameter
// values.
ScopedTypefaceCache::ScopedTypefaceCache()
{
    ++velin::uiTypefaceUserCount();
}

// Members are destroyed in reverse order of declaration, so this runs after the editor's content
// and look and feel have gone. With two editors open, closing one takes the count from 2 to 1 and
// keeps the typeface; closing the other clears it.
ScopedTypefaceCache::~ScopedTypefaceCache()
{
    // Fonts already handed out keep their own reference; this only lets the
    // typeface go once none is left.
    if (--velin::uiTypefaceUserCount() == 0)
        velin::uiTypefaceStorage() = nullptr;
}

namespace
{
namespace palette = velin::palette;

const juce::Rectangle<int> kSceneBounds { 60, 52, 560, 315 };
// Both measured in the content's constructor and drawn in its paint, with the same font height, so
// that the paw mark and subtitle land just after it.
const char* const kTitleText = "VELIN GATE";
constexpr float kTitleX = 72.0f;
constexpr float kTitleBaseline = 38.0f;

// Where the analyser's choices are shown; the knobs follow them only after
// a change larger than this, in the parameter's own unit.
constexpr float kAutoFollowStep = 0.05f;
// Stands for "no reading shown yet": so far from real readings that the first finite one differs
// by more than kAutoFollowStep and is shown.
constexpr float kNothingShown = -1.0e9f;

namespace param = velin::param;

constexpr auto kAutoMode = (int) velin::GateMode::automatic;
constexpr auto kLastMode = (float) param::lastIndex (param::get (param::mode));

// One index i selects a knob in this table, the captions, the tooltips and the component arrays,
// so all must keep the same order. The first kNumAutoKnobs entries are the ones Auto takes over,
// and must also match the order of the readings in timerCallback.
const char* const kKnobParamId[] = { param::threshold, param::attack, param::hold, param::release,
                                     param::range, param::schpf, param::autostrength };

const char* const kKnobLabelText[] = { "THRESHOLD", "ATTACK", "HOLD", "RELEASE", "RANGE", "SC FILTER", "STRENGTH" };

const char* const kKnobTooltipText[] = {
    "The curtain opens when the signal rises above this level",
    "How fast the curtain opens",
    "How long the curtain stays open after the signal drops",
    "How gently the curtain closes",
    "How much sound still leaks through when closed",
    "Ignore low-end rumble when deciding to open",
    "How aggressively Auto gates or expands - gentle to strong",
};

// The position of param::autostrength in kKnobParamId; it must move if that table is reordered.
constexpr int kStrengthKnob = 6;

juce::RangedAudioParameter& requiredParameter (VelinGateAudioProcessor& p, const char* id)
{
    auto* param = p.apvts.getParameter (id);
    jassert (param != nullptr); // the layout always creates it
    return *param;
}
} // namespace

//==============================================================================
VelinGateAudioProcessorEditor::VelinGateAudioProcessorEditor (VelinGateAudioProcessor& p)
    : juce::AudioProcessorEditor (p),
      processor (p)
{
    // Taken before anything can resize the window: setting the resize limits
    // below already resizes it, and every resize overwrites uiScale.
    const auto storedScale = velin::limitedEditorScale (processor.uiScale);

    // Must exist before the window gets its size, because resized() returns early without it and
    // the content would never be placed.
    content = std::make_unique<ContentComponent> (processor);
    addAndMakeVisible (*content);

    setLookAndFeel (&lookAndFeel);
    setOpaque (true);

    setResizable (true, true);
    setResizeLimits (kBaseWidth, kBaseHeight,
                     juce::roundToInt (kBaseWidth * velin::kLargestEditorScale), juce::roundToInt (kBaseHeight * velin::kLargestEditorScale));

    // Keeps a dragged window at 680:560, so that no margins appear unless the host sets a size of
    // its own.
    if (auto* limits = getConstrainer())
        limits->setFixedAspectRatio ((double) kBaseWidth / (double) kBaseHeight);

    // A storedScale of 1.25 gives 850 x 700. The resized() this triggers writes the scale back to
    // the processor, replacing what the limits left there.
    setSize (juce::roundToInt ((float) kBaseWidth * storedScale), juce::roundToInt ((float) kBaseHeight * storedScale));

    // The true asks for events from all nested children too; otherwise the controls covering the
    // editor would hide the pointer from it.
    addMouseListener (&hoverWatch, true);
}

void VelinGateAudioProcessorEditor::TooltipWhileHovered::mouseEnter (const juce::MouseEvent&)
{
    editor.showTooltipsWhileHovered();
}

// Entering is not enough: if the window was dropped while the pointer stayed inside, the next
// movement brings it back.
void VelinGateAudioProcessorEditor::TooltipWhileHovered::mouseMove (const juce::MouseEvent&)
{
    editor.showTooltipsWhileHovered();
}

void VelinGateAudioProcessorEditor::TooltipWhileHovered::mouseExit (const juce::MouseEvent&)
{
    editor.dropTooltipsOnceLeft();
}

// Called on every mouse movement, so it does nothing once the window exists.
void VelinGateAudioProcessorEditor::showTooltipsWhileHovered()
{
    if (tooltipWindow == nullptr)
        tooltipWindow = std::make_unique<juce::TooltipWindow> (this);
}

void VelinGateAudioProcessorEditor::dropTooltipsOnceLeft()
{
    // Moving from one control to the next also leaves one: look again once
    // the pointer has arrived wherever it went.
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<VelinGateAudioProcessorEditor> (this)]
    {
        // The editor may have been deleted, or an earlier queued call may have dropped the window,
        // before this one runs.
        if (safe == nullptr || safe->tooltipWindow == nullptr)
            return;

        auto* under = juce::Desktop::getInstance().getMainMouseSource().getComponentUnderMouse();

        // Keeps the window while the pointer is on the editor itself or on anything nested in it.
        // Null means that the pointer is over none of our components.
        if (under == nullptr || (under != safe.getComponent() && ! safe->isParentOf (under)))
            safe->tooltipWindow = nullptr;
    });
}

VelinGateAudioProcessorEditor::~VelinGateAudioProcessorEditor()
{
    // The preset menu draws with our look and feel, so it must be gone first.
    juce::PopupMenu::dismissAllActiveMenus();
    removeMouseListener (&hoverWatch);
    tooltipWindow = nullptr;
    content = nullptr;
    // The look and feel is a member and is destroyed after this body; JUCE requires that no
    // component still refers to it by then.
    setLookAndFeel (nullptr);
}

void VelinGateAudioProcessorEditor::paint (juce::Graphics& g)
{
    // Shows only in the margins when the host imposes another aspect ratio.
    g.fillAll (palette::bg);
}

// Fits the design into the window by the tighter side and centres it. At 1000 x 560 the scale is
// min(1.47, 1) = 1, which leaves margins of 160 pixels left and right and none above or below.
void VelinGateAudioProcessorEditor::resized()
{
    const auto w = getWidth();
    const auto h = getHeight();

    // A zero size would give a scale of 0, a transform that cannot be inverted, and would
    // overwrite the remembered scale.
    if (w <= 0 || h <= 0 || content == nullptr)
        return;

    const auto s = juce::jmin ((float) w / (float) kBaseWidth, (float) h / (float) kBaseHeight);
    const auto ox = (float) (w - juce::roundToInt ((float) kBaseWidth * s)) * 0.5f;
    const auto oy = (float) (h - juce::roundToInt ((float) kBaseHeight * s)) * 0.5f;

    // Scaling comes first so that the offsets stay in window pixels. The content's own bounds
    // remain 680 x 560 at every scale.
    content->setTransform (juce::AffineTransform::scale (s).translated (ox, oy));
    content->setBounds (0, 0, kBaseWidth, kBaseHeight);

    processor.uiScale = velin::limitedEditorScale (s);
}

//==============================================================================
VelinGateAudioProcessorEditor::ContentComponent::ContentComponent (VelinGateAudioProcessor& p)
    : processor (p),
      scene (&p.meters, p.apvts.getParameter (param::range), p.apvts.getParameter (param::mode)),
      modeSwitch (requiredParameter (p, param::mode)),
      inMeter (p.meters.detectorPeakDb, -60.0f, 0.0f, "IN", palette::red, p.apvts.getParameter (param::threshold)),
      grMeter (p.meters.gainReductionDb, 0.0f, 40.0f, "GR", palette::indigo, nullptr),
      listenButton ("LISTEN", palette::mint, palette::ink),
      deltaButton ("DELTA", palette::indigo, palette::bg),
      lookaheadBar (requiredParameter (p, param::lookahead)),
      presetBox (p.apvts),
      abBox (p),
      modeAttachment (requiredParameter (p, param::mode), [this] (float v) { modeChanged (v); }, nullptr),
      ticker (*this, *this, velin::FrameTicker::kFramePeriodMs)
{
    // The array has no initial values of its own, and the initial mode update below may already
    // start the timer that compares against it.
    lastAutoShown.fill (kNothingShown);

    setOpaque (true);

    // Added before the mode switch, which lies within the scene's bounds and must be in front of
    // it.
    addAndMakeVisible (scene);
    addAndMakeVisible (modeSwitch);
    modeSwitch.setTooltip ("GATE snaps open and shut. EXP follows the signal gently. AUTO reads the material "
                           "and picks a good setting for you - just choose the strength.");

    addAndMakeVisible (inMeter);
    addAndMakeVisible (grMeter);
    inMeter.setTooltip ("The curtain opens when the signal rises above this level");
    grMeter.setTooltip ("How much the gate is turning the signal down");

    // All knobs must be attached before the initial mode update, which enables, disables and sets
    // them.
    for (int i = 0; i < kNumKnobs; ++i)
        addKnob (i);

    // Runs the mode reaction before anything is shown, so an editor opened in
    // Auto starts out in the Auto state.
    modeAttachment.sendInitialUpdate();

    addAndMakeVisible (listenButton);
    addAndMakeVisible (deltaButton);
    addAndMakeVisible (lookaheadBar);
    listenButton.setTooltip ("Hear what the detector hears (after the SC filter)");
    deltaButton.setTooltip ("Hear only what the gate is removing");
    lookaheadBar.setTooltip ("Open slightly early so fast transients never get clipped (adds latency)");

    listenAttachment = std::make_unique<juce::ButtonParameterAttachment> (requiredParameter (p, param::sclisten),
                                                                          listenButton, nullptr);
    deltaAttachment = std::make_unique<juce::ButtonParameterAttachment> (requiredParameter (p, param::delta),
                                                                         deltaButton, nullptr);

    addAndMakeVisible (logo);
    addAndMakeVisible (presetBox);
    addAndMakeVisible (abBox);

    // Lays the title out without drawing it, to find its right edge. The huge width limit keeps it
    // from being shortened.
    juce::GlyphArrangement title;
    title.addCurtailedLineOfText (velin::ui (26.0f), kTitleText, kTitleX, kTitleBaseline, 1.0e10f, true);
    titleRight = title.getBoundingBox (0, -1, true).getRight();
}

// A knob with its caption below it, attached to its parameter.
void VelinGateAudioProcessorEditor::ContentComponent::addKnob (int i)
{
    auto& label = labels[(size_t) i];
    label.setText (kKnobLabelText[i], juce::dontSendNotification);
    label.setFont (velin::ui (15.0f));
    label.setColour (juce::Label::textColourId, palette::ink);
    label.setJustificationType (juce::Justification::centred);
    addAndMakeVisible (label);

    auto& knob = knobs[(size_t) i];
    knob.setName (kKnobParamId[i]);
    knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    // The value box stays editable (false means not read-only) and takes 18 of the knob's 92
    // pixels of height.
    knob.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 78, 18);
    knob.setTooltip (kKnobTooltipText[i]);
    knob.setScrollWheelEnabled (true);
    // Shift swaps into velocity mode: fine adjustment while held.
    knob.setVelocityModeParameters (1.0, 1, 0.0, true, juce::ModifierKeys::shiftModifier);
    addAndMakeVisible (knob);

    // Gives the slider the parameter's range and current value, and from then on carries changes
    // both ways.
    sliderAttachments[(size_t) i] = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (
        processor.apvts, kKnobParamId[i], knob);

    // getDefaultValue() is normalised to 0..1 while the slider works in the parameter's own unit,
    // hence the conversion.
    if (auto* param = processor.apvts.getParameter (kKnobParamId[i]))
        knob.setDoubleClickReturnValue (true, param->convertFrom0to1 (param->getDefaultValue()));
}

VelinGateAudioProcessorEditor::ContentComponent::~ContentComponent()
{
    // Also silences the ticker, which ignores display refreshes while the timer is stopped, before
    // the members a tick uses are destroyed.
    stopTimer();
}

void VelinGateAudioProcessorEditor::ContentComponent::paint (juce::Graphics& g)
{
    const auto w = getWidth();
    const auto h = getHeight();

    if (w <= 0 || h <= 0)
        return;

    // The component is declared opaque, so it has to cover its whole area itself.
    g.fillAll (palette::bg);

    g.setColour (palette::ink);
    g.drawRoundedRectangle (6.0f, 6.0f, (float) juce::jmax (0, w - 12), (float) juce::jmax (0, h - 12), 10.0f, 3.5f);

    g.setFont (velin::ui (26.0f));
    g.drawSingleLineText (kTitleText, (int) kTitleX, (int) kTitleBaseline);

    // Paw mark: a pad and three toes fanned at -32, 0 and +32 degrees.
    const auto cx = titleRight + 14.0f;
    // The toes' centres lie 8.5 from the pad's centre at (cx, 29): 8.5 * sin 32 = 4.504 sideways
    // and 29 - 8.5 * cos 32 = 21.792 down. Less the toe's radius of 3, that gives the top edge of
    // 18.792; the middle toe's is 29 - 8.5 - 3 = 17.5.
    constexpr float toeDx = 4.504314f;
    g.setColour (palette::red);
    g.fillEllipse (cx - 5.0f, 25.0f, 10.0f, 8.0f);
    g.fillEllipse (cx - toeDx - 3.0f, 18.791592f, 6.0f, 6.0f);
    g.fillEllipse (cx - 3.0f, 17.5f, 6.0f, 6.0f);
    g.fillEllipse (cx + toeDx - 3.0f, 18.791592f, 6.0f, 6.0f);

    g.setColour (palette::grayMid);
    g.setFont (velin::ui (13.0f));
    g.drawSingleLineText ("noise gate", (int) (titleRight + 32.0f), (int) kTitleBaseline);
}

void VelinGateAudioProcessorEditor::ContentComponent::resized()
{
    const auto w = getWidth();

    scene.setBounds (kSceneBounds);
    modeSwitch.setBounds (kSceneBounds.getRight() - 104, kSceneBounds.getY() + 4, 92, 64);
    // The meters flank the scene, which spans x from 60 to 620, with a gap of 10 on each side.
    inMeter.setBounds (16, kSceneBounds.getY(), 34, kSceneBounds.getHeight());
    grMeter.setBounds (630, kSceneBounds.getY(), 34, kSceneBounds.getHeight());

    listenButton.setBounds (70, 386, 74, 24);
    deltaButton.setBounds (152, 386, 74, 24);
    // The bar's width follows its content, so it is placed from its right edge, at x = 650.
    const auto lookaheadWidth = juce::roundToInt (lookaheadBar.getNaturalWidth());
    lookaheadBar.setBounds (650 - lookaheadWidth, 386, lookaheadWidth, 24);

    for (int i = 0; i < kNumKnobs; ++i)
    {
        // At the design width of 680 the first caption starts at 340 - 290 = 50 and the last ends
        // at 631. Each knob is 4 narrower than the 83 pitch and starts 2 further right, which
        // centres it under its caption.
        labels[(size_t) i].setBounds (w / 2 + 83 * i - 290, 420, 83, 16);
        knobs[(size_t) i].setBounds (w / 2 + 83 * i - 288, 442, 79, 92);
    }

    logo.setBounds (22, 8, 40, 40);
    abBox.setBounds (560, 14, 90, 28);
    presetBox.setBounds (abBox.getX() - 160, 14, 150, 28);
}

void VelinGateAudioProcessorEditor::ContentComponent::modeChanged (float v)
{
    // Clamping and rounding NaN has no useful result, so a value that is not finite counts as mode
    // 0.
    if (! std::isfinite (v))
        v = 0.0f;

    const auto isAuto = juce::roundToInt (juce::jlimit (0.0f, kLastMode, v)) == kAutoMode;

    // Covers only the five knobs the analyser drives; the SC filter knob stays usable in every
    // mode.
    for (int i = 0; i < kNumAutoKnobs; ++i)
        knobs[(size_t) i].setEnabled (! isAuto);

    knobs[(size_t) kStrengthKnob].setEnabled (isAuto);

    // The ticker may have slowed the running timer to its one-second watch. Starting it again at
    // 33 ms would take pacing away from the display until the next refresh.
    if (isAuto)
    {
        // A running timer is not restarted.
        if (! isTimerRunning())
            startTimer (velin::FrameTicker::kFramePeriodMs);

        return;
    }

    // Stops ticks carried by display refreshes too, so none can overwrite the values restored
    // below.
    stopTimer();

    // Put the user's own values back after showing the analyser's.
    for (int i = 0; i < kNumAutoKnobs; ++i)
    {
        // The raw value is in the parameter's own unit and still holds the user's setting, because
        // Auto moves the knobs without notifying the attachments.
        if (auto* raw = processor.apvts.getRawParameterValue (kKnobParamId[i]))
        {
            const auto value = raw->load();

            if (std::isfinite (value))
                knobs[(size_t) i].setValue (value, juce::dontSendNotification);
        }

        // Without this, a return to Auto with an unchanged reading would be missed: last shown
        // -40, knob restored to -30, reading still -40 gives a difference of 0, and the knob would
        // stay at -30.
        lastAutoShown[(size_t) i] = kNothingShown;
    }
}

// Reached both from the timer itself and from the ticker on a display refresh. Only Auto mode
// keeps the timer running.
void VelinGateAudioProcessorEditor::ContentComponent::timerCallback()
{
    if (! ticker.isTickFromTimer())
        return;

    const auto& m = processor.meters;
    // Relaxed loads suffice because each reading is shown on its own; the five need not come from
    // the same analyser update.
    const float values[kNumAutoKnobs] = {
        m.autoThresholdDb.load (std::memory_order_relaxed),
        m.autoAttackMs.load (std::memory_order_relaxed),
        m.autoHoldMs.load (std::memory_order_relaxed),
        m.autoReleaseMs.load (std::memory_order_relaxed),
        m.autoRangeDb.load (std::memory_order_relaxed),
    };

    // Shown without notification: the parameters keep the user's settings.
    for (int i = 0; i < kNumAutoKnobs; ++i)
    {
        const auto x = values[i];
        auto& last = lastAutoShown[(size_t) i];

        // Compares with the last value shown, not the last one read, so slow drift still gets
        // through: three steps of 0.02 add up to 0.06 and move the knob.
        if (std::isfinite (x) && std::abs (x - last) > kAutoFollowStep)
        {
            last = x;
            knobs[(size_t) i].setValue (x, juce::dontSendNotification);
        }
    }
}
