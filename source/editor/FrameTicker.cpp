// SPDX-License-Identifier: GPL-3.0-or-later
#include "editor/FrameTicker.h"

namespace velin
{
namespace
{
double nowMs()
{
    return juce::Time::getMillisecondCounterHiRes();
}
} // namespace

FrameTicker::FrameTicker (juce::Component& owner, juce::Timer& timerToPace, int period)
    : timer (timerToPace),
      periodMs (juce::jmax (1, period)),
      refreshes (&owner, [this] { refreshed(); })
{
}

bool FrameTicker::isPacedByDisplay() const noexcept
{
    return timer.isTimerRunning() && timer.getTimerInterval() == kWatchPeriodMs;
}

bool FrameTicker::isTickFromTimer()
{
    if (tickingOnRefresh)
        return true;

    const auto now = nowMs();

    if (! isPacedByDisplay())
    {
        nextTickMs = now + periodMs;
        return true;
    }

    // Watching: refreshes have stopped (the window went away without the
    // widget), so the timer ticks by itself again from now on.
    if (now - lastRefreshMs > kWatchPeriodMs)
    {
        timer.startTimer (periodMs);
        nextTickMs = now + periodMs;
        return true;
    }

    return false;
}

void FrameTicker::refreshed()
{
    // A stopped timer means the widget does not tick now.
    if (! timer.isTimerRunning())
        return;

    const auto now = nowMs();
    lastRefreshMs = now;

    if (! isPacedByDisplay())
    {
        // Taking over from the timer (just started or restarted): the next
        // tick falls due a period after the timer's last, or from now.
        timer.startTimer (kWatchPeriodMs);

        if (nextTickMs <= 0.0 || nextTickMs > now + periodMs || now - nextTickMs > periodMs)
            nextTickMs = now + periodMs;
    }

    if (now + 0.5 < nextTickMs)
        return;

    // Keep the average rate: the next tick is one period after this one was
    // due, not after the refresh that carried it; a long stall is not made up.
    nextTickMs += periodMs;

    if (nextTickMs <= now)
        nextTickMs = now + periodMs;

    tickingOnRefresh = true;
    timer.timerCallback();
    tickingOnRefresh = false;
}
} // namespace velin
