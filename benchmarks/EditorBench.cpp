// SPDX-License-Identifier: GPL-3.0-or-later
// What the editor costs.
//
//   velin-gate-editor-bench paint [RUNS]
//       Headless: milliseconds from the editor's constructor to its first
//       painted frame at 1x, and for the first switch to another mode (the
//       tick that notices it, and the next frame painted): once right after
//       the first frame, before any work in the background can have finished,
//       and once after the editor has been open for a second, as a user
//       would switch. The first run in a process pays the one-time costs too;
//       the median of the rest follows.
//
//   velin-gate-editor-bench decode [RUNS]
//       Median milliseconds to decode one 1920 x 1080 curtain frame.
//
//   velin-gate-editor-bench frames [RUNS]
//       Median milliseconds to decode one mode's three frames and render them
//       at the scene's size at 1x, on the calling thread alone and with one
//       and two workers helping.
//
//   xvfb-run -a velin-gate-editor-bench window [SECONDS]
//       The editor in a real window on the framework's message loop: the
//       process's CPU, in percent of one core, while it is open at rest, and
//       while audio (bursts over noise, in real time) flows and the curtain
//       opens and closes. The audio thread's own time is left out. For
//       comparison, the same is measured first for an empty window of the
//       same size on the same loop, with the processor alive: what the host's
//       window and the framework cost without the editor.
//
//   xvfb-run -a velin-gate-editor-bench share [ROUNDS] [SECONDS]
//       The editor's own share, paired: one window and one processor, the
//       window's content swapped between an empty panel and a fresh editor
//       round after round, so that the slow drifts of a shared machine fall
//       on both alike. Per round SECONDS with the panel, then SECONDS with
//       the editor (after 1.5 s to settle); at rest, then with audio flowing.
//       Prints the medians and the spread of the per-round differences.

#include "BinaryData.h"
#include "editor/scene/CurtainFrameCache.h"
#include "editor/EmbeddedResources.h"
#include "plugin/PluginProcessor.h"
#include "editor/scene/VelinSceneComponent.h"

#include <X11/Xlib.h>

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

// The plug-in is built without modal loops, which compiles
// MessageManager::runDispatchLoopUntil out; this is the step it runs.
namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;

double nowMs() { return juce::Time::getMillisecondCounterHiRes(); }

double processCpuSeconds()
{
    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    return (double) usage.ru_utime.tv_sec + (double) usage.ru_utime.tv_usec * 1e-6
         + (double) usage.ru_stime.tv_sec + (double) usage.ru_stime.tv_usec * 1e-6;
}

// Times a thread of the process went to sleep: the wake-ups, steadier than
// CPU time on a shared machine.
long processWaits()
{
    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    return usage.ru_nvcsw;
}

double threadCpuSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + (double) t.tv_nsec * 1e-9;
}

void setParameter (VelinGateAudioProcessor& processor, const char* id, float value)
{
    if (auto* parameter = processor.apvts.getParameter (id))
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

velin::VelinSceneComponent* findScene (juce::Component& parent)
{
    if (auto* scene = dynamic_cast<velin::VelinSceneComponent*> (&parent))
        return scene;

    for (auto* child : parent.getChildren())
        if (auto* scene = findScene (*child))
            return scene;

    return nullptr;
}

double median (std::vector<double> values)
{
    std::sort (values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

// Runs the message loop for a while, sleeping between messages as a host's loop does.
// Runs the message loop for this long. The loop sleeps until a message
// comes, and a window at rest may send none (the processor keeps no timer),
// so a one-shot timer ends the wait: one wake-up of the timer thread.
void runLoopFor (double milliseconds)
{
    bool over = false;
    juce::Timer::callAfterDelay (juce::jmax (1, juce::roundToInt (milliseconds)), [&over] { over = true; });

    while (! over)
        juce::dispatchNextMessageOnSystemQueue (false);
}

struct PaintTimes
{
    double firstFrame = 0, switchAtOnce = 0, switchLater = 0;
};

// One editor: its first frame, then a switch to another mode after waiting
// waitMs (0: at once).
bool timeEditor (double waitMs, PaintTimes& times, bool firstFrameToo)
{
    VelinGateAudioProcessor processor;
    setParameter (processor, "mode", 0.0f);

    const auto start = nowMs();
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    auto frame = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
    const auto painted = nowMs();

    auto* scene = findScene (*editor);
    if (scene == nullptr || ! frame.isValid())
    {
        std::fprintf (stderr, "the editor has no curtain scene\n");
        return false;
    }

    // Open for a while, its timers running on the message loop.
    if (waitMs > 0)
        runLoopFor (waitMs);

    setParameter (processor, "mode", 1.0f);
    const auto switching = nowMs();
    scene->timerCallback(); // the scene's tick that notices the new mode
    frame = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
    const auto switched = nowMs();

    if (firstFrameToo)
        times.firstFrame = painted - start;

    (waitMs > 0 ? times.switchLater : times.switchAtOnce) = switched - switching;
    return true;
}

int paintBenchmark (int runs)
{
    std::vector<double> firstFrames, switchesAtOnce, switchesLater;

    for (int run = 0; run < runs; ++run)
    {
        PaintTimes times;

        if (! timeEditor (0.0, times, true) || ! timeEditor (1000.0, times, false))
            return 1;

        firstFrames.push_back (times.firstFrame);
        switchesAtOnce.push_back (times.switchAtOnce);
        switchesLater.push_back (times.switchLater);
    }

    const auto report = [runs] (const char* what, const std::vector<double>& values)
    {
        std::printf ("%-38s first run %6.1f ms, median of the rest %6.1f ms\n", what, values[0],
                     median (std::vector<double> (values.begin() + (runs > 1 ? 1 : 0), values.end())));
    };

    std::printf ("%d runs at 1x\n", runs);
    report ("first frame:", firstFrames);
    report ("first mode switch, 1 s after opening:", switchesLater);
    report ("first mode switch, at once:", switchesAtOnce);
    return 0;
}

int decodeBenchmark (int runs)
{
    std::vector<double> times;

    for (int run = 0; run < runs; ++run)
    {
        const auto start = nowMs();
        const auto frame = velin::loadEmbeddedImage (BinaryData::velin_02_png, (size_t) BinaryData::velin_02_pngSize);
        times.push_back (nowMs() - start);

        if (! frame.isValid())
            return 1;
    }

    std::printf ("one %dx%d curtain frame: median %.1f ms to decode\n", 1920, 1080, median (times));
    return 0;
}

int framesBenchmark (int runs)
{
    const auto decode = velin::decodeEmbeddedCurtainFrame;

    for (int workers = 0; workers <= 2; ++workers)
    {
        std::vector<double> times;

        for (int run = 0; run < runs; ++run)
        {
            velin::CurtainFrameCache::Ptr cache (new velin::CurtainFrameCache (decode, workers));
            const auto start = nowMs();
            const auto set = cache->getScaled (0, 560, 315, 1.0f);
            times.push_back (nowMs() - start);

            if (! set[2].isValid())
                return 1;
        }

        std::printf ("one mode's frames decoded and scaled, %d worker%s helping: median %.1f ms\n", workers,
                     workers == 1 ? "" : "s", median (times));
    }

    return 0;
}

// A bare X server lacks atoms a desktop session has; like a host, carry on
// after an X error rather than let Xlib end the process.
int ignoreXError (Display*, XErrorEvent*) { return 0; }

class HostWindow : public juce::DocumentWindow
{
public:
    explicit HostWindow (juce::Component& content)
        : juce::DocumentWindow ("Velin Gate", juce::Colours::white, 0, true)
    {
        setUsingNativeTitleBar (true);
        setContentNonOwned (&content, true);
        setTopLeftPosition (0, 0);
        setVisible (true);
    }
};

// Real-time audio on its own thread: bursts over a noise floor, 512-frame blocks.
class AudioFeed
{
public:
    explicit AudioFeed (VelinGateAudioProcessor& p) : processor (p)
    {
        thread = std::thread ([this] { run(); });
    }

    ~AudioFeed()
    {
        stop = true;
        thread.join();
    }

    double cpuSeconds() const { return cpu.load(); }

private:
    void run()
    {
        juce::AudioBuffer<float> block (2, kBlock);
        juce::MidiBuffer midi;
        juce::Random random (7);
        long long position = 0;
        const double start = nowMs();
        const double startCpu = threadCpuSeconds();

        for (long long blocks = 0; ! stop; ++blocks)
        {
            for (int i = 0; i < kBlock; ++i, ++position)
            {
                const double t = (double) position / kRate;
                const bool burst = std::fmod (t, 1.2) < 0.5;
                for (int c = 0; c < 2; ++c)
                    block.setSample (c, i, 0.001f * (random.nextFloat() * 2.0f - 1.0f)
                                               + (burst ? 0.3f * (float) std::sin (6.283185307 * 220.0 * t) : 0.0f));
            }

            processor.processBlock (block, midi);
            cpu = threadCpuSeconds() - startCpu;

            const double due = start + (double) (blocks + 1) * kBlock * 1000.0 / kRate;
            const double wait = due - nowMs();
            if (wait > 0)
                std::this_thread::sleep_for (std::chrono::microseconds ((long long) (wait * 1000.0)));
        }
    }

    VelinGateAudioProcessor& processor;
    std::atomic<bool> stop { false };
    std::atomic<double> cpu { 0.0 };
    std::thread thread;
};

// What the host's window costs without the editor: an opaque panel of the
// editor's size.
class EmptyPanel : public juce::Component
{
public:
    EmptyPanel()
    {
        setOpaque (true);
        setSize (680, 560);
    }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::white); }
};

struct Usage
{
    double cpu = 0;   // percent of one core
    double waits = 0; // per second, all threads
};

// What the process used over the given time on the message loop, leaving
// out the CPU time that excluded() counts.
Usage measureUsage (double seconds, const std::function<double()>& excluded)
{
    const auto cpu0 = processCpuSeconds(), excluded0 = excluded(), wall0 = nowMs();
    const auto waits0 = processWaits();
    runLoopFor (seconds * 1000.0);
    const auto wallSeconds = (nowMs() - wall0) * 0.001;
    const auto cpu = processCpuSeconds() - cpu0 - (excluded() - excluded0);
    return { 100.0 * cpu / wallSeconds, (double) (processWaits() - waits0) / wallSeconds };
}

struct WindowCosts
{
    Usage idle, moving;
};

WindowCosts measureWindow (VelinGateAudioProcessor& processor, juce::Component& content, double seconds)
{
    WindowCosts costs;
    auto window = std::make_unique<HostWindow> (content);
    runLoopFor (2000.0); // settles: first paints, decoding

    costs.idle = measureUsage (seconds, [] { return 0.0; });

    {
        AudioFeed feed (processor);
        runLoopFor (500.0);
        costs.moving = measureUsage (seconds, [&feed] { return feed.cpuSeconds(); });
    }

    window = nullptr;
    runLoopFor (200.0);
    return costs;
}

std::unique_ptr<VelinGateAudioProcessor> preparedProcessor()
{
    auto processor = std::make_unique<VelinGateAudioProcessor>();
    processor->setRateAndBufferSizeDetails (kRate, kBlock);
    processor->prepareToPlay (kRate, kBlock);
    return processor;
}

int shareBenchmark (int rounds, double seconds)
{
    if (juce::Desktop::getInstance().isHeadless())
    {
        std::fprintf (stderr, "no X display: run under xvfb-run\n");
        return 1;
    }

    // The pointer away from the window, as while the user works elsewhere:
    // over the editor, its tooltips watch the pointer.
    if (std::getenv ("VELIN_POINTER_OVER") == nullptr)
        juce::Desktop::setMousePosition ({ 1279, 1023 });

    auto processor = preparedProcessor();
    EmptyPanel panel;
    HostWindow window (panel);
    runLoopFor (1000.0);

    std::printf ("%d rounds of %.0f s each, %% of one core (wake-ups per second)\n", rounds, seconds);

    for (const bool moving : { false, true })
    {
        std::unique_ptr<AudioFeed> feed;

        if (moving)
        {
            feed = std::make_unique<AudioFeed> (*processor);
            runLoopFor (500.0);
        }

        const auto excluded = [&feed] { return feed != nullptr ? feed->cpuSeconds() : 0.0; };
        std::vector<double> emptyCpu, editorCpu, cpuShare, waitShare;

        for (int r = 0; r < rounds; ++r)
        {
            window.setContentNonOwned (&panel, true);
            runLoopFor (500.0);
            const auto empty = measureUsage (seconds, excluded);

            std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditor());
            window.setContentNonOwned (editor.get(), true);
            runLoopFor (1500.0);
            const auto withEditor = measureUsage (seconds, excluded);

            window.setContentNonOwned (&panel, true);
            editor = nullptr;

            emptyCpu.push_back (empty.cpu);
            editorCpu.push_back (withEditor.cpu);
            cpuShare.push_back (withEditor.cpu - empty.cpu);
            waitShare.push_back (withEditor.waits - empty.waits);
        }

        std::sort (cpuShare.begin(), cpuShare.end());
        std::printf ("%-40s empty window %5.2f   with the editor %5.2f   editor's share: median %5.2f (%5.2f to %5.2f), %+.0f wake-ups/s\n",
                     moving ? "audio flowing, curtain moving:" : "at rest:", median (emptyCpu), median (editorCpu),
                     median (cpuShare), cpuShare.front(), cpuShare.back(), median (waitShare));
    }

    return 0;
}

int windowBenchmark (double seconds)
{
    if (juce::Desktop::getInstance().isHeadless())
    {
        std::fprintf (stderr, "no X display: run under xvfb-run\n");
        return 1;
    }

    // A fresh processor for each, so that the editor's rest is not the
    // state the last audio block left behind.
    const auto prepared = [] { return preparedProcessor(); };

    WindowCosts empty, withEditor;

    {
        auto processor = prepared();
        EmptyPanel panel;
        empty = measureWindow (*processor, panel, seconds);
    }

    {
        auto processor = prepared();
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditor());
        withEditor = measureWindow (*processor, *editor, seconds);
    }

    std::printf ("%.0f s each               at rest: %% of one core, waits/s   audio flowing, curtain moving: %%, waits/s\n",
                 seconds);
    const auto row = [] (const char* what, Usage idle, Usage moving)
    {
        std::printf ("%-30s %6.2f %8.0f %12.2f %8.0f\n", what, idle.cpu, idle.waits, moving.cpu, moving.waits);
    };
    row ("empty window of the same size", empty.idle, empty.moving);
    row ("the editor", withEditor.idle, withEditor.moving);
    row ("the editor's own share", { withEditor.idle.cpu - empty.idle.cpu, withEditor.idle.waits - empty.idle.waits },
         { withEditor.moving.cpu - empty.moving.cpu, withEditor.moving.waits - empty.moving.waits });
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    XSetErrorHandler (ignoreXError);
    juce::ScopedJuceInitialiser_GUI framework;

    const char* what = argc > 1 ? argv[1] : "paint";

    if (std::strcmp (what, "paint") == 0)
        return paintBenchmark (argc > 2 ? std::max (2, std::atoi (argv[2])) : 7);

    if (std::strcmp (what, "decode") == 0)
        return decodeBenchmark (argc > 2 ? std::max (1, std::atoi (argv[2])) : 15);

    if (std::strcmp (what, "frames") == 0)
        return framesBenchmark (argc > 2 ? std::max (1, std::atoi (argv[2])) : 9);

    if (std::strcmp (what, "window") == 0)
        return windowBenchmark (argc > 2 ? std::max (1.0, std::atof (argv[2])) : 20.0);

    if (std::strcmp (what, "share") == 0)
        return shareBenchmark (argc > 2 ? std::max (1, std::atoi (argv[2])) : 9,
                               argc > 3 ? std::max (1.0, std::atof (argv[3])) : 4.0);

    std::fprintf (stderr, "usage: velin-gate-editor-bench paint [RUNS] | decode [RUNS] | frames [RUNS] | window [SECONDS]"
                          " | share [ROUNDS] [SECONDS]\n");
    return 2;
}
