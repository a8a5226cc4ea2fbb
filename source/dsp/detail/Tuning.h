#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later

// The engine's tuning numbers, each once, with the reason for it. The
// per-sample steps, the stages and the vector kernels all read them from
// here; no code, so the kernels' per-width units can include it too.
namespace velin::detail
{
// How a block is worked through: in chunks of this many samples. A chunk's
// scratch arrays then stay in the first-level cache; chunks of 64 measured
// slower in every mode.
inline constexpr int kChunk = 128;

// Units.
inline constexpr float kDbPerNeper = 8.68588963806503655f; // 20 / ln(10)
inline constexpr float kNepersPerDb = 0.115129254649702f;  // ln(10) / 20

// Levels read no lower than this: a floor keeps every logarithm finite, and
// 120 dB below full scale lies under any recording's own noise.
inline constexpr float kLevelFloorDb = -120.0f;
// A gain of the soft-knee curve at or below this is silence.
inline constexpr float kSilentGainDb = -120.0f;

// The gain of a closed gate (the floor gain) is the range as a gain, faded
// to nothing over the last dB below the top of the range, so that the top
// of the range (80 dB) mutes completely.
inline constexpr float kMutingRangeDb = 80.0f;
inline constexpr float kFloorFadePerDb = 0.5f; // the fade's slope: over the 2 dB below the top
// A range this deep leaves no gain at all: the range as a gain is 0.
inline constexpr float kNoGainRangeDb = 120.0f;
// A floor gain this high leaves nothing for the gate to open: it counts as open.
inline constexpr float kFullyOpenFloorGain = 0.9999f;

// The openness moves towards 1 and 0 exponentially and would never arrive:
// from here on it counts as fully open, and at or below this as shut.
inline constexpr float kOpenOpenness = 0.999f;
inline constexpr float kShutOpenness = 0.0001f;

// The hard gate closes this far below its threshold, so that a level
// hovering at the threshold does not chatter; the soft-knee modes reload
// their hold above the same mark.
inline constexpr float kHysteresisDb = 4.0f;

// Linear levels this close to a cached threshold are decided in dB, so the
// linear shortcut never flips a decision the dB comparison would not.
inline constexpr float kGuardAbove = 1.0001f;
inline constexpr float kGuardBelow = 0.9999f;

// Below this threshold the level's own floor takes part in the comparison;
// such thresholds always take the dB path.
inline constexpr float kLowestLinearThresholdDb = -110.0f;

// The Expander's curve: a gentle 3 dB of reduction per dB below the
// threshold, over a soft knee 3 dB either side of it.
inline constexpr float kExpanderSlope = 3.0f;
inline constexpr float kExpanderKneeDb = 3.0f;

// Threshold and range ramp to a new value over 20 ms: a knob turned or
// automated moves the gate without a click.
inline constexpr float kRampSeconds = 0.02f;

// The detector's peak follower: it catches a transient within 50 µs and
// falls over 15 ms, smoothing a low tone's ripple without lagging the gate.
inline constexpr float kDetectorAttackSeconds = 0.00005f;
inline constexpr float kDetectorReleaseSeconds = 0.015f;

// Attack and release no shorter than this, so a time of 0 ms still gives a
// one-pole coefficient.
inline constexpr float kShortestTimeMs = 0.001f;

// The side-chain high-pass stays below the Nyquist frequency.
inline constexpr float kHighestCutoffPerRate = 0.49f;
// Cutoffs within one percent of the running one keep its coefficients and
// its state: a knob's jitter does not restart the filter.
inline constexpr float kCutoffTolerance = 0.01f;

// The lookahead delay holds the longest lookahead (5 ms) and a few samples
// more for rounding; a change of lookahead crossfades over 10 ms.
inline constexpr double kLongestLookaheadSeconds = 0.005;
inline constexpr int kLookaheadSpareSamples = 8;
inline constexpr double kLookaheadCrossfadeSeconds = 0.01;
} // namespace velin::detail
