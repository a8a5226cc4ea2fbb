// SPDX-License-Identifier: GPL-3.0-or-later
// Loads the built .vst3 with the framework's VST3 hosting, as a DAW built on
// it would, and checks what such a host sees: parameters, latency, bypass,
// saved state, the factory .vstpreset files and the audio itself; and, through
// the VST3 interfaces themselves, when the plug-in calls back into its host.

#include "Subprocess.h"
#include "TestSignals.h"

#include "plugin/FactoryPresets.h"

#include <juce_audio_processors/juce_audio_processors.h>

#define JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY 1
#include <juce_audio_processors/format_types/juce_VST3Headers.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>

using namespace velin::testing;

namespace
{

constexpr double kSampleRate = 44100.0;
constexpr int kBlock = 512;

std::unique_ptr<juce::AudioPluginInstance> loadPlugin (juce::String& error)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, VELIN_VST3_BUNDLE);

    if (types.isEmpty())
    {
        error = "no plug-in found in " + juce::String (VELIN_VST3_BUNDLE);
        return nullptr;
    }

    return format.createInstanceFromDescription (*types[0], kSampleRate, kBlock, error);
}

// Lets the host's message loop deliver what the plug-in sent it
// (restartComponent, parameter changes) until the condition holds.
template <typename Condition>
bool pumpUntil (Condition&& condition, int timeoutMs = 5000)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            return false;

        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }

    return true;
}

// Every parameter of b as a holds it. Values that travel through the host
// go as doubles and back, so the last bit may differ.
void expectSameParameters (const juce::AudioPluginInstance& a, const juce::AudioPluginInstance& b)
{
    const auto& pa = a.getParameters();
    const auto& pb = b.getParameters();
    ASSERT_EQ (pa.size(), pb.size());

    for (int i = 0; i < pa.size(); ++i)
    {
        SCOPED_TRACE (pa[i]->getName (64).toStdString());
        EXPECT_NEAR (pb[i]->getValue(), pa[i]->getValue(), 1.0e-6f);
        EXPECT_EQ (pb[i]->getCurrentValueAsText(), pa[i]->getCurrentValueAsText());
    }
}

void pump (int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

juce::AudioProcessorParameter* findByName (juce::AudioPluginInstance& plugin, const juce::String& name)
{
    for (auto* p : plugin.getParameters())
        if (p->getName (64) == name)
            return p;
    return nullptr;
}

void setPlain (juce::AudioPluginInstance& plugin, const juce::String& name, float normalised)
{
    auto* p = findByName (plugin, name);
    ASSERT_NE (p, nullptr) << name;
    p->beginChangeGesture();
    p->setValueNotifyingHost (normalised);
    p->endChangeGesture();
}

void processSilence (juce::AudioPluginInstance& plugin)
{
    juce::AudioBuffer<float> buffer (2, kBlock);
    buffer.clear();
    juce::MidiBuffer midi;
    plugin.processBlock (buffer, midi);
}

// Plays the input through the plug-in in host-sized blocks, followed by
// enough silence to flush the lookahead; returns the output shifted back by
// the reported latency, as a host with delay compensation would.
juce::AudioBuffer<float> playCompensated (juce::AudioPluginInstance& plugin, const juce::AudioBuffer<float>& input)
{
    const int latency = plugin.getLatencySamples();
    const int length = input.getNumSamples();
    const int total = length + latency;

    juce::AudioBuffer<float> stream (2, total);
    stream.clear();
    for (int ch = 0; ch < 2; ++ch)
        stream.copyFrom (ch, 0, input, ch, 0, length);

    juce::MidiBuffer midi;
    for (int pos = 0; pos < total; pos += kBlock)
    {
        juce::AudioBuffer<float> view (stream.getArrayOfWritePointers(), 2, pos, juce::jmin (kBlock, total - pos));
        plugin.processBlock (view, midi);
    }

    juce::AudioBuffer<float> output (2, length);
    for (int ch = 0; ch < 2; ++ch)
        output.copyFrom (ch, 0, stream, ch, latency, length);
    return output;
}

class Vst3Host : public ::testing::Test
{
protected:
    void SetUp() override
    {
        juce::String error;
        plugin = loadPlugin (error);
        ASSERT_NE (plugin, nullptr) << error;
    }

    void TearDown() override
    {
        if (plugin != nullptr)
            plugin->releaseResources();
        plugin.reset();
    }

    void prepare()
    {
        plugin->setPlayConfigDetails (2, 2, kSampleRate, kBlock);
        plugin->prepareToPlay (kSampleRate, kBlock);
    }

    std::unique_ptr<juce::AudioPluginInstance> plugin;
};

//==============================================================================
TEST_F (Vst3Host, ListsTheParametersInOrderWithTheirTexts)
{
    struct Expected
    {
        const char* id;
        const char* name;
        const char* defaultText;
        std::vector<std::pair<float, const char*>> texts; // normalised value → text
    };

    const std::vector<Expected> expected {
        { "threshold", "Threshold", "-40.0 dB", { { 0.0f, "-80.0 dB" }, { 1.0f, "0.0 dB" } } },
        { "attack", "Attack", "1.0 ms", { { 0.0f, "0.01 ms" }, { 1.0f, "100.0 ms" } } },
        { "hold", "Hold", "50 ms", { { 0.0f, "0 ms" }, { 1.0f, "500 ms" } } },
        { "release", "Release", "120 ms", { { 0.0f, "5 ms" }, { 1.0f, "1000 ms" } } },
        { "range", "Range", "80.0 dB", { { 0.5f, "40.0 dB" } } },
        { "schpf", "SC Filter", "Off", { { 0.0f, "Off" }, { 1.0f, "1000 Hz" } } },
        { "mode", "Mode", "Gate", { { 0.5f, "Expander" }, { 1.0f, "Auto" } } },
        { "bypass", "Bypass", "Off", { { 1.0f, "On" } } },
        { "lookahead", "Lookahead", "Off", { { 1.0f / 3.0f, "1 ms" }, { 2.0f / 3.0f, "2.5 ms" }, { 1.0f, "5 ms" } } },
        { "sclisten", "SC Listen", "Off", { { 1.0f, "On" } } },
        { "delta", "Delta", "Off", { { 1.0f, "On" } } },
        { "autostrength", "Auto Strength", "50%", { { 0.0f, "0%" }, { 1.0f, "100%" } } },
    };

    const auto& parameters = plugin->getParameters();
    ASSERT_EQ ((size_t) parameters.size(), expected.size());

    for (size_t i = 0; i < expected.size(); ++i)
    {
        const auto& e = expected[i];
        SCOPED_TRACE (e.id);
        auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameters[(int) i]);
        ASSERT_NE (hosted, nullptr);

        // The wrapper derives the stable VST3 id from the parameter id, so
        // saved automation survives reordering.
        const auto vst3Id = (juce::uint32) juce::String (e.id).hashCode() & 0x7fffffffu;
        EXPECT_EQ (hosted->getParameterID(), juce::String (vst3Id));

        EXPECT_EQ (hosted->getName (64), e.name);
        EXPECT_EQ (hosted->getCurrentValueAsText(), e.defaultText);
        EXPECT_EQ (hosted->getText (hosted->getDefaultValue(), 64), e.defaultText);

        for (const auto& [value, text] : e.texts)
            EXPECT_EQ (hosted->getText (value, 64), text) << "at " << value;
    }
}

TEST_F (Vst3Host, ReportsTheLatencyOfEachLookaheadChoice)
{
    prepare();
    ASSERT_TRUE (pumpUntil ([&] { return plugin->getLatencySamples() == 0; }));

    // 0, 1, 2.5 and 5 ms at 44.1 kHz, visited out of order so every step changes it.
    const std::vector<std::pair<int, int>> choices { { 3, 221 }, { 1, 44 }, { 2, 110 }, { 0, 0 }, { 3, 221 } };

    for (const auto& [choice, samples] : choices)
    {
        setPlain (*plugin, "Lookahead", (float) choice / 3.0f);
        processSilence (*plugin); // the host hands parameter changes over with the audio

        const bool arrived = pumpUntil ([&, expectedSamples = samples]
        {
            processSilence (*plugin);
            return plugin->getLatencySamples() == expectedSamples;
        });

        EXPECT_TRUE (arrived) << "choice " << choice << ": latency " << plugin->getLatencySamples()
                              << ", expected " << samples;
    }
}

TEST_F (Vst3Host, BypassIsTheHostsBypassAndPassesTheDelayedInput)
{
    auto* bypass = plugin->getBypassParameter();
    ASSERT_NE (bypass, nullptr);
    EXPECT_EQ (bypass, findByName (*plugin, "Bypass"));
    EXPECT_EQ (bypass->getParameterIndex(), 7);

    setPlain (*plugin, "Lookahead", 1.0f);
    setPlain (*plugin, "Bypass", 1.0f);
    pump (100);
    prepare();
    ASSERT_TRUE (pumpUntil ([&] { return plugin->getLatencySamples() == 221; }));

    // Bypassed, the plug-in still delays by its latency, so a compensating
    // host gets the input back exactly.
    const auto signal = makeBurstSignal (kSampleRate, 2, 1.5);
    const auto output = playCompensated (*plugin, signal.audio);
    EXPECT_EQ (maxAbsDifference (output, signal.audio), 0.0f);
}

TEST_F (Vst3Host, StateRestoresIntoASecondInstance)
{
    // Values away from the defaults, normalised.
    const std::vector<std::pair<const char*, float>> changes {
        { "Threshold", 0.3f }, { "Attack", 0.7f }, { "Hold", 0.1f }, { "Release", 0.9f }, { "Range", 0.25f },
        { "SC Filter", 0.5f }, { "Mode", 1.0f }, { "Lookahead", 2.0f / 3.0f }, { "SC Listen", 1.0f },
        { "Delta", 1.0f }, { "Auto Strength", 0.8f },
    };

    prepare();
    for (const auto& [name, value] : changes)
        setPlain (*plugin, name, value);
    processSilence (*plugin);
    pump (100);

    juce::MemoryBlock state;
    plugin->getStateInformation (state);
    ASSERT_GT (state.getSize(), 0u);

    juce::String error;
    auto second = loadPlugin (error);
    ASSERT_NE (second, nullptr) << error;
    second->setStateInformation (state.getData(), (int) state.getSize());
    pump (100);

    expectSameParameters (*plugin, *second);

    EXPECT_EQ (findByName (*second, "Mode")->getCurrentValueAsText(), "Auto");
    EXPECT_EQ (findByName (*second, "Lookahead")->getCurrentValueAsText(), "2.5 ms");
}

TEST_F (Vst3Host, LoadingAStateMakesNoEditsInTheHostsProject)
{
    // What the host hears from the plug-in: edits of its project.
    struct EditLog : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override { ++changes; }
        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { ++gestures; }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        int changes = 0, gestures = 0;
    };

    prepare();
    setPlain (*plugin, "Threshold", 0.3f);
    setPlain (*plugin, "Mode", 1.0f);
    processSilence (*plugin);
    pump (100);
    juce::MemoryBlock state;
    plugin->getStateInformation (state);

    juce::String error;
    auto loaded = loadPlugin (error);
    ASSERT_NE (loaded, nullptr) << error;
    loaded->setPlayConfigDetails (2, 2, kSampleRate, kBlock);
    loaded->prepareToPlay (kSampleRate, kBlock);

    EditLog log;
    loaded->addListener (&log);

    for (int load = 0; load < 2; ++load) // other values, then the same ones again
    {
        loaded->setStateInformation (state.getData(), (int) state.getSize());
        EXPECT_EQ (log.gestures, 0) << "load " << load;

        // Nothing arrives later either, from the audio thread or a timer.
        log.changes = 0;
        for (int i = 0; i < 10; ++i)
        {
            processSilence (*loaded);
            pump (20);
        }
        EXPECT_EQ (log.changes, 0) << "load " << load;
        EXPECT_EQ (log.gestures, 0) << "load " << load;
    }

    loaded->removeListener (&log);
    EXPECT_EQ (findByName (*loaded, "Mode")->getCurrentValueAsText(), "Auto");
    loaded->releaseResources();
}

// The 'Comp' chunk of a .vstpreset, found through its chunk list; empty
// when the file is not laid out as Steinberg's preset format says.
juce::MemoryBlock componentChunk (const juce::MemoryBlock& file)
{
    juce::MemoryInputStream in (file, false);
    char id[4] = {};
    if (in.read (id, 4) != 4 || std::memcmp (id, "VST3", 4) != 0 || in.readInt() != 1)
        return {};

    in.skipNextBytes (32); // the class id
    const auto listOffset = in.readInt64();
    if (listOffset <= 0 || ! in.setPosition (listOffset) || in.read (id, 4) != 4 || std::memcmp (id, "List", 4) != 0)
        return {};

    for (int i = 0, entries = in.readInt(); i < entries; ++i)
    {
        in.read (id, 4);
        const auto offset = in.readInt64(), size = in.readInt64();
        if (std::memcmp (id, "Comp", 4) == 0 && offset >= 0 && size >= 0 && (size_t) (offset + size) <= file.getSize())
            return { static_cast<const char*> (file.getData()) + offset, (size_t) size };
    }

    return {};
}

// The preset file a host saves from this instance, through the plug-in's
// IComponent::getState.
juce::MemoryBlock presetFileOf (juce::AudioPluginInstance& plugin)
{
    struct Visitor : juce::ExtensionsVisitor
    {
        void visitVST3Client (const VST3Client& client) override { preset = client.getPreset(); }
        juce::MemoryBlock preset;
    } visitor;

    plugin.getExtensions (visitor);
    return visitor.preset;
}

// Loads a .vstpreset file the way a host's preset browser does.
bool loadPresetFile (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& file)
{
    struct Visitor : juce::ExtensionsVisitor
    {
        explicit Visitor (const juce::MemoryBlock& f) : bytes (f) {}
        void visitVST3Client (const VST3Client& client) override { loaded = client.setPreset (bytes); }
        const juce::MemoryBlock& bytes;
        bool loaded = false;
    } visitor (file);

    plugin.getExtensions (visitor);
    return visitor.loaded;
}

// A factory preset chosen through the host's parameters, as the editor's
// preset box would set them: each value given as the text the plug-in reads.
void applyThroughParameters (juce::AudioPluginInstance& plugin, const velin::PresetValues& preset)
{
    namespace param = velin::param;
    const auto set = [&plugin] (const char* id, const juce::String& text)
    {
        auto* p = findByName (plugin, param::get (id).name);
        ASSERT_NE (p, nullptr) << id;
        setPlain (plugin, p->getName (64), p->getValueForText (text));
    };

    set (param::threshold, juce::String (preset.threshold));
    set (param::attack, juce::String (preset.attack));
    set (param::hold, juce::String (preset.hold));
    set (param::release, juce::String (preset.release));
    set (param::range, juce::String (preset.range));
    set (param::schpf, juce::String (preset.schpf));
    set (param::mode, param::modeTexts[(int) preset.mode]);
    set (param::lookahead, param::lookaheadTexts[preset.lookahead]);

    if (preset.clearListen)
    {
        set (param::sclisten, "Off");
        set (param::delta, "Off");
    }
}

TEST_F (Vst3Host, EachFactoryPresetFileGivesWhatThePresetBoxSets)
{
    const juce::File folder (VELIN_VST3_PRESET_DIR);

    for (const auto& preset : velin::factoryPresets())
    {
        SCOPED_TRACE (preset.name);
        const auto file = folder.getChildFile (juce::String (preset.name) + ".vstpreset");
        juce::MemoryBlock bytes;
        ASSERT_TRUE (file.loadFileAsData (bytes)) << file.getFullPathName();

        juce::String error;
        auto loaded = loadPlugin (error);
        ASSERT_NE (loaded, nullptr) << error;
        loaded->setPlayConfigDetails (2, 2, kSampleRate, kBlock);
        loaded->prepareToPlay (kSampleRate, kBlock);
        ASSERT_TRUE (loadPresetFile (*loaded, bytes));
        pump (50);

        auto chosen = loadPlugin (error);
        ASSERT_NE (chosen, nullptr) << error;
        chosen->setPlayConfigDetails (2, 2, kSampleRate, kBlock);
        chosen->prepareToPlay (kSampleRate, kBlock);
        applyThroughParameters (*chosen, preset);
        processSilence (*chosen);
        pump (50);

        expectSameParameters (*loaded, *chosen);

        // The component state in the file is one the plug-in itself writes:
        // asked for its state after loading it, it gives it back byte for byte.
        const auto fileState = componentChunk (bytes);
        ASSERT_GT (fileState.getSize(), 0u);
        EXPECT_EQ (componentChunk (presetFileOf (*loaded)), fileState);

        loaded->releaseResources();
        chosen->releaseResources();
    }
}

TEST_F (Vst3Host, APresetFileOfAnotherPlugInOrDamagedIsRefused)
{
    const auto file = juce::File (VELIN_VST3_PRESET_DIR).getChildFile ("Kick.vstpreset");
    juce::MemoryBlock good;
    ASSERT_TRUE (file.loadFileAsData (good));
    prepare();
    const auto before = findByName (*plugin, "Threshold")->getValue();

    auto otherClass = good;
    static_cast<char*> (otherClass.getData())[8] ^= 1; // a digit of the class id
    auto cut = good;
    cut.setSize (good.getSize() - 10);

    EXPECT_FALSE (loadPresetFile (*plugin, otherClass));
    EXPECT_FALSE (loadPresetFile (*plugin, cut));
    EXPECT_EQ (findByName (*plugin, "Threshold")->getValue(), before);
}

TEST_F (Vst3Host, OutputMatchesTheProcessorRunOffline)
{
#ifndef VELIN_RENDER_EXE
    GTEST_SKIP() << "velin-gate-render is not built";
#else
    const auto dir = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("velin-vst3-test", "");
    ASSERT_TRUE (dir.createDirectory());
    const struct Cleanup { juce::File d; ~Cleanup() { d.deleteRecursively(); } } cleanup { dir };

    const auto signal = makeBurstSignal (kSampleRate, 2, 4.5);
    ASSERT_TRUE (writeWav (dir.getChildFile ("in.wav"), signal.audio, kSampleRate));

    // Settings the processor applies without smoothing, so the moment they
    // arrive does not matter; the lookahead exercises delay compensation.
    const auto rendered = runProcess ({ VELIN_RENDER_EXE, "in.wav", "out.wav", "--quiet", "--block", std::to_string (kBlock),
                                        "--set", "lookahead=5 ms", "--set", "hold=20 ms", "--set", "release=60 ms" },
                                      dir.getFullPathName().toStdString());
    ASSERT_TRUE (rendered.exitedWith (0)) << rendered.output;
    const auto reference = readAudio (dir.getChildFile ("out.wav"));
    ASSERT_TRUE (reference.ok);

    auto* hold = findByName (*plugin, "Hold");
    auto* release = findByName (*plugin, "Release");
    ASSERT_TRUE (hold != nullptr && release != nullptr);
    setPlain (*plugin, "Lookahead", 1.0f);
    setPlain (*plugin, "Hold", hold->getValueForText ("20"));
    setPlain (*plugin, "Release", release->getValueForText ("60"));
    pump (100);

    prepare();
    ASSERT_TRUE (pumpUntil ([&] { return plugin->getLatencySamples() == 221; }));
    EXPECT_EQ (hold->getCurrentValueAsText(), "20 ms");
    EXPECT_EQ (release->getCurrentValueAsText(), "60 ms");

    const auto hosted = playCompensated (*plugin, signal.audio);
    ASSERT_EQ (reference.audio.getNumSamples(), hosted.getNumSamples());
    EXPECT_LE (maxAbsDifference (hosted, reference.audio), 1.0e-6f);

    // And it did gate: the gaps are silent, the bursts are there.
    EXPECT_LT (rmsDb (hosted, 0, signal.gapCores.front()), -130.0);
    EXPECT_NEAR (rmsDb (hosted, 0, signal.burstCores.front()), rmsDb (signal.audio, 0, signal.burstCores.front()), 0.5);
#endif
}

//==============================================================================
// The VST3 interfaces called directly, as a host written against the SDK
// does, to see what the framework's hosting hides: when the plug-in calls
// back into the host.
namespace sdk
{
using namespace Steinberg;

// The host's side, named as Ardour names itself. Like Ardour 7 it takes the
// instance's process lock in restartComponent, a lock it also holds while it
// restores a state; a call back on the thread holding it would wait for
// itself, so it is counted instead.
class ArdourLikeHost final : public Vst::IHostApplication,
                             public Vst::IComponentHandler
{
public:
    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
    {
        if (FUnknownPrivate::iidEqual (iid, Vst::IHostApplication::iid) || FUnknownPrivate::iidEqual (iid, FUnknown::iid))
            *obj = static_cast<Vst::IHostApplication*> (this);
        else if (FUnknownPrivate::iidEqual (iid, Vst::IComponentHandler::iid))
            *obj = static_cast<Vst::IComponentHandler*> (this);
        else
            *obj = nullptr;

        return *obj != nullptr ? kResultOk : kNoInterface;
    }

    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

    tresult PLUGIN_API getName (Vst::String128 name) override
    {
        const juce::String ardour ("Ardour");
        ardour.copyToUTF16 ((juce::CharPointer_UTF16::CharType*) name, (size_t) sizeof (Vst::String128));
        return kResultOk;
    }

    tresult PLUGIN_API createInstance (TUID, TUID, void** obj) override
    {
        *obj = nullptr;
        return kResultFalse;
    }

    tresult PLUGIN_API beginEdit (Vst::ParamID) override { return kResultOk; }
    tresult PLUGIN_API performEdit (Vst::ParamID, Vst::ParamValue) override { return kResultOk; }
    tresult PLUGIN_API endEdit (Vst::ParamID) override { return kResultOk; }

    tresult PLUGIN_API restartComponent (int32 flags) override
    {
        if (holder.load() == std::this_thread::get_id())
        {
            ++reentered;
            return kResultFalse;
        }

        const std::lock_guard<std::mutex> lock (processLock);
        received |= flags;
        return kResultOk;
    }

    // Holds the process lock for the duration of a call into the plug-in.
    template <typename Call>
    void whileLocked (Call&& call)
    {
        const std::lock_guard<std::mutex> lock (processLock);
        holder = std::this_thread::get_id();
        call();
        holder = std::thread::id();
    }

    std::atomic<int> reentered { 0 }, received { 0 };

private:
    std::mutex processLock;
    std::atomic<std::thread::id> holder {};
};

// The bundle's binary, entered once for the whole test.
struct Module
{
    Module()
    {
        const auto binaries = juce::File (VELIN_VST3_BUNDLE).getChildFile ("Contents").getChildFile ("x86_64-linux")
                                  .findChildFiles (juce::File::findFiles, false, "*.so");
        if (binaries.size() != 1 || ! library.open (binaries[0].getFullPathName()))
            return;

        auto entry = (bool (*) (void*)) library.getFunction ("ModuleEntry");
        auto getFactory = (IPluginFactory* (*)()) library.getFunction ("GetPluginFactory");
        if (entry == nullptr || getFactory == nullptr || ! entry (library.getNativeHandle()))
            return;

        entered = true;
        factory = getFactory();
    }

    ~Module()
    {
        if (factory != nullptr)
            factory->release();
        if (entered)
            if (auto exit = (bool (*)()) library.getFunction ("ModuleExit"))
                exit();
    }

    juce::DynamicLibrary library;
    bool entered = false;
    IPluginFactory* factory = nullptr;
};

// One component and its controller, connected and active, as a host sets
// them up; torn down in the reverse order.
struct Instance
{
    Instance (IPluginFactory& factory, ArdourLikeHost& host)
    {
        for (int32 i = 0; i < factory.countClasses(); ++i)
        {
            PClassInfo info;
            if (factory.getClassInfo (i, &info) != kResultOk)
                continue;
            if (std::strcmp (info.category, kVstAudioEffectClass) == 0)
                factory.createInstance (info.cid, Vst::IComponent::iid, (void**) &component);
            else if (std::strcmp (info.category, kVstComponentControllerClass) == 0)
                factory.createInstance (info.cid, Vst::IEditController::iid, (void**) &controller);
        }

        if (component == nullptr || controller == nullptr
            || component->initialize (static_cast<Vst::IHostApplication*> (&host)) != kResultOk
            || controller->initialize (static_cast<Vst::IHostApplication*> (&host)) != kResultOk)
            return;

        component->queryInterface (Vst::IAudioProcessor::iid, (void**) &processor);
        component->queryInterface (Vst::IConnectionPoint::iid, (void**) &componentPoint);
        controller->queryInterface (Vst::IConnectionPoint::iid, (void**) &controllerPoint);
        if (processor == nullptr || componentPoint == nullptr || controllerPoint == nullptr)
            return;

        componentPoint->connect (controllerPoint);
        controllerPoint->connect (componentPoint);
        controller->setComponentHandler (&host);

        Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, kBlock, kSampleRate };
        ready = processor->setupProcessing (setup) == kResultOk && component->setActive (true) == kResultOk;
    }

    ~Instance()
    {
        if (ready)
            component->setActive (false);
        if (controller != nullptr)
            controller->setComponentHandler (nullptr);
        if (componentPoint != nullptr && controllerPoint != nullptr)
        {
            componentPoint->disconnect (controllerPoint);
            controllerPoint->disconnect (componentPoint);
        }
        for (FUnknown* object : { (FUnknown*) componentPoint, (FUnknown*) controllerPoint, (FUnknown*) processor })
            if (object != nullptr)
                object->release();
        for (IPluginBase* object : { (IPluginBase*) controller, (IPluginBase*) component })
        {
            if (object != nullptr)
            {
                object->terminate();
                object->release();
            }
        }
    }

    bool ready = false;
    Vst::IComponent* component = nullptr;
    Vst::IEditController* controller = nullptr;
    Vst::IAudioProcessor* processor = nullptr;
    Vst::IConnectionPoint* componentPoint = nullptr;
    Vst::IConnectionPoint* controllerPoint = nullptr;
};
} // namespace sdk

TEST (Vst3HostCallbacks, LoadingAPresetFileInArdourNeverCallsBackIntoItDuringTheLoad)
{
    using namespace Steinberg;
    const sdk::Module module;
    ASSERT_NE (module.factory, nullptr) << "cannot enter " << VELIN_VST3_BUNDLE;

    // Each preset from the defaults: the ones with lookahead change the latency too.
    for (const auto& preset : velin::factoryPresets())
    {
        SCOPED_TRACE (preset.name);
        juce::MemoryBlock file;
        ASSERT_TRUE (juce::File (VELIN_VST3_PRESET_DIR).getChildFile (juce::String (preset.name) + ".vstpreset").loadFileAsData (file));
        const auto state = componentChunk (file);
        ASSERT_GT (state.getSize(), 0u);

        sdk::ArdourLikeHost host;
        {
            sdk::Instance instance (*module.factory, host);
            ASSERT_TRUE (instance.ready);

            Vst::ParamID threshold = Vst::kNoParamId;
            for (int32 i = 0; i < instance.controller->getParameterCount(); ++i)
                if (Vst::ParameterInfo info; instance.controller->getParameterInfo (i, info) == kResultOk
                                             && juce::String (juce::CharPointer_UTF16 ((const juce::CharPointer_UTF16::CharType*) info.title)) == "Threshold")
                    threshold = info.id;
            ASSERT_NE (threshold, Vst::kNoParamId);

            // What Ardour does with a .vstpreset: the component's state, then
            // the same bytes to the controller, with its process lock held;
            // it reads the values back itself once the controller says kResultOk.
            host.whileLocked ([&]
            {
                MemoryStream stream (const_cast<void*> (state.getData()), (TSize) state.getSize());
                EXPECT_EQ (instance.component->setState (&stream), kResultOk);
                stream.seek (0, IBStream::kIBSeekSet, nullptr);
                EXPECT_EQ (instance.controller->setComponentState (&stream), kResultOk);
                EXPECT_NEAR (instance.controller->getParamNormalized (threshold), (preset.threshold + 80.0) / 80.0, 1.0e-6);
            });

            EXPECT_EQ (host.reentered.load(), 0) << "restartComponent called from inside the load";

            // A new latency is announced afterwards, from the plug-in's message thread.
            if (preset.lookahead > 0)
            {
                const auto deadline = juce::Time::getMillisecondCounter() + 5000;
                while ((host.received.load() & Vst::kLatencyChanged) == 0 && juce::Time::getMillisecondCounter() < deadline)
                    std::this_thread::sleep_for (std::chrono::milliseconds (5));

                EXPECT_NE (host.received.load() & Vst::kLatencyChanged, 0) << "restart flags " << host.received.load();
            }

            EXPECT_EQ (instance.processor->getLatencySamples(),
                       (uint32) std::lround (velin::kLookaheadChoiceMs[(size_t) preset.lookahead] * 0.001 * kSampleRate));
        }
        EXPECT_EQ (host.reentered.load(), 0);
    }
}

} // namespace
