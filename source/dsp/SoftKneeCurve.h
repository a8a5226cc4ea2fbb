#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later

#include "dsp/LevelCache.h"
#include "dsp/detail/UniformFill.h"
#include "dsp/simd/Kernels.h"

namespace velin
{

// The shape of the soft-knee curve: how steeply the gain falls below the
// threshold (dB per dB) and the knee's half-width in dB.
struct CurveShape
{
    float slope, knee;
};

// The soft-knee curve of the Expander and Auto modes: for every sample of a
// chunk, the level in dB, the gain the curve gives it and the openness of
// the gate that gives that gain. None of this depends on the gate's own
// state, so a whole chunk is worked out at once, in vectors where the
// machine has them; the gate's openness then follows the targets.
struct SoftKneeCurve
{
    // Where the floor gains of a chunk go: the range as a gain and the
    // floor gain of every sample, each with what it already holds.
    struct FloorGains
    {
        float* rangeGains;
        float* floorGains;
        detail::UniformFill& rangeGainFill;
        detail::UniformFill& floorGainFill;
    };

    // The floor gain (and the range as a gain) of every sample; while the
    // range rests, the cached one.
    static void computeFloorGains (const float* ranges, bool rangeRests, LevelCache& cache, FloorGains out,
                                   int n) noexcept;

    // The levels in dB (in place), the targets and where the hold reloads,
    // on the given width's kernels.
    static void targets (const simd::Kernels& kernels, const simd::CurveChunk& chunk, int n) noexcept;
};

} // namespace velin
