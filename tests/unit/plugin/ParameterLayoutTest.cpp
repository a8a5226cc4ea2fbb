// SPDX-License-Identifier: GPL-3.0-or-later
#include "plugin/PluginProcessor.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
    juce::RangedAudioParameter& parameterAt (VelinGateAudioProcessor& p, int index)
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p.getParameters()[index]);
        EXPECT_NE (ranged, nullptr);
        return *ranged;
    }

    struct LayoutRow
    {
        const char* id;
        int versionHint;
        const char* name;
        float min, max, step, midTravel, defaultValue;
        const char* label;
        const char* defaultText;
    };

    // midTravel is the plain value at normalised 0.5.
    const LayoutRow kLayout[] {
        { "threshold",    1, "Threshold",     -80.0f,    0.0f, 0.1f,  -40.0f,  -40.0f, "dB", "-40.0 dB" },
        { "attack",       1, "Attack",          0.01f, 100.0f, 0.0f,    5.0f,    1.0f, "ms", "1.0 ms" },
        { "hold",         1, "Hold",            0.0f,  500.0f, 0.0f,  100.0f,   50.0f, "ms", "50 ms" },
        { "release",      1, "Release",         5.0f, 1000.0f, 0.0f,  150.0f,  120.0f, "ms", "120 ms" },
        { "range",        1, "Range",           0.0f,   80.0f, 0.1f,   40.0f,   80.0f, "dB", "80.0 dB" },
        { "schpf",        1, "SC Filter",      20.0f, 1000.0f, 0.0f,  150.0f,   20.0f, "Hz", "Off" },
        { "mode",         2, "Mode",            0.0f,    2.0f, 1.0f,    1.0f,    0.0f, "",   "Gate" },
        { "bypass",       1, "Bypass",          0.0f,    1.0f, 1.0f,    1.0f,    0.0f, "",   "Off" },
        { "lookahead",    1, "Lookahead",       0.0f,    3.0f, 1.0f,    2.0f,    0.0f, "",   "Off" },
        { "sclisten",     1, "SC Listen",       0.0f,    1.0f, 1.0f,    1.0f,    0.0f, "",   "Off" },
        { "delta",        1, "Delta",           0.0f,    1.0f, 1.0f,    1.0f,    0.0f, "",   "Off" },
        { "autostrength", 1, "Auto Strength",   0.0f,  100.0f, 1.0f,   50.0f,   50.0f, "%",  "50%" },
    };
} // namespace

TEST (ParameterLayout, TwelveParametersInHostOrderWithTheirDefaults)
{
    VelinGateAudioProcessor p;
    ASSERT_EQ (p.getParameters().size(), (int) std::size (kLayout));

    for (int i = 0; i < (int) std::size (kLayout); ++i)
    {
        const auto& row = kLayout[i];
        auto& param = parameterAt (p, i);
        SCOPED_TRACE (row.id);

        EXPECT_EQ (param.paramID, juce::String (row.id));
        EXPECT_EQ (param.getVersionHint(), row.versionHint);
        EXPECT_EQ (param.getName (100), juce::String (row.name));
        EXPECT_EQ (param.getLabel(), juce::String (row.label));
        EXPECT_TRUE (param.isAutomatable());
        EXPECT_FALSE (param.isMetaParameter());

        const auto& range = param.getNormalisableRange();
        EXPECT_FLOAT_EQ (range.start, row.min);
        EXPECT_FLOAT_EQ (range.end, row.max);
        EXPECT_FLOAT_EQ (range.interval, row.step);
        EXPECT_NEAR (param.convertFrom0to1 (0.5f), row.midTravel, 1.0e-3f * (row.max - row.min));
        EXPECT_NEAR (param.convertFrom0to1 (param.getDefaultValue()), row.defaultValue, 1.0e-5f);
        EXPECT_EQ (param.getCurrentValueAsText(), juce::String (row.defaultText));
    }

    EXPECT_EQ (p.getParameters()[6]->getAllValueStrings(), (juce::StringArray { "Gate", "Expander", "Auto" }));
    EXPECT_EQ (p.getParameters()[8]->getAllValueStrings(), (juce::StringArray { "Off", "1 ms", "2.5 ms", "5 ms" }));
    EXPECT_EQ (p.getParameters()[7]->getText (1.0f, 10), juce::String ("On"));
}

TEST (ParameterLayout, ValueToText)
{
    struct Row { const char* id; float value; const char* text; };

    const Row rows[] {
        { "threshold",    -40.0f,  "-40.0 dB" },
        { "threshold",    -12.3f,  "-12.3 dB" },
        { "range",         80.0f,  "80.0 dB" },
        { "attack",         0.1f,  "0.10 ms" },
        { "attack",         0.5f,  "0.50 ms" },
        { "attack",         0.99f, "0.99 ms" },
        { "attack",         0.995f, "1.0 ms" },
        { "attack",         1.0f,  "1.0 ms" },
        { "attack",       100.0f,  "100.0 ms" },
        { "hold",           0.4f,  "0 ms" },
        { "hold",           2.5f,  "2 ms" },  // halves go to the even neighbour
        { "hold",           3.5f,  "4 ms" },
        { "release",      120.0f,  "120 ms" },
        { "release",     1000.0f,  "1000 ms" },
        { "schpf",         20.0f,  "Off" },
        { "schpf",         20.001f, "Off" },
        { "schpf",         20.5f,  "20 Hz" },
        { "schpf",         21.0f,  "21 Hz" },
        { "schpf",        150.0f,  "150 Hz" },
        { "schpf",       1000.0f,  "1000 Hz" },
        { "autostrength",  50.0f,  "50%" },
        { "autostrength",  50.5f,  "50%" },
        { "autostrength",  51.5f,  "52%" },
    };

    for (const auto& row : rows)
        EXPECT_EQ (velin::valueToText (row.id, row.value), juce::String (row.text)) << row.id << " " << row.value;

    // The parameters themselves show these texts; the host's length limit is ignored.
    VelinGateAudioProcessor p;
    auto* schpf = p.apvts.getParameter ("schpf");
    EXPECT_EQ (schpf->getText (schpf->convertTo0to1 (150.0f), 2), juce::String ("150 Hz"));
}

TEST (ParameterLayout, TextToValue)
{
    // raw: what the text reads as; set: the parameter's value after a host
    // sets it from that text (range limit and step snapping applied).
    struct Row { const char* id; const char* text; float raw; float set; };

    const Row rows[] {
        { "threshold",    "-12.34 dB",  -12.34f, -12.3f },
        { "threshold",    "+5",           5.0f,    0.0f },
        { "threshold",    " \t-6dB",     -6.0f,   -6.0f },
        { "threshold",    "-1e1 dB",    -10.0f,  -10.0f },
        { "attack",       "abc",          0.0f,    0.01f },
        { "attack",       ".5 ms",        0.5f,    0.5f },
        { "attack",       "inf",          0.0f,    0.01f },
        { "release",      "fast",         0.0f,    5.0f },
        { "release",      "250.ms",     250.0f,  250.0f },
        { "hold",         "1e2",        100.0f,  100.0f },
        { "hold",         "7e",           7.0f,    7.0f },  // an exponent needs digits
        { "hold",         "-",            0.0f,    0.0f },
        { "hold",         "",             0.0f,    0.0f },
        { "hold",         "1e999",      std::numeric_limits<float>::max(), 500.0f },
        { "schpf",        "off",         20.0f,   20.0f },
        { "schpf",        "  OfF \n",    20.0f,   20.0f },
        { "schpf",        "150 Hz",     150.0f,  150.0f },
        { "schpf",        "1 kHz",        1.0f,   20.0f },
        { "schpf",        "offset",       0.0f,   20.0f },
        { "autostrength", "75%",         75.0f,   75.0f },
        { "autostrength", "33.4",        33.4f,   33.0f },
    };

    VelinGateAudioProcessor p;

    for (const auto& row : rows)
    {
        SCOPED_TRACE (juce::String (row.id) + " '" + row.text + "'");
        EXPECT_FLOAT_EQ (velin::textToValue (row.id, row.text), row.raw);

        auto* param = p.apvts.getParameter (row.id);
        param->setValueNotifyingHost (param->getValueForText (row.text));
        EXPECT_NEAR (param->convertFrom0to1 (param->getValue()), row.set, 1.0e-3f);
    }
}

// The host's layout is the table, entry for entry, and nothing else; the
// engine starts from the same defaults.
TEST (ParameterLayout, IsTheParameterTable)
{
    namespace param = velin::param;

    VelinGateAudioProcessor p;
    const auto& parameters = p.getParameters();
    ASSERT_EQ (parameters.size(), param::count);

    for (int i = 0; i < param::count; ++i)
    {
        const auto& spec = param::table[i];
        SCOPED_TRACE (spec.id);

        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameters[i]);
        ASSERT_NE (ranged, nullptr);
        EXPECT_EQ (ranged->paramID, juce::String (spec.id));
        EXPECT_EQ (ranged->getVersionHint(), spec.version);
        EXPECT_EQ (ranged->getName (100), juce::String (spec.name));
        EXPECT_EQ (ranged->getLabel(), juce::String (spec.unit));
        EXPECT_EQ (param::find (spec.id), &spec);

        const auto& range = ranged->getNormalisableRange();
        EXPECT_EQ (range.start, spec.min);
        EXPECT_EQ (range.end, spec.max);
        EXPECT_EQ (range.interval, spec.step);
        EXPECT_EQ (range.skew, spec.skew);

        switch (spec.kind)
        {
            case param::Kind::number:
            {
                auto* number = dynamic_cast<juce::AudioParameterFloat*> (ranged);
                ASSERT_NE (number, nullptr);
                EXPECT_EQ (number->get(), spec.defaultValue);
                EXPECT_EQ (p.apvts.getRawParameterValue (spec.id)->load(), spec.defaultValue);
                EXPECT_NEAR (ranged->convertFrom0to1 (0.5f), spec.centre, 1.0e-3f * (spec.max - spec.min));
                EXPECT_TRUE (juce::String (spec.text.suffix).trim().endsWith (spec.unit));

                // The parameter's texts are the table's, both ways, over its whole travel.
                for (int step = 0; step <= 200; ++step)
                {
                    const auto normalised = (float) step / 200.0f;
                    const auto text = ranged->getText (normalised, 100);
                    EXPECT_EQ (text, velin::valueToText (spec.id, ranged->convertFrom0to1 (normalised))) << normalised;
                    EXPECT_EQ (ranged->getValueForText (text),
                               ranged->convertTo0to1 (velin::textToValue (spec.id, text))) << text;
                }

                if (spec.text.bottomText != nullptr)
                {
                    EXPECT_EQ (ranged->getText (0.0f, 100), juce::String (spec.text.bottomText));
                    EXPECT_EQ (velin::textToValue (spec.id, spec.text.bottomText), spec.min);
                }
                break;
            }

            case param::Kind::choice:
            {
                auto* choice = dynamic_cast<juce::AudioParameterChoice*> (ranged);
                ASSERT_NE (choice, nullptr);
                EXPECT_EQ (choice->choices, juce::StringArray (spec.choices.texts, spec.choices.size));
                EXPECT_EQ (spec.max, (float) (spec.choices.size - 1));
                EXPECT_EQ (choice->getIndex(), (int) spec.defaultValue);
                break;
            }

            case param::Kind::toggle:
            {
                auto* toggle = dynamic_cast<juce::AudioParameterBool*> (ranged);
                ASSERT_NE (toggle, nullptr);
                EXPECT_EQ (toggle->get() ? 1.0f : 0.0f, spec.defaultValue);
                break;
            }
        }
    }

    EXPECT_EQ (param::find ("no such id"), nullptr);
    EXPECT_EQ (velin::kLookaheadChoiceMs.size(), (size_t) param::get (param::lookahead).choices.size);

    // The engine's own defaults, before any parameter is read, are the parameters'.
    const velin::GateParams engineDefaults;
    const struct { const char* id; float engineValue; } defaults[] {
        { param::threshold,    engineDefaults.thresholdDb },
        { param::attack,       engineDefaults.attackMs },
        { param::hold,         engineDefaults.holdMs },
        { param::release,      engineDefaults.releaseMs },
        { param::range,        engineDefaults.rangeDb },
        { param::schpf,        engineDefaults.scHpfHz },
        { param::mode,         (float) (int) engineDefaults.mode() },
        { param::sclisten,     engineDefaults.scListen ? 1.0f : 0.0f },
        { param::delta,        engineDefaults.delta ? 1.0f : 0.0f },
        { param::autostrength, engineDefaults.autoStrength * 100.0f },
    };

    for (const auto& d : defaults)
        EXPECT_EQ (param::get (d.id).defaultValue, d.engineValue) << d.id;

    EXPECT_EQ (velin::kLookaheadChoiceMs[(size_t) param::get (param::lookahead).defaultValue], engineDefaults.lookaheadMs);
}
