// SPDX-License-Identifier: GPL-3.0-or-later
#include "dsp/GateEngine.h"
#include "support/Signals.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

using velin::GateEngine;
using velin::GateParams;
using namespace testsignals;

namespace
{
// One millisecond is 44.1 samples at this rate. The literals 44, 110, 221, 441 and 2205 in the
// tests below are worked out from it, so a different rate here means working them out again.
constexpr double kRate = 44100.0;

struct PreparedEngine
{
    // The record is handed over before preparing too, as the processor's
    // state would be, so the smoothers start at its values rather than ramp.
    explicit PreparedEngine (GateParams p = {}, double rate = kRate, int channels = 2)
    {
        engine.setParams (p);
        engine.prepare (rate, channels);
        engine.setParams (p);
    }

    // Runs the buffer through in blocks of blockSize, re-sending the params before each block.
    void run (juce::AudioBuffer<float>& buffer, int blockSize = 512, juce::AudioBuffer<float>* dry = nullptr)
    {
        // The record is copied once before the loop, so every block is sent the same values. The
        // last block may be short: 20000 samples in blocks of 512 end with one of 32.
        const auto p = engine.getParams();
        for (int start = 0; start < buffer.getNumSamples(); start += blockSize)
        {
            const int n = std::min (blockSize, buffer.getNumSamples() - start);
            // The view refers to the caller's channel memory from start on and copies nothing, so
            // process overwrites the caller's buffer. Tests that compare with the input therefore
            // pass a copy of it.
            juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, n);
            engine.setParams (p);
            engine.process (view, dry);
        }
    }

    GateEngine engine;
};

// Fields not named here keep the defaults of GateParams, and callers change them on the returned
// copy. The range is a positive depth in dB: 60 means a closed gain of 0.001.
GateParams gate (float thresholdDb = -40.0f, float rangeDb = 80.0f)
{
    GateParams p;
    p.thresholdDb = thresholdDb;
    p.rangeDb = rangeDb;
    return p;
}

// Divides samples at the same index, so the result is the gain only where a delay makes no
// difference, as with a constant input. The input sample must not be zero.
float gainAt (const juce::AudioBuffer<float>& out, const juce::AudioBuffer<float>& in, int index)
{
    return out.getSample (0, index) / in.getSample (0, index);
}
} // namespace

TEST (GateEngine, ClosedGateFloorFollowsRange)
{
    // Steady level 20 dB under the threshold: the gate never opens.
    struct Case { float rangeDb; float expectedGain; };
    // Each closed gain is 10^(-range / 20), with a fade to zero on top near the end of the range.
    // At 79 dB, halfway from 78 to 80, the fade factor is 0.5, which gives 0.5 * 1.122e-4, or
    // about 5.6e-5.
    const Case cases[] = {
        { 80.0f, 0.0f },                 // the top of the range mutes completely
        { 79.0f, 0.5f * dbToGain (-79.0f) }, // fading out between 78 and 80 dB
        { 60.0f, dbToGain (-60.0f) },
        { 20.0f, dbToGain (-20.0f) },
    };

    for (const auto& c : cases)
    {
        PreparedEngine e (gate (-40.0f, c.rangeDb));
        auto in = constant (2, 4096, dbToGain (-60.0f));
        auto out = in;
        e.run (out);

        // The gain must be at its floor from the very first sample, as the gate starts closed. The
        // tolerance has to be tiny because the outputs are: an input of 0.001 at the 79 dB range
        // comes out near 5.6e-8.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < out.getNumSamples(); ++i)
                ASSERT_NEAR (out.getSample (ch, i), in.getSample (ch, i) * c.expectedGain, 1e-9) << "range " << c.rangeDb;

        if (c.rangeDb == 80.0f)
        {
            // The tolerance above would let a residue of up to 1e-9 through, while a full mute has
            // to be exactly zero.
            EXPECT_EQ (out.getMagnitude (0, out.getNumSamples()), 0.0f);
        }

        EXPECT_EQ (e.engine.getBlockState(), velin::Closed);
        // A gain of zero has no finite value in dB, so a muted gate is expected to report 120
        // instead. For the 79 dB range the halved gain adds 6.02 dB, which makes the expected
        // reduction about 85.02 dB.
        EXPECT_NEAR (e.engine.getBlockGainReductionDb(), c.rangeDb >= 80.0f ? 120.0f : -20.0f * std::log10 (c.expectedGain), 1e-3);
    }
}

TEST (GateEngine, RangeZeroPassesTheDelayedInputInEveryMode)
{
    // The bursts rise and fall in level, so the gain would move if the range let it. With a range
    // of 0 it has to stay at exactly 1, which is why the samples are compared for equality.
    const auto in = burstsOverNoise (2, 20000, kRate);

    // Auto picks its own range, so only Gate and Expander take the record's.
    for (const bool expander : { false, true })
    {
        auto p = gate (-40.0f, 0.0f);
        p.expanderMode = expander;
        p.lookaheadMs = 5.0f;

        PreparedEngine e (p);
        auto out = in;
        e.run (out);

        // The first 221 outputs are zero because the delay line starts out empty.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < out.getNumSamples(); ++i)
                ASSERT_EQ (out.getSample (ch, i), i >= 221 ? in.getSample (ch, i - 221) : 0.0f) << "expander " << expander;
    }
}

TEST (GateEngine, LookaheadDelaysByRoundedSamples)
{
    struct Case { double rate; float ms; int samples; };
    // The delay is rate * ms / 1000 rounded to the nearest sample, halves upwards: 2.5 ms at 44.1
    // kHz is 110.25 and gives 110, while 5 ms is 220.5 and gives 221.
    const Case cases[] = {
        { 44100.0, 0.0f, 0 }, { 44100.0, 1.0f, 44 }, { 44100.0, 2.5f, 110 }, { 44100.0, 5.0f, 221 },
        { 48000.0, 1.0f, 48 }, { 48000.0, 5.0f, 240 }, { 96000.0, 5.0f, 480 },
    };

    for (const auto& c : cases)
    {
        // With a range of 0 the impulse keeps its height of 1, so the place where it comes out
        // shows the delay alone.
        auto p = gate (-40.0f, 0.0f);
        p.lookaheadMs = c.ms;
        PreparedEngine e (p, c.rate, 1);
        EXPECT_EQ (e.engine.getCurrentDelay(), c.samples);

        juce::AudioBuffer<float> buffer (1, 1024);
        buffer.clear();
        buffer.setSample (0, 10, 1.0f);
        // JUCE leaves the contents of a new buffer undefined, so nothing may be assumed about dry
        // before process has filled it. It has to receive the delayed input, in step with the main
        // output.
        juce::AudioBuffer<float> dry (1, 1024);
        e.engine.process (buffer, &dry);

        EXPECT_EQ (buffer.getSample (0, 10 + c.samples), 1.0f) << c.rate << " Hz, " << c.ms << " ms";
        EXPECT_EQ (dry.getSample (0, 10 + c.samples), 1.0f);
        EXPECT_EQ (buffer.getMagnitude (0, 1024), 1.0f);
    }
}

TEST (GateEngine, LookaheadChangeCrossfadesOverTenMilliseconds)
{
    auto p = gate (-40.0f, 0.0f);
    p.lookaheadMs = 1.0f;
    PreparedEngine e (p, kRate, 1);

    // A ramp makes every delayed value distinct.
    const int total = 4096;
    // The ramp rises by 1e-4 per sample, a hundred times the tolerance used below, so a delay that
    // is off by a single sample fails the test.
    juce::AudioBuffer<float> in (1, total);
    for (int i = 0; i < total; ++i)
        in.setSample (0, i, (float) i * 1.0e-4f);

    auto out = in;
    // Both views lie in the same buffer, one after the other, so the delay line holds the first
    // 1000 input samples when the lookahead changes. The longest look back from there, 1000 - 221
    // = 779, still falls within the input.
    juce::AudioBuffer<float> first (out.getArrayOfWritePointers(), 1, 0, 1000);
    e.engine.process (first, nullptr);

    p.lookaheadMs = 5.0f;
    e.engine.setParams (p);
    juce::AudioBuffer<float> second (out.getArrayOfWritePointers(), 1, 1000, total - 1000);
    e.engine.process (second, nullptr);

    const int length = 441;
    for (int j = 0; j < total - 1000; ++j)
    {
        const int i = 1000 + j;
        const float oldValue = in.getSample (0, i - 44);
        const float newValue = in.getSample (0, i - 221);
        // The fade is linear and includes both ends: 0 at j = 0 and 1 at j = 440, hence the
        // division by length - 1. At j = 220 it is 0.5, and the output lies halfway between 0.1176
        // at the old delay and 0.0999 at the new one, at 0.10875.
        const float m = j < length ? (float) j / (float) (length - 1) : 1.0f;
        ASSERT_NEAR (out.getSample (0, i), oldValue + (newValue - oldValue) * m, 1e-6f) << "sample " << j;
    }
    EXPECT_EQ (e.engine.getCurrentDelay(), 221);
}

// Were the engine to fade in from no delay as it does for a later change, the impulse would reach
// sample 110 at only 110 / 440, a quarter of its height. Finding exactly 1 there shows that no
// fade ran.
TEST (GateEngine, FirstLookaheadAfterPrepareAppliesAtOnce)
{
    auto p = gate (-40.0f, 0.0f);
    p.lookaheadMs = 2.5f;
    PreparedEngine e (p, kRate, 1);

    juce::AudioBuffer<float> buffer (1, 256);
    buffer.clear();
    buffer.setSample (0, 0, 1.0f);
    e.engine.process (buffer, nullptr);

    EXPECT_EQ (buffer.getSample (0, 110), 1.0f);
    EXPECT_EQ (buffer.getMagnitude (0, 256), 1.0f);
}

TEST (GateEngine, GateHysteresisAndHold)
{
    // Open on a level well above the threshold, then drop to a steady level
    // below it and follow the state sample by sample.
    struct Case { float dropToDb; bool shouldRelease; };
    // The gate closes at a lower level than it opens at: 2 dB under the threshold must keep it
    // open, 5 dB under must let it go. The closing point therefore has to stay between these two
    // levels.
    const Case cases[] = { { -42.0f, false }, { -45.0f, true } };

    for (const auto& c : cases)
    {
        auto p = gate (-40.0f, 80.0f);
        p.holdMs = 50.0f;
        PreparedEngine e (p, kRate, 1);

        auto loud = constant (1, 4410, dbToGain (-30.0f));
        e.engine.process (loud, nullptr);
        ASSERT_EQ (e.engine.getBlockState(), velin::Open);
        ASSERT_EQ (e.engine.getBlockOpenness(), 1.0f);

        int holdSamplesSeen = 0;
        int releasedAt = -1;
        const int total = (int) kRate; // one second at the lower level
        for (int i = 0; i < total && releasedAt < 0; ++i)
        {
            // Blocks of one sample turn the block state into the state at each sample, so counting
            // blocks in Hold measures the hold in samples.
            auto one = constant (1, 1, dbToGain (c.dropToDb));
            e.engine.process (one, nullptr);
            if (e.engine.getBlockState() == velin::Hold)
                ++holdSamplesSeen;
            else if (e.engine.getBlockState() == velin::Release)
                releasedAt = i;
        }

        if (c.shouldRelease)
        {
            // The hold is exact: 0.05 * 44100 = 2205 samples. The release has to come later than
            // index 2205 because the detector level needs time to fall from -30 dB, so at least
            // one sample passes before the hold begins.
            EXPECT_EQ (holdSamplesSeen, 2205) << "hold of 50 ms at 44.1 kHz";
            EXPECT_GT (releasedAt, 2205);
        }
        else
        {
            EXPECT_EQ (holdSamplesSeen, 0);
            EXPECT_EQ (releasedAt, -1);
            EXPECT_EQ (e.engine.getBlockState(), velin::Open);
        }
    }
}

TEST (GateEngine, ExpanderSettlesOnItsCurve)
{
    struct Case { float belowDb; float expectedGainDb; };
    // D is the level minus the threshold in dB, so 1 dB below gives -0.25 * (-1 - 3)^2 = -4. The
    // knee formula reaches 0 at D = 3 and meets the line of slope 3 at D = -3, where both give -9.
    // At 40 dB below, the line would ask for -120 dB and the range stops it at -80.
    const Case cases[] = {
        { 10.0f, -30.0f },      // slope 3 under the knee
        { 1.0f, -4.0f },        // inside the knee: -0.25 * (D - 3)^2
        { -5.0f, 0.0f },        // above the knee: untouched
        { 40.0f, -80.0f },      // the range limits the reduction
    };

    for (const auto& c : cases)
    {
        auto p = gate (-40.0f, 80.0f);
        p.expanderMode = true;
        p.holdMs = 0.0f;
        PreparedEngine e (p, kRate, 2);

        // A full second of steady level lets the detector and the gain settle, and only the last
        // sample is then compared with the curve.
        auto in = constant (2, (int) kRate, dbToGain (-40.0f - c.belowDb));
        auto out = in;
        e.run (out);

        const float gain = gainAt (out, in, out.getNumSamples() - 1);
        // At the full 80 dB range the gain is exactly zero, and its logarithm would be minus
        // infinity, so this case is compared as a gain.
        if (c.expectedGainDb <= -80.0f)
            EXPECT_EQ (gain, 0.0f);
        else
            EXPECT_NEAR (20.0f * std::log10 (gain), c.expectedGainDb, 0.01f) << c.belowDb << " dB below";
    }
}

TEST (GateEngine, DeltaAndNormalAddUpToTheDelayedInput)
{
    const auto in = burstsOverNoise (2, 30000, kRate);

    for (const bool expander : { false, true })
    {
        auto p = gate (-35.0f, 30.0f);
        p.expanderMode = expander;
        p.lookaheadMs = 2.5f;

        // Each output comes from an engine of its own, because detector, gain and delay line carry
        // state from sample to sample. Both see the same input and so follow the same gain; the
        // small tolerance covers the rounding of the two separate outputs.
        PreparedEngine normalEngine (p);
        auto normal = in;
        normalEngine.run (normal);

        p.delta = true;
        PreparedEngine deltaEngine (p);
        auto removed = in;
        deltaEngine.run (removed);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < in.getNumSamples(); ++i)
            {
                const float delayed = i >= 110 ? in.getSample (ch, i - 110) : 0.0f;
                ASSERT_NEAR (normal.getSample (ch, i) + removed.getSample (ch, i), delayed, 1e-6f);
            }
    }
}

TEST (GateEngine, ListenOutputsTheDelayedDetectorSignal)
{
    const auto in = burstsOverNoise (2, 8192, kRate);

    struct Case { float scHpfHz; bool filtered; };
    // The filter counts as off at 20 Hz and just above it, so 20.001 must still give the plain
    // input, while 20.5 must already be filtered.
    const Case cases[] = { { 20.0f, false }, { 20.001f, false }, { 20.5f, true }, { 100.0f, true }, { 1000.0f, true } };

    for (const auto& c : cases)
    {
        auto p = gate (-20.0f, 80.0f); // bursts stay below: the gate would mute them
        p.scListen = true;
        p.delta = true;               // listen wins over delta
        p.scHpfHz = c.scHpfHz;
        p.lookaheadMs = 1.0f;
        PreparedEngine e (p);
        auto out = in;
        e.run (out);

        for (int ch = 0; ch < 2; ++ch)
        {
            // Each channel gets a fresh reference, since a filter remembers past samples. It has
            // to be fed every input sample in order; its last 44 results have no output to compare
            // with, as the 1 ms delay pushes them past the end of the buffer.
            juce::dsp::IIR::Filter<float> reference (juce::dsp::IIR::Coefficients<float>::makeHighPass (kRate, c.scHpfHz, 0.707f));
            for (int i = 0; i < in.getNumSamples(); ++i)
            {
                const float x = in.getSample (ch, i);
                const float det = c.filtered ? reference.processSample (x) : x;
                if (i + 44 < in.getNumSamples())
                {
                    ASSERT_NEAR (out.getSample (ch, i + 44), det, 1e-6f) << c.scHpfHz << " Hz, channel " << ch << ", sample " << i;
                }
            }
        }
    }
}

TEST (GateEngine, SideChainCutoffKeepsCoefficientsWithinOnePercent)
{
    // At 150 Hz the tone lies close to the cutoffs, where even the step from 100 to 100.9 Hz
    // changes the output by far more than the tolerance.
    const auto in = sine (1, 4096, 0.5f, 150.0f, kRate);

    struct Case { float nextHz; float effectiveHz; };
    // Changes of 0.9 % either way keep the coefficients of 100 Hz, and one of 1.5 % takes the new
    // cutoff.
    const Case cases[] = { { 100.9f, 100.0f }, { 99.1f, 100.0f }, { 101.5f, 101.5f } };

    for (const auto& c : cases)
    {
        auto p = gate (-40.0f, 80.0f);
        p.scListen = true;
        p.scHpfHz = 100.0f;
        PreparedEngine e (p, kRate, 1);

        // The cutoff changes before any audio has run, so the filter is still at rest and the
        // effective cutoff must hold from the first sample, with no crossfade.
        p.scHpfHz = c.nextHz;
        e.engine.setParams (p);
        auto out = in;
        e.engine.process (out, nullptr);

        juce::dsp::IIR::Filter<float> reference (juce::dsp::IIR::Coefficients<float>::makeHighPass (kRate, c.effectiveHz, 0.707f));
        for (int i = 0; i < in.getNumSamples(); ++i)
            ASSERT_NEAR (out.getSample (0, i), reference.processSample (in.getSample (0, i)), 1e-6f) << c.nextHz;
    }
}

TEST (GateEngine, NonFiniteInputLeavesNoLastingDamage)
{
    const auto clean = burstsOverNoise (2, 16384, kRate);

    // At 768 kHz the side-chain filter runs in double.
    for (const double rate : { kRate, 768000.0 })
    for (const bool filterOn : { false, true })
    {
        auto p = gate (-40.0f, 60.0f);
        p.scHpfHz = filterOn ? 120.0f : 20.0f;
        p.lookaheadMs = 1.0f;

        // The two inputs differ only in samples 3000 and 5000. Equal outputs mean that a NaN or an
        // infinity acts exactly like a zero sample, in the delay line as well as in the detector
        // and its filter.
        auto poisoned = clean;
        auto zeroed = clean;
        for (int ch = 0; ch < 2; ++ch)
        {
            poisoned.setSample (ch, 3000, std::numeric_limits<float>::quiet_NaN());
            poisoned.setSample (ch, 5000, std::numeric_limits<float>::infinity());
            zeroed.setSample (ch, 3000, 0.0f);
            zeroed.setSample (ch, 5000, 0.0f);
        }

        PreparedEngine a (p, rate), b (p, rate);
        a.run (poisoned);
        b.run (zeroed);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < clean.getNumSamples(); ++i)
            {
                ASSERT_TRUE (std::isfinite (poisoned.getSample (ch, i)));
                ASSERT_EQ (poisoned.getSample (ch, i), zeroed.getSample (ch, i)) << rate << " Hz, sample " << i;
            }
    }
}

// Mono and stereo detectors leave their level and filter steps unchecked
// for overflow and non-finite input (and run a chunk again checked if one
// went non-finite); they must agree with the path for more channels, which
// checks every step, on input up to the largest float and beyond.
TEST (GateEngine, MonoAndStereoDetectorsAgreeWithTheCheckedPathAtExtremeInput)
{
    // On the right a NaN of its own, which the louder left channel hides
    // from the stereo detector's peak; after it the left falls 40 dB, and
    // only the right channel's next burst opens the gate. Then extremes on
    // the left, which hold the detector up for the rest of the run.
    auto input = burstsOverNoise (2, 3 * 16384, kRate);
    input.setSample (1, 2000, std::numeric_limits<float>::quiet_NaN());
    input.applyGain (0, 2001, 22000, 0.01f);
    // The neighbours at 30000 and 30001 are the largest float with opposite signs, so their
    // difference alone overflows a float.
    for (const int at : { 30000, 30001, 34000 })
        input.setSample (0, at, at == 30001 ? -std::numeric_limits<float>::max() : std::numeric_limits<float>::max());
    input.setSample (0, 38000, std::numeric_limits<float>::quiet_NaN());
    input.setSample (0, 42000, -std::numeric_limits<float>::infinity());

    // Runs the given input channels through an engine prepared for them, and
    // the same with the last one doubled through the path for more channels.
    auto runBoth = [&] (const GateParams& p, double rate, const std::vector<int>& sources)
    {
        const int n = (int) sources.size();
        juce::AudioBuffer<float> fast (n, input.getNumSamples()), checked (n + 1, input.getNumSamples());
        int ch = 0;
        for (const int source : sources)
        {
            fast.copyFrom (ch, 0, input, source, 0, input.getNumSamples());
            checked.copyFrom (ch++, 0, input, source, 0, input.getNumSamples());
        }
        // Repeating the last source brings in no new peak, so the loudest channel, and with it the
        // gain, should be the same in both engines.
        checked.copyFrom (n, 0, input, sources.back(), 0, input.getNumSamples());

        PreparedEngine fastEngine (p, rate, n), checkedEngine (p, rate, n + 1);
        fastEngine.run (fast);
        checkedEngine.run (checked);
        return std::make_pair (fast, checked);
    };

    struct Mode { const char* name; bool expander, autoMode; };

    // At 768 kHz the side-chain filter runs in double.
    for (const double rate : { kRate, 768000.0 })
    for (const Mode mode : { Mode { "gate", false, false }, Mode { "expander", true, false }, Mode { "auto", false, true } })
        for (const bool filterOn : { false, true })
        {
            auto p = gate (-40.0f, 60.0f);
            p.expanderMode = mode.expander;
            p.autoMode = mode.autoMode;
            p.scHpfHz = filterOn ? 120.0f : 20.0f;

            // One source compares one channel with two, and two sources compare two channels with
            // three. The repeated channel itself is left out of the comparison, which runs over
            // the channels of the smaller buffer.
            for (const std::vector<int>& sources : { std::vector<int> { 0 }, std::vector<int> { 0, 1 } })
            {
                const auto [fast, checked] = runBoth (p, rate, sources);

                for (int ch = 0; ch < fast.getNumChannels(); ++ch)
                    for (int i = 0; i < fast.getNumSamples(); ++i)
                        ASSERT_EQ (fast.getSample (ch, i), checked.getSample (ch, i))
                            << rate << " Hz, " << mode.name << ", filter " << filterOn << ", channels " << fast.getNumChannels()
                            << ", channel " << ch << ", sample " << i;
            }
        }
}

TEST (GateEngine, DefaultRecordGatesAtMinusFortyAndMutes)
{
    PreparedEngine e;
    auto quiet = constant (2, 2048, dbToGain (-45.0f));
    e.run (quiet);
    EXPECT_EQ (quiet.getMagnitude (0, 2048), 0.0f);

    // The same engine carries on from its closed state, so it has to open first. By the last of
    // the 4410 samples the gain must be exactly 1, not merely close to it.
    auto loud = constant (2, 4410, dbToGain (-35.0f));
    auto out = loud;
    e.run (out);
    EXPECT_EQ (e.engine.getBlockState(), velin::Open);
    EXPECT_EQ (out.getSample (1, 4409), loud.getSample (1, 4409));
}

TEST (GateEngine, UnpreparedEnginePassesAudioThrough)
{
    GateEngine engine;
    // These bursts stay under -20 dB, so an engine that did gate them would change the output.
    engine.setParams (gate (-20.0f, 80.0f));
    auto in = burstsOverNoise (2, 1024, kRate);
    auto out = in;
    engine.process (out, nullptr);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 1024; ++i)
            ASSERT_EQ (out.getSample (ch, i), in.getSample (ch, i));
}

TEST (GateEngine, BlockResultsDescribeTheBlock)
{
    PreparedEngine e (gate (-40.0f, 80.0f));
    auto silence = constant (2, 512, 0.0f);
    e.run (silence);
    // Silence has no finite level in dB, so the peak is reported as -120, and the reduction of the
    // muted gate as 120.
    EXPECT_EQ (e.engine.getBlockPeakDb(), -120.0f);
    EXPECT_EQ (e.engine.getBlockGainReductionDb(), 120.0f);
    EXPECT_EQ (e.engine.getBlockOpenness(), 0.0f);

    auto tone = sine (2, 4410, 0.5f, 1000.0f, kRate);
    // The whole tone goes through as one block, because the results describe only the latest one.
    // In blocks of 512 they would cover just the final 314 samples.
    e.run (tone, 4410);
    EXPECT_NEAR (e.engine.getBlockPeakDb(), 20.0f * std::log10 (0.5f), 0.01f);
    EXPECT_EQ (e.engine.getBlockOpenness(), 1.0f);

    e.engine.reset();
    EXPECT_EQ (e.engine.getBlockPeakDb(), -120.0f);
    EXPECT_EQ (e.engine.getBlockState(), velin::Closed);
}

TEST (GateEngine, MonoBufferOnStereoEngineAndExtraChannels)
{
    // The engine copes with buffers that have fewer or more channels than prepared.
    auto p = gate (-40.0f, 0.0f);
    p.lookaheadMs = 1.0f;
    // The engine is prepared for one channel and then given three. Channel 0 is delayed by 44
    // samples, while channel 2 has no delay line and must come out unchanged and undelayed.
    PreparedEngine e (p, kRate, 1);

    auto in = burstsOverNoise (3, 1024, kRate);
    auto out = in;
    e.engine.process (out, nullptr);

    for (int i = 0; i < 1024; ++i)
    {
        ASSERT_EQ (out.getSample (0, i), i >= 44 ? in.getSample (0, i - 44) : 0.0f);
        ASSERT_EQ (out.getSample (2, i), in.getSample (2, i)); // not a delay channel
    }
}
