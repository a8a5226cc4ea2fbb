// SPDX-License-Identifier: GPL-3.0-or-later
#include "plugin/PluginProcessor.h"
#include "plugin/SampleRateRange.h"
#include "plugin/TreeFlushTimer.h"
#include "editor/PluginEditor.h"
#include "input/NumberParser.h"
#include "input/StateReader.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace velin
{
namespace
{
    // Halves go to the even neighbour, independent of the FPU rounding mode.
    double roundHalfEven (double v) noexcept
    {
        const auto lower = std::floor (v);
        const auto fraction = v - lower;

        if (fraction > 0.5)
            return lower + 1.0;
        if (fraction < 0.5)
            return lower;

        return std::fmod (lower, 2.0) == 0.0 ? lower : lower + 1.0;
    }

    juce::String wholeNumberText (float v)
    {
        if (! std::isfinite (v))
            return juce::String (v);

        return juce::String ((juce::int64) roundHalfEven ((double) v));
    }

    juce::String formatValue (const param::TextFacts& text, float v)
    {
        if (text.bottomText != nullptr && v <= text.bottomTextUpTo)
            return text.bottomText;

        const auto decimals = v < text.finerBelow ? text.decimals + 1 : text.decimals;
        return (decimals == 0 ? wholeNumberText (v) : juce::String (v, decimals)) + text.suffix;
    }

    const param::Spec* findNumber (const juce::String& id) noexcept
    {
        const auto* spec = param::find (id.toRawUTF8());
        return spec != nullptr && spec->kind == param::Kind::number ? spec : nullptr;
    }

    // Reads the longest decimal number at the start of the text (after white
    // space) and ignores whatever follows, such as a unit. No number gives 0.
    // Huge values stay finite and the parameter limits them to its range.
    float parseLeadingNumber (const juce::String& text) noexcept
    {
        const auto utf8 = text.toRawUTF8();
        const auto number = readLeadingNumber (std::string_view (utf8, text.getNumBytesAsUTF8()));

        if (number.length == 0 || std::isnan (number.value))
            return 0.0f;

        const auto limit = (double) std::numeric_limits<float>::max();
        return (float) juce::jlimit (-limit, limit, number.value);
    }

    float parseNumberText (const param::Spec& spec, const juce::String& text)
    {
        if (spec.text.bottomText != nullptr && text.trim().equalsIgnoreCase (spec.text.bottomText))
            return spec.min;

        return parseLeadingNumber (text);
    }
} // namespace

juce::String valueToText (const juce::String& parameterId, float value)
{
    if (const auto* spec = findNumber (parameterId))
        return formatValue (spec->text, value);

    return juce::String (value);
}

float textToValue (const juce::String& parameterId, const juce::String& text)
{
    if (const auto* spec = findNumber (parameterId))
        return parseNumberText (*spec, text);

    return parseLeadingNumber (text);
}

std::unique_ptr<juce::RangedAudioParameter> createParameter (const param::Spec& spec)
{
    const juce::ParameterID id { spec.id, spec.version };

    switch (spec.kind)
    {
        case param::Kind::number:
        {
            const auto* entry = &spec;

            auto attributes = juce::AudioParameterFloatAttributes()
                                  .withLabel (spec.unit)
                                  .withStringFromValueFunction ([entry] (float v, int) { return formatValue (entry->text, v); })
                                  .withValueFromStringFunction ([entry] (const juce::String& text) { return parseNumberText (*entry, text); });

            return std::make_unique<juce::AudioParameterFloat> (id, spec.name,
                                                                juce::NormalisableRange<float> (spec.min, spec.max, spec.step, spec.skew),
                                                                spec.defaultValue, attributes);
        }

        case param::Kind::choice:
            return std::make_unique<juce::AudioParameterChoice> (id, spec.name,
                                                                 juce::StringArray (spec.choices.texts, spec.choices.size),
                                                                 (int) spec.defaultValue);

        case param::Kind::toggle:
            break;
    }

    return std::make_unique<juce::AudioParameterBool> (id, spec.name, spec.defaultValue >= 0.5f);
}

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    for (const auto& spec : param::table)
        layout.add (createParameter (spec));

    return layout;
}

} // namespace velin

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

    // Restored attributes arrive as text; the tree's own values may be numbers.
    double readStoredValue (const juce::var& value) noexcept
    {
        if (value.isString())
        {
            const auto& text = value.toString();
            return velin::readStoredNumber (std::string_view (text.toRawUTF8(), text.getNumBytesAsUTF8()));
        }

        return (double) value;
    }

    // Past single precision is infinite, as the narrowing would make it
    // anyway, without leaving that to the conversion.
    float narrowToFloat (double v) noexcept
    {
        constexpr auto largest = (double) std::numeric_limits<float>::max();

        if (std::isfinite (v) && std::abs (v) > largest)
            return v > 0.0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();

        return (float) v;
    }

    float defaultInOwnUnits (juce::RangedAudioParameter& parameter)
    {
        // From the table: a skewed range would not carry the normalised
        // default back to it bit for bit.
        if (const auto* spec = velin::param::find (parameter.paramID.toRawUTF8()))
            return spec->defaultValue;

        return parameter.convertFrom0to1 (parameter.getDefaultValue());
    }

    // A skewed range does not carry every float through the parameter and
    // back unchanged, so a restored value would creep by a few units in the
    // last place on every save and load. Move it to the value the parameter
    // will itself hold, which then reads back as it is. The exact defaults
    // stay as they are: the tree already holds them exactly.
    float settleOnHeldValue (juce::RangedAudioParameter& parameter, float v)
    {
        if (v == defaultInOwnUnits (parameter))
            return v;

        for (int i = 0; i < 32; ++i)
        {
            const auto held = parameter.convertFrom0to1 (parameter.convertTo0to1 (v));

            if (held == v || ! std::isfinite (held))
                break;

            v = held;
        }

        return v;
    }

    void sanitiseRestoredParameterValues (juce::ValueTree& state, juce::AudioProcessorValueTreeState& apvts)
    {
        static const juce::Identifier idKey ("id");
        static const juce::Identifier valueKey ("value");

        for (auto child : state)
        {
            auto* parameter = apvts.getParameter (child.getProperty (idKey).toString());

            if (parameter == nullptr || ! child.hasProperty (valueKey))
                continue;

            // A text that is not a number reads as 0; nan and inf read as such.
            auto v = narrowToFloat (readStoredValue (child.getProperty (valueKey)));
            const auto& range = parameter->getNormalisableRange();

            if (std::isfinite (v) && std::isfinite (range.start) && std::isfinite (range.end))
                v = settleOnHeldValue (*parameter, range.snapToLegalValue (juce::jlimit (range.start, range.end, v)));

            if (! std::isfinite (v))
                v = defaultInOwnUnits (*parameter);

            child.setProperty (valueKey, (double) v, nullptr);
        }
    }

    // What a saved state holds: the editor scale on the root and a record
    // per parameter, its id and value. A restore takes nothing else from a
    // block, so a crafted one cannot make the tree, and every later save,
    // carry more than this.
    const velin::StateShape& savedStateShape()
    {
        static const velin::StateShape shape = []
        {
            velin::StateShape s { { "uiScale" }, { "id", "value" } };

            for (const auto& spec : velin::param::table)
                s.recordKeys.emplace_back (spec.id);

            return s;
        }();

        return shape;
    }

    // The parameter tree of the records the reader kept: one per parameter,
    // the last the block holds (savedStateShape), which is the one the tree
    // has always taken.
    juce::ValueTree treeOf (const juce::XmlElement& xml, const juce::Identifier& stateType)
    {
        static const juce::Identifier idKey ("id");
        static const juce::Identifier valueKey ("value");
        juce::ValueTree state (stateType);

        for (auto* child : xml.getChildIterator())
        {
            juce::ValueTree record ("PARAM");
            record.setProperty (idKey, child->getStringAttribute (idKey), nullptr);

            // A record without a value resets its parameter, as it always has.
            if (child->hasAttribute (valueKey.toString()))
                record.setProperty (valueKey, child->getStringAttribute (valueKey), nullptr);

            state.appendChild (record, nullptr);
        }

        return state;
    }

    // A parameter without a record in a restored state keeps its current
    // value. JUCE 7's replaceState would give it a record without a value,
    // which resets it to its default, so the record is written here.
    void addRecordsForMissingParameters (juce::ValueTree& state, juce::AudioProcessorValueTreeState& apvts)
    {
        static const juce::Identifier idKey ("id");
        static const juce::Identifier valueKey ("value");

        for (auto* parameter : apvts.processor.getParameters())
        {
            auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);

            if (ranged == nullptr || state.getChildWithProperty (idKey, ranged->paramID).isValid())
                continue;

            if (auto* raw = apvts.getRawParameterValue (ranged->paramID))
            {
                juce::ValueTree record ("PARAM");
                record.setProperty (idKey, ranged->paramID, nullptr);
                record.setProperty (valueKey, (double) raw->load(), nullptr);
                state.appendChild (record, nullptr);
            }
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

        const auto exact = defaultInOwnUnits (*ranged);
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
    bypassMix.reset ((int) std::floor (rate * 0.01));
    bypassMix.setCurrentAndTargetValue (bypassed ? 1.0f : 0.0f);

    engine.setParams (buildGateParams());

    const auto latency = engine.getCurrentDelay();
    reportedLatency.store (latency, std::memory_order_relaxed);
    setLatencySamples (latency);

    prepared.store (true, std::memory_order_relaxed);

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
    if (! prepared.load (std::memory_order_relaxed))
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
    const bool dryUsed = bypassMix.isSmoothing() || bypassMix.getCurrentValue() >= 0.9999f;
    engine.process (view, dryUsed ? &dryBuffer : nullptr);
    outputNeedsScan = outputNeedsScan || dryUsed;

    if (bypassMix.isSmoothing())
    {
        crossfadeToDry (channels, numChannels, length);
        return false;
    }

    if (bypassMix.getCurrentValue() < 0.9999f)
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
    const auto& analyser = engine.getAnalyzer();

    meters.gateOpenness.store (engine.getBlockOpenness(), relaxed);
    meters.detectorPeakDb.store (peakDb, relaxed);
    // Near-silence and a bypassed output show no reduction, whatever the gate does.
    meters.gainReductionDb.store (lastSubBlockBypassed || peakDb < -90.0f ? 0.0f : engine.getBlockGainReductionDb(), relaxed);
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
    auto state = apvts.copyState();

    const auto scale = std::isfinite (uiScale) ? juce::jlimit (1.0f, 2.0f, uiScale) : 1.0f;
    state.setProperty ("uiScale", (double) scale, nullptr);

    if (auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void VelinGateAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    restoreState (data, sizeInBytes);
}

bool VelinGateAudioProcessor::restoreState (const void* data, int sizeInBytes)
{
    auto xml = velin::readStateBlock (data, sizeInBytes, savedStateShape());

    if (xml == nullptr)
        return false;

    const auto stateType = apvts.state.getType();

    if (! xml->getTagName().equalsIgnoreCase (stateType.toString()))
        return false;

    // The tree's own spelling of the root, so later saves write the usual tag.
    auto restored = treeOf (*xml, stateType);
    sanitiseRestoredParameterValues (restored, apvts);

    static const juce::Identifier scaleKey ("uiScale");
    auto scale = xml->hasAttribute (scaleKey.toString()) ? readStoredValue (xml->getStringAttribute (scaleKey)) : 1.0;

    if (! std::isfinite (scale))
        scale = 1.0;

    uiScale = (float) juce::jlimit (1.0, 2.0, scale);

    addRecordsForMissingParameters (restored, apvts);

    apvts.replaceState (restored);
    return true;
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new VelinGateAudioProcessor();
}
