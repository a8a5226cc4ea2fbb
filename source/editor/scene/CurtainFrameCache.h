#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace velin
{
// Decodes frame f (0 closed .. 2 open) of mode m of the embedded artwork;
// null when the image does not decode.
juce::Image decodeEmbeddedCurtainFrame (int m, int f);

// The curtain pictures of the three modes (three frames each, closed to
// open), decoded once and kept, with copies rendered at the size a scene
// shows them. Work can be queued for background threads, so that a mode
// switch finds its pictures ready; whatever is asked for before a worker has
// it is done by the caller, and whatever a worker is busy with is waited
// for, so results never depend on timing. All pictures are software images,
// which may be made on any thread.
//
// One cache of the embedded artwork is shared by every open editor and is
// freed with the last one; its destructor drops queued work and joins the
// workers.
class CurtainFrameCache : public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<CurtainFrameCache>;
    using FrameSet = std::array<juce::Image, 3>;

    // Decodes frame f (0 closed .. 2 open) of mode m; null when it cannot.
    // With workers it is called from their threads too.
    using Decoder = std::function<juce::Image (int m, int f)>;

    // With no workers, everything happens on the calling thread when asked for.
    CurtainFrameCache (Decoder, int workers);
    ~CurtainFrameCache() override;

    // The embedded artwork's cache, created when no editor holds one.
    // Message thread only.
    static Ptr getShared();

    // Queues the decoding of mode m's frames.
    void prefetch (int m);

    // Queues mode m's frames rendered for a component of width x height
    // logical pixels at the given display scale.
    void prefetchScaled (int m, int width, int height, float scale);

    // Mode m's decoded frames.
    FrameSet getSources (int m);

    // Mode m's frames rendered for width x height at the given scale: never
    // larger than the source, whose size the first frame that decoded gives.
    FrameSet getScaled (int m, int width, int height, float scale);

    // Frame f of mode m rendered for width x height at the given scale.
    juce::Image getScaledFrame (int m, int f, int width, int height, float scale);

    // The same without waiting: true with the picture when it is ready, or
    // when there are no workers (it is made here then); false while it is
    // still to be made in the background.
    bool tryGetScaledFrame (int m, int f, int width, int height, float scale, juce::Image& result);

    int getDecodeCount() const noexcept { return decodes.load(); }

private:
    enum class State { idle, running, done };

    struct Size
    {
        int width = 0, height = 0;
        float scale = 0.0f;
        bool operator== (const Size& o) const noexcept { return width == o.width && height == o.height && scale == o.scale; }
        bool operator!= (const Size& o) const noexcept { return ! operator== (o); }
    };

    struct Slot
    {
        juce::Image image;
        State state = State::idle;
        Size size;                 // scaled copies only
        unsigned generation = 0;   // scaled copies only: bumped when the size changes
    };

    struct Job
    {
        bool scaled;
        int m, f;
        Size size;
    };

    juce::Image source (int m, int f);
    juce::Image scaled (int m, int f, Size);
    juce::Image render (int m, int f, Size);
    // Urgent work goes ahead of what was only prefetched.
    void queue (int m, bool scaledCopies, Size, bool urgent);
    void runWorker();

    Decoder decoder;
    std::mutex lock;
    std::condition_variable slotChanged, workQueued;
    std::array<std::array<Slot, 3>, 3> sources, copies;
    std::deque<Job> jobs;
    bool quitting = false;
    std::atomic<int> decodes { 0 };
    std::vector<std::thread> workers;

    JUCE_DECLARE_NON_COPYABLE (CurtainFrameCache)
};
} // namespace velin
