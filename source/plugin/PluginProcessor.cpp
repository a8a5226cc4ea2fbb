// SPDX-License-Identifier: GPL-3.0-or-later
#include "plugin/PluginProcessor.h"
#include "plugin/SampleRateRange.h"
#include "plugin/SavedState.h"
#include "plugin/TreeFlushTimer.h"
#include "editor/PluginEditor.h"

#include <cmath>


//==============================================================================
namespace
{
    namespace param = velin::param;

    // The engine's input limits are the parameters' own ranges.
    constexpr const auto& kThreshold = param::get (param::threshold);
    constexpr const auto& kAttack = param::get (param::attack);
    constexpr const auto& kHold = param::get (param::hold);
    constexpr const auto& kRelease = param::get (param::release);
    constexpr const auto& kRange = param::get (param::range);
    constexpr const auto& kScHpf = param::get (param::schpf);
    constexpr const auto& kAutoStrength = param::get (param::autostrength);
    constexpr int kLastMode = param::lastIndex (param::get (param::mode));
    constexpr int kLastLookahead = param::lastIndex (param::get (param::lookahead));

    static_assert (kLastLookahead + 1 == (int) velin::kLookaheadChoiceMs.size());

    constexpr double kFallbackSampleRate = 44100.0;
    constexpr int kMaxSubBlockSamples = 65536;

    // A buffer view over fewer than 32 channels keeps its channel pointers in
    // the buffer object itself, so building one allocates nothing.
    constexpr int kMaxViewChannels = 31;

    // The bypass crossfades over 10 ms to the dry signal; this close to it
    // the output is the dry signal.
    constexpr double kBypassCrossfadeSeconds = 0.01;
    constexpr float kFullyBypassedMix = 0.9999f;

    // Below this detector peak the meters show no gain reduction: a gate
    // closing on near-silence is not news.
    constexpr float kQuietPeakDb = -90.0f;

    double validateSampleRate (double rate) noexcept
    {
        if (! std::isfinite (rate) || rate <= 0.0)
            return kFallbackSampleRate;

        return juce::jlimit (velin::kMinSampleRate, velin::kMaxSampleRate, rate);
    }

    // Samples of delay for a lookahead choice, as the engine rounds them.
    int latencyOfChoice (int index, double sampleRate) noexcept
    {
        return (int) std::round ((double) velin::kLookaheadChoiceMs[(size_t) index] * 0.001 * validateSampleRate (sampleRate));
    }

    // Choice index from a raw parameter value: anything unusable is the first
    // choice, halves round away from zero.
    int choiceIndex (const std::atomic<float>* raw, int maxIndex) noexcept
    {
        if (raw == nullptr)
            return 0;

        const auto v = raw->load (std::memory_order_relaxed);

        if (! std::isfinite (v) || v < 0.0f)
            return 0;

        return (int) std::round (juce::jmin (v, (float) maxIndex));
    }

    float clampedOrDefault (const std::atomic<float>* raw, float fallback, float lo, float hi) noexcept
    {
        if (raw == nullptr)
            return fallback;

        const auto v = raw->load (std::memory_order_relaxed);
        return std::isfinite (v) ? juce::jlimit (lo, hi, v) : fallback;
    }

    bool switchIsOn (const std::atomic<float>* raw) noexcept
    {
        if (raw == nullptr)
            return false;

        const auto v = raw->load (std::memory_order_relaxed);
        return std::isfinite (v) && v >= 0.5f;
    }

    void zeroNonFinite (juce::AudioBuffer<float>& buffer) noexcept
    {
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        {
            auto* data = buffer.getWritePointer (ch);

            // Stored unconditionally, so the loop compiles to vector code.
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                data[i] = std::isfinite (data[i]) ? data[i] : 0.0f;
        }
    }

} // namespace

//==============================================================================
VelinGateAudioProcessor::VelinGateAudioProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, nullptr, "VelinGateState", velin::createParameterLayout())
{
    thresholdValue = apvts.getRawParameterValue (param::threshold);
    attackValue = apvts.getRawParameterValue (param::attack);
    holdValue = apvts.getRawParameterValue (param::hold);
    releaseValue = apvts.getRawParameterValue (param::release);
    rangeValue = apvts.getRawParameterValue (param::range);
    scHpfValue = apvts.getRawParameterValue (param::schpf);
    modeValue = apvts.getRawParameterValue (param::mode);
    lookaheadValue = apvts.getRawParameterValue (param::lookahead);
    scListenValue = apvts.getRawParameterValue (param::sclisten);
    deltaValue = apvts.getRawParameterValue (param::delta);
    autoStrengthValue = apvts.getRawParameterValue (param::autostrength);
    bypassParameter = dynamic_cast<juce::AudioParameterBool*> (apvts.getParameter (param::bypass));

    useExactDefaults();
    velin::stopTreeFlushTimer (apvts);

    apvts.addParameterListener (param::lookahead, this);
}

// The tree starts its raw values from the normalised defaults, which the
// skewed ranges do not turn back into the exact numbers (1 ms of attack
// becomes 0.9999996). The parameters themselves hold the exact defaults; make
// the raw values and the saved records agree with them.
void VelinGateAudioProcessor::useExactDefaults()
{
    for (auto* parameter : getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        auto* raw = ranged != nullptr ? apvts.getRawParameterValue (ranged->paramID) : nullptr;

        if (raw == nullptr)
            continue;

        const auto exact = velin::defaultInOwnUnits (*ranged);
        raw->store (exact);

        // With the raw value already equal, the tree does not touch the parameter.
        auto record = apvts.state.getChildWithProperty ("id", ranged->paramID);

        if (record.isValid())
            record.setProperty ("value", (double) exact, nullptr);
    }
}

VelinGateAudioProcessor::~VelinGateAudioProcessor()
{
    apvts.removeParameterListener (param::lookahead, this);
}

// Called on the thread that changed the value: the host's automation arrives
// on the audio thread, where the trigger neither locks nor allocates.
void VelinGateAudioProcessor::parameterChanged (const juce::String&, float)
{
    if (! lookaheadOnAudioThread)
        latencyUpdate.trigger();
}

//==============================================================================
velin::GateParams VelinGateAudioProcessor::buildGateParams() const
{
    velin::GateParams p;

    p.thresholdDb = clampedOrDefault (thresholdValue, p.thresholdDb, kThreshold.min, kThreshold.max);
    p.attackMs = clampedOrDefault (attackValue, p.attackMs, kAttack.min, kAttack.max);
    p.holdMs = clampedOrDefault (holdValue, p.holdMs, kHold.min, kHold.max);
    p.releaseMs = clampedOrDefault (releaseValue, p.releaseMs, kRelease.min, kRelease.max);
    p.rangeDb = clampedOrDefault (rangeValue, p.rangeDb, kRange.min, kRange.max);
    p.scHpfHz = clampedOrDefault (scHpfValue, p.scHpfHz, kScHpf.min, kScHpf.max);

    p.setMode (static_cast<velin::GateMode> (choiceIndex (modeValue, kLastMode)));

    if (autoStrengthValue != nullptr)
    {
        const auto strength = autoStrengthValue->load (std::memory_order_relaxed);

        // A percentage for the host, a fraction for the engine.
        if (std::isfinite (strength))
            p.autoStrength = strength < kAutoStrength.min ? kAutoStrength.min * 0.01f
                                                          : juce::jmin (strength, kAutoStrength.max) * 0.01f;
    }

    const auto index = juce::jlimit (0, kLastLookahead, lookaheadIndex.load (std::memory_order_relaxed));
    p.lookaheadMs = velin::kLookaheadChoiceMs[(size_t) index];

    // Listening modes are meaningless while bypassed, and the crossfade into
    // bypass should start from the normally gated signal.
    const bool bypassed = bypassParameter != nullptr && bypassParameter->get();
    p.scListen = ! bypassed && switchIsOn (scListenValue);
    p.delta = ! bypassed && switchIsOn (deltaValue);

    return p;
}

//==============================================================================
void VelinGateAudioProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    prepared.store (false, std::memory_order_relaxed);

    const auto rate = validateSampleRate (sampleRate);
    const auto subBlockSize = juce::jmin (juce::jmax (1, samplesPerBlock), kMaxSubBlockSamples);

    lookaheadIndex.store (choiceIndex (lookaheadValue, kLastLookahead), std::memory_order_relaxed);
    currentSampleRate.store (rate, std::memory_order_relaxed);

    // The engine starts its smoothers from the settings it holds, so it is
    // given the current ones first; otherwise the first prepare would ramp
    // from the defaults (a range of 80 dB) to the user's values.
    engine.setParams (buildGateParams());

    const auto numChannels = juce::jmax (1, getTotalNumInputChannels());
    engine.prepare (rate, numChannels);

    dryBuffer.setSize (numChannels, subBlockSize, false, false, true);
    dryBuffer.clear();

    const bool bypassed = bypassParameter != nullptr && bypassParameter->get();
    bypassMix.reset ((int) std::floor (rate * kBypassCrossfadeSeconds));
    bypassMix.setCurrentAndTargetValue (bypassed ? 1.0f : 0.0f);

    engine.setParams (buildGateParams());

    const auto latency = engine.getCurrentDelay();
    reportedLatency.store (latency, std::memory_order_relaxed);
    setLatencySamples (latency);

    // Releases what was set up above to the message thread's update.
    prepared.store (true, std::memory_order_release);

    // A choice changed while this ran found the processor unprepared; look again.
    if (! lookaheadOnAudioThread)
        latencyUpdate.trigger();
}

void VelinGateAudioProcessor::releaseResources()
{
    prepared.store (false, std::memory_order_relaxed);
}

void VelinGateAudioProcessor::reset()
{
    engine.reset();

    const bool bypassed = bypassParameter != nullptr && bypassParameter->get();
    bypassMix.setCurrentAndTargetValue (bypassed ? 1.0f : 0.0f);
}

void VelinGateAudioProcessor::updateLookaheadAndLatency()
{
    if (! prepared.load (std::memory_order_acquire))
        return;

    const auto index = choiceIndex (lookaheadValue, kLastLookahead);
    const auto latency = latencyOfChoice (index, currentSampleRate.load (std::memory_order_relaxed));

    if (index != lookaheadIndex.load (std::memory_order_relaxed)
        || latency != reportedLatency.load (std::memory_order_relaxed))
    {
        setLatencySamples (latency);
        reportedLatency.store (latency, std::memory_order_relaxed);
        lookaheadIndex.store (index, std::memory_order_relaxed);
    }
}

void VelinGateAudioProcessor::takeChangedLookahead() noexcept
{
    const auto index = choiceIndex (lookaheadValue, kLastLookahead);

    if (index == lookaheadIndex.load (std::memory_order_relaxed))
        return;

    lookaheadIndex.store (index, std::memory_order_relaxed);
    reportedLatency.store (latencyOfChoice (index, currentSampleRate.load (std::memory_order_relaxed)),
                           std::memory_order_relaxed);
}

//==============================================================================
void VelinGateAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    const auto numSamples = buffer.getNumSamples();
    const auto numInputs = getTotalNumInputChannels();

    for (auto ch = numInputs; ch < juce::jmin (getTotalNumOutputChannels(), buffer.getNumChannels()); ++ch)
        buffer.clear (ch, 0, numSamples);

    if (lookaheadOnAudioThread)
        takeChangedLookahead();

    engine.setParams (buildGateParams());

    const bool bypassOn = bypassParameter != nullptr && bypassParameter->get();
    bypassMix.setTargetValue (bypassOn ? 1.0f : 0.0f);

    if (dryBuffer.getNumSamples() == 0)
    {
        // Not prepared: one pass, no crossfade.
        if (! bypassOn)
            engine.process (buffer, nullptr);

        zeroNonFinite (buffer);

        publishMeters (false);
        return;
    }

    const auto subBlockSize = dryBuffer.getNumSamples();
    const auto viewChannels = juce::jmin (buffer.getNumChannels(), kMaxViewChannels);
    float* channelPointers[kMaxViewChannels] {};
    bool lastSubBlockBypassed = false;

    // The engine's own output is always finite; only the dry signal (raw
    // input on channels the engine does not delay, and the crossfade's sums)
    // and channels beyond the view can carry anything else.
    bool outputNeedsScan = viewChannels < buffer.getNumChannels();

    for (int start = 0; start < numSamples; start += subBlockSize)
    {
        for (int ch = 0; ch < viewChannels; ++ch)
            channelPointers[ch] = buffer.getWritePointer (ch, start);

        lastSubBlockBypassed = processSubBlock (channelPointers, viewChannels, juce::jmin (subBlockSize, numSamples - start),
                                                outputNeedsScan);
    }

    if (outputNeedsScan)
        zeroNonFinite (buffer);

    publishMeters (lastSubBlockBypassed);
}

bool VelinGateAudioProcessor::processSubBlock (float* const* channels, int numChannels, int length,
                                               bool& outputNeedsScan) noexcept
{
    juce::AudioBuffer<float> view (channels, numChannels, length);

    // The engine writes the latency-aligned dry signal of every channel,
    // but only the bypass crossfade and the bypassed state use it.
    const bool dryUsed = bypassMix.isSmoothing() || bypassMix.getCurrentValue() >= kFullyBypassedMix;
    engine.process (view, dryUsed ? &dryBuffer : nullptr);
    outputNeedsScan = outputNeedsScan || dryUsed;

    if (bypassMix.isSmoothing())
    {
        crossfadeToDry (channels, numChannels, length);
        return false;
    }

    if (bypassMix.getCurrentValue() < kFullyBypassedMix)
        return false;

    for (int ch = 0; ch < juce::jmin (dryBuffer.getNumChannels(), numChannels); ++ch)
        view.copyFrom (ch, 0, dryBuffer, ch, 0, length);

    return true;
}

void VelinGateAudioProcessor::crossfadeToDry (float* const* channels, int numChannels, int length) noexcept
{
    const auto dryChannels = juce::jmin (dryBuffer.getNumChannels(), numChannels);

    for (int i = 0; i < length; ++i)
    {
        const auto b = bypassMix.getNextValue();

        for (int ch = 0; ch < numChannels; ++ch)
        {
            const auto dry = ch < dryChannels ? dryBuffer.getSample (ch, i) : 0.0f;
            channels[ch][i] = channels[ch][i] * (1.0f - b) + dry * b;
        }
    }
}

void VelinGateAudioProcessor::publishMeters (bool lastSubBlockBypassed) noexcept
{
    constexpr auto relaxed = std::memory_order_relaxed;

    const auto peakDb = engine.getBlockPeakDb();
    const auto& analyser = engine.getAnalyser();

    meters.gateOpenness.store (engine.getBlockOpenness(), relaxed);
    meters.detectorPeakDb.store (peakDb, relaxed);
    // Near-silence and a bypassed output show no reduction, whatever the gate does.
    const bool showsNoReduction = lastSubBlockBypassed || peakDb < kQuietPeakDb;
    meters.gainReductionDb.store (showsNoReduction ? 0.0f : engine.getBlockGainReductionDb(), relaxed);
    meters.gateState.store (engine.getBlockState(), relaxed);
    meters.autoThresholdDb.store (analyser.getThresholdDb(), relaxed);
    meters.autoAttackMs.store (analyser.getAttackMs(), relaxed);
    meters.autoHoldMs.store (analyser.getHoldMs(), relaxed);
    meters.autoReleaseMs.store (analyser.getReleaseMs(), relaxed);
    meters.autoRangeDb.store (analyser.getRangeDb(), relaxed);
}

//==============================================================================
bool VelinGateAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto input = layouts.getMainInputChannelSet();
    const auto output = layouts.getMainOutputChannelSet();

    return input == output
        && (output == juce::AudioChannelSet::mono() || output == juce::AudioChannelSet::stereo());
}

juce::AudioProcessorEditor* VelinGateAudioProcessor::createEditor()
{
    return new VelinGateAudioProcessorEditor (*this);
}

//==============================================================================
void VelinGateAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    velin::writeSavedState (apvts, uiScale, destData);
}

void VelinGateAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    restoreState (data, sizeInBytes);
}

bool VelinGateAudioProcessor::restoreState (const void* data, int sizeInBytes)
{
    return velin::restoreSavedState (apvts, uiScale, data, sizeInBytes);
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new VelinGateAudioProcessor();
}
