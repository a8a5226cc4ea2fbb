#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later

#include "plugin/PluginProcessor.h"

#include <cstddef>
#include <cstdint>

// libFuzzer's entry points, which each target defines.
extern "C" int LLVMFuzzerInitialize (int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

namespace velin::fuzz
{

// Stops the run with a message when a property that must hold does not. The
// fuzzer treats the abort as a finding and keeps the input.
[[noreturn]] void fail (const char* what);

inline void require (bool condition, const char* what)
{
    if (! condition)
        fail (what);
}

// The framework's message manager and fonts, once per process.
void initialiseFramework();

// After any restore: every parameter finite and inside its range, the editor
// scale inside [1, 2], a short block of audio finite, and the state stable
// over a save and load into a fresh instance.
void checkProcessorAfterRestore (VelinGateAudioProcessor& processor);

} // namespace velin::fuzz
