#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later

// Renders one audio file through a prepared copy of the plug-in's processor,
// and measures what the gate did on the way.

#include "AudioFileIO.h"
#include "ProcessorSettings.h"

#include <functional>

namespace velin::render
{

// What applies to every file of a run.
struct RenderSettings
{
    int blockSize = 512;
    bool keepLatency = false;
    bool force = false;
    FormatRequest format;
    bool traceLevels = false; // keep the input and output levels over time (for a plot)
    bool overlapFileIo = true; // read ahead and write behind on threads of their own
};

// One input and where its output goes: a named file (its extension may choose
// the format), or a folder and a suffix (the input's name is kept).
struct RenderJob
{
    juce::File input;
    juce::File namedOutput; // used when not juce::File()
    juce::File outputFolder;
    juce::String suffix;
};

// The output name a job writes to for a given output format.
juce::File outputFileFor (const RenderJob& job, const AudioFormat& inputFormat, const AudioFormat& outputFormat);

// The gate's work over time, in bins of binFrames frames of the output:
// the larger channel's peak level in and out (when asked for), and the
// largest gain reduction.
struct GateTrace
{
    int binFrames = 1;
    std::vector<float> inputPeak, outputPeak, reductionDb;
};

struct RenderOutcome
{
    enum class Status { written, writtenFromDamagedInput, failed };

    Status status = Status::failed;
    juce::String error;       // when failed
    juce::String damage;      // when written from a damaged input
    juce::StringArray notes;  // metadata that could not be kept, format changes

    juce::File input, output;
    AudioFileInfo inputInfo;
    AudioFormat outputFormat;
    juce::int64 framesRead = 0, framesWritten = 0;
    int latency = 0;

    std::vector<ParameterValue> parameters;
    float peakReductionDb = 0.0f, meanReductionDb = 0.0f;
    double closedShare = 0.0; // of the processed time, 0..1
    double seconds = 0.0;     // wall time taken
    GateTrace trace;

    double durationSeconds() const { return inputInfo.sampleRate > 0 ? (double) framesRead / inputInfo.sampleRate : 0.0; }
    bool written() const { return status != Status::failed; }
};

// Called now and then with the frames done and the frames expected (an
// estimate from the header; the file may turn out shorter).
using ProgressCallback = std::function<void (juce::int64 done, juce::int64 expected)>;

// Renders with the processor as it is configured: the parameters are left
// alone, the bus layout and preparation follow the file. A processor can
// render any number of files one after another; each render starts from a
// freshly prepared state, so the result does not depend on what ran before.
RenderOutcome renderFile (VelinGateAudioProcessor& processor, const RenderJob& job, const RenderSettings& settings,
                          const ProgressCallback& progress = {});

} // namespace velin::render
