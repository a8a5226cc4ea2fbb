#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later

#include <algorithm>
#include <cmath>

namespace velin
{

// The editor draws its design at 1× to 2× its size. A scale from anywhere
// else (a host, a saved state, a drag of the window's corner) is held to
// that range, and one that is not a number is 1×.
inline constexpr float kSmallestEditorScale = 1.0f;
inline constexpr float kLargestEditorScale = 2.0f;

template <typename Scale>
Scale limitedEditorScale (Scale scale) noexcept
{
    if (! std::isfinite (scale))
        return (Scale) kSmallestEditorScale;

    return std::min (std::max (scale, (Scale) kSmallestEditorScale), (Scale) kLargestEditorScale);
}

} // namespace velin
