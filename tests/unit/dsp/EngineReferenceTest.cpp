// SPDX-License-Identifier: GPL-3.0-or-later
// The engine skips work on its per-sample path (linear level comparisons,
// cached floor gains, flat parts of the curve). This file keeps a plain
// per-sample form of the gate's formulas and checks that the engine's
// output stays within 1e-6 of it on varied material and settings.

#include "dsp/GateEngine.h"
#include "support/Signals.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <cmath>

using velin::GateParams;
using namespace testsignals;

namespace
{
float dB (float x) { return x > 0.0f ? std::max (20.0f * std::log10 (x), -120.0f) : -120.0f; }
float clampf (float x, float lo, float hi) { return std::min (std::max (x, lo), hi); }
float fin (float x) { return std::isfinite (x) ? x : 0.0f; }

class ReferenceGate
{
public:
    void prepare (double rate, int channels, const GateParams& initial)
    {
        sr = rate;
        p = initial;
        filters.clear();
        filters.resize ((size_t) channels);
        length = (int) std::ceil (0.005 * sr) + 8;
        mainLines.assign ((size_t) channels, std::vector<float> ((size_t) length, 0.0f));
        detLines = mainLines;
        dets.assign ((size_t) channels, 0.0f);
        threshold.reset (sr, 0.02f);
        range.reset (sr, 0.02f);
        threshold.setCurrentAndTargetValue (p.thresholdDb);
        range.setCurrentAndTargetValue (p.rangeDb);
        detA = coeff (0.00005f);
        detR = coeff (0.015f);
        analyser.prepare (sr);
        wasAuto = p.autoMode;
        setParams (p);
    }

    void setParams (const GateParams& next)
    {
        p = next;
        if (wasAuto && ! p.autoMode)
            cachedA = cachedR = cachedH = -1.0f;
        wasAuto = p.autoMode;

        if (p.lookaheadMs != lastLookahead)
        {
            lastLookahead = p.lookaheadMs;
            const int d = std::min (length - 1, (int) std::round (std::max (p.lookaheadMs, 0.0f) * 0.001f * (float) sr));
            if (! delaySet) { cur = prev = d; delaySet = true; }
            else if (d != cur) { prev = cur; cur = d; fadeLen = fadeLeft = std::max (1, (int) std::round (0.01 * sr)); }
        }

        if (p.scHpfHz > 20.001f)
        {
            if (! hpf)
                for (auto& f : filters) f.reset();
            hpf = true;
            const float fc = std::min (0.49f * (float) sr, p.scHpfHz);
            if (cutoff <= 0.0f || std::abs (fc - cutoff) > cutoff * 0.01f)
            {
                for (auto& f : filters)
                    f.coefficients = juce::dsp::IIR::Coefficients<float>::makeHighPass (sr, fc, 0.707f);
                cutoff = fc;
            }
        }
        else
        {
            hpf = false;
        }

        aim (threshold, p.thresholdDb);
        aim (range, p.rangeDb);
        times (p.attackMs, p.releaseMs, p.holdMs);
    }

    void process (juce::AudioBuffer<float>& buffer)
    {
        float slope = 3.0f, knee = 3.0f;
        if (p.autoMode)
        {
            analyser.derive (p.autoStrength);
            aim (threshold, analyser.getThresholdDb());
            aim (range, analyser.getRangeDb());
            cachedA = cachedR = cachedH = -1.0f;
            times (analyser.getAttackMs(), analyser.getReleaseMs(), analyser.getHoldMs());
            slope = analyser.getSlope();
            knee = analyser.getKnee();
        }

        const int channels = buffer.getNumChannels();
        for (int j = 0; j < buffer.getNumSamples(); ++j)
        {
            const bool fading = fadeLeft >= 1 && fadeLen >= 2;
            const float m = fading ? (float) (fadeLen - fadeLeft) / (float) (fadeLen - 1) : 1.0f;

            float o = 0.0f;
            for (int i = 0; i < channels; ++i)
            {
                float x = fin (buffer.getSample (i, j));
                if (hpf)
                {
                    x = filters[(size_t) i].processSample (x);
                    if (! std::isfinite (x)) { filters[(size_t) i].reset(); x = 0.0f; }
                }
                dets[(size_t) i] = x;
                o = std::max (o, std::abs (x));
            }

            detEnv = fin (detEnv + (o - detEnv) * (o > detEnv ? detA : detR));
            const float u = dB (detEnv);
            if (p.autoMode)
                analyser.process (u);

            const float v = threshold.getNextValue();
            const float w = range.getNextValue();
            const float gf = clampf ((80.0f - w) * 0.5f, 0.0f, 1.0f) * (w >= 120.0f ? 0.0f : std::pow (10.0f, -w / 20.0f));

            if (! p.expanderMode && ! p.autoMode)
                gateStep (u, v);
            else
                curveStep (u, v, w, gf, slope, knee);

            const float f = fin (gf + (1.0f - gf) * env);

            for (int k = 0; k < channels; ++k)
            {
                const float x = fin (buffer.getSample (k, j));
                const float det = dets[(size_t) k];
                auto& ml = mainLines[(size_t) k];
                auto& dl = detLines[(size_t) k];
                ml[(size_t) w_] = x;
                dl[(size_t) w_] = det;
                auto read = [&] (int delay, float& dOut, float& xOut)
                {
                    if (delay > 0)
                    {
                        int r = w_ - delay;
                        if (r < 0) r += length;
                        dOut = dl[(size_t) r]; xOut = ml[(size_t) r];
                    }
                    else
                    {
                        dOut = det; xOut = x;
                    }
                };
                float nd, nx;
                read (cur, nd, nx);
                if (fading)
                {
                    float od, ox;
                    read (prev, od, ox);
                    nd = od + (nd - od) * m;
                    nx = ox + (nx - ox) * m;
                }
                const float out = p.scListen ? nd : (p.delta ? nx * (1.0f - f) : nx * f);
                buffer.setSample (k, j, fin (out));
            }

            w_ = (w_ + 1) % length;
            if (fadeLeft > 0) --fadeLeft;
        }
    }

private:
    float coeff (float t) const { return 1.0f - std::exp (-1.0f / (t * (float) sr)); }

    static void aim (juce::SmoothedValue<float>& s, float target)
    {
        if (! juce::approximatelyEqual (target, s.getTargetValue()))
            s.setTargetValue (target);
    }

    void times (float a, float r, float h)
    {
        if (a != cachedA) { attack = coeff (std::max (a, 0.001f) * 0.001f); cachedA = a; }
        if (r != cachedR) { release = coeff (std::max (r, 0.001f) * 0.001f); cachedR = r; }
        if (h != cachedH) { holdSamples = (int) std::round (std::max (h, 0.0f) * 0.001f * (float) sr); cachedH = h; }
    }

    void toHoldOrRelease()
    {
        if (holdSamples > 0) { state = 3; holdCounter = holdSamples; }
        else state = 4;
    }

    void gateStep (float u, float v)
    {
        const bool above = u > v, below = u < v - 4.0f;
        switch (state)
        {
            case 0: env = 0.0f; if (above) state = 1; break;
            case 1:
                env += (1.0f - env) * attack;
                if (below) toHoldOrRelease();
                else if (env >= 0.999f) { env = 1.0f; state = 2; }
                break;
            case 2:
                if (env < 1.0f) { env += (1.0f - env) * attack; if (env > 0.999f) env = 1.0f; }
                if (below) toHoldOrRelease();
                break;
            case 3:
                if (above) state = 2;
                else if (holdCounter-- <= 1) state = 4;
                break;
            case 4:
                env += (0.0f - env) * release;
                if (above) state = 1;
                else if (env <= 0.0001f) { env = 0.0f; state = 0; }
                break;
            default: break;
        }
    }

    void curveStep (float u, float v, float w, float gf, float s, float k)
    {
        const float d = u - v;
        float gain = d >= k ? 0.0f : (d <= -k ? s * d : s / (-4.0f * k) * (d - k) * (d - k));
        float g = std::min (gain, 0.0f);
        if (gain < -w) g = -w;
        const float z = g <= -120.0f ? 0.0f : std::pow (10.0f, g / 20.0f);
        const float l = gf >= 0.9999f ? 1.0f : clampf ((z - gf) / (1.0f - gf), 0.0f, 1.0f);

        if (u >= v - 4.0f) holdCounter = holdSamples;

        if (l >= env)
        {
            env += (l - env) * attack;
            if (env >= 0.999f) env = 1.0f;
            state = env >= 0.999f ? 2 : 1;
        }
        else if (holdCounter > 0) { --holdCounter; state = 3; }
        else { env += (l - env) * release; state = 4; }

        if (env <= 0.0001f) { env = 0.0f; state = 0; }
    }

    double sr = 0.0;
    GateParams p;
    std::vector<juce::dsp::IIR::Filter<float>> filters;
    bool hpf = false;
    float cutoff = -1.0f;
    juce::SmoothedValue<float> threshold, range;
    float detEnv = 0.0f, detA = 1.0f, detR = 1.0f, env = 0.0f, attack = 0.0f, release = 0.0f;
    float cachedA = -1.0f, cachedR = -1.0f, cachedH = -1.0f;
    int holdSamples = 0, holdCounter = 0, state = 0;
    velin::AutoAnalyzer analyser;
    bool wasAuto = false;
    std::vector<std::vector<float>> mainLines, detLines;
    std::vector<float> dets;
    int length = 0, w_ = 0, cur = 0, prev = 0, fadeLen = 0, fadeLeft = 0;
    bool delaySet = false;
    float lastLookahead = -1.0f;
};

// Material that visits every region of the curves: bursts over noise, slow
// swells through the threshold, silence and a step.
juce::AudioBuffer<float> variedMaterial (int samples, double rate)
{
    auto b = burstsOverNoise (2, samples, rate, -14.0f, -62.0f, 0.12, 0.37, 7);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < samples; ++i)
        {
            const double t = i / rate;
            const float swell = dbToGain (-70.0f + 60.0f * (float) (0.5 + 0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * 0.7 * t)));
            float v = b.getSample (c, i) + swell * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 90.0 * t);
            if (t > 1.6 && t < 1.9) v = 0.0f;
            if (t > 2.4 && t < 2.45) v = 0.3f;
            b.setSample (c, i, v);
        }
    return b;
}

struct Scenario
{
    const char* name;
    GateParams start;
    // Changes applied at the block that starts at or after a given time.
    std::vector<std::pair<double, std::function<void (GateParams&)>>> changes;
};

GateParams with (std::function<void (GateParams&)> edit)
{
    GateParams p;
    edit (p);
    return p;
}
} // namespace

TEST (EngineReference, FastPathMatchesThePlainFormulas)
{
    const double rate = 48000.0;
    const int total = (int) (rate * 3.2);
    const auto material = variedMaterial (total, rate);

    const std::vector<Scenario> scenarios = {
        { "gate", with ([] (GateParams& p) { p.thresholdDb = -36.0f; p.holdMs = 20.0f; }), {} },
        { "gate range 30, lookahead 5 ms, filter", with ([] (GateParams& p) { p.thresholdDb = -45.0f; p.rangeDb = 30.0f; p.lookaheadMs = 5.0f; p.scHpfHz = 150.0f; }), {} },
        { "gate no hold, ramps", with ([] (GateParams& p) { p.holdMs = 0.0f; p.attackMs = 0.01f; p.releaseMs = 5.0f; }),
          { { 0.5, [] (GateParams& p) { p.thresholdDb = -20.0f; } }, { 1.0, [] (GateParams& p) { p.rangeDb = 79.0f; p.thresholdDb = -55.0f; } },
            { 2.0, [] (GateParams& p) { p.lookaheadMs = 1.0f; } } } },
        { "expander", with ([] (GateParams& p) { p.expanderMode = true; p.thresholdDb = -40.0f; }), {} },
        { "expander small range", with ([] (GateParams& p) { p.expanderMode = true; p.rangeDb = 6.0f; p.thresholdDb = -30.0f; p.lookaheadMs = 2.5f; }),
          { { 1.1, [] (GateParams& p) { p.rangeDb = 60.0f; } }, { 2.2, [] (GateParams& p) { p.thresholdDb = -70.0f; } } } },
        // The threshold and range move away and come back to the very values
        // they rested on before: nothing of the ramps may stay behind.
        { "expander, threshold and range away and back", with ([] (GateParams& p) { p.expanderMode = true; p.thresholdDb = -40.0f; p.rangeDb = 60.0f; }),
          { { 1.0, [] (GateParams& p) { p.thresholdDb = -25.0f; p.rangeDb = 40.0f; } }, { 1.1, [] (GateParams& p) { p.thresholdDb = -40.0f; p.rangeDb = 60.0f; } } } },
        { "expander delta, filter", with ([] (GateParams& p) { p.expanderMode = true; p.delta = true; p.scHpfHz = 300.0f; }), {} },
        // Between the bursts the noise lies on the curve's floor, whose
        // openness is 0 for ranges up to 78 dB: the hold counts down, then
        // the openness decays and closes there.
        { "expander on its floor", with ([] (GateParams& p) { p.expanderMode = true; p.rangeDb = 60.0f; p.holdMs = 20.0f; p.releaseMs = 30.0f; }),
          { { 1.3, [] (GateParams& p) { p.holdMs = 1.0f; p.releaseMs = 300.0f; } } } },
        { "auto", with ([] (GateParams& p) { p.autoMode = true; p.autoStrength = 0.7f; }), {} },
        { "auto to expander and back", with ([] (GateParams& p) { p.autoMode = true; p.autoStrength = 0.3f; p.lookaheadMs = 5.0f; }),
          { { 1.0, [] (GateParams& p) { p.autoMode = false; p.expanderMode = true; } }, { 2.0, [] (GateParams& p) { p.autoMode = true; p.expanderMode = false; p.autoStrength = 1.0f; } } } },
        { "gate to expander, listen", with ([] (GateParams& p) { p.scListen = true; p.scHpfHz = 80.0f; }),
          { { 1.5, [] (GateParams& p) { p.expanderMode = true; p.scListen = false; } } } },
        { "listen, lookahead 5 ms, filter on and off", with ([] (GateParams& p) { p.scListen = true; p.lookaheadMs = 5.0f; }),
          { { 0.8, [] (GateParams& p) { p.scHpfHz = 400.0f; } }, { 1.6, [] (GateParams& p) { p.scHpfHz = 20.0f; } },
            { 1.61, [] (GateParams& p) { p.scHpfHz = 150.0f; } }, { 2.4, [] (GateParams& p) { p.scHpfHz = 20.0f; p.lookaheadMs = 2.5f; } } } },
    };

    // Every vector width of the curve this machine runs, and plain code.
    using velin::simd::Width;
    std::vector<Width> widths { Width::none };
    for (const auto width : { Width::sse2, Width::avx2, Width::avx512 })
        if (velin::simd::kernelsFor (width) != nullptr)
            widths.push_back (width);

    for (const auto width : widths)
    for (const int channels : { 2, 1 })
    for (const auto& scenario : scenarios)
        for (const int block : { 64, 300, 512 }) // one chunk, a partial last chunk, whole chunks
        {
            velin::GateEngine engine;
            engine.setVectorWidth (width);
            ReferenceGate reference;
            auto p = scenario.start;

            engine.setParams (p);
            engine.prepare (rate, channels);
            engine.setParams (p);
            reference.prepare (rate, channels, p);

            auto fast = material;
            auto plain = material;
            size_t nextChange = 0;

            for (int startSample = 0; startSample < total; startSample += block)
            {
                while (nextChange < scenario.changes.size() && startSample >= scenario.changes[nextChange].first * rate)
                    scenario.changes[nextChange++].second (p);

                const int n = std::min (block, total - startSample);
                juce::AudioBuffer<float> fastView (fast.getArrayOfWritePointers(), channels, startSample, n);
                juce::AudioBuffer<float> plainView (plain.getArrayOfWritePointers(), channels, startSample, n);
                engine.setParams (p);
                engine.process (fastView, nullptr);
                reference.setParams (p);
                reference.process (plainView);
            }

            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < total; ++i)
                    ASSERT_NEAR (fast.getSample (c, i), plain.getSample (c, i), 1e-6f)
                        << scenario.name << ", " << channels << " channel(s), width " << (int) width << ", block " << block
                        << ", channel " << c << ", sample " << i;
        }
}
