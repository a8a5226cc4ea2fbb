// SPDX-License-Identifier: GPL-3.0-or-later
// What instances of the built VST3 cost a session while they only idle, as
// velin-gate-idle-bench measures the LV2: N of them in one process, loaded
// with the framework's own VST3 hosting as a JUCE-based DAW loads them,
// prepared for 48 kHz and 512-frame blocks and run on silence in real time
// on one audio thread, no editor. The main thread runs the host's message
// loop meanwhile, as a host's does.
//
//   velin-gate-vst3-idle-bench [--seconds S] [--instances 1,16,64] [--no-peers] [--threads]
//
// The plug-in carries its own copy of the framework, so its message and
// timer threads are its own, apart from the host's. The host's threads (its
// message thread and its timer thread, started before the first instance)
// are reported apart: "host %" and "host wk/s". VELIN_VST3_BUNDLE in the
// environment measures another build's bundle.
//
// ZamGateX2, which starts no thread, runs the same way when Debian's
// zam-plugins is installed: beside it, what the host costs by itself.

#include "BenchMaterial.h"
#include "IdleMeasurement.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace
{
using namespace velinbench;

std::string bundlePath()
{
    const char* overridden = std::getenv ("VELIN_VST3_BUNDLE");
    return overridden != nullptr && *overridden != 0 ? overridden : VELIN_VST3_BUNDLE;
}

// The host's timer thread exists before any plug-in is loaded, so that the
// ledger counts it as the host's: the hosting code starts a timer of its own
// for every instance. The framework keeps the thread once it has started it,
// which it does from the message loop, before the next message.
void startHostTimerThread()
{
    struct Idle : juce::Timer
    {
        void timerCallback() override {}
    } timer;
    timer.startTimer (1000);
    timer.stopTimer();
}

using Instances = std::vector<std::unique_ptr<juce::AudioPluginInstance>>;

// Loads and prepares count instances; false with the reason on stderr when one fails.
bool load (const std::string& bundle, int count, Instances& instances, double& firstMb, double& extraMb)
{
    const auto before = idle::residentMb();
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, bundle);

    for (int i = 0; i < count && ! types.isEmpty(); ++i)
    {
        juce::String error;
        auto instance = format.createInstanceFromDescription (*types[0], kRate, kBlock, error);
        if (instance == nullptr)
        {
            std::fprintf (stderr, "%s: %s\n", bundle.c_str(), error.toRawUTF8());
            return false;
        }

        instance->prepareToPlay (kRate, kBlock);
        instances.push_back (std::move (instance));
        if (i == 0)
            firstMb = idle::residentMb() - before;
    }

    extraMb = count > 1 ? (idle::residentMb() - before - firstMb) / (count - 1) : 0.0;
    return (int) instances.size() == count;
}

// Plays every instance on silence at the pace of real time, and ends the
// host's message loop once the ledger has its figures.
void playSilence (Instances& instances, double duration, idle::ThreadLedger& ledger)
{
    int channels = 0;
    for (auto& instance : instances)
        channels = std::max ({ channels, instance->getTotalNumInputChannels(), instance->getTotalNumOutputChannels() });

    juce::AudioBuffer<float> buffer (channels, kBlock);
    juce::MidiBuffer midi;
    const auto runAll = [&]
    {
        for (auto& instance : instances)
        {
            buffer.clear();
            instance->processBlock (buffer, midi);
        }
    };

    // Let start-up work settle before counting.
    idle::runInRealTime (runAll, 1.0);
    ledger.begin();
    idle::runInRealTime (runAll, duration);
    ledger.end();
    juce::MessageManager::getInstance()->stopDispatchLoop();
}

// One measurement in this process, which is the host: this thread its
// message thread, which loads the instances from its loop as a host does,
// and a thread of its own the audio thread.
int measure (const std::string& bundle, int count, double duration, bool listThreads)
{
    juce::ScopedJuceInitialiser_GUI framework;
    startHostTimerThread();

    std::unique_ptr<idle::ThreadLedger> ledger;
    Instances instances;
    double firstMb = 0.0, extraMb = 0.0;
    std::thread audio;
    bool loaded = false;

    juce::MessageManager::callAsync ([&]
    {
        ledger = std::make_unique<idle::ThreadLedger>();
        loaded = load (bundle, count, instances, firstMb, extraMb);
        if (loaded)
            audio = std::thread (playSilence, std::ref (instances), duration, std::ref (*ledger));
        else
            juce::MessageManager::getInstance()->stopDispatchLoop();
    });

    juce::MessageManager::getInstance()->runDispatchLoop();
    if (! loaded)
        return 2;

    audio.join();
    ledger->report (count, firstMb, extraMb, listThreads);

    for (auto& instance : instances)
        instance->releaseResources();
    instances.clear();
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    return velinbench::idle::benchMain (argc, argv, { bundlePath(), "/usr/lib/vst3/ZamGateX2.vst3" }, measure);
}
