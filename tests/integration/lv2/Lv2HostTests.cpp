// SPDX-License-Identifier: GPL-3.0-or-later
// A small LV2 host on lilv that loads the built bundle and drives it the way
// a DAW does: URID map, options with the block length, atom ports for
// parameter messages in and out, audio in blocks, the latency port read back
// after each run, and the plug-in's state saved and restored as in a session.
// It can also replay a DAW's order of calls around instantiation and restore,
// with runs whose output it throws away, as Ardour does to measure latency.

#include "InProcess.h"
#include "Lv2HostSupport.h"
#include "TestSignals.h"
#include "plugin/FactoryPresets.h"

#include "plugin/ParameterTable.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wparentheses" // in the atom helper macros
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#pragma GCC diagnostic pop
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/patch/patch.h>
#include <lv2/presets/presets.h>
#include <lv2/units/units.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <deque>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>

using namespace velin::testing;
using namespace velin::lv2host;

namespace
{

// The rate the plug-in is instantiated at, and the one the in-process references and signals use.
// The latency figures in the tests are sample counts at this rate, so changing it means
// recomputing them: 5 ms is 220.5 samples, reported as 221.
constexpr double kSampleRate = 44100.0;
// Both the largest block a run may have and the block length given to HostFeatures. The scratch
// buffers have this size, and the references are processed in blocks of the same length so that
// they can be compared sample by sample.
constexpr int kBlock = 512;

// Messages queued by setParameter and requestValues go out with the next run, which then replaces
// the notified values with what the plug-in answered. A run needs a successful instantiate first.
// The ports point at members of this object, so it must stay where it is: the owned world rules
// out copying, and the declared destructor leaves no implicit move.
class Lv2Host
{
public:
    Lv2Host()
        : world (lilv_world_new(), lilv_world_free)
    {
        // Just this one bundle is loaded, so the lookup below does not depend on what else is
        // installed on the machine. When the URI is not found, plugin stays null, and both
        // instantiate and the tests check for that.
        Node bundle (lilv_new_file_uri (world.get(), nullptr, bundleFolder().c_str()));
        lilv_world_load_bundle (world.get(), bundle.get());

        pluginUri.reset (lilv_new_uri (world.get(), kPluginUri));
        plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world.get()), pluginUri.get());

        // The tests query parameters with lilv_world_get and lilv_world_find_nodes, which see data
        // already in the world and load nothing themselves. The plug-in's own description is
        // therefore read in here.
        if (plugin != nullptr)
            lilv_world_load_resource (world.get(), pluginUri.get());
    }

    // The body runs before the members are destroyed, so the world, the features and the connected
    // port buffers still exist while the instance is shut down.
    ~Lv2Host()
    {
        // Null in a host that was used for reading the description alone, or whose instantiation
        // failed.
        if (instance != nullptr)
        {
            if (active)
                deactivate();
            lilv_instance_free (instance);
        }
    }

    LilvWorld* getWorld() const { return world.get(); }
    const LilvPlugin* getPlugin() const { return plugin; }
    const LilvNode* getPluginUri() const { return pluginUri.get(); }
    // The returned Node owns the lilv node. Whoever passes on its raw pointer must keep the Node
    // for as long as the pointer is used; a temporary lasts to the end of the full expression,
    // which is enough for a single call.
    Node uri (const char* text) const { return Node (lilv_new_uri (world.get(), text)); }

    // The plug-in classes LV2 defines, which a host that loads every bundle
    // knows: lilv names a plug-in's class only from among them. False if the
    // LV2 core bundle is not installed.
    bool loadPluginClasses()
    {
        for (const auto* folder : { "/usr/lib/lv2/core.lv2/", "/usr/local/lib/lv2/core.lv2/" })
        {
            // The first folder that exists is taken and the search ends there, so the classes are
            // loaded from one place.
            if (! juce::File (folder).isDirectory())
                continue;

            Node core (lilv_new_file_uri (world.get(), nullptr, folder));
            lilv_world_load_bundle (world.get(), core.get());
            Node lv2core (lilv_new_uri (world.get(), LV2_CORE_URI));
            lilv_world_load_resource (world.get(), lv2core.get()); // the core's own data: its classes
            // This comes after the core's data is in the world, because lilv builds its list of
            // classes from the statements it finds there.
            lilv_world_load_plugin_classes (world.get());
            return true;
        }
        return false;
    }

    // With later, the instance has its ports connected but is not active, so that replay can place
    // activation among the other steps.
    enum class Activation { now, later };

    // False when the bundle has no such plug-in or the instance could not be created. Meant for
    // one call per host: connectPorts appends to the port lists, and the destructor frees the one
    // instance held.
    bool instantiate (Activation activation = Activation::now)
    {
        if (plugin == nullptr)
            return false;

        instance = lilv_plugin_instantiate (plugin, kSampleRate, hostFeatures.get());
        if (instance == nullptr)
            return false;

        // Connected before activation and before any run, since the plug-in reads and writes
        // through these pointers as soon as it runs.
        connectPorts();
        if (activation == Activation::now)
            activate();
        return true;
    }

    void activate()
    {
        lilv_instance_activate (instance);
        // Remembered so that the destructor can pair an open activation with a deactivation,
        // whichever order of steps a test went through.
        active = true;
    }

    void deactivate()
    {
        lilv_instance_deactivate (instance);
        active = false;
    }

    // Sent with the next run as a patch:Set on the control port, in the
    // parameter's own units, as JUCE's LV2 wrapper expects.
    void setParameter (const std::string& id, float value)
    {
        // Queued, not applied at once: several calls before a run travel in one sequence, in the
        // order they were made. The id is not checked here; an unknown one still becomes a URID,
        // for a property the plug-in may not have.
        pending.push_back ({ urids.map (LV2_PATCH__Set), propertyUrid (id), value });
    }

    // Sent with the next run: a patch:Get for one property, or for all.
    void requestValues (std::optional<std::string> id = std::nullopt)
    {
        // Zero is not a valid URID in LV2, so it can stand for "no property", and
        // writeControlSequence then leaves the key out. The value is not written for a Get.
        pending.push_back ({ urids.map (LV2_PATCH__Get), id ? propertyUrid (*id) : 0, 0.0f });
    }

    // Changes the float the enabled port is connected to. No message is queued, and the plug-in
    // can see the new value from its next run on.
    void setEnabled (bool on) { enabled = on ? 1.0f : 0.0f; }
    // Reads the value the plug-in last wrote to its port, cut to a whole number. Before anything
    // has been written this is -1, which no expected latency equals.
    int getLatency() const { return (int) latency; }
    int getNumAudioInputs() const { return (int) audioIn.size(); }
    int getNumAudioOutputs() const { return (int) audioOut.size(); }

    // Runs a stereo block of at most kBlock samples.
    void run (const float* left, const float* right, float* outLeft, float* outRight, int n)
    {
        // The ports were connected once, to the scratch buffers, so the audio is copied in and out
        // instead of reconnecting for each block. The scratch holds kBlock samples per channel,
        // which is why n must not exceed it.
        std::copy (left, left + n, inScratch[0].begin());
        std::copy (right, right + n, inScratch[1].begin());
        writeControlSequence();

        // Tell the plug-in how much room the output sequence has, every time.
        auto* out = reinterpret_cast<LV2_Atom_Sequence*> (atomOut.data());
        // The plug-in replaces this header with a sequence when it writes its output. If the type
        // is still Chunk after the run, readNotifications takes it as no events.
        out->atom.type = urids.map (LV2_ATOM__Chunk);
        // An atom's size leaves out its own 8-byte header, so the room offered is the buffer less
        // that header.
        out->atom.size = (uint32_t) (kAtomBufferBytes - sizeof (LV2_Atom));

        lilv_instance_run (instance, (uint32_t) n);
        // Read at once, because the next run overwrites the header and the events in the same
        // buffer.
        readNotifications();

        std::copy (outScratch[0].begin(), outScratch[0].begin() + n, outLeft);
        std::copy (outScratch[1].begin(), outScratch[1].begin() + n, outRight);
    }

    // The audio is dropped here, but queued messages are sent and notifications are read, which
    // sets it apart from runDiscarded.
    void runSilence()
    {
        std::vector<float> silence (kBlock, 0.0f), sink (kBlock);
        run (silence.data(), silence.data(), sink.data(), sink.data(), kBlock);
    }

    // A silent run with the atom ports on scratch buffers whose contents are
    // thrown away, as Ardour runs a plug-in to read its latency. Messages for
    // the plug-in wait for the next real run.
    void runDiscarded()
    {
        // Sized like the real atom buffers, in 64-bit elements for the same alignment. They live
        // until the end of this call, so the ports must be moved off them before it returns.
        std::vector<uint64_t> scratchIn (atomIn.size(), 0), scratchOut (atomOut.size(), 0);
        auto* in = reinterpret_cast<LV2_Atom_Sequence*> (scratchIn.data());
        // A valid but empty sequence: the size covers the 8-byte sequence body with its unit and
        // padding, and no event follows.
        in->atom = { sizeof (LV2_Atom_Sequence_Body), urids.map (LV2_ATOM__Sequence) };
        auto* out = reinterpret_cast<LV2_Atom_Sequence*> (scratchOut.data());
        out->atom = { (uint32_t) (kAtomBufferBytes - sizeof (LV2_Atom)), urids.map (LV2_ATOM__Chunk) };

        connectAtomPorts (scratchIn.data(), scratchOut.data());
        // The audio ports stay on the host's own scratch, which in the replayed orders holds zeros
        // from connectPorts or from a silent run. The latency port stays connected too, so this
        // run can update getLatency, while the notified values remain those of the last real run.
        lilv_instance_run (instance, (uint32_t) kBlock);
        // Without this the next run would read and write vectors that have been freed.
        connectAtomPorts (atomIn.data(), atomOut.data());
    }

    // The values the plug-in sent with patch:Set on its notify port in the
    // last run, by parameter id, how many patch:Set messages there were, and
    // how many events of any kind.
    const std::map<std::string, float>& getNotifiedValues() const { return notified; }
    // Counts messages, not properties: one sent twice counts twice here but fills a single entry
    // in the map. Comparing both with the parameter count shows duplicates as well as gaps.
    int getNumNotifications() const { return numNotifications; }
    int getNumEvents() const { return numEvents; }

    // The plug-in's state through the LV2 state interface, as a host keeps it
    // in a session: saved to Turtle text and read back from it.
    std::string saveState()
    {
        // No callback for port values is passed, so the saved state holds what the plug-in itself
        // stores through its state interface. The four null folders mean that no files go with it.
        LilvState* state = lilv_state_new_from_instance (plugin, instance, &urids.mapFeature, nullptr, nullptr, nullptr,
                                                         nullptr, nullptr, nullptr, 0, hostFeatures.get());
        if (state == nullptr)
            return {};

        // The text is allocated by lilv and must go back through lilv_free, so it is copied into a
        // string first. On failure the result is empty, which the tests check before they restore
        // it.
        char* text = lilv_state_to_string (world.get(), &urids.mapFeature, &urids.unmapFeature, state,
                                           "urn:velin:test:session-state", nullptr);
        std::string result = text != nullptr ? text : "";
        lilv_free (text);
        lilv_state_free (state);
        return result;
    }

    bool restoreState (const std::string& text)
    {
        return restoreAndFree (lilv_state_new_from_string (world.get(), &urids.mapFeature, text.c_str()));
    }

    // A preset of the bundle, as a host's preset menu applies it: its state
    // read from the world (the file the manifest points to), then restored.
    bool restorePreset (const std::string& presetUri)
    {
        Node preset (lilv_new_uri (world.get(), presetUri.c_str()));
        // The preset's statements must be in the world before its state is read from there, since
        // lilv_state_new_from_world looks at loaded data alone.
        lilv_world_load_resource (world.get(), preset.get());

        return restoreAndFree (lilv_state_new_from_world (world.get(), &urids.mapFeature, preset.get()));
    }

    // Restores a state the host read, then frees it; false when there was none.
    bool restoreAndFree (LilvState* state)
    {
        if (state == nullptr)
            return false;

        // There is no callback for setting port values, so control ports keep what the host gave
        // them; the enable switch, for one, is not touched by a restore. The returned true says
        // that a state was read, not that the plug-in accepted its contents.
        lilv_state_restore (state, instance, nullptr, nullptr, 0, hostFeatures.get());
        lilv_state_free (state);
        return true;
    }

    // Cuts the input into blocks of kBlock with a shorter last one: 44100 samples give 86 blocks
    // of 512 and one of 68. The input needs two channels. Queued messages go with the first block,
    // and the notified values afterwards are those of the last block.
    juce::AudioBuffer<float> process (const juce::AudioBuffer<float>& input)
    {
        juce::AudioBuffer<float> output (2, input.getNumSamples());
        for (int pos = 0; pos < input.getNumSamples(); pos += kBlock)
        {
            const int n = juce::jmin (kBlock, input.getNumSamples() - pos);
            run (input.getReadPointer (0, pos), input.getReadPointer (1, pos),
                 output.getWritePointer (0, pos), output.getWritePointer (1, pos), n);
        }
        return output;
    }

    // Runs silent blocks in real time until the latency port shows the
    // expected value, giving up after five seconds. The plug-in moves a new
    // lookahead into place from a 50 ms timer on its own message thread, and
    // a busy machine may delay that timer.
    int waitForLatency (int expected)
    {
        std::vector<float> silence (kBlock, 0.0f), sink (kBlock);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (5);

        // Runs at least once, so a queued lookahead change is delivered even when the latency
        // already has the expected value.
        do
        {
            run (silence.data(), silence.data(), sink.data(), sink.data(), kBlock);
            if (getLatency() == expected)
                break;
            // Leaves time for the timer on the message thread; without the pause the loop would
            // just spin through blocks.
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        } while (std::chrono::steady_clock::now() < deadline);

        // The last latency seen, expected or not, so that a failing comparison prints what the
        // plug-in really reported.
        return getLatency();
    }

private:
    // Parameters are named by the plug-in's URI, a colon and the id, such as ":threshold" at the
    // end. readNotifications strips the same prefix again, so the two must change together.
    LV2_URID propertyUrid (const std::string& id) { return urids.map ((std::string (kPluginUri) + ":" + id).c_str()); }

    void connectAtomPorts (void* in, void* out)
    {
        lilv_instance_connect_port (instance, atomInPort, in);
        lilv_instance_connect_port (instance, atomOutPort, out);
    }

    // Sorts ports by their class and designation instead of by index or symbol, so the order in
    // which the bundle lists them does not matter beyond that of the audio channels.
    void connectPorts()
    {
        auto audio = uri (LV2_CORE__AudioPort), atom = uri (LV2_ATOM__AtomPort), control = uri (LV2_CORE__ControlPort),
             input = uri (LV2_CORE__InputPort), latencyDesignation = uri (LV2_CORE__latency),
             enabledDesignation = uri (kEnabledDesignation);

        // The buffers get their final size before the loop hands their addresses to the plug-in.
        // Resizing one later could move its memory and leave the port pointing at the old place.
        for (auto& s : inScratch) s.assign (kBlock, 0.0f);
        for (auto& s : outScratch) s.assign (kBlock, 0.0f);
        atomIn.assign (kAtomBufferBytes / sizeof (uint64_t), 0);
        atomOut.assign (kAtomBufferBytes / sizeof (uint64_t), 0);

        for (uint32_t i = 0; i < lilv_plugin_get_num_ports (plugin); ++i)
        {
            const auto* port = lilv_plugin_get_port_by_index (plugin, i);
            const bool isInput = lilv_port_is_a (plugin, port, input.get());

            if (lilv_port_is_a (plugin, port, audio.get()))
            {
                // The number of ports already seen is the channel: the first audio input gets
                // scratch 0, the second scratch 1. A third would be counted but not connected, and
                // the test for two inputs and two outputs would fail on it.
                auto& list = isInput ? audioIn : audioOut;
                auto& scratch = isInput ? inScratch : outScratch;
                if (list.size() < scratch.size())
                    lilv_instance_connect_port (instance, i, scratch[list.size()].data());
                list.push_back (i);
            }
            else if (lilv_port_is_a (plugin, port, atom.get()))
            {
                (isInput ? atomInPort : atomOutPort) = i;
                lilv_instance_connect_port (instance, i, isInput ? atomIn.data() : atomOut.data());
            }
            else if (lilv_port_is_a (plugin, port, control.get()))
            {
                // A latency port can be marked by the reportsLatency property or by the latency
                // designation, so either is accepted. Control ports that are neither latency nor
                // the enable switch share one float, which keeps them connected though the tests
                // do not use their value.
                if (lilv_port_has_property (plugin, port, uri (LV2_CORE__reportsLatency).get())
                    || designationIs (port, latencyDesignation.get()))
                    lilv_instance_connect_port (instance, i, &latency);
                else if (designationIs (port, enabledDesignation.get()))
                    lilv_instance_connect_port (instance, i, &enabled);
                else
                    lilv_instance_connect_port (instance, i, &unusedControl);
            }
        }
    }

    bool designationIs (const LilvPort* port, const LilvNode* designation) const
    {
        auto designationPredicate = uri (LV2_CORE__designation);
        // Gives null when the port has no designation, which counts as no match.
        Node value (lilv_world_get (world.get(), lilv_port_get_node (plugin, port), designationPredicate.get(), nullptr));
        return value != nullptr && lilv_node_equals (value.get(), designation);
    }

    void readNotifications()
    {
        // Cleared before the early return below, so a run without output does not leave the
        // previous run's values in place.
        notified.clear();
        numNotifications = 0;
        numEvents = 0;

        const auto* sequence = reinterpret_cast<const LV2_Atom_Sequence*> (atomOut.data());
        if (sequence->atom.type != urids.map (LV2_ATOM__Sequence))
            return;

        const auto object = urids.map (LV2_ATOM__Object), blank = urids.map (LV2_ATOM__Blank), set = urids.map (LV2_PATCH__Set),
                   property = urids.map (LV2_PATCH__property), value = urids.map (LV2_PATCH__value),
                   uridType = urids.map (LV2_ATOM__URID), floatType = urids.map (LV2_ATOM__Float);
        const std::string prefix = std::string (kPluginUri) + ":";

        // Events are padded to 64 bits, so the helper macros step through them and stop at the
        // size the plug-in wrote, not at the end of the buffer.
        for (const auto* event = lv2_atom_sequence_begin (&sequence->body);
             ! lv2_atom_sequence_is_end (&sequence->body, sequence->atom.size, event);
             event = lv2_atom_sequence_next (event))
        {
            ++numEvents;
            // Blank is the older form of an object, laid out in the same way. Events of other
            // types are still in numEvents, so a test for silence on the port notices them too.
            if (event->body.type != object && event->body.type != blank)
                continue;

            const auto* message = reinterpret_cast<const LV2_Atom_Object*> (&event->body);
            if (message->body.otype != set)
                continue;

            ++numNotifications;
            const LV2_Atom* key = nullptr;
            const LV2_Atom* number = nullptr;
            // Looks up both keys in one pass; the final 0 ends the list. A key that the message
            // lacks leaves its pointer null.
            lv2_atom_object_get (message, property, &key, value, &number, 0);

            // Such a message has already been counted in numNotifications, so it makes the count
            // and the map differ instead of vanishing.
            if (key == nullptr || number == nullptr || key->type != uridType || number->type != floatType)
                continue;

            const auto* unmapped = urids.unmap (reinterpret_cast<const LV2_Atom_URID*> (key)->body);
            const std::string uri = unmapped != nullptr ? unmapped : "";
            // A search from the back limited to position 0 tests whether the text starts with the
            // prefix. What follows the prefix is the parameter id, the key the tests use.
            if (uri.rfind (prefix, 0) == 0)
                notified[uri.substr (prefix.size())] = reinterpret_cast<const LV2_Atom_Float*> (number)->body;
        }
    }

    // Builds the input sequence anew for each run. With nothing pending it is still written, as an
    // empty sequence, so that the previous block's messages are not delivered again.
    void writeControlSequence()
    {
        LV2_Atom_Forge forge;
        lv2_atom_forge_init (&forge, &urids.mapFeature);
        lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (atomIn.data()), kAtomBufferBytes);

        LV2_Atom_Forge_Frame sequence;
        // Unit 0 means that event times are in frames.
        lv2_atom_forge_sequence_head (&forge, &sequence, 0);

        for (const auto& message : pending)
        {
            LV2_Atom_Forge_Frame object;
            // All messages sit at frame 0, the start of the block, so a new value can be in force
            // for the block's first sample.
            lv2_atom_forge_frame_time (&forge, 0);
            lv2_atom_forge_object (&forge, &object, 0, message.type);
            if (message.property != 0)
            {
                lv2_atom_forge_key (&forge, urids.map (LV2_PATCH__property));
                lv2_atom_forge_urid (&forge, message.property);
            }
            if (message.type == urids.map (LV2_PATCH__Set))
            {
                lv2_atom_forge_key (&forge, urids.map (LV2_PATCH__value));
                lv2_atom_forge_float (&forge, message.value);
            }
            // Closes the object before the next event or the sequence itself is finished. The
            // forge keeps its open frames as a stack, so the inner one has to be popped first.
            lv2_atom_forge_pop (&forge, &object);
        }

        lv2_atom_forge_pop (&forge, &sequence);
        pending.clear();
    }

    // Declared before the nodes that belong to it, so it is made first and destroyed last.
    std::unique_ptr<LilvWorld, decltype (&lilv_world_free)> world;
    Node pluginUri;
    // Borrowed from the world's list of plug-ins and therefore never freed here.
    const LilvPlugin* plugin = nullptr;
    LilvInstance* instance = nullptr;
    bool active = false;

    HostFeatures hostFeatures { kBlock };
    // Refers into hostFeatures and must stay declared after it. The same map serves the plug-in
    // and the host, so that a URID means the same URI on both sides.
    UridMap& urids = hostFeatures.urids;

    std::vector<uint32_t> audioIn, audioOut;
    std::array<std::vector<float>, 2> inScratch, outScratch;
    std::vector<uint64_t> atomIn, atomOut; // 64-bit elements keep the atoms aligned
    uint32_t atomInPort = 0, atomOutPort = 0;
    // Latency starts at a value no plug-in should report, so a reading of 0 shows that the port
    // was really written. The plug-in starts enabled.
    float latency = -1.0f, enabled = 1.0f, unusedControl = 0.0f;

    struct Message
    {
        LV2_URID type, property; // property 0: none
        float value;
    };
    std::vector<Message> pending;
    std::map<std::string, float> notified;
    int numNotifications = 0, numEvents = 0;
};

// For text and URI nodes. A missing node gives an empty string, which the test of units relies on
// for parameters without one.
std::string asString (const LilvNode* node)
{
    return node == nullptr ? std::string() : lilv_node_is_string (node) ? lilv_node_as_string (node) : lilv_node_as_uri (node);
}

constexpr const char* kRdfsLabel = "http://www.w3.org/2000/01/rdf-schema#label";
constexpr const char* kRdfValue = "http://www.w3.org/1999/02/22-rdf-syntax-ns#value";

// A property's scale points as a host reads them, (value, label) sorted by value.
std::vector<std::pair<float, std::string>> readScalePoints (const Lv2Host& host, const std::string& id)
{
    auto* world = host.getWorld();
    auto parameter = host.uri ((std::string (kPluginUri) + ":" + id).c_str());
    auto scalePoint = host.uri (LV2_CORE__scalePoint), label = host.uri (kRdfsLabel), value = host.uri (kRdfValue);

    std::vector<std::pair<float, std::string>> points;
    LilvNodes* scale = lilv_world_find_nodes (world, parameter.get(), scalePoint.get(), nullptr);
    LILV_FOREACH (nodes, i, scale)
    {
        const auto* point = lilv_nodes_get (scale, i);
        Node pointValue (lilv_world_get (world, point, value.get(), nullptr));
        Node pointLabel (lilv_world_get (world, point, label.get(), nullptr));
        // A scale point without a value becomes NaN, which equals nothing, so the comparisons in
        // the tests fail on it.
        points.emplace_back (pointValue != nullptr ? lilv_node_as_float (pointValue.get()) : std::numeric_limits<float>::quiet_NaN(),
                             asString (pointLabel.get()));
    }
    lilv_nodes_free (scale);
    // RDF statements have no order of their own. Pairs compare by value first, so the labels come
    // out in the order of the choices, such as "Off", "1 ms", "2.5 ms", "5 ms" for 0 to 3.
    std::sort (points.begin(), points.end());
    return points;
}

// A parameter added to the plug-in must be added here too. The order does not matter, since values
// are looked up by id.
const std::vector<std::string> kParameterIds { "threshold", "attack", "hold", "release", "range", "schpf",
                                               "mode", "bypass", "lookahead", "sclisten", "delta", "autostrength" };

// Every property's value, as the host heard it in the last run, against the
// values the plug-in should hold.
void expectNotifiedValues (const Lv2Host& host, const std::map<std::string, float>& expected)
{
    const auto& notified = host.getNotifiedValues();
    // The size finds missing or extra properties, and the count below finds one that was sent
    // twice.
    EXPECT_EQ (notified.size(), (size_t) velin::param::count);
    EXPECT_EQ (host.getNumNotifications(), velin::param::count) << "one patch:Set each";

    for (const auto& id : kParameterIds)
    {
        SCOPED_TRACE (id);
        const auto it = notified.find (id);
        ASSERT_NE (it, notified.end()) << "no patch:Set";
        const auto want = expected.at (id);
        // The tolerance is relative above 1 and absolute below: 0.0045 for a release of 450,
        // 0.00001 for a switch at 0.
        EXPECT_NEAR (it->second, want, 1.0e-5f * std::max (1.0f, std::abs (want)));
    }
}

// The plain value whose text, for the plug-in's own parameter, is the label.
float valueNamedBy (juce::RangedAudioParameter& parameter, const std::string& label)
{
    const auto steps = parameter.getNumSteps();
    for (int i = 0; i < steps; ++i)
    {
        // Spreads the steps evenly over 0 to 1. With the four lookahead steps, index 2 gives 2/3,
        // whose text is "2.5 ms" and whose plain value is 2. The parameter needs at least two
        // steps, or the divisor would be zero.
        const auto normalised = (float) i / (float) (steps - 1);
        if (parameter.getText (normalised, 64).toStdString() == label)
            return parameter.convertFrom0to1 (normalised);
    }
    // No step has this text; the caller checks for NaN before using the result.
    return std::numeric_limits<float>::quiet_NaN();
}

//==============================================================================
TEST (Lv2Host, LoadsTheBundleByItsUri)
{
    Lv2Host host;
    ASSERT_NE (host.getPlugin(), nullptr) << "no plug-in " << kPluginUri << " in " << bundleFolder();

    Node name (lilv_plugin_get_name (host.getPlugin()));
    EXPECT_EQ (asString (name.get()), "Velin Gate");

    ASSERT_TRUE (host.instantiate());
    EXPECT_EQ (host.getNumAudioInputs(), 2);
    EXPECT_EQ (host.getNumAudioOutputs(), 2);
}

TEST (Lv2Host, ListsTheTwelveParameters)
{
    struct Expected
    {
        const char* id;
        const char* label;
        float minimum, maximum, defaultValue;
        std::vector<std::string> scaleLabels; // choices and switches
    };

    // Written out instead of taken from the plug-in's parameter table, so that a change to a
    // published range, default or label has to be made here on purpose.
    const std::vector<Expected> expected {
        { "threshold", "Threshold", -80.0f, 0.0f, -40.0f, {} },
        { "attack", "Attack", 0.01f, 100.0f, 1.0f, {} },
        { "hold", "Hold", 0.0f, 500.0f, 50.0f, {} },
        { "release", "Release", 5.0f, 1000.0f, 120.0f, {} },
        { "range", "Range", 0.0f, 80.0f, 80.0f, {} },
        { "schpf", "SC Filter", 20.0f, 1000.0f, 20.0f, {} },
        { "mode", "Mode", 0.0f, 2.0f, 0.0f, { "Gate", "Expander", "Auto" } },
        { "bypass", "Bypass", 0.0f, 1.0f, 0.0f, { "Off", "On" } },
        { "lookahead", "Lookahead", 0.0f, 3.0f, 0.0f, { "Off", "1 ms", "2.5 ms", "5 ms" } },
        { "sclisten", "SC Listen", 0.0f, 1.0f, 0.0f, { "Off", "On" } },
        { "delta", "Delta", 0.0f, 1.0f, 0.0f, { "Off", "On" } },
        { "autostrength", "Auto Strength", 0.0f, 100.0f, 50.0f, {} },
    };

    Lv2Host host;
    ASSERT_NE (host.getPlugin(), nullptr);
    auto* world = host.getWorld();
    auto writable = host.uri (LV2_PATCH__writable), label = host.uri (kRdfsLabel),
         minimum = host.uri (LV2_CORE__minimum), maximum = host.uri (LV2_CORE__maximum), dflt = host.uri (LV2_CORE__default);

    LilvNodes* parameters = lilv_world_find_nodes (world, host.getPluginUri(), writable.get(), nullptr);
    ASSERT_NE (parameters, nullptr);
    // Equal sizes, together with each expected id being found below, mean that the bundle lists
    // these parameters and no others.
    EXPECT_EQ (lilv_nodes_size (parameters), expected.size());

    const auto number = [world] (const LilvNode* subject, const LilvNode* predicate)
    {
        Node n (lilv_world_get (world, subject, predicate, nullptr));
        // NaN fails the float comparisons, so a missing minimum, maximum or default cannot pass
        // for a number.
        return n != nullptr ? lilv_node_as_float (n.get()) : std::numeric_limits<float>::quiet_NaN();
    };

    for (const auto& e : expected)
    {
        SCOPED_TRACE (e.id);
        auto parameter = host.uri ((std::string (kPluginUri) + ":" + e.id).c_str());
        ASSERT_TRUE (lilv_nodes_contains (parameters, parameter.get()));

        Node shownLabel (lilv_world_get (world, parameter.get(), label.get(), nullptr));
        EXPECT_EQ (asString (shownLabel.get()), e.label);
        EXPECT_FLOAT_EQ (number (parameter.get(), minimum.get()), e.minimum);
        EXPECT_FLOAT_EQ (number (parameter.get(), maximum.get()), e.maximum);
        EXPECT_FLOAT_EQ (number (parameter.get(), dflt.get()), e.defaultValue);

        std::vector<std::string> labels;
        for (const auto& p : readScalePoints (host, e.id))
            labels.push_back (p.second);
        // Labels are compared in the order of their values. Continuous parameters expect none at
        // all.
        EXPECT_EQ (labels, e.scaleLabels);
    }

    lilv_nodes_free (parameters);
}

TEST (Lv2Host, GatesBurstsOverNoiseLikeTheProcessorItself)
{
    const auto signal = makeBurstSignal (kSampleRate, 2, 6.5);

    Lv2Host host;
    ASSERT_TRUE (host.instantiate());
    host.setParameter ("threshold", -40.0f);
    const auto hosted = host.process (signal.audio);

    for (auto range : signal.burstCores)
        EXPECT_NEAR (rmsDb (hosted, 0, range), rmsDb (signal.audio, 0, range), 0.5) << "bursts pass";

    // Without a gap to measure the loop below would pass without testing anything.
    ASSERT_FALSE (signal.gapCores.empty());
    // The range is 80 dB by default, and 1 dB is left for the measurement, so the noise must fall
    // by more than 79 dB.
    for (auto range : signal.gapCores)
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_LT (rmsDb (hosted, ch, range), rmsDb (signal.audio, ch, range) - 79.0) << "the noise is down by the 80 dB range";

    // The same signal, setting and block length without LV2 in between. What is left of a
    // difference then comes from the wrapper or the host, and 1.0e-6 is about -120 dB.
    const auto reference = processInProcess (signal.audio, kSampleRate, { { "threshold", -40.0f } }, kBlock);
    EXPECT_LE (maxAbsDifference (hosted, reference.audio), 1.0e-6f);
}

TEST (Lv2Host, ReportsTheLookaheadAsLatency)
{
    Lv2Host host;
    ASSERT_TRUE (host.instantiate());
    EXPECT_EQ (host.waitForLatency (0), 0);

    // Choices 1, 2 and 3 stand for 1, 2.5 and 5 ms: 44.1, 110.25 and 220.5 samples, rounded to 44,
    // 110 and 221. Each entry differs from the one before, so each wait needs a real change, and
    // the last returns to no delay.
    const std::vector<std::pair<float, int>> choices { { 3.0f, 221 }, { 1.0f, 44 }, { 2.0f, 110 }, { 0.0f, 0 } };

    for (const auto& [choice, samples] : choices)
    {
        host.setParameter ("lookahead", choice);
        EXPECT_EQ (host.waitForLatency (samples), samples) << "lookahead choice " << choice;
    }
}

TEST (Lv2Host, DisabledPluginPassesTheInputThrough)
{
    // JUCE's wrapper drives the "bypass" parameter from the lv2:enabled port.
    const auto signal = makeBurstSignal (kSampleRate, 2, 1.5);

    Lv2Host host;
    ASSERT_TRUE (host.instantiate());
    host.setEnabled (false);
    const auto hosted = host.process (signal.audio);

    // After the 10 ms crossfade the output is the input.
    const int crossfade = (int) (0.01 * kSampleRate);
    // The crossfade is 441 samples, within the first block. After it the samples must be exactly
    // equal, and the assertion stops at the first that is not instead of printing thousands.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = crossfade; i < signal.audio.getNumSamples(); ++i)
            ASSERT_EQ (hosted.getSample (ch, i), signal.audio.getSample (ch, i)) << "channel " << ch << ", sample " << i;
}

TEST (Lv2Host, ScalePointsSitAtTheValuesThatGiveTheirChoices)
{
    // How a choice shows itself from outside: by the reported delay, by the sound, or by following
    // the host's switch.
    enum class Effect { latency, audio, hostSwitch };
    const std::vector<std::pair<const char*, Effect>> properties {
        { "lookahead", Effect::latency }, { "mode", Effect::audio }, { "sclisten", Effect::audio },
        { "delta", Effect::audio }, { "bypass", Effect::hostSwitch },
    };

    const auto signal = makeBurstSignal (kSampleRate, 2, 1.0);
    Lv2Host description;
    ASSERT_NE (description.getPlugin(), nullptr);
    // Processes nothing here; it supplies the parameters' own texts and step counts to hold
    // against the bundle's description.
    VelinGateAudioProcessor reference;

    for (const auto& [id, effect] : properties)
    {
        auto& parameter = *reference.apvts.getParameter (id);
        const auto points = readScalePoints (description, id);
        ASSERT_EQ ((int) points.size(), parameter.getNumSteps()) << id;

        std::vector<juce::AudioBuffer<float>> outputs;

        for (const auto& [value, label] : points)
        {
            SCOPED_TRACE (std::string (id) + " \"" + label + "\" at " + std::to_string (value));
            const auto named = valueNamedBy (parameter, label);
            ASSERT_FALSE (std::isnan (named)) << "the label is none of the parameter's texts";
            // Compared exactly: a scale point slightly off the choice could be shown or rounded
            // differently by a host.
            EXPECT_EQ (value, named);

            // A new host for each choice, so that neither gate state nor an earlier value carries
            // over.
            Lv2Host host;
            ASSERT_TRUE (host.instantiate());

            switch (effect)
            {
                case Effect::latency:
                {
                    // "Off", "1 ms", "2.5 ms", "5 ms": the delay the label names.
                    const auto ms = label == "Off" ? 0.0 : std::stod (label);
                    // The number is read from the front of the label: "2.5 ms" gives 2.5, which is
                    // 110.25 samples and rounds to 110.
                    const auto samples = (int) std::lround (ms * 0.001 * kSampleRate);
                    host.setParameter (id, value);
                    EXPECT_EQ (host.waitForLatency (samples), samples);
                    break;
                }
                case Effect::audio:
                {
                    host.setParameter (id, value);
                    const auto hosted = host.process (signal.audio);
                    // The host was given the value from the bundle, the reference the value that
                    // the plug-in's own text belongs to, so equal sound ties the label to its
                    // effect.
                    const auto expected = processInProcess (signal.audio, kSampleRate, { { id, named } }, kBlock);
                    EXPECT_LE (maxAbsDifference (hosted, expected.audio), 1.0e-6f);

                    // Each output is compared with those of the earlier choices. Otherwise a
                    // property that did nothing would pass, as both sides would sound alike.
                    for (const auto& other : outputs)
                        EXPECT_GT (maxAbsDifference (hosted, other), 1.0e-3f) << "two labels, one sound";
                    outputs.push_back (hosted);
                    break;
                }
                case Effect::hostSwitch:
                {
                    // The property follows the host's enable switch: the
                    // switch off is "On", the property's value then is this one.
                    host.setEnabled (named < 0.5f);
                    host.runSilence();
                    // A fresh instance announces its values in the first run, so the property is
                    // there even when the switch stays on and the value is the default.
                    ASSERT_EQ (host.getNotifiedValues().count (id), 1u);
                    EXPECT_EQ (host.getNotifiedValues().at (id), value);
                    break;
                }
            }
        }
    }
}

// Runs silent blocks until one carries no message to the host, at most ten:
// the values the plug-in announces by itself are out by then.
bool runUntilQuiet (Lv2Host& host, int* numBlocks = nullptr)
{
    // The number handed back includes the quiet block itself: if the messages all come in the
    // first block, it is 2. The bypass test needs it to rebuild the same stretch of silence.
    for (int block = 1; block <= 10; ++block)
    {
        host.runSilence();
        if (host.getNumEvents() == 0)
        {
            if (numBlocks != nullptr)
                *numBlocks = block;
            return true;
        }
    }
    return false;
}

std::map<std::string, float> defaultValues()
{
    VelinGateAudioProcessor reference;
    std::map<std::string, float> values;
    // Raw values are in the parameter's own units, as the patch messages are, so the two can be
    // compared directly.
    for (const auto& id : kParameterIds)
        values[id] = reference.apvts.getRawParameterValue (id)->load();
    return values;
}

// A session saved with values away from every default, and those values as
// the host should hear them back (bypass follows the enable switch, on).
std::pair<std::string, std::map<std::string, float>> savedSession()
{
    std::map<std::string, float> saved {
        { "threshold", -22.5f }, { "attack", 12.0f }, { "hold", 140.0f }, { "release", 450.0f },
        { "range", 36.0f }, { "schpf", 180.0f }, { "mode", 2.0f }, { "lookahead", 2.0f },
        { "sclisten", 1.0f }, { "delta", 1.0f }, { "autostrength", 75.0f },
    };

    Lv2Host session;
    // An empty state tells the caller that the session could not be made; the tests assert on it.
    if (! session.instantiate())
        return {};
    for (const auto& [id, value] : saved)
        session.setParameter (id, value);
    // Delivers the queued messages. Saved without this run, the state would still hold the
    // defaults.
    session.runSilence();

    // Added after the loop, so it is expected back but was not sent as a message.
    saved["bypass"] = 0.0f;
    return { session.saveState(), saved };
}

// What a host does before the first run whose output it keeps.
enum class Step { activate, deactivate, discardedRun, restore, runUntilQuiet };

struct HostOrder
{
    const char* name;
    std::vector<Step> steps;
};

// An assertion that fails here leaves this function alone, so callers check HasFatalFailure before
// they go on. The state is needed just for orders with a restore step.
void replay (Lv2Host& host, const std::vector<Step>& steps, const std::string& state = {})
{
    for (const auto step : steps)
    {
        switch (step)
        {
            case Step::activate:      host.activate(); break;
            case Step::deactivate:    host.deactivate(); break;
            case Step::discardedRun:  host.runDiscarded(); break;
            case Step::restore:       ASSERT_TRUE (host.restoreState (state)); break;
            case Step::runUntilQuiet: ASSERT_TRUE (runUntilQuiet (host)); break;
        }
    }
}

// Ardour 7 runs a plug-in once to read its latency after instantiating it
// and again after restoring its state, with scratch atom buffers whose output
// it throws away; its measuring run activates and deactivates around it.
TEST (Lv2Host, TellsTheHostEveryValueInTheFirstRunItKeeps)
{
    // No order has a run whose output is read, so the announcement is still due in the run after
    // it. The second and third contain a discarded run, whose messages the host never saw and
    // which must not count as told.
    const std::vector<HostOrder> orders {
        { "activated at once", { Step::activate } },
        { "a discarded run before activation", { Step::discardedRun, Step::activate } },
        { "a discarded measuring run", { Step::activate, Step::discardedRun, Step::deactivate, Step::activate } },
    };

    const auto defaults = defaultValues();

    for (const auto& order : orders)
    {
        SCOPED_TRACE (order.name);
        Lv2Host host;
        // Left inactive, because each order brings its own activation steps.
        ASSERT_TRUE (host.instantiate (Lv2Host::Activation::later));
        replay (host, order.steps);
        ASSERT_FALSE (HasFatalFailure());

        host.runSilence();
        expectNotifiedValues (host, defaults);
    }
}

TEST (Lv2Host, TellsTheHostTheRestoredValuesInTheFirstRunItKeeps)
{
    const auto [state, saved] = savedSession();
    ASSERT_FALSE (state.empty());

    // The first two wait for quiet, so the defaults are already out and what the kept run brings
    // is owed to the restore. The others restore while inactive, with discarded runs before and
    // after, and must still end in one message for each value.
    const std::vector<HostOrder> orders {
        { "restored while running", { Step::activate, Step::runUntilQuiet, Step::restore } },
        { "restored while running, then a discarded run",
          { Step::activate, Step::runUntilQuiet, Step::restore, Step::discardedRun } },
        { "a session loaded with measuring runs",
          { Step::activate, Step::discardedRun, Step::deactivate, Step::restore,
            Step::activate, Step::discardedRun, Step::deactivate, Step::activate } },
        { "restored before activation", { Step::discardedRun, Step::restore, Step::discardedRun, Step::activate } },
    };

    for (const auto& order : orders)
    {
        SCOPED_TRACE (order.name);
        Lv2Host host;
        ASSERT_TRUE (host.instantiate (Lv2Host::Activation::later));
        replay (host, order.steps, state);
        ASSERT_FALSE (HasFatalFailure());

        host.runSilence();
        expectNotifiedValues (host, saved);
    }
}

TEST (Lv2Host, AnswersPatchGet)
{
    Lv2Host host;
    ASSERT_TRUE (host.instantiate());
    // Lets the first announcements pass, so that the counts below belong to the requests alone.
    ASSERT_TRUE (runUntilQuiet (host));

    host.setParameter ("threshold", -30.0f);
    host.runSilence();
    EXPECT_EQ (host.getNumEvents(), 0) << "a value the host set is not sent back";

    // The defaults with the one value changed above, which a request for everything must return in
    // full.
    auto expected = defaultValues();
    expected["threshold"] = -30.0f;
    host.requestValues();
    host.runSilence();
    expectNotifiedValues (host, expected);

    host.requestValues ("release");
    host.runSilence();
    EXPECT_EQ (host.getNumEvents(), 1);
    ASSERT_EQ (host.getNotifiedValues().count ("release"), 1u);
    EXPECT_NEAR (host.getNotifiedValues().at ("release"), 120.0f, 1.0e-3f);

    host.requestValues ("no-such-parameter");
    host.runSilence();
    EXPECT_EQ (host.getNumEvents(), 0) << "nothing for a property the plug-in does not have";

    host.runSilence();
    EXPECT_EQ (host.getNumEvents(), 0) << "answered once";
}

TEST (Lv2Host, SendsNothingWhileNothingChanges)
{
    Lv2Host host;
    ASSERT_TRUE (host.instantiate());
    ASSERT_TRUE (runUntilQuiet (host));

    // Adds up events of any type, since readNotifications sets its count back to zero for each
    // run.
    const auto eventsIn1000Blocks = [&host]
    {
        int events = 0;
        for (int block = 0; block < 1000; ++block)
        {
            host.runSilence();
            events += host.getNumEvents();
        }
        return events;
    };

    EXPECT_EQ (eventsIn1000Blocks(), 0) << "enabled";

    // The enable switch turned off is news once, as the bypass property.
    host.setEnabled (false);
    host.runSilence();
    // The whole map is compared, so a second property sent along with bypass would fail.
    EXPECT_EQ (host.getNotifiedValues(), (std::map<std::string, float> { { "bypass", 1.0f } }));
    EXPECT_EQ (host.getNumEvents(), 1);

    EXPECT_EQ (eventsIn1000Blocks(), 0) << "disabled";
}

TEST (Lv2Host, DescribesUnitsClassAndMaintainer)
{
    Lv2Host host;
    ASSERT_NE (host.getPlugin(), nullptr);
    auto* world = host.getWorld();

    ASSERT_TRUE (host.loadPluginClasses()) << "no LV2 core bundle installed";
    const auto* pluginClass = lilv_plugin_get_class (host.getPlugin());
    ASSERT_NE (pluginClass, nullptr);
    EXPECT_EQ (asString (lilv_plugin_class_get_uri (pluginClass)), LV2_CORE__GatePlugin);

    Node email (lilv_plugin_get_author_email (host.getPlugin()));
    EXPECT_EQ (asString (email.get()), "mailto:support@velin.audio");

    // The last entry pairs a parameter without a unit with the empty string that asString gives
    // for a missing node.
    const std::map<std::string, std::string> lv2Units {
        { "dB", LV2_UNITS__db }, { "ms", LV2_UNITS__ms }, { "Hz", LV2_UNITS__hz }, { "%", LV2_UNITS__pc }, { "", "" },
    };
    auto unitPredicate = host.uri (LV2_UNITS__unit);

    for (const auto& spec : velin::param::table)
    {
        SCOPED_TRACE (spec.id);
        auto property = host.uri ((std::string (kPluginUri) + ":" + spec.id).c_str());
        Node unit (lilv_world_get (world, property.get(), unitPredicate.get(), nullptr));
        // Checked first because at() below would throw for a unit that is not in the map.
        ASSERT_EQ (lv2Units.count (spec.unit), 1u) << "a unit the test does not know: " << spec.unit;
        EXPECT_EQ (asString (unit.get()), lv2Units.at (spec.unit));
    }
}

TEST (Lv2Host, TellsTheHostEveryValueAfterARestoredState)
{
    const auto [state, saved] = savedSession();
    ASSERT_FALSE (state.empty());

    // Reopened: a new instance, which tells the defaults first, then the restore.
    Lv2Host reopened;
    ASSERT_TRUE (reopened.instantiate());
    // Takes the announcement of the defaults out of the way, so that the next messages come from
    // the restore.
    reopened.runSilence();
    ASSERT_TRUE (reopened.restoreState (state));
    reopened.runSilence();
    expectNotifiedValues (reopened, saved);

    // Every restore, also of the values the plug-in already holds.
    reopened.runSilence();
    ASSERT_TRUE (reopened.restoreState (state));
    reopened.runSilence();
    expectNotifiedValues (reopened, saved);
}

TEST (Lv2Host, BypassPropertyFollowsTheHostsEnableSwitch)
{
    const auto signal = makeBurstSignal (kSampleRate, 2, 1.0);

    Lv2Host host;
    ASSERT_TRUE (host.instantiate());
    int quietAfter = 0;
    // Keeps the number of blocks run, which the reference further down must repeat.
    ASSERT_TRUE (runUntilQuiet (host, &quietAfter));

    // Set by the host alone, the property gives way to the switch, which is on.
    host.setParameter ("bypass", 1.0f);
    host.runSilence();
    EXPECT_EQ (host.getNotifiedValues(), (std::map<std::string, float> { { "bypass", 0.0f } })) << "and the host is told so";

    const auto hosted = host.process (signal.audio);
    // The count is that of the last block processed, well after the one that carried the
    // correction.
    EXPECT_EQ (host.getNumEvents(), 0) << "told once, not with every block";

    // The silent blocks first, as the host ran them.
    const int silence = (quietAfter + 1) * kBlock, length = signal.audio.getNumSamples();
    // The silence is the blocks until quiet plus the one that carried the bypass message: with
    // quietAfter at 2, 3 times 512 or 1536 samples. As a whole number of blocks, it also puts the
    // signal on the same block boundaries as in the host.
    juce::AudioBuffer<float> input (2, silence + length);
    // A new AudioBuffer does not zero its samples, and the stretch before the signal has to be
    // true silence.
    input.clear();
    for (int ch = 0; ch < 2; ++ch)
        input.copyFrom (ch, silence, signal.audio, ch, 0, length);
    const auto gated = processInProcess (input, kSampleRate, {}, kBlock);
    // Cuts the leading silence off again, so that both buffers start with the first sample of the
    // signal.
    juce::AudioBuffer<float> gatedSignal (2, length);
    for (int ch = 0; ch < 2; ++ch)
        gatedSignal.copyFrom (ch, 0, gated.audio, ch, silence, length);
    EXPECT_LE (maxAbsDifference (hosted, gatedSignal), 1.0e-6f) << "still gating";

    host.setEnabled (false);
    host.runSilence();
    EXPECT_EQ (host.getNotifiedValues().at ("bypass"), 1.0f);

    host.setEnabled (true);
    host.runSilence();
    EXPECT_EQ (host.getNotifiedValues().at ("bypass"), 0.0f);
}

// The presets a host's preset menu lists for the plug-in: label to URI.
std::map<std::string, std::string> listedPresets (const Lv2Host& host)
{
    auto* world = host.getWorld();
    auto presetClass = host.uri (LV2_PRESETS__Preset), label = host.uri (kRdfsLabel);

    std::map<std::string, std::string> presets;
    LilvNodes* related = lilv_plugin_get_related (host.getPlugin(), presetClass.get());
    LILV_FOREACH (nodes, i, related)
    {
        const auto* preset = lilv_nodes_get (related, i);
        // The label is looked up among loaded data, so the preset's own file has to be read first.
        lilv_world_load_resource (world, preset);
        Node name (lilv_world_get (world, preset, label.get(), nullptr));
        // Two presets with the same label would share one entry, and the menu test would then find
        // too few.
        presets[asString (name.get())] = lilv_node_as_uri (preset);
    }
    lilv_nodes_free (related);
    return presets;
}

TEST (Lv2Host, PresetMenuListsTheFactoryPresetsBesideTheDefault)
{
    Lv2Host host;
    ASSERT_NE (host.getPlugin(), nullptr);

    std::vector<std::string> expected { "Default" };
    for (const auto& preset : velin::factoryPresets())
        expected.push_back (preset.name);
    // The map returns its labels in sorted order, so the expected names are sorted to match.
    std::sort (expected.begin(), expected.end());

    std::vector<std::string> labels;
    for (const auto& entry : listedPresets (host))
        labels.push_back (entry.first);
    EXPECT_EQ (labels, expected);
}

TEST (Lv2Host, EachFactoryPresetRestoresWhatThePresetBoxSets)
{
    Lv2Host description;
    ASSERT_NE (description.getPlugin(), nullptr);
    const auto presets = listedPresets (description);

    for (const auto& preset : velin::factoryPresets())
    {
        SCOPED_TRACE (preset.name);
        ASSERT_EQ (presets.count (preset.name), 1u) << "not listed";

        // What choosing it in the editor's preset box gives, in a fresh processor.
        VelinGateAudioProcessor reference;
        velin::applyPreset (reference.apvts, preset);
        std::map<std::string, float> expected;
        for (const auto& id : kParameterIds)
            expected[id] = reference.apvts.getRawParameterValue (id)->load();
        juce::MemoryBlock referenceState;
        reference.getStateInformation (referenceState);

        // A host that has played with other values first.
        Lv2Host host;
        ASSERT_TRUE (host.instantiate());
        // Values away from the defaults, so that a preset which left one of these out would keep
        // the old setting and fail below.
        host.setParameter ("threshold", -12.0f);
        host.setParameter ("mode", 2.0f);
        host.setParameter ("sclisten", 1.0f);
        host.setParameter ("autostrength", 90.0f);
        host.runSilence();

        ASSERT_TRUE (host.restorePreset (presets.at (preset.name)));
        host.runSilence();

        const auto& notified = host.getNotifiedValues();
        for (const auto& id : kParameterIds)
        {
            SCOPED_TRACE (id);
            ASSERT_EQ (notified.count (id), 1u) << "the host was not told";
            // Exact equality, unlike expectNotifiedValues: the preset in the bundle and the one in
            // the editor must give the same float.
            EXPECT_EQ (notified.at (id), expected.at (id));
        }

        // And the plug-in now holds exactly the state the preset box gives.
        const auto saved = host.saveState();
        // The Turtle text wraps the plug-in's data in other statements, so the encoded state is
        // searched for within it. Comparing it whole also covers what getStateInformation stores
        // beyond the parameter values.
        EXPECT_NE (saved.find (referenceState.toBase64Encoding().toStdString()), std::string::npos) << saved;
    }
}

} // namespace
