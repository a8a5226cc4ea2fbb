// SPDX-License-Identifier: GPL-3.0-or-later
#include "dsp/SoftKneeCurve.h"

#include "dsp/simd/FastMath.h"

#include <algorithm>

namespace velin
{

void SoftKneeCurve::computeFloorGains (const float* ranges, bool rangeRests, LevelCache& cache, FloorGains out,
                                       int n) noexcept
{
    if (rangeRests)
    {
        cache.updateRange (ranges[0]);
        out.rangeGainFill.fill (out.rangeGains, cache.rangeGain, n);
        out.floorGainFill.fill (out.floorGains, cache.floorGain, n);
        return;
    }

    out.rangeGainFill.forget();
    out.floorGainFill.forget();
    float* rangeGains = out.rangeGains;

    for (int j = 0; j < n; ++j)
        rangeGains[j] = -ranges[j] * detail::kNepersPerDb;

    fastmath::exps (rangeGains, rangeGains, n);

    for (int j = 0; j < n; ++j)
    {
        rangeGains[j] = detail::rangeGainOf (ranges[j], rangeGains[j]);
        out.floorGains[j] = detail::floorGainOf (ranges[j], rangeGains[j]);
    }
}

void SoftKneeCurve::targets (const simd::Kernels& kernels, const simd::CurveChunk& chunk, int n) noexcept
{
    // The kernel does whole vectors; the plain reference does the rest, the
    // same way.
    const int j = kernels.targets (chunk, n);

    if (j < n)
        simd::targetsScalar ({ chunk.levels + j, chunk.thresholds + j, chunk.ranges + j, chunk.rangeGains + j,
                               chunk.floorGains + j, chunk.targets + j, chunk.reloads + j, chunk.slope, chunk.knee },
                             n - j);
}

} // namespace velin
