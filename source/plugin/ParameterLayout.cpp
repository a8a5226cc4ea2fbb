// SPDX-License-Identifier: GPL-3.0-or-later
#include "plugin/ParameterLayout.h"
#include "input/NumberParser.h"

#include <cmath>
#include <limits>
#include <string>

namespace velin
{
namespace
{
    // Halves go to the even neighbour, independent of the FPU rounding mode.
    double roundHalfEven (double v) noexcept
    {
        // floor goes towards minus infinity, so the fraction lies in 0 up to 1 for negative values
        // too: -2.5 splits into -3 and 0.5.
        const auto lower = std::floor (v);
        const auto fraction = v - lower;

        if (fraction > 0.5)
            return lower + 1.0;
        if (fraction < 0.5)
            return lower;

        // Exactly halfway: 2.5 stays at 2, 3.5 goes up to 4, and -2.5, with an odd lower neighbour
        // of -3, goes up to -2.
        return std::fmod (lower, 2.0) == 0.0 ? lower : lower + 1.0;
    }

    juce::String wholeNumberText (float v)
    {
        // Infinity and NaN have no integer value, and casting them below would be undefined.
        if (! std::isfinite (v))
            return juce::String (v);

        return juce::String ((juce::int64) roundHalfEven ((double) v));
    }

    juce::String formatValue (const param::TextFacts& text, float v)
    {
        // Tested before any rounding, so a filter at 20.0005 Hz reads "Off", not "20 Hz".
        if (text.bottomText != nullptr && v <= text.bottomTextUpTo)
            return text.bottomText;

        // An attack of 0.5 reads "0.50 ms" and one of 0.995 reads "1.0 ms". Without a finer limit
        // the bound is minus infinity, which no value is below.
        const auto decimals = v < text.finerBelow ? text.decimals + 1 : text.decimals;
        return (decimals == 0 ? wholeNumberText (v) : juce::String (v, decimals)) + text.suffix;
    }

    const param::Spec* findNumber (const juce::String& id) noexcept
    {
        // Choices and toggles count as not found, so callers treat them like unknown ids.
        const auto* spec = param::find (id.toRawUTF8());
        return spec != nullptr && spec->kind == param::Kind::number ? spec : nullptr;
    }

    // Reads the longest decimal number at the start of the text (after white
    // space) and ignores whatever follows, such as a unit. No number gives 0.
    // Huge values stay finite and the parameter limits them to its range.
    float parseLeadingNumber (const juce::String& text) noexcept
    {
        const auto utf8 = text.toRawUTF8();
        const auto number = readLeadingNumber (std::string_view (utf8, text.getNumBytesAsUTF8()));

        // NaN has to be caught here, because it fails both comparisons in the limiting below and
        // would pass through.
        if (number.length == 0 || std::isnan (number.value))
            return 0.0f;

        // Converting a double beyond float's range is undefined, so 1e300 is first brought down to
        // the largest float.
        const auto limit = (double) std::numeric_limits<float>::max();
        return (float) juce::jlimit (-limit, limit, number.value);
    }

    float parseNumberText (const param::Spec& spec, const juce::String& text)
    {
        // The word has to be matched first: "off" holds no number and would otherwise read as 0
        // instead of the filter's 20 Hz.
        if (spec.text.bottomText != nullptr && text.trim().equalsIgnoreCase (spec.text.bottomText))
            return spec.min;

        // Not held to the spec's range: "200 ms" for the attack gives 200, although its maximum is
        // 100.
        return parseLeadingNumber (text);
    }
} // namespace

juce::String valueToText (const juce::String& parameterId, float value)
{
    if (const auto* spec = findNumber (parameterId))
        return formatValue (spec->text, value);

    return juce::String (value);
}

float textToValue (const juce::String& parameterId, const juce::String& text)
{
    if (const auto* spec = findNumber (parameterId))
        return parseNumberText (*spec, text);

    return parseLeadingNumber (text);
}

std::unique_ptr<juce::RangedAudioParameter> createParameter (const param::Spec& spec)
{
    const juce::ParameterID id { spec.id, spec.version };

    switch (spec.kind)
    {
        case param::Kind::number:
        {
            // The text functions below keep this pointer for the parameter's whole life, so the
            // spec must outlive the parameter, as the static table's entries do.
            const auto* entry = &spec;

            auto attributes = juce::AudioParameterFloatAttributes()
                                  .withLabel (spec.unit)
                                  .withStringFromValueFunction ([entry] (float v, int) { return formatValue (entry->text, v); })
                                  .withValueFromStringFunction ([entry] (const juce::String& text) { return parseNumberText (*entry, text); });

            // A skew below 1 gives the low values more of the travel: the attack's 0.2312314 puts
            // 5 ms at the middle of 0.01 to 100 ms.
            return std::make_unique<juce::AudioParameterFloat> (id, spec.name,
                                                                juce::NormalisableRange<float> (spec.min, spec.max, spec.step, spec.skew),
                                                                spec.defaultValue, attributes);
        }

        case param::Kind::choice:
            return std::make_unique<juce::AudioParameterChoice> (id, spec.name,
                                                                 juce::StringArray (spec.choices.texts, spec.choices.size),
                                                                 (int) spec.defaultValue);

        // Leaves the switch for the return below, which also gives the function a result after it.
        case param::Kind::toggle:
            break;
    }

    return std::make_unique<juce::AudioParameterBool> (id, spec.name, spec.defaultValue >= 0.5f);
}

float defaultInOwnUnits (const juce::RangedAudioParameter& parameter)
{
    // From the table: a skewed range would not carry the normalised default
    // back to it bit for bit.
    if (const auto* spec = param::find (parameter.paramID.toRawUTF8()))
        return spec->defaultValue;

    // Only for a parameter whose id is not in the table; this value has been through the range
    // conversion.
    return parameter.convertFrom0to1 (parameter.getDefaultValue());
}

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    for (const auto& spec : param::table)
        layout.add (createParameter (spec));

    return layout;
}

} // namespace velin
