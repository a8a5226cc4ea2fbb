// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProcessorSettings.h"

#include "NativePath.h"
#include "ParameterText.h"

#include "input/StateReader.h"
#include "plugin/FactoryPresets.h"

#include <array>
#include <iostream>

namespace velin::render
{
namespace
{
    // The table's parameters, in its order (the host's).
    std::vector<juce::RangedAudioParameter*> rangedParameters (VelinGateAudioProcessor& processor)
    {
        std::vector<juce::RangedAudioParameter*> result;
        for (const auto& spec : velin::param::table)
            if (auto* ranged = processor.apvts.getParameter (spec.id))
                result.push_back (ranged);
        return result;
    }

    juce::RangedAudioParameter* findParameter (VelinGateAudioProcessor& processor, const juce::String& id)
    {
        for (auto* p : rangedParameters (processor))
            if (p->getParameterID() == id)
                return p;

        return nullptr;
    }

    juce::StringArray parameterIds (VelinGateAudioProcessor& processor)
    {
        juce::StringArray ids;
        for (auto* p : rangedParameters (processor))
            ids.add (p->getParameterID());
        return ids;
    }

    Result applyPreset (VelinGateAudioProcessor& processor, const juce::String& name)
    {
        if (auto* preset = velin::findFactoryPreset (name))
        {
            velin::applyPreset (processor.apvts, *preset);
            return std::nullopt;
        }

        juce::StringArray names;
        for (const auto& p : velin::factoryPresets())
            names.add ("\"" + juce::String (p.name) + "\"");

        return usageError ("unknown preset '" + name + "'; the presets are " + names.joinIntoString (", "));
    }

    Result applyState (VelinGateAudioProcessor& processor, const juce::File& file)
    {
        if (! isFile (file))
            return Failure { "state file " + quoted (file) + (isFolder (file) ? " is a folder" : " not found") };

        juce::MemoryBlock data;

        if (const auto read = readWholeFile (file, kMaxStateBlockBytes, data); read.tooLarge)
            return Failure { "state file " + quoted (file) + " is too large to be a Velin Gate state" };
        else if (read.error.isNotEmpty())
            return Failure { "cannot read state file " + quoted (file) + ": " + read.error };

        // The plug-in's own restore path, and only it, reads the block.
        if (! processor.restoreState (data.getData(), (int) data.getSize()))
            return Failure { "state file " + quoted (file) + " is not a Velin Gate state (expected a block saved by "
                             "the plug-in or by --save-state)" };

        return std::nullopt;
    }

    Result applyValues (VelinGateAudioProcessor& processor, const ProcessorSettings& settings)
    {
        for (const auto& [id, text] : settings.settings)
        {
            auto* parameter = findParameter (processor, id);

            if (parameter == nullptr)
                return usageError ("unknown parameter id '" + id + "'; the ids are "
                                   + parameterIds (processor).joinIntoString (", "));

            const auto parsed = parseParameterText (*parameter, text);

            if (! parsed.normalised)
                return usageError ("cannot set " + id + " to '" + text + "': " + id + " " + parsed.error);

            parameter->beginChangeGesture();
            parameter->setValueNotifyingHost (*parsed.normalised);
            parameter->endChangeGesture();
        }

        return std::nullopt;
    }
} // namespace

Result applySettings (VelinGateAudioProcessor& processor, const ProcessorSettings& settings)
{
    if (settings.presetName.isNotEmpty())
        if (auto failure = applyPreset (processor, settings.presetName))
            return failure;

    if (settings.stateFile != juce::File())
        if (auto failure = applyState (processor, settings.stateFile))
            return failure;

    return applyValues (processor, settings);
}

void printParameters (VelinGateAudioProcessor& processor)
{
    std::vector<std::array<juce::String, 4>> rows { { "ID", "NAME", "RANGE / CHOICES", "DEFAULT" } };

    for (auto* p : rangedParameters (processor))
        rows.push_back ({ p->getParameterID(), p->getName (64), describeRange (*p), p->getText (p->getDefaultValue(), 64) });

    std::array<int, 4> width {};
    for (const auto& row : rows)
        for (size_t c = 0; c < row.size(); ++c)
            width[c] = juce::jmax (width[c], row[c].length());

    for (const auto& row : rows)
    {
        juce::String line;
        for (size_t c = 0; c < row.size(); ++c)
            line << (c + 1 < row.size() ? row[c].paddedRight (' ', width[c] + 2) : row[c]);
        std::cout << line.trimEnd() << '\n';
    }
}

std::vector<ParameterValue> currentParameterValues (VelinGateAudioProcessor& processor)
{
    std::vector<ParameterValue> values;

    for (auto* p : rangedParameters (processor))
    {
        const auto normalised = p->getValue();
        // As the parameter shows it: its numbers carry their unit, and the
        // filter's "Off" has none.
        const auto text = p->getText (normalised, 64);

        // The tree's raw value is the exact one the processor reads.
        const auto* raw = processor.apvts.getRawParameterValue (p->getParameterID());
        values.push_back ({ p->getParameterID(), text, raw != nullptr ? (double) raw->load() : (double) p->convertFrom0to1 (normalised) });
    }

    return values;
}

} // namespace velin::render
