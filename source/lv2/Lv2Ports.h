#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later

// The LV2 plug-in's ports, in index order: the one place both the wrapper and
// the bundle's description (tools/lv2ttl) read them from. Every parameter is
// a control input whose symbol is its id; the bypass parameter is the host's
// enable switch (lv2:enabled), so its port reads the other way round.
//
// Plain constants only: the description tool includes this without the
// wrapper.

#include "plugin/ParameterTable.h"

#include <array>
#include <cstdint>

// The plug-in's URI (JucePlugin_LV2URI, set by the build) and those made from it.
#define VELIN_LV2_UI_URI JucePlugin_LV2URI "#ui"
#define VELIN_LV2_UI_SCALE_KEY JucePlugin_LV2URI "#uiScale"

namespace velin::lv2
{

enum class PortRole
{
    audioIn,
    audioOut,
    parameter,     // a parameter in its own units
    enabled,       // the bypass parameter, as 1 = processing, 0 = bypassed
    latency,       // output: the reported latency in samples
    gainReduction, // output: the last block's gain reduction in dB
    openness       // output: how far the gate is open, 0..1
};

struct Port
{
    PortRole role;
    const char* symbol;
    const char* name;
    int parameter = -1; // index into param::table for parameter and enabled ports
    int channel = -1;   // for audio ports
};

inline constexpr int kNumChannels = 2;
inline constexpr const char* kEnabledSymbol = "enabled";

inline constexpr uint32_t kFirstParameterPort = 2 * kNumChannels;
inline constexpr uint32_t kLatencyPort = kFirstParameterPort + (uint32_t) param::count;
inline constexpr uint32_t kGainReductionPort = kLatencyPort + 1;
inline constexpr uint32_t kOpennessPort = kLatencyPort + 2;
inline constexpr uint32_t kNumPorts = kLatencyPort + 3;

// The gain reduction port's range: the deepest the range parameter reaches.
inline constexpr float kGainReductionMaxDb = param::get (param::range).max;

constexpr bool isBypass (const param::Spec& spec) noexcept
{
    return std::string_view (spec.id) == param::bypass;
}

constexpr std::array<Port, kNumPorts> makePorts() noexcept
{
    std::array<Port, kNumPorts> ports {};
    ports[0] = { PortRole::audioIn, "in_1", "In L", -1, 0 };
    ports[1] = { PortRole::audioIn, "in_2", "In R", -1, 1 };
    ports[2] = { PortRole::audioOut, "out_1", "Out L", -1, 0 };
    ports[3] = { PortRole::audioOut, "out_2", "Out R", -1, 1 };

    for (int i = 0; i < param::count; ++i)
    {
        const auto& spec = param::table[i];
        ports[kFirstParameterPort + (uint32_t) i] = isBypass (spec) ? Port { PortRole::enabled, kEnabledSymbol, "Enabled", i, -1 }
                                                                    : Port { PortRole::parameter, spec.id, spec.name, i, -1 };
    }

    ports[kLatencyPort] = { PortRole::latency, "latency", "Latency", -1, -1 };
    ports[kGainReductionPort] = { PortRole::gainReduction, "gain_reduction", "Gain Reduction", -1, -1 };
    ports[kOpennessPort] = { PortRole::openness, "openness", "Openness", -1, -1 };
    return ports;
}

inline constexpr auto kPorts = makePorts();

// The port of the parameter at this index of param::table.
constexpr uint32_t portOfParameter (int parameterIndex) noexcept
{
    return kFirstParameterPort + (uint32_t) parameterIndex;
}

// A port value as the parameter's own value (the enable switch inverted),
// and back.
constexpr float parameterValueFromPort (const param::Spec& spec, float portValue) noexcept
{
    return isBypass (spec) ? (portValue >= 0.5f ? 0.0f : 1.0f) : portValue;
}

constexpr float portValueFromParameter (const param::Spec& spec, float value) noexcept
{
    return isBypass (spec) ? (value >= 0.5f ? 0.0f : 1.0f) : value;
}

} // namespace velin::lv2
