#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later

// The plug-in's processor run directly, as the reference for what a host or
// the renderer must produce from the same input and settings.

#include "plugin/PluginProcessor.h"

#include <map>

namespace velin::testing
{

// Parameter values in the parameters' own units ("lookahead" 3 is "5 ms").
using Settings = std::map<juce::String, float>;

struct InProcessResult
{
    juce::AudioBuffer<float> audio; // latency removed: lines up with the input
    int latency = 0;
};

// When the settings reach the processor: before it is prepared, as the
// renderer sets them, or just before the first block, as a host's controls
// do (threshold and range then ramp from their defaults, as any change does).
enum class SettingsArrive { beforePrepare, withFirstBlock };

inline InProcessResult processInProcess (const juce::AudioBuffer<float>& input, double sampleRate,
                                         const Settings& settings, int blockSize = 512,
                                         SettingsArrive arrive = SettingsArrive::beforePrepare)
{
    VelinGateAudioProcessor processor;

    const auto applySettings = [&]
    {
        for (const auto& [id, value] : settings)
            if (auto* p = processor.apvts.getParameter (id))
                p->setValueNotifyingHost (p->convertTo0to1 (value));
    };

    if (arrive == SettingsArrive::beforePrepare)
        applySettings();

    const int channels = input.getNumChannels();
    const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    processor.setBusesLayout (layout);
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);

    if (arrive == SettingsArrive::withFirstBlock)
        applySettings();

    InProcessResult result;
    result.latency = processor.getLatencySamples();

    const int length = input.getNumSamples();
    const int total = length + result.latency;
    juce::AudioBuffer<float> stream (channels, total);
    stream.clear();
    for (int ch = 0; ch < channels; ++ch)
        stream.copyFrom (ch, 0, input, ch, 0, length);

    juce::MidiBuffer midi;
    for (int pos = 0; pos < total; pos += blockSize)
    {
        juce::AudioBuffer<float> view (stream.getArrayOfWritePointers(), channels, pos, juce::jmin (blockSize, total - pos));
        processor.processBlock (view, midi);
    }

    result.audio.setSize (channels, length);
    for (int ch = 0; ch < channels; ++ch)
        result.audio.copyFrom (ch, 0, stream, ch, result.latency, length);

    return result;
}

} // namespace velin::testing
