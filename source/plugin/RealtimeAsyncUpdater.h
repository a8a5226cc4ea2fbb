#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>

namespace velin
{

// Runs a callback on the message thread some time after trigger(), like
// juce::AsyncUpdater, but trigger() may be called from the audio thread: it
// takes no lock and allocates nothing (juce::AsyncUpdater posts a message,
// which locks the message queue).
//
// All updaters of the process share one wake-up source, so a session with
// many instances pays for nothing while nothing is triggered: on Linux an
// eventfd watched by the message thread's run loop (the plug-in message
// thread polls it; JUCE's VST3 wrapper hands it to a host's IRunLoop), so a
// trigger costs one write() and the callback follows as soon as the message
// thread wakes. Elsewhere one shared 50 ms timer looks for pending updates.
//
// Several triggers before the callback runs give one callback. Destroying an
// updater waits for its callback if that is running on another thread, and
// drops a pending one.
class RealtimeAsyncUpdater
{
public:
    explicit RealtimeAsyncUpdater (std::function<void()> callbackOnMessageThread);
    ~RealtimeAsyncUpdater();

    // Any thread, the audio thread included.
    void trigger() noexcept;

    bool isPending() const noexcept { return pending.load (std::memory_order_acquire); }

    // Drops a pending callback, waits for one running on another thread, and
    // runs none after it, whatever triggers follow: for an owner that must
    // take down what the callback reaches before the updater itself goes.
    void cancel() noexcept;

    class Dispatcher;

private:
    friend class Dispatcher;

    std::function<void()> callback;
    std::atomic<bool> pending { false };
    juce::SharedResourcePointer<Dispatcher> dispatcher;
    int wakeFd = -1; // the shared eventfd, or -1 where a timer looks instead

    JUCE_DECLARE_NON_COPYABLE (RealtimeAsyncUpdater)
};

} // namespace velin
