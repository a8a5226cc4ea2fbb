// SPDX-License-Identifier: GPL-3.0-or-later
// The plain scalar code every vector width must match bit for bit, and what
// a build or a machine without those widths runs.
#include "dsp/simd/Kernels.h"
#include "dsp/simd/FastMath.h"

#include <algorithm>
#include <cmath>

namespace velin::simd
{
using velin::detail::kDbPerNeper;
using velin::detail::kFullyOpenFloorGain;
using velin::detail::kHysteresisDb;
using velin::detail::kLevelFloorDb;
using velin::detail::kNepersPerDb;
using velin::detail::kSilentGainDb;

int targetsScalar (const CurveChunk& c, int n) noexcept
{
    // Makes the knee's parabola meet the slope line at d = -knee: with slope 2 and knee 6 the
    // factor is -1/12, and -1/12 · 12² = -12 = 2 · -6. With a knee of 0 this divides by zero, but
    // the selections below then never use the parabola.
    const float kneeFactor = c.slope / (-4.0f * c.knee);

    for (int j = 0; j < n; ++j)
    {
        // A silent sample's log is held at ln(kLogFloor), about -759 dB, which this raises to
        // -120.
        const float level = std::max (kDbPerNeper * fastmath::log (c.levels[j]), kLevelFloorDb);
        // Overwrites the input, so a chunk can go through only once.
        c.levels[j] = level;

        const float d = level - c.thresholds[j];
        const float below = d <= -c.knee ? c.slope * d : kneeFactor * (d - c.knee) * (d - c.knee);
        const float gain = d >= c.knee ? 0.0f : below;
        float z;

        if (gain < -c.ranges[j])
            z = c.rangeGains[j]; // held at -range: the floor's own power
        else if (gain >= 0.0f)
            z = 1.0f;
        else
            z = gain <= kSilentGainDb ? 0.0f : fastmath::exp (gain * kNepersPerDb);

        const float floorGain = c.floorGains[j];
        // Inverts the mix in gainsScalar: floor 0.1 and z 0.55 give openness 0.5, and 0.1 + 0.9 ·
        // 0.5 is 0.55 again. The first test keeps the divisor away from zero.
        c.targets[j] = floorGain >= kFullyOpenFloorGain
                           ? 1.0f
                           : std::min (std::max ((z - floorGain) / (1.0f - floorGain), 0.0f), 1.0f);
        c.reloads[j] = level < c.thresholds[j] - kHysteresisDb ? 0 : -1;
    }

    return n;
}

void logsScalar (const float* in, float* out, int n) noexcept
{
    for (int j = 0; j < n; ++j)
        out[j] = fastmath::log (in[j]);
}

void expsScalar (const float* in, float* out, int n) noexcept
{
    for (int j = 0; j < n; ++j)
        out[j] = fastmath::exp (in[j]);
}

float gainsScalar (const float* floorGains, const float* openness, float* gains, int n, float smallest) noexcept
{
    for (int j = 0; j < n; ++j)
    {
        const float gain = floorGains[j] + (1.0f - floorGains[j]) * openness[j];
        gains[j] = gain;
        // A NaN gain compares false here and leaves smallest as it was.
        smallest = std::min (smallest, gain);
    }

    return smallest;
}

void applyScalar (const float* in, const float* gains, float* out, int n) noexcept
{
    for (int j = 0; j < n; ++j)
    {
        const float x = in[j] * gains[j];
        out[j] = std::isfinite (x) ? x : 0.0f;
    }
}
} // namespace velin::simd
