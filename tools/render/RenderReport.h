#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later

// The machine-readable account of a run: one entry per file with its
// formats, the parameter values used and what the gate did.

#include "Failure.h"
#include "FileRenderer.h"

namespace velin::render
{

juce::var reportFor (const std::vector<RenderOutcome>& outcomes, const RenderSettings& settings);

Result writeReport (const juce::File& target, const std::vector<RenderOutcome>& outcomes, const RenderSettings& settings);

} // namespace velin::render
