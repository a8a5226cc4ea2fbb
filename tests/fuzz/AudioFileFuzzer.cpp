// SPDX-License-Identifier: GPL-3.0-or-later
// An audio file given to the renderer, whatever its header claims: the reader
// must end, hold no more than the file can, and what it reads must come out
// of the processor finite.

#include "AudioFileIO.h"
#include "FuzzChecks.h"

#include <cmath>
#include <unistd.h>

using velin::fuzz::require;

namespace
{
    // The renderer opens files by name; one scratch file per process, in memory when possible.
    juce::File scratchFile()
    {
        const juce::File shm ("/dev/shm");
        const auto folder = shm.isDirectory() ? shm : juce::File::getSpecialLocation (juce::File::tempDirectory);
        return folder.getChildFile ("velin-fuzz-audio-" + juce::String ((int) ::getpid()));
    }

    constexpr int kBlock = 1024;
}

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    velin::fuzz::initialiseFramework();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static const auto file = scratchFile();
    static VelinGateAudioProcessor processor;
    static bool prepared = false;

    if (! prepared)
    {
        processor.prepareToPlay (48000.0, kBlock);
        prepared = true;
    }

    if (! file.replaceWithData (data, size))
        return -1;

    juce::String error;
    auto reader = velin::render::AudioFileReader::open (file, error);

    if (reader == nullptr)
    {
        require (error.isNotEmpty(), "a file is refused without a reason");
        return 0;
    }

    const auto& info = reader->getInfo();
    // More than two channels are refused by the renderer after opening; the
    // reader must still hand them over safely.
    require (info.channels >= 1 && info.channels <= 1024, "a reader reports an impossible channel count");
    require (std::isfinite (info.sampleRate) && info.sampleRate > 0.0, "a reader accepted an unusable sample rate");
    require (info.frames >= 0, "a negative length");

    juce::AudioBuffer<float> buffer (info.channels, kBlock);
    const bool renderable = info.channels <= 2;
    juce::MidiBuffer midi;
    juce::int64 total = 0;
    processor.reset();

    for (;;)
    {
        buffer.clear();
        const auto n = reader->read (buffer.getArrayOfWritePointers(), kBlock);
        require (n >= 0 && n <= kBlock, "a read returned more than was asked");

        if (n == 0)
            break;

        total += n;
        require (total <= info.frames, "read more frames than the file promised");

        if (! renderable)
            continue;

        processor.processBlock (buffer, midi);

        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            for (int i = 0; i < kBlock; ++i)
                require (std::isfinite (buffer.getSample (ch, i)), "non-finite output from a file");
    }

    require (total == reader->getFramesRead(), "the count of frames read disagrees");
    return 0;
}
