// SPDX-License-Identifier: GPL-3.0-or-later
#include "dsp/SideChainDetector.h"

namespace velin
{

void SideChainDetector::prepare (double newSampleRate, int numChannels)
{
    sampleRate = newSampleRate;
    filters.resize ((size_t) numChannels);
    incoming.resize ((size_t) numChannels);
    change = {};
    atRest = true;
    inDouble = sampleRate > 0.0 && SideChainFilter::runsInDouble (sampleRate);

    if (sampleRate > 0.0)
    {
        for (auto& filter : filters)
            filter = {};

        cutoffHz = -1.0f;
        setCutoff (20.0f);
    }

    cutoffHz = targetHz = 20.0f;
    filtering = false;

    if (sampleRate > 0.0)
    {
        attackCoeff = detail::onePoleCoeff (detail::kDetectorAttackSeconds, sampleRate);
        releaseCoeff = detail::onePoleCoeff (detail::kDetectorReleaseSeconds, sampleRate);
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

    // Filters at rest carry nothing over: the cutoff asked for applies now.
    if (change.active)
    {
        change = {};
        setCutoff (targetHz);
    }

    atRest = true;
    level = 0.0f;
}

void SideChainDetector::filterAt (float newCutoffHz) noexcept
{
    if (! filtering)
    {
        for (auto& filter : filters)
            filter.reset();

        atRest = true;
    }

    filtering = true;

    if (atRest)
    {
        change = {};
        setCutoff (newCutoffHz);
        targetHz = cutoffHz;
        return;
    }

    const float fc = limitedCutoff (newCutoffHz);

    if (std::abs (fc - targetHz) <= targetHz * detail::kCutoffTolerance)
        return;

    targetHz = fc;

    if (! change.active)
        beginChange();
}

void SideChainDetector::stopFiltering() noexcept
{
    filtering = false;
    change = {};
}

float SideChainDetector::limitedCutoff (float newCutoffHz) const noexcept
{
    return std::min (detail::kHighestCutoffPerRate * (float) sampleRate, newCutoffHz);
}

void SideChainDetector::setCutoff (float newCutoffHz) noexcept
{
    const float fc = limitedCutoff (newCutoffHz);

    if (cutoffHz > 0.0f && std::abs (fc - cutoffHz) <= cutoffHz * detail::kCutoffTolerance)
        return;

    const auto coefficients = SideChainFilter::highPass (fc, sampleRate);

    for (auto& filter : filters)
        filter.setCoefficients (coefficients);

    cutoffHz = fc;
}

void SideChainDetector::beginChange() noexcept
{
    change = CutoffChange::to (targetHz, sampleRate);
    const auto coefficients = SideChainFilter::highPass (targetHz, sampleRate);

    for (auto& filter : incoming)
    {
        filter.reset();
        filter.setCoefficients (coefficients);
    }
}

void SideChainDetector::handOver() noexcept
{
    filters.swap (incoming);
    cutoffHz = change.cutoffHz;
    change = {};

    if (std::abs (targetHz - cutoffHz) > cutoffHz * detail::kCutoffTolerance)
        beginChange();
}

SideChainDetector::Snapshot SideChainDetector::save (int detectorChannels) const noexcept
{
    Snapshot snapshot { level, {}, {}, change };

    if (detail::hasFastDetector (detectorChannels))
        for (int i = 0; i < detectorChannels; ++i)
        {
            snapshot.filters[(size_t) i] = filters[(size_t) i];

            if (change.active)
                snapshot.incoming[(size_t) i] = incoming[(size_t) i];
        }

    return snapshot;
}

void SideChainDetector::restore (const Snapshot& snapshot, int detectorChannels) noexcept
{
    level = snapshot.level;

    if (! detail::hasFastDetector (detectorChannels))
        return;

    change = snapshot.change;

    for (int i = 0; i < detectorChannels; ++i)
    {
        filters[(size_t) i] = snapshot.filters[(size_t) i];

        if (change.active)
            incoming[(size_t) i] = snapshot.incoming[(size_t) i];
    }
}

} // namespace velin
