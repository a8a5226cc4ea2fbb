// SPDX-License-Identifier: GPL-3.0-or-later
#include "editor/scene/CurtainFrameCache.h"
#include "editor/EmbeddedResources.h"
#include "plugin/PluginProcessor.h"
#include "editor/scene/VelinSceneComponent.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

namespace
{
using velin::CurtainFrameCache;


// Small pictures with detail to resample, made on any thread, counting who
// made what.
struct CountingFrames
{
    // The returned function captures this object, so a CountingFrames has to outlive every cache
    // given its decoder. The tests declare it before the cache for that reason: locals go in
    // reverse order, and the cache with its workers goes first.
    CurtainFrameCache::Decoder decoder()
    {
        return [this] (int m, int f)
        {
            // Workers and the caller can get here at the same time, so the counters are atomic.
            // Both arguments index the table directly and must lie in 0 to 2.
            ++calls[m][f];

            if (std::this_thread::get_id() == testThread)
                ++onTestThread;

            // m shifts red and f shifts green, so a frame handed out for the wrong pair would show
            // up in a pixel comparison. The casts wrap at 256: x = 40 with m = 1 gives 330, stored
            // as 74.
            juce::Image image (juce::Image::RGB, 640, 360, false, juce::SoftwareImageType());
            for (int y = 0; y < image.getHeight(); ++y)
                for (int x = 0; x < image.getWidth(); ++x)
                    image.setPixelAt (x, y, juce::Colour ((juce::uint8) (x * 7 + m * 50), (juce::uint8) (y * 3 + f * 60),
                                                          (juce::uint8) ((x ^ y) & 0xff)));
            return image;
        };
    }

    // Taken when the object is constructed, so it has to be built on the thread that is to count
    // as the caller.
    const std::thread::id testThread = std::this_thread::get_id();
    std::atomic<int> calls[3][3] {};
    std::atomic<int> onTestThread { 0 };
};

// The ASSERT macros leave this helper but not the test that called it, so a failed comparison is
// recorded and the test goes on.
void expectSamePixels (const juce::Image& a, const juce::Image& b)
{
    ASSERT_TRUE (a.isValid());
    ASSERT_TRUE (b.isValid());
    // The row comparison uses one pixel stride and one width for both images, so format and bounds
    // have to match before any memory is read.
    ASSERT_EQ (a.getFormat(), b.getFormat());
    ASSERT_EQ (a.getBounds(), b.getBounds());

    const juce::Image::BitmapData pa (a, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData pb (b, juce::Image::BitmapData::readOnly);
    // Compared row by row over the bytes that hold pixels, because a line may end in padding whose
    // content means nothing.
    for (int y = 0; y < a.getHeight(); ++y)
        ASSERT_EQ (std::memcmp (pa.getLinePointer (y), pb.getLinePointer (y), (size_t) (a.getWidth() * pa.pixelStride)), 0)
            << "row " << y;
}

// Waits, without doing the work itself, until the workers have made it.
bool madeInBackground (CurtainFrameCache& cache, int m, int f, int w, int h, float scale, juce::Image& result)
{
    // 3000 tries with 2 ms between them give the workers at least six seconds before the wait
    // counts as failed.
    for (int i = 0; i < 3000; ++i)
    {
        if (cache.tryGetScaledFrame (m, f, w, h, scale, result))
            return true;

        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }

    return false;
}
} // namespace

TEST (CurtainFrameCache, WorkersMakeThePixelsTheCallerWould)
{
    // Same decoder, two workers against none: the second cache renders on the calling thread and
    // supplies the expected pixels.
    CurtainFrameCache::Ptr background (new CurtainFrameCache (velin::decodeEmbeddedCurtainFrame, 2));
    CurtainFrameCache::Ptr here (new CurtainFrameCache (velin::decodeEmbeddedCurtainFrame, 0));

    struct Case { int mode, width, height; float scale; };
    const Case cases[] = { { 1, 560, 315, 1.0f }, { 2, 560, 315, 1.5f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.scale);
        // Has to come before the wait below, which polls for finished frames and makes none
        // itself.
        background->prefetchScaled (c.mode, c.width, c.height, c.scale);

        for (int f = 0; f < 3; ++f)
        {
            juce::Image made;
            ASSERT_TRUE (madeInBackground (*background, c.mode, f, c.width, c.height, c.scale, made)) << f;
            expectSamePixels (made, here->getScaledFrame (c.mode, f, c.width, c.height, c.scale));
        }
    }

    // Also checks an unscaled source: element 2 of the set for mode 1 has to equal a direct decode
    // of mode 1, frame 2.
    expectSamePixels (background->getSources (1)[2], velin::decodeEmbeddedCurtainFrame (1, 2));
}

TEST (CurtainFrameCache, EachFrameIsDecodedOnceWhoeverAsksFirst)
{
    CountingFrames frames;
    CurtainFrameCache::Ptr cache (new CurtainFrameCache (frames.decoder(), 2));

    for (int m = 0; m < 3; ++m)
        cache->prefetchScaled (m, 200, 100, 1.0f);

    // The caller asks for everything at once, racing the workers.
    for (int m = 2; m >= 0; --m)
    {
        // The modes were queued from 0 up and are asked for from 2 down, so the caller tends to
        // meet the workers part way and both routes to a frame are exercised.
        const auto set = cache->getScaled (m, 200, 100, 1.0f);
        for (const auto& frame : set)
            EXPECT_EQ (frame.getBounds(), juce::Rectangle<int> (0, 0, 200, 100));
    }

    // A new size renders again from the kept sources.
    cache->getScaled (0, 300, 150, 1.0f);

    for (int m = 0; m < 3; ++m)
        for (int f = 0; f < 3; ++f)
            EXPECT_EQ (frames.calls[m][f].load(), 1) << m << " " << f;

    // Three modes of three frames make nine. The extra 300 x 150 request must not raise the count,
    // nor may a frame that both a worker and the caller wanted.
    EXPECT_EQ (cache->getDecodeCount(), 9);
}

TEST (CurtainFrameCache, GoingAwayWhileWorkersAreBusyWaitsForThemAndDropsTheRest)
{
    // Each decode holds its worker until the test lets go.
    std::atomic<int> started { 0 };
    std::atomic<bool> letGo { false };
    std::atomic<bool> gone { false };

    // The decoder holds started and letGo by reference, so both must stay alive until the last
    // worker has left it. They are declared before the cache.
    CurtainFrameCache::Ptr cache (new CurtainFrameCache ([&] (int, int)
    {
        ++started;
        while (! letGo)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        return juce::Image (juce::Image::RGB, 8, 8, true, juce::SoftwareImageType());
    }, 2));

    // Three modes of three frames queue nine decodes. Two workers take one each and block, which
    // leaves seven waiting.
    for (int m = 0; m < 3; ++m)
        cache->prefetch (m);

    for (int i = 0; i < 5000 && started < 2; ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));

    ASSERT_EQ (started.load(), 2);

    // Giving up the last reference destroys the cache, which blocks, so it happens on a thread of
    // its own while the test looks on. The flag is set after the assignment has returned.
    std::thread closing ([&] { cache = nullptr; gone = true; });
    std::this_thread::sleep_for (std::chrono::milliseconds (30));
    EXPECT_FALSE (gone.load()); // still waiting for the two pictures in hand

    // Frees both held decodes. Joining before this line would wait for ever, as the closing thread
    // waits for the workers and they wait for the flag.
    letGo = true;
    closing.join();
    EXPECT_TRUE (gone.load());

    // The seven queued were dropped, and nothing runs any more.
    std::this_thread::sleep_for (std::chrono::milliseconds (50));
    EXPECT_EQ (started.load(), 2);
}

TEST (CurtainFrameCache, ScenesOfOpenEditorsShareOneCacheThatGoesWithTheLast)
{
    GateMeters meters;
    juce::Image closed;

    {
        velin::VelinSceneComponent first (&meters, nullptr, nullptr);
        velin::VelinSceneComponent second (&meters, nullptr, nullptr);
        closed = first.getOriginalFrames (0)[0];
        ASSERT_TRUE (closed.isValid());
        // Comparing two juce::Image objects tests whether they refer to the same pixel data, not
        // whether the pixels look alike, so this shows one shared picture and no second copy.
        EXPECT_TRUE (second.getOriginalFrames (0)[0] == closed);
        // One mode has three frames, so two scenes asking for it cost three decodes instead of
        // six.
        EXPECT_EQ (CurtainFrameCache::getShared()->getDecodeCount(), 3);
    }

    // Both scenes are gone, so this call gets a new cache that has decoded nothing. Had the old
    // one survived, the count would still be 3.
    EXPECT_EQ (CurtainFrameCache::getShared()->getDecodeCount(), 0);
}

// The scene of an editor: once it has been painted, its ticks hand the rest
// to the workers, and a later mode switch finds its frames made off the
// message thread, the same pixels as a scene that does everything itself.
TEST (CurtainFrameCache, SceneSwitchesToFramesMadeInTheBackground)
{
    // Hands the scene a cache of the test's own in place of the shared one, so the counts below
    // belong to this scene alone.
    struct Scene : velin::VelinSceneComponent
    {
        Scene (const GateMeters* m, juce::RangedAudioParameter* modeParameter, CurtainFrameCache::Ptr cache)
            : VelinSceneComponent (m, nullptr, modeParameter, std::move (cache))
        {
        }
    };

    VelinGateAudioProcessor processor;
    auto* mode = processor.apvts.getParameter ("mode");
    GateMeters meters;
    CountingFrames background, here;

    CurtainFrameCache::Ptr cache (new CurtainFrameCache (background.decoder(), 2));
    Scene scene (&meters, mode, cache);
    Scene reference (&meters, mode, new CurtainFrameCache (here.decoder(), 0));

    for (auto* s : { &scene, &reference })
    {
        // The size has to match the one polled for below, since scaled frames are looked up by
        // width, height and scale.
        s->setSize (560, 315);
        juce::Image image (juce::Image::ARGB, 560, 315, true);
        juce::Graphics g (image);
        s->paintEntireComponent (g, true);
        s->timerCallback();
    }

    // The first frame was the caller's; the rest is for the workers.
    const auto onTestThreadAtFirst = background.onTestThread.load();
    // One or none, as a worker may have had the first frame ready before the paint needed it.
    EXPECT_LE (onTestThreadAtFirst, 1);

    for (int f = 0; f < 3; ++f)
    {
        juce::Image made;
        // Mode 2 has to be complete before the switch. Otherwise the scene might have to make a
        // frame itself, and the unchanged count checked below would depend on timing.
        ASSERT_TRUE (madeInBackground (*cache, 2, f, 560, 315, 1.0f, made)) << f;
    }

    // Parameters take a normalised value from 0 to 1, so the plain mode number is converted first.
    mode->setValueNotifyingHost (mode->convertTo0to1 (2.0f));
    // The tick is called by hand, so the test needs no running message loop and no real timer.
    scene.timerCallback();
    reference.timerCallback();

    EXPECT_EQ (scene.getMode(), 2);
    EXPECT_EQ (background.onTestThread.load(), onTestThreadAtFirst);

    for (int f = 0; f < 3; ++f)
        expectSamePixels (scene.getScaledFrames()[(size_t) f], reference.getScaledFrames()[(size_t) f]);
}
