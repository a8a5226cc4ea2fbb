// SPDX-License-Identifier: GPL-3.0-or-later
#include "plugin/RealtimeAsyncUpdater.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

using velin::RealtimeAsyncUpdater;
using velin::test::pumpFor;
using velin::test::pumpUntil;

namespace
{
bool onMessageThread()
{
    return juce::MessageManager::getInstance()->isThisTheMessageThread();
}
} // namespace

// As a session's instances are driven by a host's audio thread: every
// updater triggered several times from there, each callback run once, on the
// message thread, and only once the loop runs.
TEST (RealtimeAsyncUpdater, TriggersFromTheAudioThreadRunEachCallbackOnceOnTheMessageThread)
{
    constexpr int kUpdaters = 64;
    std::vector<int> calls (kUpdaters, 0);
    int callsOffTheMessageThread = 0;
    std::vector<std::unique_ptr<RealtimeAsyncUpdater>> updaters;

    for (int i = 0; i < kUpdaters; ++i)
        updaters.push_back (std::make_unique<RealtimeAsyncUpdater> ([&, i]
        {
            ++calls[(size_t) i];
            callsOffTheMessageThread += onMessageThread() ? 0 : 1;
        }));

    std::thread audio ([&]
    {
        for (int round = 0; round < 3; ++round)
            for (auto& updater : updaters)
                updater->trigger();
    });
    audio.join();

    EXPECT_EQ (std::count (calls.begin(), calls.end(), 0), kUpdaters) << "nothing runs before the loop does";
    EXPECT_TRUE (std::all_of (updaters.begin(), updaters.end(), [] (auto& u) { return u->isPending(); }));

    EXPECT_TRUE (pumpUntil ([&] { return std::count (calls.begin(), calls.end(), 1) == kUpdaters; }));
    pumpFor (100);

    EXPECT_EQ (calls, std::vector<int> (kUpdaters, 1));
    EXPECT_EQ (callsOffTheMessageThread, 0);
    EXPECT_FALSE (std::any_of (updaters.begin(), updaters.end(), [] (auto& u) { return u->isPending(); }));
}

// A trigger that arrives while the callback runs is not lost: the callback
// runs again. One that arrives for an updater already gone is dropped.
TEST (RealtimeAsyncUpdater, TriggerDuringTheCallbackRunsItAgainAndADestroyedOneIsNeverCalled)
{
    int again = 0;
    std::unique_ptr<RealtimeAsyncUpdater> retriggering;
    retriggering = std::make_unique<RealtimeAsyncUpdater> ([&]
    {
        if (++again == 1)
            retriggering->trigger();
    });

    int gone = 0;
    auto destroyed = std::make_unique<RealtimeAsyncUpdater> ([&] { ++gone; });

    destroyed->trigger();
    destroyed.reset();
    retriggering->trigger();

    EXPECT_TRUE (pumpUntil ([&] { return again == 2; }));
    pumpFor (100);
    EXPECT_EQ (again, 2);
    EXPECT_EQ (gone, 0);
}

// What a wrapper relies on before it takes down what the callback reaches:
// cancel() drops a pending callback, waits for a running one (here on the
// message thread while another thread cancels), and no trigger after it
// runs the callback again.
TEST (RealtimeAsyncUpdater, CancelDropsAPendingCallbackWaitsForARunningOneAndRunsNoneAfter)
{
    int dropped = 0;
    RealtimeAsyncUpdater pendingOnly ([&] { ++dropped; });
    pendingOnly.trigger();
    pendingOnly.cancel();
    EXPECT_FALSE (pendingOnly.isPending());

    std::atomic<bool> running { false }, cancelling { false }, finished { false }, finishedWhenCancelReturned { false };
    std::atomic<int> calls { 0 };
    RealtimeAsyncUpdater updater ([&]
    {
        ++calls;
        running = true;
        while (! cancelling)
            std::this_thread::yield();
        // Long enough for a cancel() that did not wait to return first.
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
        finished = true;
    });

    std::thread other ([&]
    {
        while (! running)
            std::this_thread::yield();
        cancelling = true;
        updater.cancel();
        finishedWhenCancelReturned = finished.load();
        updater.trigger();
    });

    updater.trigger();
    EXPECT_TRUE (pumpUntil ([&] { return finished.load(); }));
    other.join();
    pumpFor (100);

    EXPECT_EQ (dropped, 0);
    EXPECT_TRUE (finishedWhenCancelReturned.load());
    EXPECT_EQ (calls.load(), 1);
}
