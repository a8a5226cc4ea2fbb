#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later

#include <juce_core/juce_core.h>

#include <optional>

namespace velin::render
{

// Exit codes of velin-gate-render.
constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1;       // a file could not be rendered, or a tool step failed
constexpr int kExitUsage = 2;         // the command line or the settings are wrong; nothing was rendered
constexpr int kExitDamagedInput = 3;  // every output was written, but some input was truncated or damaged
                                      // and its output holds only the audio that was really there

// Errors travel back to main() as one of these, which prints it.
struct Failure
{
    juce::String message;
    int exitCode = kExitFailure;
};

using Result = std::optional<Failure>;

inline Failure usageError (const juce::String& message) { return { message, kExitUsage }; }

inline juce::String quoted (const juce::File& f) { return "'" + f.getFullPathName() + "'"; }

} // namespace velin::render
