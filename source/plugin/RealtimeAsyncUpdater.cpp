// SPDX-License-Identifier: GPL-3.0-or-later
#include "plugin/RealtimeAsyncUpdater.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#if JUCE_LINUX
 #include <sys/eventfd.h>
 #include <unistd.h>
#endif

namespace velin
{

// The updaters of the process and what runs their callbacks. Registration
// and the callbacks share a lock, never taken on the audio thread.
class RealtimeAsyncUpdater::Dispatcher
{
public:
    Dispatcher()
    {
       #if JUCE_LINUX
        auto shared = std::make_shared<Shared>();
        shared->fd = ::eventfd (0, EFD_NONBLOCK | EFD_CLOEXEC);

        if (shared->fd >= 0)
        {
            // The run loop may call a callback it took before it was
            // unregistered, so the callback keeps what it uses alive.
            juce::LinuxEventLoop::registerFdCallback (shared->fd, [shared] (int) { shared->dispatch(); });
            state = std::move (shared);
            return;
        }
       #endif

        state = std::make_shared<Shared>();
        fallback = std::make_unique<FallbackTimer> (state);
    }

    ~Dispatcher()
    {
        fallback.reset();

       #if JUCE_LINUX
        if (state->fd >= 0)
            juce::LinuxEventLoop::unregisterFdCallback (state->fd);
       #endif
    }

    int getWakeFd() const noexcept { return state->fd; }

    void add (RealtimeAsyncUpdater& updater)
    {
        const juce::ScopedLock sl (state->lock);
        state->updaters.push_back (&updater);
    }

    void remove (RealtimeAsyncUpdater& updater)
    {
        const juce::ScopedLock sl (state->lock);
        auto& list = state->updaters;
        list.erase (std::remove (list.begin(), list.end(), &updater), list.end());
    }

private:
    struct Shared
    {
        ~Shared()
        {
           #if JUCE_LINUX
            if (fd >= 0)
                ::close (fd);
           #endif
        }

        void dispatch()
        {
           #if JUCE_LINUX
            std::uint64_t count = 0;
            [[maybe_unused]] const auto bytes = ::read (fd, &count, sizeof (count));
           #endif

            const juce::ScopedLock sl (lock);

            // By index: a callback may lead the host to remove an updater.
            for (size_t i = 0; i < updaters.size(); ++i)
            {
                auto* updater = updaters[i];

                if (updater->pending.exchange (false, std::memory_order_acq_rel))
                    updater->callback();
            }

            // One skipped by a removal above keeps its flag: come back for it.
            for (auto* updater : updaters)
                if (updater->isPending())
                    wake();
        }

        void wake() const noexcept
        {
           #if JUCE_LINUX
            const std::uint64_t one = 1;
            [[maybe_unused]] const auto bytes = ::write (fd, &one, sizeof (one));
           #endif
        }

        juce::CriticalSection lock;
        std::vector<RealtimeAsyncUpdater*> updaters;
        int fd = -1;
    };

    // Where there is no eventfd to watch: one timer for every instance.
    struct FallbackTimer : private juce::Timer
    {
        explicit FallbackTimer (std::shared_ptr<Shared> s) : shared (std::move (s)) { startTimer (50); }
        ~FallbackTimer() override { stopTimer(); }
        void timerCallback() override { shared->dispatch(); }
        std::shared_ptr<Shared> shared;
    };

    std::shared_ptr<Shared> state;
    std::unique_ptr<FallbackTimer> fallback;

    JUCE_DECLARE_NON_COPYABLE (Dispatcher)
};

RealtimeAsyncUpdater::RealtimeAsyncUpdater (std::function<void()> callbackOnMessageThread)
    : callback (std::move (callbackOnMessageThread))
{
    dispatcher->add (*this);
    wakeFd = dispatcher->getWakeFd();
}

RealtimeAsyncUpdater::~RealtimeAsyncUpdater()
{
    dispatcher->remove (*this);
}

void RealtimeAsyncUpdater::cancel() noexcept
{
    // The dispatcher holds its lock while it runs callbacks.
    dispatcher->remove (*this);
    pending.store (false, std::memory_order_release);
}

void RealtimeAsyncUpdater::trigger() noexcept
{
    if (pending.exchange (true, std::memory_order_acq_rel))
        return;

   #if JUCE_LINUX
    if (wakeFd >= 0)
    {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto bytes = ::write (wakeFd, &one, sizeof (one));
    }
   #endif
}

} // namespace velin
