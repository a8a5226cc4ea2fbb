// SPDX-License-Identifier: GPL-3.0-or-later
// A small LV2 host on lilv that loads the built bundle and drives it the way
// a plain host does: every port connected, control inputs at their defaults
// unless set, audio in blocks, control outputs read back after each run, the
// state saved and restored as in a session, and presets applied as port
// values. Debian's own hosts are run on the bundle in tests/integration/hosts.

#include "InProcess.h"
#include "Lv2HostSupport.h"
#include "TestSignals.h"
#include "lv2/Lv2Ports.h"
#include "plugin/FactoryPresets.h"
#include "plugin/ParameterTable.h"

#include <gtest/gtest.h>

#include <lilv/lilv.h>
#include <lv2/core/lv2.h>
#include <lv2/port-props/port-props.h>
#include <lv2/presets/presets.h>
#include <lv2/units/units.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <map>
#include <thread>

using namespace velin::testing;
using namespace velin::lv2host;

namespace
{

constexpr double kSampleRate = 44100.0;
// The length of the host's audio buffers and so the longest run it may ask for. The in-process
// reference renders are given the same block size, so that both sides see their settings at the
// same block boundaries.
constexpr int kBlock = 512;
constexpr const char* kRdfsLabel = "http://www.w3.org/2000/01/rdf-schema#label";

// A null node becomes an empty string, so a test can expect "" where the description says nothing,
// such as a port without a unit. Anything else must be a string literal or a URI, since lilv gives
// no text for other kinds here.
std::string asString (const LilvNode* node)
{
    return node == nullptr ? std::string() : lilv_node_is_string (node) ? lilv_node_as_string (node) : lilv_node_as_uri (node);
}

// One plug-in instance with its own lilv world. The plug-in is connected straight to the storage
// in controls, in and out, so a value written through control() is what the next run reads, and an
// output port's value can be read there after it. Call instantiate() once, and before anything
// that runs, saves, restores or touches a port.
class Lv2Host
{
public:
    Lv2Host() : world (lilv_world_new(), lilv_world_free)
    {
        // Only the built bundle is loaded, not every installed one, so a copy of the plug-in
        // elsewhere on the machine cannot be tested by mistake. If the bundle lacks the URI,
        // plugin stays null and instantiate() returns false.
        Node bundle (lilv_new_file_uri (world.get(), nullptr, bundleFolder().c_str()));
        lilv_world_load_bundle (world.get(), bundle.get());
        pluginUri.reset (lilv_new_uri (world.get(), kPluginUri));
        plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world.get()), pluginUri.get());
    }

    ~Lv2Host()
    {
        // This body runs before any member is destroyed, so the port buffers, the features and the
        // world still exist while the instance shuts down. LV2 wants deactivate before cleanup.
        if (instance != nullptr)
        {
            lilv_instance_deactivate (instance);
            lilv_instance_free (instance);
        }
    }

    LilvWorld* getWorld() const { return world.get(); }
    const LilvPlugin* getPlugin() const { return plugin; }
    // The returned Node owns the lilv node; keep it alive as long as the raw pointer from get() is
    // in use.
    Node uri (const char* text) const { return Node (lilv_new_uri (world.get(), text)); }

    // The classes LV2 defines, which a host that loads every bundle knows:
    // lilv names a plug-in's class only from among them.
    bool loadPluginClasses()
    {
        for (const auto* folder : { "/usr/lib/lv2/core.lv2/", "/usr/local/lib/lv2/core.lv2/" })
        {
            if (! juce::File (folder).isDirectory())
                continue;

            // The order matters: the bundle's manifest names the file that holds the class
            // definitions, loading the LV2_CORE_URI resource reads that file, and only then are
            // there classes for lilv to collect.
            Node core (lilv_new_file_uri (world.get(), nullptr, folder));
            lilv_world_load_bundle (world.get(), core.get());
            Node lv2core (lilv_new_uri (world.get(), LV2_CORE_URI));
            lilv_world_load_resource (world.get(), lv2core.get());
            lilv_world_load_plugin_classes (world.get());
            return true;
        }
        // Neither folder exists; the caller turns this into a test failure instead of comparing
        // against a wrong class.
        return false;
    }

    // Every port connected, control inputs at the defaults the description
    // gives, or at the values given, which an offline host or a session sets
    // before it activates the plug-in.
    bool instantiate (const std::map<std::string, float>& before = {})
    {
        // The null check comes first because lilv needs a real plug-in to instantiate. The
        // features are the host's own member, so they outlive the instance that may keep pointers
        // to them.
        if (plugin == nullptr || (instance = lilv_plugin_instantiate (plugin, kSampleRate, features.get())) == nullptr)
            return false;

        const auto ports = lilv_plugin_get_num_ports (plugin);
        // Indexed by port index, with slots for the audio ports left unused. From the connections
        // below on, this vector must not be resized or reassigned, because the plug-in holds the
        // addresses of its elements.
        controls = velin::lv2host::portDefaults (plugin);

        auto audio = uri (LV2_CORE__AudioPort), input = uri (LV2_CORE__InputPort);
        // The buffers get their full size before they are connected; growing them afterwards would
        // leave the plug-in with dangling pointers.
        for (auto& b : in) b.assign (kBlock, 0.0f);
        for (auto& b : out) b.assign (kBlock, 0.0f);
        int audioIns = 0, audioOuts = 0;

        for (uint32_t i = 0; i < ports; ++i)
        {
            const auto* port = lilv_plugin_get_port_by_index (plugin, i);
            if (lilv_port_is_a (plugin, port, audio.get()))
            {
                const bool isInput = lilv_port_is_a (plugin, port, input.get());
                // The channel is the order of appearance: the first audio input met is connected
                // to in[0], the next to in[1], and the outputs are counted separately in the same
                // way.
                auto& count = isInput ? audioIns : audioOuts;
                lilv_instance_connect_port (instance, i, (isInput ? in : out)[(size_t) count++].data());
            }
            else
                lilv_instance_connect_port (instance, i, &controls[i]);
        }

        // Written after the ports are connected and before activation, so the plug-in can already
        // see these values when it is activated. An unknown symbol throws from control().
        for (const auto& [symbol, value] : before)
            control (symbol) = value;

        lilv_instance_activate (instance);
        // The rest of the class works in stereo, so any other number of audio ports counts as a
        // failure.
        return audioIns == 2 && audioOuts == 2;
    }

    // Returns a reference into the connected storage, good for setting inputs and for reading
    // outputs such as "latency". Setting a value does not call the plug-in; it takes effect with
    // the next run.
    float& control (const std::string& symbol)
    {
        Node s (lilv_new_string (world.get(), symbol.c_str()));
        const auto* port = lilv_plugin_get_port_by_symbol (plugin, s.get());
        // Throwing makes a misspelt or renamed symbol fail the test at once, where an index taken
        // from a null port would touch the wrong memory.
        if (port == nullptr)
            throw std::runtime_error ("no port " + symbol);
        return controls[lilv_port_get_index (plugin, port)];
    }

    // Copies through the connected buffers, so the caller's pointers can differ from block to
    // block without reconnecting ports. n must not exceed kBlock. The outputs are copied only
    // after the run, so the caller's output may be the same memory as its input.
    void run (const float* left, const float* right, float* outLeft, float* outRight, int n)
    {
        std::copy (left, left + n, in[0].begin());
        std::copy (right, right + n, in[1].begin());
        lilv_instance_run (instance, (uint32_t) n);
        std::copy (out[0].begin(), out[0].begin() + n, outLeft);
        std::copy (out[1].begin(), out[1].begin() + n, outRight);
    }

    void runSilence()
    {
        std::vector<float> silence (kBlock, 0.0f), sink (kBlock);
        // Both output channels go to the same sink, which is harmless because the audio is thrown
        // away; the run matters for the control ports it reads and writes.
        run (silence.data(), silence.data(), sink.data(), sink.data(), kBlock);
    }

    // The input needs two channels. Control values stay as they are for the whole buffer, and the
    // plug-in's state carries on from any earlier call on the same host.
    juce::AudioBuffer<float> process (const juce::AudioBuffer<float>& input)
    {
        juce::AudioBuffer<float> output (2, input.getNumSamples());
        for (int pos = 0; pos < input.getNumSamples(); pos += kBlock)
        {
            // The last block may be shorter: 44100 samples make 86 blocks of 512 and a final one
            // of 68.
            const int n = juce::jmin (kBlock, input.getNumSamples() - pos);
            run (input.getReadPointer (0, pos), input.getReadPointer (1, pos),
                 output.getWritePointer (0, pos), output.getWritePointer (1, pos), n);
        }
        return output;
    }

    // Runs silent blocks in real time until the latency port shows the
    // expected value, at most five seconds: the plug-in reports a new
    // lookahead from its message thread, which a busy machine may delay.
    int waitForLatency (int expected)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (5);
        do
        {
            // A run comes before every check because the port only holds what the last run wrote.
            // This way, even an expected latency of 0 is confirmed by the plug-in and not by the
            // initial contents of the slot.
            runSilence();
            if ((int) control ("latency") == expected)
                break;
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        } while (std::chrono::steady_clock::now() < deadline);
        // On a timeout this is the last value seen, so the caller must compare it; the test's
        // message then shows what was reported instead.
        return (int) control ("latency");
    }

    // The state through the LV2 state interface, as a session keeps it.
    std::string saveState()
    {
        // The port values are collected through getPortValue, with this host as its user data, and
        // the plug-in adds its own properties. The four null arguments are folders for files,
        // which this host does not offer.
        LilvState* state = lilv_state_new_from_instance (plugin, instance, &features.urids.mapFeature, nullptr, nullptr,
                                                         nullptr, nullptr, getPortValue, this, 0, features.get());
        // An empty string is the one sign of failure here, whether the state could not be made or
        // could not be written as text.
        if (state == nullptr)
            return {};
        char* text = lilv_state_to_string (world.get(), &features.urids.mapFeature, &features.urids.unmapFeature, state,
                                           "urn:velin:test:session-state", nullptr);
        std::string result = text != nullptr ? text : "";
        // The text was allocated by lilv and must go back through lilv_free; result already holds
        // a copy.
        lilv_free (text);
        lilv_state_free (state);
        return result;
    }

    // Restores a session state or a preset as a host does: port values
    // through the host's callback, then the plug-in's own state.
    bool restore (LilvState* state)
    {
        // A null state means that the text or the preset could not be read. Otherwise this method
        // takes ownership and frees the state, so callers must not use it again. True only says
        // that the restore was carried out, since lilv reports no result for it.
        if (state == nullptr)
            return false;
        lilv_state_restore (state, instance, setPortValue, this, 0, features.get());
        lilv_state_free (state);
        return true;
    }

    bool restoreState (const std::string& text)
    {
        // The text names types by URI and not by number, so a state saved by one Lv2Host can be
        // read by another that has its own URID map.
        return restore (lilv_state_new_from_string (world.get(), &features.urids.mapFeature, text.c_str()));
    }

    bool restorePreset (const std::string& presetUri)
    {
        Node preset (lilv_new_uri (world.get(), presetUri.c_str()));
        // A preset's port values usually live in a file that the manifest only points to. They
        // have to be in the world before lilv can build a state from them.
        lilv_world_load_resource (world.get(), preset.get());
        return restore (lilv_state_new_from_world (world.get(), &features.urids.mapFeature, preset.get()));
    }

private:
    // Called by lilv while it saves. The pointer leads into controls, so it stays valid after the
    // return; size and type tell lilv to store a 32-bit float.
    static const void* getPortValue (const char* symbol, void* self, uint32_t* size, uint32_t* type)
    {
        auto* host = static_cast<Lv2Host*> (self);
        *size = sizeof (float);
        *type = host->features.urids.map ("http://lv2plug.in/ns/ext/atom#Float");
        return &host->control (symbol);
    }

    static void setPortValue (const char* symbol, void* self, const void* value, uint32_t size, uint32_t type)
    {
        auto* host = static_cast<Lv2Host*> (self);
        // Values of another type or size are ignored and the port keeps what it had. The test then
        // sees an unchanged value, not bytes misread as a float.
        if (size == sizeof (float) && type == host->features.urids.map ("http://lv2plug.in/ns/ext/atom#Float"))
            host->control (symbol) = *static_cast<const float*> (value);
    }

    // Declared first so that it is destroyed last: the nodes and the plug-in description belong to
    // this world and must not outlive it.
    std::unique_ptr<LilvWorld, decltype (&lilv_world_free)> world;
    Node pluginUri;
    // Borrowed from the world and never freed here.
    const LilvPlugin* plugin = nullptr;
    // Null until instantiate() succeeds, which is how the destructor knows whether there is
    // something to shut down.
    LilvInstance* instance = nullptr;
    HostFeatures features { kBlock };
    std::vector<float> controls;
    std::array<std::vector<float>, 2> in, out;
};

// The parameters' own values of a processor, by id.
std::map<std::string, float> valuesOf (VelinGateAudioProcessor& processor)
{
    std::map<std::string, float> values;
    // The raw parameter values are in real units, such as -40 for the threshold, not in the
    // normalised 0 to 1 range, so they can be compared with converted port values.
    for (const auto& spec : velin::param::table)
        values[spec.id] = processor.apvts.getRawParameterValue (spec.id)->load();
    return values;
}

// The values the host's control inputs hold, as the parameters' own values.
std::map<std::string, float> portValuesOf (Lv2Host& host)
{
    std::map<std::string, float> values;
    // The port table also has entries that belong to no parameter, marked by a negative index;
    // these are skipped so that the result has the same ids as valuesOf().
    for (const auto& port : velin::lv2::kPorts)
        if (port.parameter >= 0)
        {
            const auto& spec = velin::param::table[port.parameter];
            values[spec.id] = velin::lv2::parameterValueFromPort (spec, host.control (port.symbol));
        }
    return values;
}

// With equal sizes and every expected id looked up by at(), the two maps must hold exactly the
// same ids.
void expectSameValues (const std::map<std::string, float>& actual, const std::map<std::string, float>& expected)
{
    ASSERT_EQ (actual.size(), expected.size());
    for (const auto& [id, want] : expected)
    {
        SCOPED_TRACE (id);
        // The tolerance grows with the value but never drops below 1e-5: for -40 it is 4e-4, for
        // 0.01 it stays 1e-5. That leaves room for rounding in the parameters' range conversion.
        EXPECT_NEAR (actual.at (id), want, 1.0e-5f * std::max (1.0f, std::abs (want)));
    }
}

//==============================================================================
TEST (Lv2Host, LoadsAsAGateThatAnyHostCanRun)
{
    Lv2Host host;
    ASSERT_NE (host.getPlugin(), nullptr) << "no plug-in " << kPluginUri << " in " << bundleFolder();

    Node name (lilv_plugin_get_name (host.getPlugin()));
    EXPECT_EQ (asString (name.get()), "Velin Gate");

    // Without the class definitions lilv would fall back to the general plug-in class, and the
    // comparison below would say nothing about the bundle.
    ASSERT_TRUE (host.loadPluginClasses()) << "no LV2 core bundle installed";
    EXPECT_EQ (asString (lilv_plugin_class_get_uri (lilv_plugin_get_class (host.getPlugin()))), LV2_CORE__GatePlugin);

    Node email (lilv_plugin_get_author_email (host.getPlugin()));
    EXPECT_EQ (asString (email.get()), "mailto:support@velin.audio");

    // Hosts that know only audio and control ports, and offer no features,
    // must be able to run it (lv2apply, Audacity).
    LilvNodes* required = lilv_plugin_get_required_features (host.getPlugin());
    EXPECT_EQ (lilv_nodes_size (required), 0u);
    lilv_nodes_free (required);

    auto audio = host.uri (LV2_CORE__AudioPort), control = host.uri (LV2_CORE__ControlPort);
    for (uint32_t i = 0; i < lilv_plugin_get_num_ports (host.getPlugin()); ++i)
    {
        const auto* port = lilv_plugin_get_port_by_index (host.getPlugin(), i);
        EXPECT_TRUE (lilv_port_is_a (host.getPlugin(), port, audio.get()) || lilv_port_is_a (host.getPlugin(), port, control.get()))
            << "port " << i << " is neither audio nor control";
    }

    // Beyond the description, this loads the binary and confirms two audio inputs and two outputs.
    ASSERT_TRUE (host.instantiate());
}

TEST (Lv2Host, DescribesEveryParameterAsAControlPortInItsOwnUnits)
{
    // An empty unit means that the port must declare none. The listed properties must be present,
    // though others are not looked for, while the scale labels must match completely, so an empty
    // list means no scale points.
    struct Expected
    {
        const char* symbol;
        const char* name;
        float minimum, maximum, defaultValue;
        const char* unit;
        std::vector<const char*> properties;
        std::vector<std::string> scaleLabels;
    };

    // The order is part of the test: entry i is compared with the port at kFirstParameterPort + i,
    // so moving a port in the bundle fails here even if its symbol survives.
    const std::vector<Expected> expected {
        { "threshold", "Threshold", -80.0f, 0.0f, -40.0f, LV2_UNITS__db, {}, {} },
        { "attack", "Attack", 0.01f, 100.0f, 1.0f, LV2_UNITS__ms, { LV2_PORT_PROPS__logarithmic }, {} },
        { "hold", "Hold", 0.0f, 500.0f, 50.0f, LV2_UNITS__ms, {}, {} },
        { "release", "Release", 5.0f, 1000.0f, 120.0f, LV2_UNITS__ms, { LV2_PORT_PROPS__logarithmic }, {} },
        { "range", "Range", 0.0f, 80.0f, 80.0f, LV2_UNITS__db, {}, {} },
        { "schpf", "SC Filter", 20.0f, 1000.0f, 20.0f, LV2_UNITS__hz, { LV2_PORT_PROPS__logarithmic }, {} },
        { "mode", "Mode", 0.0f, 2.0f, 0.0f, "", { LV2_CORE__integer, LV2_CORE__enumeration }, { "Gate", "Expander", "Auto" } },
        { "enabled", "Enabled", 0.0f, 1.0f, 1.0f, "", { LV2_CORE__toggled }, {} },
        { "lookahead", "Lookahead", 0.0f, 3.0f, 0.0f, "", { LV2_CORE__integer, LV2_CORE__enumeration }, { "Off", "1 ms", "2.5 ms", "5 ms" } },
        { "sclisten", "SC Listen", 0.0f, 1.0f, 0.0f, "", { LV2_CORE__toggled }, {} },
        { "delta", "Delta", 0.0f, 1.0f, 0.0f, "", { LV2_CORE__toggled }, {} },
        { "autostrength", "Auto Strength", 0.0f, 100.0f, 50.0f, LV2_UNITS__pc, {}, {} },
    };

    Lv2Host host;
    const auto* plugin = host.getPlugin();
    ASSERT_NE (plugin, nullptr);
    auto* world = host.getWorld();
    auto input = host.uri (LV2_CORE__InputPort), controlPort = host.uri (LV2_CORE__ControlPort),
         unitPredicate = host.uri (LV2_UNITS__unit), designation = host.uri (LV2_CORE__designation);

    for (size_t i = 0; i < expected.size(); ++i)
    {
        const auto& e = expected[i];
        SCOPED_TRACE (e.symbol);
        const auto* port = lilv_plugin_get_port_by_index (plugin, velin::lv2::kFirstParameterPort + (uint32_t) i);
        ASSERT_NE (port, nullptr);
        EXPECT_EQ (asString (lilv_port_get_symbol (plugin, port)), e.symbol);
        EXPECT_TRUE (lilv_port_is_a (plugin, port, input.get()) && lilv_port_is_a (plugin, port, controlPort.get()));

        Node name (lilv_port_get_name (plugin, port));
        EXPECT_EQ (asString (name.get()), e.name);

        // lilv hands over ownership of all three range nodes, unlike the port and its symbol,
        // which remain the plug-in's.
        LilvNode *deflt = nullptr, *min = nullptr, *max = nullptr;
        lilv_port_get_range (plugin, port, &deflt, &min, &max);
        EXPECT_FLOAT_EQ (lilv_node_as_float (deflt), e.defaultValue);
        EXPECT_FLOAT_EQ (lilv_node_as_float (min), e.minimum);
        EXPECT_FLOAT_EQ (lilv_node_as_float (max), e.maximum);
        lilv_node_free (deflt);
        lilv_node_free (min);
        lilv_node_free (max);

        Node unit (lilv_world_get (world, lilv_port_get_node (plugin, port), unitPredicate.get(), nullptr));
        EXPECT_EQ (asString (unit.get()), e.unit);

        // The temporary node from uri() lives until the end of the full expression, long enough
        // for the property lookup.
        for (const auto* property : e.properties)
            EXPECT_TRUE (lilv_port_has_property (plugin, port, host.uri (property).get())) << property;

        std::vector<std::pair<float, std::string>> points;
        LilvScalePoints* scale = lilv_port_get_scale_points (plugin, port);
        LILV_FOREACH (scale_points, p, scale)
        {
            const auto* point = lilv_scale_points_get (scale, p);
            points.emplace_back (lilv_node_as_float (lilv_scale_point_get_value (point)),
                                 asString (lilv_scale_point_get_label (point)));
        }
        lilv_scale_points_free (scale);
        // lilv does not promise to list scale points by value, so they are sorted by their number
        // first.
        std::sort (points.begin(), points.end());

        // Each label at the index whose text it is.
        std::vector<std::string> labels;
        for (size_t p = 0; p < points.size(); ++p)
        {
            // The values must run 0, 1, 2 without gaps, because the port value is the choice's
            // index: for the lookahead, "2.5 ms" has to sit at 2, not at 2.5.
            EXPECT_EQ (points[p].first, (float) p);
            labels.push_back (points[p].second);
        }
        EXPECT_EQ (labels, e.scaleLabels);

        Node designated (lilv_world_get (world, lilv_port_get_node (plugin, port), designation.get(), nullptr));
        // Only "enabled" may carry the designation, through which a host can tie its own bypass
        // switch to the port; for every other parameter the lookup must find nothing.
        EXPECT_EQ (asString (designated.get()), std::string (e.symbol) == "enabled" ? kEnabledDesignation : "");
    }
}

TEST (Lv2Host, GatesBurstsOverNoiseLikeTheProcessorItself)
{
    const auto signal = makeBurstSignal (kSampleRate, 2, 6.5);

    Lv2Host host;
    ASSERT_TRUE (host.instantiate());
    // Both values equal the defaults in the port description test, so the reference below, which
    // is given only the threshold, is meant to run with the same settings.
    host.control ("threshold") = -40.0f;
    host.control ("attack") = 1.0f;
    const auto hosted = host.process (signal.audio);

    for (auto range : signal.burstCores)
        EXPECT_NEAR (rmsDb (hosted, 0, range), rmsDb (signal.audio, 0, range), 0.5) << "bursts pass";

    // Without this check an empty list would let the loop below pass without testing anything.
    ASSERT_FALSE (signal.gapCores.empty());
    for (auto range : signal.gapCores)
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_LT (rmsDb (hosted, ch, range), rmsDb (signal.audio, ch, range) - 79.0) << "the noise is down by the 80 dB range";

    // The level checks above show that the gate works; this one shows that the LV2 wrapper adds
    // nothing of its own, sample for sample.
    const auto reference = processInProcess (signal.audio, kSampleRate, { { "threshold", -40.0f } }, kBlock);
    EXPECT_LE (maxAbsDifference (hosted, reference.audio), 1.0e-6f);
}

TEST (Lv2Host, ControlPortsChangeTheSoundInTheRunThatCarriesThem)
{
    const auto signal = makeBurstSignal (kSampleRate, 2, 1.0);
    // Each case moves at least one control off its default, so a port that is connected but
    // ignored shows up as a difference from the reference.
    const std::vector<Settings> cases {
        { { "mode", 1.0f } },
        { { "mode", 2.0f }, { "autostrength", 80.0f } },
        { { "sclisten", 1.0f }, { "schpf", 300.0f } },
        { { "delta", 1.0f } },
        { { "range", 20.0f }, { "release", 40.0f }, { "hold", 0.0f } },
    };

    std::vector<juce::AudioBuffer<float>> outputs;
    for (const auto& settings : cases)
    {
        SCOPED_TRACE (settings.begin()->first.toStdString());
        // A new instance for each case, so no envelope or filter state from the previous settings
        // leaks into the comparison.
        Lv2Host host;
        ASSERT_TRUE (host.instantiate());
        for (const auto& [id, value] : settings)
            host.control (id.toStdString()) = value;

        const auto hosted = host.process (signal.audio);
        // The host sets these values after activation, so they reach the plug-in with the first
        // run. The reference has to receive them at the same moment, or the opening samples would
        // differ.
        const auto expected = processInProcess (signal.audio, kSampleRate, settings, kBlock, SettingsArrive::withFirstBlock);
        EXPECT_LE (maxAbsDifference (hosted, expected.audio), 1.0e-6f);

        // Compares with all earlier cases, ten pairs for the five. It catches settings that have
        // no effect on either side, which the match with the reference alone would let through.
        for (const auto& other : outputs)
            EXPECT_GT (maxAbsDifference (hosted, other), 1.0e-3f) << "two settings, one sound";
        outputs.push_back (hosted);
    }
}

TEST (Lv2Host, ReportsTheLookaheadAsLatency)
{
    Lv2Host host;
    ASSERT_TRUE (host.instantiate());
    EXPECT_EQ (host.waitForLatency (0), 0);

    // Each expected latency differs from the one before (0, 221, 44, 110, 0), so a stale report
    // from the previous choice cannot satisfy the wait.
    for (const auto& [choice, samples] : std::vector<std::pair<float, int>> { { 3.0f, 221 }, { 1.0f, 44 }, { 2.0f, 110 }, { 0.0f, 0 } })
    {
        host.control ("lookahead") = choice;
        EXPECT_EQ (host.waitForLatency (samples), samples) << "lookahead choice " << choice;
    }
}

// An offline host (lv2apply, Audacity) sets its values, activates and runs:
// the output must not depend on when the plug-in's message thread runs.
TEST (Lv2Host, ValuesSetBeforeActivationHoldFromTheFirstSampleLikeTheRenderer)
{
    const auto signal = makeBurstSignal (kSampleRate, 2, 2.0);
    const std::map<std::string, float> values { { "lookahead", 3.0f }, { "threshold", -30.0f }, { "range", 40.0f } };
    Settings settings;
    for (const auto& [symbol, value] : values)
        settings[symbol] = value;
    // No arrival mode is given, unlike in the test where controls change with the first block,
    // because here the host also has its values in place before it starts.
    const auto reference = processInProcess (signal.audio, kSampleRate, settings, kBlock);
    ASSERT_EQ (reference.latency, 221);

    // Repeated because the message thread's timing varies; a result that depended on it could pass
    // once by luck.
    for (int run = 0; run < 3; ++run)
    {
        SCOPED_TRACE (run);
        Lv2Host host;
        ASSERT_TRUE (host.instantiate (values));
        const auto hosted = host.process (signal.audio);
        // Read straight after processing, without waitForLatency(), since an offline host does not
        // wait for a late report.
        EXPECT_EQ (host.control ("latency"), 221.0f) << "reported with the first run";

        // The hosted output is the reference delayed by the latency.
        const int length = signal.audio.getNumSamples() - reference.latency;
        // Sample 221 + i of the hosted output is compared with sample i of the reference, so the
        // last 221 reference samples have no partner and are left out.
        juce::AudioBuffer<float> aligned (2, length);
        for (int ch = 0; ch < 2; ++ch)
            aligned.copyFrom (ch, 0, hosted, ch, reference.latency, length);
        juce::AudioBuffer<float> expected (2, length);
        for (int ch = 0; ch < 2; ++ch)
            expected.copyFrom (ch, 0, reference.audio, ch, 0, length);
        EXPECT_LE (maxAbsDifference (aligned, expected), 1.0e-6f);
    }
}

TEST (Lv2Host, DisabledPluginPassesTheInputThroughAndBackAgain)
{
    const auto signal = makeBurstSignal (kSampleRate, 2, 6.5);

    Lv2Host host;
    ASSERT_TRUE (host.instantiate());
    host.control ("enabled") = 0.0f;
    const auto hosted = host.process (signal.audio);

    // After the 10 ms crossfade the output is the input.
    const int crossfade = (int) (0.01 * kSampleRate);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = crossfade; i < signal.audio.getNumSamples(); ++i)
            ASSERT_EQ (hosted.getSample (ch, i), signal.audio.getSample (ch, i)) << "channel " << ch << ", sample " << i;

    // The same instance continues, so this is a real switch back on. Only the last gap is
    // measured, by which time the crossfade and the gate's envelope have long settled.
    host.control ("enabled") = 1.0f;
    const auto gated = host.process (signal.audio);
    ASSERT_FALSE (signal.gapCores.empty());
    EXPECT_LT (rmsDb (gated, 0, signal.gapCores.back()), rmsDb (signal.audio, 0, signal.gapCores.back()) - 60.0);
}

TEST (Lv2Host, MetersTheGainReductionAndTheOpenness)
{
    const auto signal = makeBurstSignal (kSampleRate, 2, 6.5);
    ASSERT_FALSE (signal.burstCores.empty() || signal.gapCores.empty());

    Lv2Host host;
    ASSERT_TRUE (host.instantiate());

    // Block by block, the meters of the last block in the middle of a burst and of a gap.
    const auto meterAt = [&] (int sample)
    {
        Lv2Host fresh;
        // EXPECT and not ASSERT, since gtest's ASSERT macros return without a value and cannot be
        // used in a lambda that returns one.
        EXPECT_TRUE (fresh.instantiate());
        juce::AudioBuffer<float> head (2, sample);
        for (int ch = 0; ch < 2; ++ch)
            head.copyFrom (ch, 0, signal.audio, ch, 0, sample);
        fresh.process (head);
        return std::pair { fresh.control ("gain_reduction"), fresh.control ("openness") };
    };

    const auto burst = signal.burstCores.front();
    const auto gap = signal.gapCores.front();
    // The integer division rounds the midpoint down to a whole number of blocks, for example 22050
    // to 43 * 512 = 22016, so the last run is a full block.
    const auto [burstReduction, burstOpenness] = meterAt ((burst.getStart() + burst.getEnd()) / 2 / kBlock * kBlock);
    const auto [gapReduction, gapOpenness] = meterAt ((gap.getStart() + gap.getEnd()) / 2 / kBlock * kBlock);

    EXPECT_NEAR (burstReduction, 0.0f, 0.5f);
    EXPECT_NEAR (burstOpenness, 1.0f, 0.01f);
    EXPECT_EQ (gapReduction, velin::lv2::kGainReductionMaxDb) << "shut: the deepest range";
    EXPECT_NEAR (gapOpenness, 0.0f, 0.01f);
}

TEST (Lv2Host, SessionStateHoldsTheEditorScaleAndThePortsHoldTheValues)
{
    // A session with values away from the defaults: the host keeps the port values.
    Lv2Host session;
    ASSERT_TRUE (session.instantiate());
    const std::map<std::string, float> set { { "threshold", -22.5f }, { "attack", 12.0f }, { "mode", 2.0f },
                                             { "lookahead", 2.0f }, { "sclisten", 1.0f }, { "autostrength", 75.0f } };
    for (const auto& [symbol, value] : set)
        session.control (symbol) = value;
    // One run lets the plug-in take in the port values before the state is saved, as in a session
    // that has been playing.
    session.runSilence();
    const auto saved = session.saveState();
    ASSERT_FALSE (saved.empty());
    // The two checks fix the division of labour: the plug-in's own state carries the editor scale,
    // and the parameter values are stored only as port values. Keeping them in both places could
    // let the two disagree on reopening.
    EXPECT_NE (saved.find ("uiScale"), std::string::npos) << saved;
    EXPECT_EQ (saved.find ("StateString"), std::string::npos) << "no parameter block in the plug-in's state";

    // Reopened: the ports come back from the session, and they are what runs.
    Lv2Host reopened;
    ASSERT_TRUE (reopened.instantiate());
    ASSERT_TRUE (reopened.restoreState (saved));
    for (const auto& [symbol, value] : set)
        EXPECT_EQ (reopened.control (symbol), value) << symbol;

    const auto signal = makeBurstSignal (kSampleRate, 2, 1.0);
    Settings settings;
    for (const auto& [symbol, value] : set)
        settings[symbol] = value;
    // Lookahead choice 2 is 2.5 ms, hence 110 samples; the wait lets the restored setting take
    // hold before audio is judged.
    reopened.waitForLatency (110);
    const auto hosted = reopened.process (signal.audio);
    EXPECT_GT (rmsDb (hosted, 0, signal.burstCores.front()), -60.0) << "Listen on: the detector's signal is heard";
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
        // The label may be in the preset's own file, so the resource is loaded before its label is
        // looked up.
        lilv_world_load_resource (world, preset);
        Node name (lilv_world_get (world, preset, label.get(), nullptr));
        // Names and URIs are copied into strings, so the map outlives the lilv nodes and can be
        // used with another host's world. Two presets with the same label would share one entry
        // and make the menu test fail.
        presets[asString (name.get())] = lilv_node_as_uri (preset);
    }
    lilv_nodes_free (related);
    return presets;
}

TEST (Lv2Host, PresetMenuListsTheFactoryPresetsBesideTheDefault)
{
    Lv2Host host;
    ASSERT_NE (host.getPlugin(), nullptr);

    // "Default" is listed by the bundle but is not in the factory table, so it is added by hand.
    std::vector<std::string> expected { "Default" };
    for (const auto& preset : velin::factoryPresets())
        expected.push_back (preset.name);
    // The labels come out of a std::map in sorted order, so the expected names need the same
    // order.
    std::sort (expected.begin(), expected.end());

    std::vector<std::string> labels;
    for (const auto& entry : listedPresets (host))
        labels.push_back (entry.first);
    EXPECT_EQ (labels, expected);
}

TEST (Lv2Host, EachPresetSetsThePortsToWhatThePresetBoxSetsWhileRunning)
{
    // Serves only to read the preset list and is never instantiated.
    Lv2Host description;
    ASSERT_NE (description.getPlugin(), nullptr);
    const auto presets = listedPresets (description);

    // The null entry stands for "Default": no preset is applied to the reference processor, which
    // then keeps its initial values.
    std::vector<const velin::PresetValues*> all { nullptr }; // "Default" first
    for (const auto& preset : velin::factoryPresets())
        all.push_back (&preset);

    for (const auto* preset : all)
    {
        const std::string name = preset != nullptr ? preset->name : "Default";
        SCOPED_TRACE (name);
        ASSERT_EQ (presets.count (name), 1u) << "not listed";

        VelinGateAudioProcessor reference;
        if (preset != nullptr)
            velin::applyPreset (reference.apvts, *preset);

        // A host that has played with other values first, running.
        Lv2Host host;
        ASSERT_TRUE (host.instantiate());
        // These values are moved away from the defaults on purpose. A preset that left one of
        // these ports out would keep the old value, and the comparison with the reference would
        // show it.
        host.control ("threshold") = -12.0f;
        host.control ("mode") = 2.0f;
        host.control ("sclisten") = 1.0f;
        host.control ("autostrength") = 90.0f;
        host.runSilence();

        ASSERT_TRUE (host.restorePreset (presets.at (name)));
        expectSameValues (portValuesOf (host), valuesOf (reference));

        // Hosts show the ports as they are: the table's numbers, exactly.
        if (preset != nullptr)
        {
            // Compared exactly, without the tolerance used above, so that a value which went
            // through the parameter's range conversion and came back slightly off is noticed.
            EXPECT_EQ (host.control ("threshold"), preset->threshold);
            EXPECT_EQ (host.control ("attack"), preset->attack);
            EXPECT_EQ (host.control ("hold"), preset->hold);
            EXPECT_EQ (host.control ("release"), preset->release);
            EXPECT_EQ (host.control ("range"), preset->range);
            EXPECT_EQ (host.control ("schpf"), preset->schpf);
        }

        // A fresh instance given the preset sounds as the preset box's settings do.
        const auto signal = makeBurstSignal (kSampleRate, 2, 1.0);
        Settings settings;
        for (const auto& [id, value] : valuesOf (reference))
            settings[id] = value;
        // The reference render supplies the latency, so the test follows the lookahead in each
        // preset without a second table of numbers.
        const auto latency = processInProcess (signal.audio, kSampleRate, settings, kBlock).latency;
        Lv2Host fresh;
        ASSERT_TRUE (fresh.instantiate());
        ASSERT_TRUE (fresh.restorePreset (presets.at (name)));
        EXPECT_EQ (fresh.waitForLatency (latency), latency);

        // A lookahead change after activation arrives through the message thread, at a block that
        // cannot be predicted, so only presets without lookahead can be compared sample by sample.
        if (latency == 0)
        {
            // Another new instance, because the one above has already run silent blocks while
            // waiting and no longer starts from the same state as the reference.
            Lv2Host gated;
            ASSERT_TRUE (gated.instantiate());
            ASSERT_TRUE (gated.restorePreset (presets.at (name)));
            const auto expected = processInProcess (signal.audio, kSampleRate, settings, kBlock, SettingsArrive::withFirstBlock);
            EXPECT_LE (maxAbsDifference (gated.process (signal.audio), expected.audio), 1.0e-6f);
        }
    }
}

} // namespace
