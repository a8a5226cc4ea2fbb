// SPDX-License-Identifier: GPL-3.0-or-later
#include "plugin/SavedState.h"
#include "plugin/EditorScale.h"
#include "plugin/ParameterLayout.h"
#include "input/NumberParser.h"
#include "input/StateReader.h"

#include <cmath>
#include <limits>
#include <string_view>

namespace velin
{
namespace
{
    // Restored attributes arrive as text; the tree's own values may be numbers.
    double readStoredValue (const juce::var& value) noexcept
    {
        if (value.isString())
        {
            const auto& text = value.toString();
            return readStoredNumber (std::string_view (text.toRawUTF8(), text.getNumBytesAsUTF8()));
        }

        return (double) value;
    }

    // Past single precision is infinite, as the narrowing would make it
    // anyway, without leaving that to the conversion.
    float narrowToFloat (double v) noexcept
    {
        constexpr auto largest = (double) std::numeric_limits<float>::max();

        if (std::isfinite (v) && std::abs (v) > largest)
            return v > 0.0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();

        return (float) v;
    }

    // A skewed range does not carry every float through the parameter and
    // back unchanged, so a restored value would creep by a few units in the
    // last place on every save and load. Move it to the value the parameter
    // will itself hold, which then reads back as it is. The exact defaults
    // stay as they are: the tree already holds them exactly.
    float settleOnHeldValue (juce::RangedAudioParameter& parameter, float v)
    {
        if (v == defaultInOwnUnits (parameter))
            return v;

        for (int i = 0; i < 32; ++i)
        {
            const auto held = parameter.convertFrom0to1 (parameter.convertTo0to1 (v));

            if (held == v || ! std::isfinite (held))
                break;

            v = held;
        }

        return v;
    }

    void sanitiseRestoredParameterValues (juce::ValueTree& state, juce::AudioProcessorValueTreeState& apvts)
    {
        static const juce::Identifier idKey ("id");
        static const juce::Identifier valueKey ("value");

        for (auto child : state)
        {
            auto* parameter = apvts.getParameter (child.getProperty (idKey).toString());

            if (parameter == nullptr || ! child.hasProperty (valueKey))
                continue;

            // A text that is not a number reads as 0; nan and inf read as such.
            auto v = narrowToFloat (readStoredValue (child.getProperty (valueKey)));
            const auto& range = parameter->getNormalisableRange();

            if (std::isfinite (v) && std::isfinite (range.start) && std::isfinite (range.end))
                v = settleOnHeldValue (*parameter, range.snapToLegalValue (juce::jlimit (range.start, range.end, v)));

            if (! std::isfinite (v))
                v = defaultInOwnUnits (*parameter);

            child.setProperty (valueKey, (double) v, nullptr);
        }
    }

    // What a saved state holds: the editor scale on the root and a record
    // per parameter, its id and value. A restore takes nothing else from a
    // block, so a crafted one cannot make the tree, and every later save,
    // carry more than this.
    const StateShape& savedStateShape()
    {
        static const StateShape shape = []
        {
            StateShape s { { "uiScale" }, { "id", "value" } };

            for (const auto& spec : param::table)
                s.recordKeys.emplace_back (spec.id);

            return s;
        }();

        return shape;
    }

    // The parameter tree of the records the reader kept: one per parameter,
    // the last the block holds (savedStateShape), which is the one the tree
    // has always taken.
    juce::ValueTree treeOf (const juce::XmlElement& xml, const juce::Identifier& stateType)
    {
        static const juce::Identifier idKey ("id");
        static const juce::Identifier valueKey ("value");
        juce::ValueTree state (stateType);

        for (auto* child : xml.getChildIterator())
        {
            juce::ValueTree record ("PARAM");
            record.setProperty (idKey, child->getStringAttribute (idKey), nullptr);

            // A record without a value resets its parameter, as it always has.
            if (child->hasAttribute (valueKey.toString()))
                record.setProperty (valueKey, child->getStringAttribute (valueKey), nullptr);

            state.appendChild (record, nullptr);
        }

        return state;
    }

    // A parameter without a record in a restored state keeps its current
    // value. JUCE 7's replaceState would give it a record without a value,
    // which resets it to its default, so the record is written here.
    void addRecordsForMissingParameters (juce::ValueTree& state, juce::AudioProcessorValueTreeState& apvts)
    {
        static const juce::Identifier idKey ("id");
        static const juce::Identifier valueKey ("value");

        for (auto* parameter : apvts.processor.getParameters())
        {
            auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);

            if (ranged == nullptr || state.getChildWithProperty (idKey, ranged->paramID).isValid())
                continue;

            if (auto* raw = apvts.getRawParameterValue (ranged->paramID))
            {
                juce::ValueTree record ("PARAM");
                record.setProperty (idKey, ranged->paramID, nullptr);
                record.setProperty (valueKey, (double) raw->load(), nullptr);
                state.appendChild (record, nullptr);
            }
        }
    }
} // namespace

void writeSavedState (juce::AudioProcessorValueTreeState& apvts, float uiScale, juce::MemoryBlock& destData)
{
    auto state = apvts.copyState();

    state.setProperty ("uiScale", (double) limitedEditorScale (uiScale), nullptr);

    if (auto xml = state.createXml())
        juce::AudioProcessor::copyXmlToBinary (*xml, destData);
}

bool restoreSavedState (juce::AudioProcessorValueTreeState& apvts, float& uiScale, const void* data, int sizeInBytes)
{
    auto xml = readStateBlock (data, sizeInBytes, savedStateShape());

    if (xml == nullptr)
        return false;

    const auto stateType = apvts.state.getType();

    if (! xml->getTagName().equalsIgnoreCase (stateType.toString()))
        return false;

    // The tree's own spelling of the root, so later saves write the usual tag.
    auto restored = treeOf (*xml, stateType);
    sanitiseRestoredParameterValues (restored, apvts);

    static const juce::Identifier scaleKey ("uiScale");
    const auto scale = xml->hasAttribute (scaleKey.toString()) ? readStoredValue (xml->getStringAttribute (scaleKey)) : 1.0;
    uiScale = (float) limitedEditorScale (scale);

    addRecordsForMissingParameters (restored, apvts);

    apvts.replaceState (restored);
    return true;
}

} // namespace velin
