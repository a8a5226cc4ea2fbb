// SPDX-License-Identifier: GPL-3.0-or-later
// XML text inside a well-formed block, so the fuzzer spends its time on the
// parser and the repair rather than on the wrapper.

#include "FuzzChecks.h"

#include "input/StateReader.h"

#include <cstring>

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    velin::fuzz::initialiseFramework();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size > (size_t) velin::kMaxStateBlockBytes - 9)
        return -1;

    juce::MemoryBlock block;
    {
        juce::MemoryOutputStream out (block, false);
        out.writeInt (0x21324356); // "VC2!", little-endian like every field
        out.writeInt ((int) size);
        out.write (data, size);
        out.writeByte (0);
    }

    VelinGateAudioProcessor processor;
    const auto used = processor.restoreState (block.getData(), (int) block.getSize());
    velin::fuzz::checkProcessorAfterRestore (processor);

    // A text the reader takes must come back from a save in the usual form.
    if (used)
    {
        juce::MemoryBlock saved;
        processor.getStateInformation (saved);
        velin::fuzz::require (saved.getSize() > 9 && std::memcmp (saved.getData(), "VC2!", 4) == 0, "a save lost its wrapper");
    }

    return 0;
}
