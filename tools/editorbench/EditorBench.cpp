// What the editor costs.
//
//   velin-gate-editor-bench paint [RUNS]
//       Headless: milliseconds from the editor's constructor to its first
//       painted frame at 1x, and for the first switch to another mode (the
//       new curtain frames decoded, scaled and painted). The first run in a
//       process pays the one-time costs too; the median of the rest follows.
//
//   velin-gate-editor-bench decode [RUNS]
//       Median milliseconds to decode one 1920 x 1080 curtain frame.
//
//   xvfb-run -a velin-gate-editor-bench window [SECONDS]
//       The editor in a real window on the framework's message loop: the
//       process's CPU, in percent of one core, while it is open at rest, and
//       while audio (bursts over noise, in real time) flows and the curtain
//       opens and closes. The audio thread's own time is left out.

#include "BinaryData.h"
#include "EmbeddedResources.h"
#include "PluginProcessor.h"
#include "VelinSceneComponent.h"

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

int paintBenchmark (int runs)
{
    std::vector<double> firstFrames, modeSwitches;

    for (int run = 0; run < runs; ++run)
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
            return 1;
        }

        setParameter (processor, "mode", 1.0f);
        const auto switching = nowMs();
        scene->timerCallback(); // the scene's tick that notices the new mode
        frame = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
        const auto switched = nowMs();

        firstFrames.push_back (painted - start);
        modeSwitches.push_back (switched - switching);
    }

    std::printf ("%d runs at 1x\n", runs);
    std::printf ("first frame:        first run %.1f ms, median of the rest %.1f ms\n", firstFrames[0],
                 median (std::vector<double> (firstFrames.begin() + (runs > 1 ? 1 : 0), firstFrames.end())));
    std::printf ("first mode switch:  first run %.1f ms, median of the rest %.1f ms\n", modeSwitches[0],
                 median (std::vector<double> (modeSwitches.begin() + (runs > 1 ? 1 : 0), modeSwitches.end())));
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

// Runs the message loop for a while, sleeping between messages as a host's loop does.
void runLoopFor (double milliseconds)
{
    const auto end = nowMs() + milliseconds;

    while (nowMs() < end)
        juce::dispatchNextMessageOnSystemQueue (false);
}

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

int windowBenchmark (double seconds)
{
    if (juce::Desktop::getInstance().isHeadless())
    {
        std::fprintf (stderr, "no X display: run under xvfb-run\n");
        return 1;
    }

    VelinGateAudioProcessor processor;
    processor.setRateAndBufferSizeDetails (kRate, kBlock);
    processor.prepareToPlay (kRate, kBlock);

    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    auto window = std::make_unique<HostWindow> (*editor);
    runLoopFor (2000.0); // settles: first paints, decoding

    const auto measure = [seconds] (const std::function<double()>& excluded)
    {
        const auto cpu0 = processCpuSeconds(), excluded0 = excluded(), wall0 = nowMs();
        runLoopFor (seconds * 1000.0);
        const auto cpu = processCpuSeconds() - cpu0 - (excluded() - excluded0);
        return 100.0 * cpu / ((nowMs() - wall0) * 0.001);
    };

    const auto idle = measure ([] { return 0.0; });

    double moving = 0.0;
    {
        AudioFeed feed (processor);
        runLoopFor (500.0);
        moving = measure ([&feed] { return feed.cpuSeconds(); });
    }

    std::printf ("editor open, %.0f s each: at rest %.2f %% of one core, audio flowing and the curtain moving %.2f %%\n",
                 seconds, idle, moving);

    window = nullptr;
    editor = nullptr;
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

    if (std::strcmp (what, "window") == 0)
        return windowBenchmark (argc > 2 ? std::max (1.0, std::atof (argv[2])) : 20.0);

    std::fprintf (stderr, "usage: velin-gate-editor-bench paint [RUNS] | decode [RUNS] | window [SECONDS]\n");
    return 2;
}
