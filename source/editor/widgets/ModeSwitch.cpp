// SPDX-License-Identifier: GPL-3.0-or-later
#include "editor/widgets/ModeSwitch.h"

#include "editor/VelinLookAndFeel.h"
#include "plugin/ParameterTable.h"

#include <array>
#include <cmath>

namespace velin
{
namespace
{
struct SignLook
{
    const char* caption;
    juce::Colour fill;
    juce::Colour text;
};

// One sign per mode, in the order of the "mode" choices.
constexpr int kNumModes = (int) std::size (velin::param::modeTexts);
constexpr int kLastMode = kNumModes - 1;

// The array takes its size from modeTexts, so a mode added there needs a row here too; a missing
// row still compiles and leaves a null caption.
const std::array<SignLook, kNumModes>& signLooks()
{
    static const std::array<SignLook, kNumModes> looks { {
        { "GATE", palette::yellow, palette::ink },
        { "EXP", palette::indigo, palette::bg },
        { "AUTO", palette::mint, palette::ink },
    } };
    return looks;
}

constexpr double kSwingTick = 1.0 / 30.0;
// In seconds, like the tick. The 16th tick is at 0.533 and still swings, the 17th at 0.567 ends
// it. By then the decay has cut the 8 degrees to under 0.3, so the jump to zero hardly shows.
constexpr double kSwingLength = 0.55;
constexpr double kSwingDecay = 0.16;
constexpr double kSwingAmplitude = 0.13962634;      // 8 degrees
constexpr double kSwingOmega = 18.84955592153876;    // 3 Hz
constexpr float kRestTilt = 0.05235988f;             // 3 degrees counter-clockwise

constexpr float kPivotY = 2.5f;
constexpr float kPinY = 8.0f;
} // namespace

ModeSwitch::ModeSwitch (juce::RangedAudioParameter& modeParameter)
    : attachment (modeParameter, [this] (float value) { modeChanged (value); }, nullptr),
      ticker (*this, *this, FrameTicker::kFramePeriodMs)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);

    // The mode the editor opens with is shown at rest, not swung into.
    attachment.sendInitialUpdate();
    ready = true;
}

ModeSwitch::~ModeSwitch()
{
    // A tick must not arrive once the attachment is gone.
    stopTimer();
}

void ModeSwitch::modeChanged (float value)
{
    // Rounding a NaN has no useful result, so any non-finite value counts as mode 0. Finite ones
    // are clamped before rounding: 1.6 gives 2, and so does 7.
    const auto v = std::isfinite (value) ? value : 0.0f;
    const auto k = juce::roundToInt (juce::jlimit (0.0f, (float) kLastMode, v));

    // Until ready is set, even an unchanged mode goes on to the repaint, but none starts a swing.
    if (k == modeIndex && ready)
        return;

    const auto changed = (k != modeIndex);
    modeIndex = k;

    if (changed && ready)
    {
        // A change in mid-swing starts over from rest, as the sine is zero at time zero.
        swingTime = 0.0;
        swingAngle = 0.0f;
        startTimer (FrameTicker::kFramePeriodMs);
    }

    repaint();
}

void ModeSwitch::mouseDown (const juce::MouseEvent& e)
{
    pressed = e.mods.isLeftButtonDown();
}

void ModeSwitch::mouseUp (const juce::MouseEvent& e)
{
    // Cleared before any return, so one press can never serve two releases.
    const auto wasPressed = pressed;
    pressed = false;

    if (! wasPressed)
        return;

    const auto p = e.getEventRelativeTo (this).getPosition();

    // Releasing outside cancels the click. The index wraps from 2 to 0, and modeIndex itself is
    // left to modeChanged, which the attachment calls once the parameter has changed.
    if (p.x >= 0 && p.x < getWidth() && p.y >= 0 && p.y < getHeight())
        attachment.setValueAsCompleteGesture ((float) ((modeIndex + 1) % kNumModes));
}

void ModeSwitch::timerCallback()
{
    if (! ticker.isTickFromTimer())
        return;

    swingTime += kSwingTick;

    if (swingTime >= kSwingLength)
    {
        swingAngle = 0.0f;
        stopTimer();
    }
    else
    {
        // A decaying sine: the first tick gives about 3.8 degrees, the second about 5, the largest
        // drawn.
        swingAngle = (float) (std::exp (-swingTime / kSwingDecay) * kSwingAmplitude
                              * std::sin (kSwingOmega * swingTime));
    }

    // Also needed after the last tick, to draw the sign back at rest.
    repaint();
}

void ModeSwitch::paint (juce::Graphics& g)
{
    if (getWidth() <= 0 || getHeight() <= 0)
        return;

    const auto cx = (float) getWidth() / 2.0f;
    const auto& look = signLooks()[(size_t) juce::jlimit (0, kLastMode, modeIndex)];

    // The pin stays put while the sign swings below it.
    g.setColour (palette::ink);
    g.fillEllipse (cx - 2.5f, kPinY - 2.5f, 5.0f, 5.0f);

    // Keeps the rotation from outliving this call; the pin is drawn before it and so stays
    // unrotated.
    juce::Graphics::ScopedSaveState saved (g);
    g.addTransform (juce::AffineTransform::rotation (swingAngle - kRestTilt, cx, kPivotY));

    g.drawLine (cx, kPinY, cx - 28.0f, 25.0f, 2.0f);
    g.drawLine (cx, kPinY, cx + 28.0f, 25.0f, 2.0f);

    const juce::Rectangle<float> sign (cx - 36.0f, 24.0f, 72.0f, 30.0f);
    g.setColour (look.fill);
    g.fillRoundedRectangle (sign, 6.0f);
    g.setColour (palette::ink);
    g.drawRoundedRectangle (sign, 6.0f, 3.0f);

    g.setColour (look.text);
    g.setFont (ui (17.0f));
    g.drawFittedText (look.caption, sign.getSmallestIntegerContainer(), juce::Justification::centred, 1);
}
} // namespace velin
