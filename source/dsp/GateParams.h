#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later

namespace velin
{

// The engine's three ways of working, in the order the "mode" choice lists them.
enum class GateMode : int
{
    gate = 0,      // a hard gate with hysteresis and hold
    expander = 1,  // a soft-knee downward expander
    automatic = 2  // an expander whose settings the Auto analyser chooses
};

// Every setting the engine needs for one host block. The processor builds it
// from the parameters, already inside their ranges (see plugin/ParameterTable.h);
// units are the parameters' own.
struct GateParams
{
    float thresholdDb = -40.0f;  // dBFS
    float attackMs = 1.0f;
    float holdMs = 50.0f;
    float releaseMs = 120.0f;
    float rangeDb = 80.0f;       // dB of attenuation; the top of the range mutes
    float scHpfHz = 20.0f;       // the bottom of the range is off
    bool expanderMode = false;   // set through setMode, with autoMode: never both
    float lookaheadMs = 0.0f;    // one of the lookahead choices
    bool scListen = false;
    bool delta = false;
    bool autoMode = false;
    float autoStrength = 0.5f;   // 0..1

    GateMode mode() const noexcept
    {
        return autoMode ? GateMode::automatic : expanderMode ? GateMode::expander : GateMode::gate;
    }

    void setMode (GateMode m) noexcept
    {
        expanderMode = m == GateMode::expander;
        autoMode = m == GateMode::automatic;
    }
};

} // namespace velin
