// SPDX-License-Identifier: GPL-3.0-or-later
#include "plugin/FactoryPresets.h"
#include "plugin/ParameterTable.h"
#include "plugin/PlainValue.h"
#include "plugin/PluginProcessor.h"

#include <gtest/gtest.h>


using namespace velin;

namespace
{
juce::RangedAudioParameter& parameterOf (VelinGateAudioProcessor& processor, const char* id)
{
    auto* parameter = processor.apvts.getParameter (id);
    EXPECT_NE (parameter, nullptr) << id;
    return *parameter;
}

// As the editor and the presets set a value: through its normalised form,
// after which the parameter holds the plain value that form maps back to.
float shownAfterSetting (juce::RangedAudioParameter& parameter, float plain)
{
    parameter.setValueNotifyingHost (parameter.convertTo0to1 (plain));
    return shortestPlainValue (parameter, parameter.getValue());
}
} // namespace

// A value typed as a round number comes back as that number, not as what
// the skewed range's round trip makes of it (2 ms of attack as 2.000001).
TEST (PlainValue, ARoundValueSetThroughItsNormalisedFormReadsBackAsTyped)
{
    VelinGateAudioProcessor processor;

    struct Case { const char* id; std::vector<float> values; };
    const std::vector<Case> cases {
        { param::threshold,    { -80.0f, -45.0f, -37.5f, -0.1f, 0.0f } },
        { param::attack,       { 0.01f, 0.1f, 0.5f, 1.0f, 2.0f, 3.3f, 5.0f, 25.0f, 100.0f } },
        { param::hold,         { 0.0f, 1.0f, 50.0f, 150.0f, 333.0f, 500.0f } },
        { param::release,      { 5.0f, 60.0f, 120.0f, 200.0f, 777.0f, 1000.0f } },
        { param::range,        { 0.0f, 12.5f, 60.0f, 80.0f } },
        { param::schpf,        { 20.0f, 21.0f, 80.0f, 100.0f, 120.0f, 999.0f, 1000.0f } },
        { param::autostrength, { 0.0f, 50.0f, 70.0f, 100.0f } },
    };

    for (const auto& c : cases)
        for (const auto value : c.values)
            EXPECT_EQ (shownAfterSetting (parameterOf (processor, c.id), value), value) << c.id << " " << value;
}

// Whatever the normalised value, shortening never moves the value by more
// than a few steps of the normalised float.
TEST (PlainValue, EveryNormalisedValueGivesThePlainValueHeldToFloatPrecision)
{
    VelinGateAudioProcessor processor;

    for (const auto* id : { param::threshold, param::attack, param::hold, param::release, param::schpf })
    {
        auto& parameter = parameterOf (processor, id);

        for (int step = 0; step <= 1000; ++step)
        {
            parameter.setValueNotifyingHost ((float) step / 1000.0f + 0.000123f * (float) (step % 7));
            const auto held = parameter.convertFrom0to1 (parameter.getValue());
            const auto given = shortestPlainValue (parameter, parameter.getValue());
            EXPECT_NEAR (parameter.convertTo0to1 (given), parameter.convertTo0to1 (held), 2.5e-7f) << id << " step " << step;
        }
    }
}

TEST (PlainValue, FactoryPresetsReadBackAsTheirTablesNumbers)
{
    for (const auto& preset : factoryPresets())
    {
        VelinGateAudioProcessor processor;
        applyPreset (processor.apvts, preset);

        const std::pair<const char*, float> values[] {
            { param::threshold, preset.threshold }, { param::attack, preset.attack }, { param::hold, preset.hold },
            { param::release, preset.release },     { param::range, preset.range },   { param::schpf, preset.schpf },
        };

        for (const auto& [id, value] : values)
        {
            auto& parameter = parameterOf (processor, id);
            EXPECT_EQ (shortestPlainValue (parameter, parameter.getValue()), value) << preset.name << " " << id;
        }
    }
}
