#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later

// Every parameter of the plug-in, once: its id, name, range, default, unit,
// how its value reads as text, and its choices. Built from this table: the
// host's parameter layout and texts, the engine's input limits, the state
// repair, the renderer's --set and --list-parameters, and the LV2 ports and
// their description. Written by hand, because each needs more than the table
// holds: the editor's controls (their place, caption and tooltip) and the
// factory presets (values chosen per preset). Adding a parameter starts here;
// docs/PARAMETERS.md lists the rest.
//
// Plain constants only, no framework types: any layer may include it.

#include "dsp/GateParams.h"

#include <array>
#include <cstddef>
#include <limits>
#include <string_view>

namespace velin
{
namespace param
{

// Ids, as hosts, automation and saved states know them: never rename one.
inline constexpr char threshold[] = "threshold";
inline constexpr char attack[] = "attack";
inline constexpr char hold[] = "hold";
inline constexpr char release[] = "release";
inline constexpr char range[] = "range";
inline constexpr char schpf[] = "schpf";
inline constexpr char mode[] = "mode";
inline constexpr char bypass[] = "bypass";
inline constexpr char lookahead[] = "lookahead";
inline constexpr char sclisten[] = "sclisten";
inline constexpr char delta[] = "delta";
inline constexpr char autostrength[] = "autostrength";

// "mode": the choice at index i is GateMode (i).
inline constexpr const char* modeTexts[] { "Gate", "Expander", "Auto" };

static_assert ((int) GateMode::gate == 0 && (int) GateMode::expander == 1 && (int) GateMode::automatic == 2
                   && std::size (modeTexts) == 3,
               "the mode choices follow GateMode");

// "lookahead": the texts, and the milliseconds each choice delays by.
inline constexpr const char* lookaheadTexts[] { "Off", "1 ms", "2.5 ms", "5 ms" };

} // namespace param

// Lookahead choice index to milliseconds.
inline constexpr std::array<float, 4> kLookaheadChoiceMs { 0.0f, 1.0f, 2.5f, 5.0f };

static_assert (kLookaheadChoiceMs.size() == std::size (param::lookaheadTexts), "one delay per lookahead choice");

namespace param
{

enum class Kind
{
    number,  // a float in its own units
    choice,  // an index into its texts
    toggle   // off (0) or on (1)
};

inline constexpr float kNoLimit = std::numeric_limits<float>::infinity();

// How a number shows as text, and reads back from it.
struct TextFacts
{
    int decimals = 0;                  // 0: whole numbers, halves to the even neighbour
    float finerBelow = -kNoLimit;      // below this, one decimal more
    const char* suffix = "";           // right after the number: " dB", "%"
    const char* bottomText = nullptr;  // shown instead of values up to bottomTextUpTo, and read as min
    float bottomTextUpTo = 0.0f;
};

struct Choices
{
    const char* const* texts = nullptr;
    int size = 0;
};

struct Spec
{
    const char* id;
    const char* name;
    int version;             // the id's version hint, raised when the parameter's meaning changes
    Kind kind;
    float min, max, step;    // step 0: continuous. A choice runs 0 .. size - 1, a toggle 0 .. 1
    float skew;              // 1: linear
    float centre;            // numbers: the value at mid travel, what the skew is chosen for
    float defaultValue;      // in the parameter's own units; a choice's index
    const char* unit;        // the label hosts show beside the value: "dB", "ms", "Hz", "%" or ""
    TextFacts text;          // numbers only
    Choices choices;         // choices only
};

namespace detail
{
    constexpr Spec number (const char* id, const char* name, int version, float min, float max, float step,
                           float skew, float centre, float defaultValue, const char* unit, TextFacts text)
    {
        return { id, name, version, Kind::number, min, max, step, skew, centre, defaultValue, unit, text, {} };
    }

    template <std::size_t N>
    constexpr Spec choice (const char* id, const char* name, int version, const char* const (&texts)[N], int defaultIndex)
    {
        constexpr auto last = (float) (N - 1);
        return { id, name, version, Kind::choice, 0.0f, last, 1.0f, 1.0f, last * 0.5f, (float) defaultIndex, "", {},
                 { texts, (int) N } };
    }

    constexpr Spec toggle (const char* id, const char* name, int version)
    {
        return { id, name, version, Kind::toggle, 0.0f, 1.0f, 1.0f, 1.0f, 0.5f, 0.0f, "", {}, {} };
    }

    constexpr TextFacts decimals (int n, const char* suffix)
    {
        return { n, -kNoLimit, suffix, nullptr, 0.0f };
    }

    constexpr TextFacts decimalsFinerBelow (int n, float below, const char* suffix)
    {
        return { n, below, suffix, nullptr, 0.0f };
    }

    constexpr TextFacts wholeOrWordAtBottom (const char* suffix, const char* word, float upTo)
    {
        return { 0, -kNoLimit, suffix, word, upTo };
    }
} // namespace detail

// In host order. The skews are chosen for the centres (log 0.5 / log of the
// centre's place in the range) and kept as written: the saved values of
// every existing session depend on them bit for bit.
inline constexpr Spec table[] {
    //                id            name             ver   min      max    step   skew          centre  default unit  text
    detail::number (threshold,    "Threshold",      1,  -80.0f,    0.0f, 0.1f, 1.0f,         -40.0f, -40.0f, "dB", detail::decimals (1, " dB")),
    detail::number (attack,       "Attack",         1,    0.01f, 100.0f, 0.0f, 0.2312314f,     5.0f,   1.0f, "ms", detail::decimalsFinerBelow (1, 0.995f, " ms")),
    detail::number (hold,         "Hold",           1,    0.0f,  500.0f, 0.0f, 0.43067655f,  100.0f,  50.0f, "ms", detail::decimals (0, " ms")),
    detail::number (release,      "Release",        1,    5.0f, 1000.0f, 0.0f, 0.35988784f,  150.0f, 120.0f, "ms", detail::decimals (0, " ms")),
    detail::number (range,        "Range",          1,    0.0f,   80.0f, 0.1f, 1.0f,          40.0f,  80.0f, "dB", detail::decimals (1, " dB")),
    detail::number (schpf,        "SC Filter",      1,   20.0f, 1000.0f, 0.0f, 0.34313908f,  150.0f,  20.0f, "Hz", detail::wholeOrWordAtBottom (" Hz", "Off", 20.001f)),
    detail::choice (mode,         "Mode",           2,  modeTexts, (int) GateMode::gate),
    detail::toggle (bypass,       "Bypass",         1),
    detail::choice (lookahead,    "Lookahead",      1,  lookaheadTexts, 0),
    detail::toggle (sclisten,     "SC Listen",      1),
    detail::toggle (delta,        "Delta",          1),
    detail::number (autostrength, "Auto Strength",  1,    0.0f,  100.0f, 1.0f, 1.0f,          50.0f,  50.0f, "%",  detail::decimals (0, "%")),
};

inline constexpr int count = (int) std::size (table);

// The entry for an id; nullptr for an id that is not a parameter.
constexpr const Spec* find (std::string_view id) noexcept
{
    for (const auto& spec : table)
        if (id == spec.id)
            return &spec;

    return nullptr;
}

// The entry for an id known at compile time: an unknown one does not compile.
constexpr const Spec& get (std::string_view id)
{
    for (const auto& spec : table)
        if (id == spec.id)
            return spec;

    throw "not a parameter id";
}

// The last index of a choice (or 1 for a toggle).
constexpr int lastIndex (const Spec& spec) noexcept
{
    return (int) spec.max;
}

} // namespace param
} // namespace velin
