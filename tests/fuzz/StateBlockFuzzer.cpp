// SPDX-License-Identifier: GPL-3.0-or-later
// Any bytes a host may hand to the restore, as they arrive.

#include "FuzzChecks.h"

#include "input/StateReader.h"

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    velin::fuzz::initialiseFramework();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size > (size_t) velin::kMaxStateBlockBytes + 16)
        return -1;

    VelinGateAudioProcessor processor;
    processor.setStateInformation (data, (int) size);
    velin::fuzz::checkProcessorAfterRestore (processor);
    return 0;
}
