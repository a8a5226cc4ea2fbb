#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later

#include "editor/FrameTicker.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <memory>

namespace velin
{
// A thermometer drawn in ink: a filled bulb, a tube that fills up to the
// level, a grey peak-hold line and four ticks. Given a threshold parameter it
// also shows a red marker, and a press or drag anywhere on it sets that
// parameter to the height of the pointer.
//
// The level is read from an atomic that the audio thread writes; everything
// else happens on the message thread.
class InkMeter : public juce::Component,
                 public juce::SettableTooltipClient,
                 private juce::Timer
{
public:
    InkMeter (std::atomic<float>& level, float minimum, float maximum, juce::String caption,
              juce::Colour colour, juce::RangedAudioParameter* thresholdParameter);
    ~InkMeter() override;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    // One step of the level ballistics. Public so that the meter can be
    // stepped without a running message loop.
    void timerCallback() override;

    float getDisplayedLevel() const noexcept { return displayedLevel; }
    float getPeakLevel() const noexcept { return peak; }
    float getThreshold() const noexcept { return threshold; }
    bool isDraggingThreshold() const noexcept { return dragging; }

private:
    void thresholdChanged (float newValue);
    void setThresholdFromY (float y);
    void repaintChange();

    std::atomic<float>& levelSource;
    const float minimum;
    const float maximum;
    const juce::String caption;
    const juce::Colour colour;

    float displayedLevel;
    float lastPaintedLevel;
    float peak;
    float lastPaintedPeak;
    double holdTimeLeft = 0.0;

    juce::RangedAudioParameter* thresholdParameter = nullptr;
    std::unique_ptr<juce::ParameterAttachment> attachment;
    float threshold;
    bool dragging = false;

    FrameTicker ticker;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InkMeter)
};
} // namespace velin
