// SPDX-License-Identifier: GPL-3.0-or-later
#include "editor/scene/CurtainFrameCache.h"

#include "BinaryData.h"
#include "editor/EmbeddedResources.h"
#include "editor/Palette.h"

#include <algorithm>
#include <cmath>

// Keeps two tables of three modes by three frames, decoded sources and copies rendered to a size,
// which callers and worker threads fill through the same functions. One mutex guards both tables
// and the job queue, but is released while a picture is decoded or rendered. A slot goes from idle
// to running to done: whoever finds it idle makes the picture, and others wait for it. Rendering a
// copy first fetches its source, so a scaled request may decode too. Prefetched jobs join the back
// of the queue, and those for a caller already waiting go to the front.
juce::Image velin::decodeEmbeddedCurtainFrame (int m, int f)
{
    struct Resource { const char* data; int size; };

    const Resource frames[3][3] = {
        { { BinaryData::velin_01_PNG, BinaryData::velin_01_PNGSize },
          { BinaryData::velin_02_png, BinaryData::velin_02_pngSize },
          { BinaryData::velin_03_PNG, BinaryData::velin_03_PNGSize } },
        { { BinaryData::velin02_1_PNG, BinaryData::velin02_1_PNGSize },
          { BinaryData::velin02_2_PNG, BinaryData::velin02_2_PNGSize },
          { BinaryData::velin02_3_PNG, BinaryData::velin02_3_PNGSize } },
        { { BinaryData::velin03_1_PNG, BinaryData::velin03_1_PNGSize },
          { BinaryData::velin03_2_PNG, BinaryData::velin03_2_PNGSize },
          { BinaryData::velin03_3_PNG, BinaryData::velin03_3_PNGSize } },
    };

    // Out-of-range indices take the nearest entry: m = 5 reads the last row.
    const auto& resource = frames[juce::jlimit (0, 2, m)][juce::jlimit (0, 2, f)];
    return velin::loadEmbeddedImage (resource.data, (size_t) resource.size);
}

namespace
{
// Pixels for a logical length at the given scale, never beyond the source.
int devicePixels (int logical, float scale, int limit)
{
    // Capped before rounding: 300 at scale 1.5 wants 450, but a limit of 400 gives 400. The lower
    // bound of 1 keeps a tiny size from asking for an empty image.
    const auto wanted = juce::jmin ((double) logical * (double) scale, (double) limit);
    return juce::jmax (1, (int) std::lround (wanted));
}

// A software image, so that the same pixels come out on any thread. Opaque,
// on the scene's background: painting it is then a plain copy, with nothing
// to blend and no background to fill first.
juce::Image renderScaled (const juce::Image& source, int width, int height)
{
    // The pixels start uninitialised (false), so the fill below must cover them before the frame
    // is drawn.
    juce::Image scaled (juce::Image::RGB, width, height, false, juce::SoftwareImageType());
    juce::Graphics g (scaled);
    g.fillAll (velin::palette::bg);
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    g.drawImageTransformed (source, juce::AffineTransform::scale ((float) width / (float) source.getWidth(),
                                                                  (float) height / (float) source.getHeight()));
    return scaled;
}

// The two cores the plug-in may count on; the message thread helps too.
int defaultWorkerCount()
{
    // hardware_concurrency() may return 0 when the count is unknown, which becomes 1 here; 8
    // becomes 2.
    return (int) juce::jlimit (1u, 2u, std::thread::hardware_concurrency());
}

velin::CurtainFrameCache*& sharedInstance()
{
    // A plain pointer that holds no reference, so it doesn't keep the cache alive; the destructor
    // resets it.
    static velin::CurtainFrameCache* instance = nullptr;
    return instance;
}
} // namespace

namespace velin
{
CurtainFrameCache::CurtainFrameCache (Decoder d, int workerCount)
    : decoder (std::move (d))
{
    // The threads start using the other members at once. This works because workers is declared
    // last, so the rest are already constructed.
    for (int i = 0; i < workerCount; ++i)
        workers.emplace_back ([this] { runWorker(); });
}

CurtainFrameCache::~CurtainFrameCache()
{
    {
        // Set under the lock, so a worker can't test its wait condition, miss the change and then
        // sleep through the notification.
        const std::lock_guard<std::mutex> l (lock);
        quitting = true;
        jobs.clear();
    }

    // A worker finishes the picture it is on; nothing else waits for it.
    workQueued.notify_all();

    for (auto& worker : workers)
        worker.join();

    // Caches built directly with their own decoder also end here and must leave the shared one
    // registered.
    if (sharedInstance() == this)
        sharedInstance() = nullptr;
}

CurtainFrameCache::Ptr CurtainFrameCache::getShared()
{
    auto& instance = sharedInstance();

    // The new object starts with no references; the returned Ptr takes the first.
    if (instance == nullptr)
        instance = new CurtainFrameCache (decodeEmbeddedCurtainFrame, defaultWorkerCount());

    return instance;
}

void CurtainFrameCache::queue (int m, bool scaledCopies, Size size, bool urgent)
{
    // With no workers nothing would ever drain the queue.
    if (workers.empty())
        return;

    {
        const std::lock_guard<std::mutex> l (lock);

        // Copies at a size no longer wanted would only be thrown away.
        if (scaledCopies)
            jobs.erase (std::remove_if (jobs.begin(), jobs.end(),
                                        [&] (const Job& j) { return j.scaled && j.m == m && j.size != size; }),
                        jobs.end());

        // Urgent pushes run 2, 1, 0, each to the front, which leaves 0, 1, 2 ahead of older jobs.
        for (int f = 0; f < 3; ++f)
        {
            // Urgent frames keep their order at the front: 0 first.
            const Job job { scaledCopies, m, urgent ? 2 - f : f, size };

            if (urgent)
                jobs.push_front (job);
            else
                jobs.push_back (job);
        }
    }

    workQueued.notify_all();
}

void CurtainFrameCache::prefetch (int m)
{
    queue (juce::jlimit (0, 2, m), false, {}, false);
}

void CurtainFrameCache::prefetchScaled (int m, int width, int height, float scale)
{
    queue (juce::jlimit (0, 2, m), true, { width, height, scale }, false);
}

CurtainFrameCache::FrameSet CurtainFrameCache::getSources (int m)
{
    m = juce::jlimit (0, 2, m);
    queue (m, false, {}, true);

    // Workers take the set from the front, so this thread starts at the back.
    FrameSet set;

    // If a worker already has a frame, source() waits for it or returns the finished one, so no
    // frame is decoded twice.
    for (int f = 2; f >= 0; --f)
        set[(size_t) f] = source (m, f);

    return set;
}

CurtainFrameCache::FrameSet CurtainFrameCache::getScaled (int m, int width, int height, float scale)
{
    m = juce::jlimit (0, 2, m);
    const Size size { width, height, scale };
    queue (m, true, size, true);

    FrameSet set;

    for (int f = 2; f >= 0; --f)
        set[(size_t) f] = scaled (m, f, size);

    return set;
}

juce::Image CurtainFrameCache::getScaledFrame (int m, int f, int width, int height, float scale)
{
    return scaled (juce::jlimit (0, 2, m), juce::jlimit (0, 2, f), { width, height, scale });
}

bool CurtainFrameCache::tryGetScaledFrame (int m, int f, int width, int height, float scale, juce::Image& result)
{
    m = juce::jlimit (0, 2, m);
    f = juce::jlimit (0, 2, f);
    const Size size { width, height, scale };

    // Queues nothing itself: the size must have been requested elsewhere, or the answer stays
    // false. On false, result is left untouched.
    if (! workers.empty())
    {
        const std::lock_guard<std::mutex> l (lock);
        const auto& slot = copies[(size_t) m][(size_t) f];

        if (slot.size != size || slot.state != State::done)
            return false;

        result = slot.image;
        return true;
    }

    result = scaled (m, f, size);
    return true;
}

juce::Image CurtainFrameCache::source (int m, int f)
{
    auto& slot = sources[(size_t) m][(size_t) f];
    std::unique_lock<std::mutex> l (lock);

    // slotChanged serves all slots, so a wake-up may concern another one and the state is checked
    // again.
    for (;;)
    {
        if (slot.state == State::done)
            return slot.image;

        if (slot.state == State::idle)
        {
            // Claimed before unlocking, so that a second caller waits instead of decoding the same
            // frame.
            slot.state = State::running;
            l.unlock();
            auto image = decoder (m, f);
            ++decodes;
            l.lock();

            // A null image is stored as done too, so a failed decode is not tried again.
            slot.image = image;
            slot.state = State::done;
            slotChanged.notify_all();
            return image;
        }

        slotChanged.wait (l);
    }
}

juce::Image CurtainFrameCache::scaled (int m, int f, Size size)
{
    auto& slot = copies[(size_t) m][(size_t) f];
    std::unique_lock<std::mutex> l (lock);

    for (;;)
    {
        // A new size makes what is kept, or still being made, stale.
        if (slot.size != size)
        {
            slot.size = size;
            slot.image = {};
            slot.state = State::idle;
            ++slot.generation;
        }

        if (slot.state == State::done)
            return slot.image;

        if (slot.state == State::idle)
        {
            slot.state = State::running;
            // Comparing sizes would not be enough. If the size goes from A to B and back to A
            // during a render, the generation has risen by two and the slot may belong to another
            // thread.
            const auto generation = slot.generation;
            l.unlock();
            auto image = render (m, f, size);
            l.lock();

            // A stale picture is not stored, but its caller still gets it at the size it asked
            // for.
            if (slot.generation == generation)
            {
                slot.image = image;
                slot.state = State::done;
            }

            slotChanged.notify_all();
            return image;
        }

        slotChanged.wait (l);
    }
}

// Must be called without the lock, since source() takes it and std::mutex is not recursive.
juce::Image CurtainFrameCache::render (int m, int f, Size size)
{
    const auto frame = source (m, f);

    if (! frame.isValid())
        return {};

    // The frames of a set share one size; if the closed frame is missing the
    // next one that decoded gives the limit, so the others still render sharp.
    auto limit = frame.getBounds();

    // Frame 0 skips this loop and is its own limit; frame 2 uses frame 0, or frame 1 if 0 is null.
    for (int i = 0; i < f; ++i)
    {
        if (const auto other = source (m, i); other.isValid())
        {
            limit = other.getBounds();
            break;
        }
    }

    return renderScaled (frame,
                         devicePixels (size.width, size.scale, juce::jmax (1, limit.getWidth())),
                         devicePixels (size.height, size.scale, juce::jmax (1, limit.getHeight())));
}

void CurtainFrameCache::runWorker()
{
    for (;;)
    {
        Job job {};

        {
            std::unique_lock<std::mutex> l (lock);
            workQueued.wait (l, [this] { return quitting || ! jobs.empty(); });

            if (quitting)
                return;

            job = jobs.front();
            jobs.pop_front();

            // Done or under way already.
            const auto& slot = (job.scaled ? copies : sources)[(size_t) job.m][(size_t) job.f];

            // A copy slot holding another size is not skipped. The lock is dropped before the work
            // starts, so source() and scaled() check the state again.
            if (slot.state != State::idle && (! job.scaled || slot.size == job.size))
                continue;
        }

        // The returned image is ignored; the result stays in the slot for whoever asks next.
        if (job.scaled)
            scaled (job.m, job.f, job.size);
        else
            source (job.m, job.f);
    }
}
} // namespace velin
