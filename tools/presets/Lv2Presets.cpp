// SPDX-License-Identifier: GPL-3.0-or-later
#include "Lv2Presets.h"

namespace velin::hostpresets
{
namespace
{
    // Starts the appended block; everything from here on is this tool's.
    constexpr const char* kManifestMarker = "# Factory presets (velin-host-presets)";

    constexpr const char* kPrefixes =
        "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
        "@prefix pset:  <http://lv2plug.in/ns/ext/presets#> .\n"
        "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n";

    juce::String quoted (const juce::String& text)
    {
        return "\"" + text.replace ("\\", "\\\\").replace ("\"", "\\\"") + "\"";
    }

    juce::String heading (const juce::String& pluginUri, const PresetState& preset)
    {
        return "<" + presetUri (pluginUri, preset.name) + ">\n"
               "\ta pset:Preset ;\n"
               "\tlv2:appliesTo <" + pluginUri + "> ;\n"
               "\trdfs:label " + quoted (preset.name) + " ;\n";
    }
} // namespace

juce::String presetUri (const juce::String& pluginUri, const juce::String& presetName)
{
    juce::String slug;

    for (auto c : presetName.trim().toLowerCase())
        slug << (juce::CharacterFunctions::isLetterOrDigit (c) && c < 128 ? juce::String::charToString (c) : "-");

    return pluginUri + "/presets/" + slug;
}

juce::String presetsTtl (const juce::String& pluginUri, const std::vector<PresetState>& presets)
{
    juce::String ttl;
    ttl << kPrefixes;

    for (const auto& preset : presets)
    {
        ttl << "\n" << heading (pluginUri, preset) << "\tlv2:port ";

        for (size_t i = 0; i < preset.portValues.size(); ++i)
            ttl << (i > 0 ? " , " : "") << "[\n\t\tlv2:symbol " << quoted (preset.portValues[i].symbol)
                << " ;\n\t\tpset:value " << juce::String (preset.portValues[i].value, 7) << "\n\t]";

        ttl << " .\n";
    }

    return ttl;
}

juce::String manifestWithPresets (const juce::String& manifest, const juce::String& pluginUri,
                                  const std::vector<PresetState>& presets)
{
    const auto markerAt = manifest.indexOf (kManifestMarker);
    auto text = markerAt >= 0 ? manifest.substring (0, markerAt) : manifest;

    if (! text.endsWith ("\n\n"))
        text << (text.endsWith ("\n") ? "\n" : "\n\n");

    text << kManifestMarker << "\n" << kPrefixes;

    for (const auto& preset : presets)
        text << "\n" << heading (pluginUri, preset) << "\trdfs:seeAlso <presets.ttl> .\n";

    return text;
}

} // namespace velin::hostpresets
