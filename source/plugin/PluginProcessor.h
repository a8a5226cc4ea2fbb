#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later

#include "dsp/GateEngine.h"
#include "plugin/ParameterLayout.h"
#include "plugin/ParameterTable.h"
#include "plugin/StandaloneTermination.h"
#include "plugin/RealtimeAsyncUpdater.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>

// Results of the last audio block, for the editor. The audio thread is the
// only writer; every field is read and written with relaxed ordering. The
// field order matters: widgets keep references into this record.
struct GateMeters
{
    std::atomic<float> gateOpenness { 0.0f };
    std::atomic<float> detectorPeakDb { -120.0f };
    std::atomic<float> gainReductionDb { 0.0f };
    std::atomic<int> gateState { 0 };
    std::atomic<float> autoThresholdDb { -40.0f };
    std::atomic<float> autoAttackMs { 5.0f };
    std::atomic<float> autoHoldMs { 80.0f };
    std::atomic<float> autoReleaseMs { 200.0f };
    std::atomic<float> autoRangeDb { 50.0f };
};

class VelinGateAudioProcessor : public juce::AudioProcessor,
                                private juce::AudioProcessorValueTreeState::Listener
{
public:
    VelinGateAudioProcessor();
    ~VelinGateAudioProcessor() override;

    const juce::String getName() const override { return "Velin Gate"; }

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;

    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }

    void reset() override;
    juce::AudioProcessorParameter* getBypassParameter() const override { return bypassParameter; }

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return "Default"; }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    // The restore behind setStateInformation, for callers that must know
    // whether the block was used (a block that is not is ignored entirely).
    bool restoreState (const void* data, int sizeInBytes);

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    // The engine settings for the current parameter values, every value
    // checked and limited so nothing a host writes reaches the engine.
    velin::GateParams buildGateParams() const;

    // Latency in samples last reported to the host; -1 before the first report.
    int getReportedLatency() const noexcept { return reportedLatency.load (std::memory_order_relaxed); }

    // Takes a changed lookahead choice into the audio path and reports the
    // matching latency. The message thread runs it soon after the choice
    // changes; public so that it can be driven without a running message loop.
    void updateLookaheadAndLatency();

    // For a wrapper that tells the host the latency itself after every block
    // (the LV2's latency port); call before prepareToPlay. A changed
    // lookahead then takes effect in the block whose parameters carry it, on
    // the audio thread, and getReportedLatency() is what to report: the
    // output no longer depends on when the message thread runs, and nothing
    // is handed between threads.
    void takeLookaheadOnTheAudioThread() noexcept { lookaheadOnAudioThread = true; }

    // After this no latency update runs on the message thread, nor starts. A
    // wrapper calls it before it removes a listener of the processor: such an
    // update reports the latency to the listeners, and the framework calls
    // them outside its lock (AudioProcessor::updateHostDisplay).
    void stopLatencyUpdates() noexcept { latencyUpdate.cancel(); }

    // What the editor, presets, A/B and the wrappers share with the processor.
    juce::AudioProcessorValueTreeState apvts;
    GateMeters meters;

    // Editor scale, kept within [1, 2] by whoever uses it; saved with the state.
    float uiScale = 1.0f;

    // A/B compare: two copies of the parameter tree's state (an invalid tree
    // while a slot is empty) and the slot the live settings belong to.
    // Message thread only; kept for the instance's life but never saved.
    std::array<juce::ValueTree, 2> abSlots;
    int activeSlot = 0;

private:
    void parameterChanged (const juce::String& parameterId, float newValue) override;
    void useExactDefaults();
    void takeChangedLookahead() noexcept;
    bool processSubBlock (float* const* channels, int numChannels, int length, bool& outputNeedsScan) noexcept;
    void crossfadeToDry (float* const* channels, int numChannels, int length) noexcept;
    void publishMeters (bool lastSubBlockBypassed) noexcept;

    velin::GateEngine engine;

    // The parameters' raw values, read once a block.
    std::atomic<float>* thresholdValue = nullptr;
    std::atomic<float>* attackValue = nullptr;
    std::atomic<float>* holdValue = nullptr;
    std::atomic<float>* releaseValue = nullptr;
    std::atomic<float>* rangeValue = nullptr;
    std::atomic<float>* scHpfValue = nullptr;
    std::atomic<float>* modeValue = nullptr;
    std::atomic<float>* lookaheadValue = nullptr;
    std::atomic<float>* scListenValue = nullptr;
    std::atomic<float>* deltaValue = nullptr;
    std::atomic<float>* autoStrengthValue = nullptr;
    juce::AudioParameterBool* bypassParameter = nullptr;

    // The bypass: the latency-aligned dry signal and the crossfade to it.
    juce::AudioBuffer<float> dryBuffer;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> bypassMix;

    // Lookahead and latency, handed between the host's threads, the message
    // thread and the audio thread.
    std::atomic<int> lookaheadIndex { 0 };
    bool lookaheadOnAudioThread = false;
    std::atomic<int> reportedLatency { -1 };
    std::atomic<double> currentSampleRate { 44100.0 };
    std::atomic<bool> prepared { false };

    // A changed lookahead, from whichever thread sets it, is applied on the
    // message thread; no polling timer.
    velin::RealtimeAsyncUpdater latencyUpdate { [this] { updateLookaheadAndLatency(); } };

    velin::StandaloneTermination quitOnSigterm { wrapperType };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VelinGateAudioProcessor)
};
