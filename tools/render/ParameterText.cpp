// SPDX-License-Identifier: GPL-3.0-or-later
#include "ParameterText.h"

#include "input/NumberParser.h"

namespace velin::render
{
namespace
{
    // Case and spacing do not matter when matching words: "5ms" is "5 ms".
    juce::String squash (const juce::String& text)
    {
        return text.removeCharacters (" \t\r\n").toLowerCase();
    }

    // Length of the leading decimal number, 0 if none. The number is ASCII,
    // so its byte count is also its character count.
    int numberLength (const juce::String& text)
    {
        const auto s = text.toStdString();
        return (int) velin::readLeadingNumber (s).length;
    }

    juce::String joinChoices (const juce::StringArray& choices)
    {
        juce::StringArray quoted;
        for (const auto& c : choices)
            quoted.add ("\"" + c + "\"");
        return quoted.joinIntoString (", ");
    }

    ParsedValue fail (const juce::String& message)
    {
        return { std::nullopt, message };
    }

    ParsedValue parseChoice (const juce::AudioParameterChoice& choice, const juce::String& text)
    {
        for (int i = 0; i < choice.choices.size(); ++i)
            if (squash (choice.choices[i]) == squash (text))
                return { choice.convertTo0to1 ((float) i), {} };

        return fail ("expects one of " + joinChoices (choice.choices));
    }

    ParsedValue parseSwitch (const juce::String& text)
    {
        const auto word = squash (text);

        if (word == "on" || word == "true" || word == "yes" || word == "1")
            return { 1.0f, {} };

        if (word == "off" || word == "false" || word == "no" || word == "0")
            return { 0.0f, {} };

        return fail ("expects On or Off");
    }

    ParsedValue parseNumber (const juce::RangedAudioParameter& parameter, const juce::String& text)
    {
        const auto trimmed = text.trim();
        const auto& range = parameter.getNormalisableRange();

        // A word the parameter itself shows at an end of its range ("Off" for
        // the side-chain filter) means that end.
        for (float end : { 0.0f, 1.0f })
        {
            const auto endText = parameter.getText (end, 64).trim();

            if (endText.isNotEmpty() && numberLength (endText) == 0 && squash (endText) == squash (trimmed))
                return { end, {} };
        }

        const int length = numberLength (trimmed);
        const auto unit = parameter.getLabel();
        const auto expected = "expects a number from " + juce::String (range.start) + " to " + juce::String (range.end)
                              + (unit.isNotEmpty() ? " (" + unit + ")" : juce::String());

        if (length == 0)
            return fail (expected);

        const auto rest = trimmed.substring (length).trim();

        if (rest.isNotEmpty() && squash (rest) != squash (unit))
            return fail (expected + "; '" + rest + "' is not its unit");

        const auto value = velin::readLeadingNumber (trimmed.toStdString()).value;

        if (! std::isfinite (value) || value < (double) range.start || value > (double) range.end)
            return fail (expected);

        // The parameter's own reader has the last word on the value (and snaps to its step).
        return { juce::jlimit (0.0f, 1.0f, parameter.getValueForText (trimmed)), {} };
    }
} // namespace

ParsedValue parseParameterText (const juce::RangedAudioParameter& parameter, const juce::String& text)
{
    if (auto* choice = dynamic_cast<const juce::AudioParameterChoice*> (&parameter))
        return parseChoice (*choice, text);

    if (dynamic_cast<const juce::AudioParameterBool*> (&parameter) != nullptr)
        return parseSwitch (text);

    return parseNumber (parameter, text);
}

juce::String describeRange (const juce::RangedAudioParameter& parameter)
{
    if (auto* choice = dynamic_cast<const juce::AudioParameterChoice*> (&parameter))
        return choice->choices.joinIntoString (" | ");

    if (dynamic_cast<const juce::AudioParameterBool*> (&parameter) != nullptr)
        return "Off | On";

    return parameter.getText (0.0f, 64) + " .. " + parameter.getText (1.0f, 64);
}

} // namespace velin::render
