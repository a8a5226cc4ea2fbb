// SPDX-License-Identifier: GPL-3.0-or-later
#include "FuzzChecks.h"

#include <juce_events/juce_events.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace velin::fuzz
{

void fail (const char* what)
{
    std::fprintf (stderr, "velin fuzz check failed: %s\n", what);
    std::fflush (stderr);
    std::abort();
}

void initialiseFramework()
{
    // Never torn down: the process ends straight after the last input, and
    // shutting the framework down under static objects that still use it
    // would crash at exit.
    static auto* framework = new juce::ScopedJuceInitialiser_GUI();
    juce::ignoreUnused (framework);
}

namespace
{
    void checkParameters (VelinGateAudioProcessor& processor)
    {
        for (auto* parameter : processor.getParameters())
        {
            auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
            require (ranged != nullptr, "a parameter without a range");

            const auto normalised = ranged->getValue();
            require (std::isfinite (normalised) && normalised >= 0.0f && normalised <= 1.0f, "normalised value outside [0, 1]");

            const auto& range = ranged->getNormalisableRange();
            const auto raw = processor.apvts.getRawParameterValue (ranged->paramID)->load();
            require (std::isfinite (raw), "non-finite parameter value");
            require (raw >= range.start && raw <= range.end, "parameter value outside its range");
        }

        require (std::isfinite (processor.uiScale) && processor.uiScale >= 1.0f && processor.uiScale <= 2.0f,
                 "editor scale outside [1, 2]");
    }

    void checkAudio (VelinGateAudioProcessor& processor)
    {
        constexpr int numSamples = 256;
        processor.prepareToPlay (48000.0, numSamples);

        juce::AudioBuffer<float> buffer (2, numSamples);
        juce::MidiBuffer midi;

        for (int i = 0; i < numSamples; ++i)
        {
            const auto s = 0.5f * std::sin (0.05f * (float) i) * (i < numSamples / 2 ? 1.0f : 0.001f);
            buffer.setSample (0, i, s);
            buffer.setSample (1, i, -s);
        }

        processor.processBlock (buffer, midi);

        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            for (int i = 0; i < numSamples; ++i)
                require (std::isfinite (buffer.getSample (ch, i)), "non-finite output sample");

        processor.releaseResources();
    }
} // namespace

void checkProcessorAfterRestore (VelinGateAudioProcessor& processor)
{
    checkParameters (processor);

    juce::MemoryBlock first;
    processor.getStateInformation (first);

    VelinGateAudioProcessor reloaded;
    require (reloaded.restoreState (first.getData(), (int) first.getSize()), "a saved state does not restore");
    checkParameters (reloaded);

    juce::MemoryBlock second;
    reloaded.getStateInformation (second);
    require (first == second, "the state changes over a save and load");

    checkAudio (processor);
}

} // namespace velin::fuzz
