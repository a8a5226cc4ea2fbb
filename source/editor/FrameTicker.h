#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later

#include <juce_gui_basics/juce_gui_basics.h>

namespace velin
{
// Moves a widget's periodic timer onto the display's refresh while the widget
// is on screen.
//
// The window the widget lives in already wakes the message loop at every
// refresh of the display. Ticking inside those wake-ups, once a period has
// passed, instead of on a timer of the widget's own means an open editor adds
// no wake-ups of its own to the host's process: at rest it costs next to
// nothing beyond the window itself.
//
// The widget keeps its juce::Timer, started and stopped as before; that timer
// stays the one switch that says whether the widget ticks. While no refresh
// arrives (no window yet, a headless render, a test stepping the widget by
// hand) the timer ticks at the widget's period as usual. Once refreshes
// arrive, the timer only watches, once a second, that they still do, and
// takes over again if they stop.
//
// Use: the widget owns a FrameTicker built with itself, its timer and its
// period, and begins its timerCallback with
//     if (! ticker.isTickFromTimer()) return;
class FrameTicker
{
public:
    FrameTicker (juce::Component& owner, juce::Timer& timer, int periodMs);

    // True when a call of the widget's timerCallback is a tick: always while
    // the timer ticks by itself or a refresh carries the tick; false when the
    // timer only checks that refreshes still come.
    bool isTickFromTimer();

    // True while the display's refresh paces the ticks.
    bool isPacedByDisplay() const noexcept;

    // The editor's animation period: about thirty frames a second, as the
    // meters, the scene and the mode sign move.
    static constexpr int kFramePeriodMs = 33;
    static constexpr int kWatchPeriodMs = 1000;

private:
    void refreshed();

    juce::Timer& timer;
    const int periodMs;
    double nextTickMs = 0.0;
    double lastRefreshMs = -1.0e12;
    bool tickingOnRefresh = false;
    juce::VBlankAttachment refreshes;

    JUCE_DECLARE_NON_COPYABLE (FrameTicker)
};
} // namespace velin
