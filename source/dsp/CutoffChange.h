#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later

#include <algorithm>
#include <cmath>

namespace velin
{

// The side-chain high-pass moving to a new cutoff while it runs.
//
// New coefficients on a biquad's old state ring far louder than either
// setting (a 0.8 tone at 382 Hz, cut from 1000 to 24 Hz, peaked at 6), and a
// glide of the same design still overshoots tones near the cutoffs by
// several dB. So a second biquad per channel starts from rest at the new
// cutoff next to the running one and, once its own start-up has died away,
// is crossfaded in; then it is the filter. A mix of two signals is never
// louder than the louder of them, so the detector hears nothing that
// neither setting would make.
struct CutoffChange
{
    // The start-up of a Butterworth high-pass decays as exp (-t / tau) with
    // tau = sqrt (2) / (2 pi fc); four of those leave under 2 % of it.
    static constexpr double kWarmUpTimeConstants = 4.0;
    static constexpr double kCrossfadeSeconds = 0.005;

    bool active = false;
    float cutoffHz = 0.0f;  // where the change goes
    float position = 0.0f;  // below 0 while the new filter warms up, then 0 to 1 through the crossfade
    float step = 0.0f;      // per sample

    static CutoffChange to (float newCutoffHz, double sampleRate) noexcept
    {
        const double tau = std::sqrt (2.0) / (2.0 * 3.141592653589793 * (double) newCutoffHz);
        const double warmUp = std::ceil (kWarmUpTimeConstants * tau * sampleRate);
        const double fade = std::max (1.0, std::ceil (kCrossfadeSeconds * sampleRate));
        return { true, newCutoffHz, (float) (-warmUp / fade), (float) (1.0 / fade) };
    }

    // The new filter's share of sample j of the coming chunk.
    float mixAt (int j) const noexcept { return std::clamp (position + (float) j * step, 0.0f, 1.0f); }

    void advance (int n) noexcept { position += (float) n * step; }
    bool done() const noexcept { return position >= 1.0f; }
};

} // namespace velin
