#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later

#include <juce_core/juce_core.h>

#include <optional>
#include <utility>
#include <vector>

namespace velin::render
{

struct Options
{
    juce::StringArray inputPaths;
    juce::String outputPath;          // the IN OUT form
    juce::String outputDir, suffix;   // the IN... --out-dir DIR / --suffix TEXT form
    juce::String format;              // --format, as typed
    juce::String reportPath, plotPath;
    int jobs = 0;                     // 0: one per core
    juce::String presetName;
    std::vector<std::pair<juce::String, juce::String>> settings; // --set ID=VALUE, in command-line order
    juce::String statePath, saveStatePath, demoPath;
    int blockSize = 512;
    bool keepLatency = false;
    bool force = false;
    bool listParameters = false;
    bool quiet = false;
    bool help = false;
    bool version = false;

    // Many inputs, each named after its input (rather than IN OUT).
    bool isBatch() const { return outputDir.isNotEmpty() || suffix.isNotEmpty(); }
};

struct ParseResult
{
    std::optional<Options> options;
    juce::String error; // set when options is empty
};

ParseResult parseCommandLine (const juce::StringArray& args);

juce::String usageText();

} // namespace velin::render
