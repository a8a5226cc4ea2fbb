// SPDX-License-Identifier: GPL-3.0-or-later
#include "dsp/SideChainDetector.h"

namespace velin
{

void SideChainDetector::prepare (double newSampleRate, int numChannels)
{
    sampleRate = newSampleRate;
    filters.resize ((size_t) numChannels);

    if (sampleRate > 0.0)
    {
        for (auto& filter : filters)
            filter = {};

        cutoffHz = -1.0f;
        setCutoff (20.0f);
    }

    cutoffHz = 20.0f;
    filtering = false;

    if (sampleRate > 0.0)
    {
        attackCoeff = detail::onePoleCoeff (0.00005f, sampleRate);
        releaseCoeff = detail::onePoleCoeff (0.015f, sampleRate);
    }
    else
    {
        attackCoeff = releaseCoeff = 1.0f;
    }
}

void SideChainDetector::reset() noexcept
{
    for (auto& filter : filters)
        filter.reset();

    envelope = 0.0f;
}

void SideChainDetector::filterAt (float newCutoffHz) noexcept
{
    if (! filtering)
        for (auto& filter : filters)
            filter.reset();

    filtering = true;
    setCutoff (newCutoffHz);
}

void SideChainDetector::setCutoff (float newCutoffHz) noexcept
{
    const float fc = std::min (0.49f * (float) sampleRate, newCutoffHz);

    // Moves of up to one percent keep the coefficients, and the filter's
    // state with them, as they are.
    if (cutoffHz > 0.0f && std::abs (fc - cutoffHz) <= cutoffHz * 0.01f)
        return;

    const auto coefficients = SideChainFilter::highPass (fc, sampleRate);

    for (auto& filter : filters)
        filter.setCoefficients (coefficients);

    cutoffHz = fc;
}

SideChainDetector::Snapshot SideChainDetector::save (int detectorChannels) const noexcept
{
    Snapshot snapshot { envelope, {} };

    if (detail::hasFastDetector (detectorChannels))
        for (int i = 0; i < detectorChannels; ++i)
            snapshot.filters[(size_t) i] = filters[(size_t) i];

    return snapshot;
}

void SideChainDetector::restore (const Snapshot& snapshot, int detectorChannels) noexcept
{
    envelope = snapshot.envelope;

    if (detail::hasFastDetector (detectorChannels))
        for (int i = 0; i < detectorChannels; ++i)
            filters[(size_t) i] = snapshot.filters[(size_t) i];
}

} // namespace velin
