// SPDX-License-Identifier: GPL-3.0-or-later
#include "dsp/AutoAnalyzer.h"

#include <gtest/gtest.h>

using velin::AutoAnalyzer;

namespace
{
AutoAnalyzer prepared (double rate = 48000.0)
{
    AutoAnalyzer a;
    a.prepare (rate);
    return a;
}

// Holds one level for a number of samples; 48000 of them are a second at the default rate.
void feed (AutoAnalyzer& a, float levelDb, int samples)
{
    for (int i = 0; i < samples; ++i)
        a.process (levelDb);
}
} // namespace

TEST (AutoAnalyzer, FirstDerivationAtHalfStrength)
{
    auto a = prepared();
    // Nothing has been measured yet, so the results rest on the starting values. The threshold of
    // -48 dB is 12 dB above the starting floor of -60 dB.
    a.derive (0.5f);
    EXPECT_FLOAT_EQ (a.getThresholdDb(), -48.0f);
    EXPECT_FLOAT_EQ (a.getAttackMs(), 7.2f);
    EXPECT_FLOAT_EQ (a.getHoldMs(), 88.0f);
    EXPECT_FLOAT_EQ (a.getReleaseMs(), 331.5f);
    EXPECT_FLOAT_EQ (a.getRangeDb(), 50.0f);
    EXPECT_FLOAT_EQ (a.getSlope(), 1.5f);
    EXPECT_FLOAT_EQ (a.getKnee(), 6.0f);
    EXPECT_FLOAT_EQ (a.getPunch(), 0.0f);
}

TEST (AutoAnalyzer, StrengthSetsRangeAndIsClamped)
{
    struct Case { float strength; float rangeDb; float thresholdDb; };
    // The margin over the floor grows from 6 dB at strength 0 to 18 dB at 1. Strengths of 1.5 and
    // -3 must give the results of 1 and 0.
    const Case cases[] = {
        { 0.0f, 20.0f, -54.0f }, { 1.0f, 80.0f, -42.0f }, { 1.5f, 80.0f, -42.0f }, { -3.0f, 20.0f, -54.0f },
    };
    for (const auto& c : cases)
    {
        auto a = prepared();
        a.derive (c.strength);
        EXPECT_FLOAT_EQ (a.getRangeDb(), c.rangeDb) << c.strength;
        EXPECT_FLOAT_EQ (a.getThresholdDb(), c.thresholdDb) << c.strength;
    }
}

TEST (AutoAnalyzer, ThresholdIsClampedToTheParameterRange)
{
    // A rate of 1 kHz makes a sample a millisecond, so minutes of material stay cheap to run.
    auto loud = prepared (1000.0);
    feed (loud, 10.0f, 200000); // the floor creeps up past 0 dB
    loud.derive (1.0f);
    EXPECT_FLOAT_EQ (loud.getThresholdDb(), 0.0f);

    auto quiet = prepared (1000.0);
    feed (quiet, -120.0f, 20000); // the floor falls towards -120
    // Strength 0 adds 6 dB, so only a floor under -86 dB would put the threshold below -80 dB and
    // prove the clamp.
    ASSERT_LT (quiet.getFloorDb(), -86.0f);
    quiet.derive (0.0f);
    EXPECT_FLOAT_EQ (quiet.getThresholdDb(), -80.0f);
}

TEST (AutoAnalyzer, PunchyMaterialShortensTimesAndSteepensTheCurve)
{
    auto a = prepared();
    feed (a, -90.0f, 48000);
    // 480 samples are 10 ms at 48 kHz.
    feed (a, -10.0f, 480); // a sudden hit: fast runs far above slow
    a.derive (0.5f);
    EXPECT_FLOAT_EQ (a.getPunch(), 1.0f);
    EXPECT_FLOAT_EQ (a.getAttackMs(), 1.35f);
    EXPECT_FLOAT_EQ (a.getReleaseMs(), 255.0f);
    EXPECT_FLOAT_EQ (a.getSlope(), 6.0f);
    EXPECT_FLOAT_EQ (a.getKnee(), 1.0f);
}

TEST (AutoAnalyzer, OnlyPausesBetweenFiveMillisecondsAndTwoSecondsCount)
{
    // At 1 kHz a sample is a millisecond. The floor sits near -60 dB; levels
    // below -54 dB are a pause.
    struct Case { int pauseMs; bool counts; };
    // Both limits count as inside: 5 ms and 2000 ms are taken.
    const Case cases[] = { { 3, false }, { 5, true }, { 300, true }, { 2000, true }, { 2600, false } };

    for (const auto& c : cases)
    {
        auto a = prepared (1000.0);
        feed (a, -20.0f, 1); // not a pause, ends nothing
        feed (a, -100.0f, c.pauseMs);
        const float before = a.getGapMs();
        // A pause still running leaves the estimate alone; it moves only once the level returns.
        EXPECT_FLOAT_EQ (before, 80.0f);
        feed (a, -20.0f, 1); // the pause ends here
        // An accepted pause moves the estimate 5% of the way: 300 ms gives 80 + 220 * 0.05 = 91
        // ms, and 5 ms gives 76.25 ms.
        const float expected = c.counts ? 80.0f + ((float) c.pauseMs - 80.0f) * 0.05f : 80.0f;
        EXPECT_NEAR (a.getGapMs(), expected, 1e-3f) << c.pauseMs << " ms";
    }
}

TEST (AutoAnalyzer, ResetKeepsDerivedSettings)
{
    auto a = prepared();
    feed (a, -30.0f, 96000);
    a.derive (0.8f);
    // Reset drops the measured floor and gap but not what was derived from them, so the threshold
    // holds until the next derive().
    const float threshold = a.getThresholdDb();
    a.reset();
    EXPECT_FLOAT_EQ (a.getThresholdDb(), threshold);
    EXPECT_FLOAT_EQ (a.getFloorDb(), -60.0f);
    EXPECT_FLOAT_EQ (a.getGapMs(), 80.0f);
}
