#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later

#include "editor/FrameTicker.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace velin
{
// The little sign hanging from a pin that shows the mode ("GATE", "EXP",
// "AUTO"). A click anywhere on it moves the mode parameter on to the next
// mode; every later change of the mode, from wherever it comes, makes the
// sign swing for a moment.
class ModeSwitch : public juce::Component,
                   public juce::SettableTooltipClient,
                   public juce::Timer
{
public:
    explicit ModeSwitch (juce::RangedAudioParameter& modeParameter);
    ~ModeSwitch() override;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void timerCallback() override;

    // 0 = GATE, 1 = EXP, 2 = AUTO.
    int getModeIndex() const noexcept { return modeIndex; }

    // Extra rotation of the sign in radians on top of its resting tilt.
    float getSwingAngle() const noexcept { return swingAngle; }
    double getSwingTime() const noexcept { return swingTime; }

private:
    void modeChanged (float value);

    juce::ParameterAttachment attachment;
    int modeIndex = 0;
    bool ready = false;
    bool pressed = false;
    double swingTime = 0.0;
    float swingAngle = 0.0f;

    FrameTicker ticker;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModeSwitch)
};
} // namespace velin
