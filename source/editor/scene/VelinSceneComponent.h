#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later

#include "editor/scene/CurtainFrameCache.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include "editor/FrameTicker.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>

struct GateMeters;

namespace velin
{
// The curtain picture: closed while the gate attenuates, open while it lets
// the signal through, one set of three frames per mode. The frames are kept
// pre-rendered at the device resolution the component covers, so painting
// never resamples the large source pictures. While the gate is not closed,
// three faint wisps rise in the upper left.
//
// Decorative only: no mouse input, no parameter writes. Message thread only;
// the meter values are read once per tick without a lock.
class VelinSceneComponent : public juce::Component,
                            private juce::Timer
{
public:
    // Either parameter may be null: without "mode" the Gate frames are shown,
    // without "range" the gate is taken to close by 80 dB.
    VelinSceneComponent (const GateMeters* meters, juce::RangedAudioParameter* range,
                         juce::RangedAudioParameter* mode);
    ~VelinSceneComponent() override;

    // The three decoded frames of mode m (closed, half open, open), decoded on
    // first use (or earlier, in the background) and kept; a frame that cannot
    // be decoded is null.
    const std::array<juce::Image, 3>& getOriginalFrames (int m);

    // Renders the current mode's frames for the current size and display scale.
    void rescaleFrames();

    void paint (juce::Graphics&) override;
    void resized() override;

    // One animation step. Public so the scene can be stepped without a
    // running message loop.
    void timerCallback() override;

    int getMode() const noexcept { return mode; }
    float getSmoothedOpenness() const noexcept { return smoothedOpen; }
    int getTargetFrame() const noexcept { return targetFrame; }
    int getShownFrame() const noexcept { return shownFrame; }
    float getWispLevel() const noexcept { return wispLevel; }
    float getCachedScale() const noexcept { return cachedScale; }
    // The current mode's three rendered frames, completed first where they
    // are still being made.
    const std::array<juce::Image, 3>& getScaledFrames();

protected:
    // Decodes frame f (0 closed .. 2 open) of mode m; null when it cannot.
    using FrameDecoder = std::function<juce::Image (int m, int f)>;

    // Lets tests supply their own pictures, decoded on the message thread
    // when first needed.
    VelinSceneComponent (const GateMeters* meters, juce::RangedAudioParameter* range,
                         juce::RangedAudioParameter* mode, FrameDecoder decoder);

    // Pictures from the given cache. A new size or mode renders only the
    // frame on show at once; the others, and the other modes' frames, are
    // made in the cache's background once the scene is on screen, and picked
    // up by the ticks.
    VelinSceneComponent (const GateMeters* meters, juce::RangedAudioParameter* range,
                         juce::RangedAudioParameter* mode, CurtainFrameCache::Ptr frames);

    // Milliseconds on a monotonic clock; the scale-change settling is timed
    // with it.
    virtual double currentTimeMs() const;

private:
    int readMode() const;
    const juce::Image& scaledFrame (int index);
    void pickUpReadyFrames();
    void prepareInBackground();
    float readTargetOpenness() const;
    void paintWisps (juce::Graphics&) const;
    std::array<juce::Rectangle<int>, 3> wispBounds() const;

    // The steps of one tick, in order.
    void followMode();
    void followDisplayScale();
    void startBackgroundWorkOnceShown();
    void chooseTargetFrame();
    void stepShownFrame();
    bool advanceWisps();
    void repaintWisps();

    const GateMeters* meters;
    juce::RangedAudioParameter* rangeParam;
    juce::RangedAudioParameter* modeParam;
    CurtainFrameCache::Ptr frameCache;

    std::array<juce::Image, 3> scaledFrames;
    std::array<bool, 3> scaledReady { false, false, false };
    std::array<std::array<juce::Image, 3>, 3> sourceFrames;
    std::array<bool, 3> framesLoaded { false, false, false };
    int mode = 0;

    float cachedScale = 0.0f;
    float lastSeenScale = 0.0f;
    double scaleChangeTimeMs = 0.0;
    int cachedWidth = -1;
    int cachedHeight = -1;

    float smoothedOpen = 0.0f;
    int targetFrame = 0;
    int shownFrame = 0;
    int stepCounter = 0;
    int paintedFrame = 0;

    float wispTime = 0.0f;
    float wispLevel = 0.0f;
    bool wispsActive = false;
    std::array<juce::Rectangle<int>, 3> paintedWisps;
    bool paintedOnce = false;
    bool backgroundStarted = false;

    FrameTicker ticker;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VelinSceneComponent)
};
} // namespace velin
