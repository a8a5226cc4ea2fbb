#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later

namespace velin
{

// The sample rates the processor runs at. A host's rate outside them is
// clamped into the range; the renderer refuses files outside it.
inline constexpr double kMinSampleRate = 8000.0;
inline constexpr double kMaxSampleRate = 768000.0;

} // namespace velin
