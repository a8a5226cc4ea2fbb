// SPDX-License-Identifier: GPL-3.0-or-later
// The LV2 control ports against the processor's parameters: what a host sets
// reaches the engine in the run that carries it, what the editor changes
// goes back to the host once, and neither undoes the other.

#include "lv2/ParameterBridge.h"
#include "plugin/PlainValue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace
{
using namespace velin;
using namespace velin::lv2;

// Control ports as a host keeps them, at their defaults, connected to the bridge.
struct HostPorts
{
    HostPorts()
    {
        for (uint32_t i = 0; i < kNumPorts; ++i)
        {
            const auto& port = kPorts[i];
            if (port.parameter >= 0)
            {
                const auto& spec = param::table[port.parameter];
                values[i] = portValueFromParameter (spec, spec.defaultValue);
                connected[i] = &values[i];
            }
        }
    }

    float& operator[] (const char* symbol)
    {
        for (uint32_t i = 0; i < kNumPorts; ++i)
            if (std::string (kPorts[i].symbol) == symbol)
                return values[i];
        throw std::runtime_error (std::string ("no port ") + symbol);
    }

    std::array<float, kNumPorts> values {};
    std::array<float*, kNumPorts> connected {};
};

struct Write
{
    std::string what; // "touch", "write" or "release"
    std::string symbol;
    float value;

    bool operator== (const Write& o) const { return what == o.what && symbol == o.symbol && value == o.value; }
};

std::ostream& operator<< (std::ostream& os, const Write& w) { return os << w.what << " " << w.symbol << " " << w.value; }

std::vector<Write> takeWrites (ParameterBridge& bridge)
{
    std::vector<Write> writes;
    bridge.takeChangesForHost (
        [&] (uint32_t port, bool grabbed) { writes.push_back ({ grabbed ? "touch" : "release", kPorts[port].symbol, 0.0f }); },
        [&] (uint32_t port, float value) { writes.push_back ({ "write", kPorts[port].symbol, value }); });
    return writes;
}

float raw (VelinGateAudioProcessor& processor, const char* id)
{
    return processor.apvts.getRawParameterValue (id)->load();
}

// The editor's way of changing a parameter: one gesture around the edit.
void editorSets (VelinGateAudioProcessor& processor, const char* id, float plain)
{
    auto* parameter = processor.apvts.getParameter (id);
    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plain));
    parameter->endChangeGesture();
}

TEST (ParameterBridge, HostValuesReachTheEngineAndAreNotSentBack)
{
    VelinGateAudioProcessor processor;
    ParameterBridge bridge (processor);
    HostPorts ports;

    ports["attack"] = 12.0f;
    ports["threshold"] = -33.3f;
    ports["mode"] = 2.0f;
    ports["lookahead"] = 3.0f;
    ports[kEnabledSymbol] = 0.0f;      // the host's switch off: bypassed
    bridge.applyControlPorts (ports.connected);

    EXPECT_NEAR (raw (processor, param::attack), 12.0f, 1.0e-4f);
    EXPECT_FLOAT_EQ (raw (processor, param::threshold), -33.3f);
    EXPECT_EQ (raw (processor, param::mode), 2.0f);
    EXPECT_EQ (raw (processor, param::lookahead), 3.0f);
    EXPECT_EQ (raw (processor, param::bypass), 1.0f);
    EXPECT_TRUE (takeWrites (bridge).empty()) << "the host's own values are not echoed to it";
}

// A session reloaded onto an instance already set sends the values the
// parameters hold: 2 ms of attack set through its normalised form is held
// as 2.000001, and the host's 2 is that same value, not a change to announce.
TEST (ParameterBridge, AValueTheParameterAlreadyHoldsIsNoChange)
{
    struct Counter : juce::AudioProcessorParameter::Listener
    {
        void parameterValueChanged (int, float) override { ++changes; }
        void parameterGestureChanged (int, bool) override {}
        int changes = 0;
    };

    for (const float attack : { 2.0f, 1.0f, 0.01f, 100.0f })
    {
        SCOPED_TRACE (attack);
        VelinGateAudioProcessor processor;
        editorSets (processor, param::attack, attack);

        ParameterBridge bridge (processor);
        HostPorts ports;
        ports["attack"] = attack;

        Counter counter;
        auto* parameter = processor.apvts.getParameter (param::attack);
        parameter->addListener (&counter);
        bridge.applyControlPorts (ports.connected);
        parameter->removeListener (&counter);

        EXPECT_EQ (counter.changes, 0);
        EXPECT_EQ (shortestPlainValue (*parameter, parameter->getValue()), attack);
    }
}

TEST (ParameterBridge, RepairsWhatNoControlCouldHold)
{
    struct Case
    {
        const char* symbol;
        float portValue;
        const char* id;
        float expected;
    };

    const std::vector<Case> cases {
        { "threshold", std::numeric_limits<float>::quiet_NaN(), param::threshold, -40.0f }, // the default
        { "threshold", -std::numeric_limits<float>::infinity(), param::threshold, -40.0f },
        { "threshold", 12.0f, param::threshold, 0.0f },   // held to the range
        { "release", 0.0f, param::release, 5.0f },
        { "mode", 1.4f, param::mode, 1.0f },              // a choice is a whole index
        { "mode", 7.0f, param::mode, 2.0f },
        { "sclisten", 0.7f, param::sclisten, 1.0f },
        { kEnabledSymbol, 0.2f, param::bypass, 1.0f },    // mostly off: bypassed
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.symbol) + " = " + std::to_string (c.portValue));
        VelinGateAudioProcessor processor;
        ParameterBridge bridge (processor);
        HostPorts ports;
        ports[c.symbol] = c.portValue;
        bridge.applyControlPorts (ports.connected);
        EXPECT_NEAR (raw (processor, c.id), c.expected, 1.0e-4f);
    }
}

TEST (ParameterBridge, EditorChangesGoToTheHostOnceInPlainUnitsInsideTheirGesture)
{
    VelinGateAudioProcessor processor;
    ParameterBridge bridge (processor);
    HostPorts ports;
    bridge.applyControlPorts (ports.connected);

    editorSets (processor, param::attack, 1.0f);
    editorSets (processor, param::mode, 1.0f);
    editorSets (processor, param::bypass, 1.0f);

    const std::vector<Write> expected {
        { "touch", "attack", 0.0f }, { "touch", "mode", 0.0f }, { "touch", kEnabledSymbol, 0.0f },
        { "write", "attack", 1.0f }, { "write", "mode", 1.0f }, { "write", kEnabledSymbol, 0.0f },
        { "release", "attack", 0.0f }, { "release", "mode", 0.0f }, { "release", kEnabledSymbol, 0.0f },
    };
    EXPECT_EQ (takeWrites (bridge), expected);
    EXPECT_TRUE (takeWrites (bridge).empty()) << "handed over once";
}

TEST (ParameterBridge, NeitherTheHostNorTheEditorUndoesTheOther)
{
    VelinGateAudioProcessor processor;
    ParameterBridge bridge (processor);
    HostPorts ports;
    ports["threshold"] = -50.0f;
    bridge.applyControlPorts (ports.connected);

    // The editor moves it; the host has not heard yet, its port still says -50.
    editorSets (processor, param::threshold, -20.0f);
    bridge.applyControlPorts (ports.connected);
    EXPECT_FLOAT_EQ (raw (processor, param::threshold), -20.0f) << "an unchanged port does not undo the editor";

    // The UI tells the host, and the host's port echoes it.
    const auto writes = takeWrites (bridge);
    ASSERT_EQ (writes.size(), 3u);
    ports["threshold"] = writes[1].value;
    bridge.applyControlPorts (ports.connected);
    EXPECT_FLOAT_EQ (raw (processor, param::threshold), -20.0f);

    // During a drag, the host's late values are not applied over the editor's.
    auto* threshold = processor.apvts.getParameter (param::threshold);
    threshold->beginChangeGesture();
    threshold->setValueNotifyingHost (threshold->convertTo0to1 (-10.0f));
    ports["threshold"] = -15.0f;
    bridge.applyControlPorts (ports.connected);
    EXPECT_FLOAT_EQ (raw (processor, param::threshold), -10.0f);
    threshold->endChangeGesture();

    // After it, the host's automation is the value again.
    ports["threshold"] = -60.0f;
    bridge.applyControlPorts (ports.connected);
    EXPECT_FLOAT_EQ (raw (processor, param::threshold), -60.0f);
}

TEST (ParameterBridge, HostValuesOutsideARunReachTheEditor)
{
    VelinGateAudioProcessor processor;
    ParameterBridge bridge (processor);

    bridge.applyFromHost (portOfParameter (0), -25.0f);
    EXPECT_FLOAT_EQ (raw (processor, param::threshold), -25.0f);
    EXPECT_FLOAT_EQ (processor.apvts.getParameter (param::threshold)->convertFrom0to1 (
                         processor.apvts.getParameter (param::threshold)->getValue()), -25.0f);

    bridge.applyFromHost (kLatencyPort, 100.0f); // an output: nothing to apply
    bridge.applyFromHost (kNumPorts + 5, 1.0f);
    EXPECT_TRUE (takeWrites (bridge).empty());
}

} // namespace
