#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later

// A picture of what the gate did to one file: the input and output levels
// over time with the threshold marked, and the gain reduction beneath, in
// the plug-in's own colours and font.

#include "Failure.h"
#include "FileRenderer.h"

#include <juce_graphics/juce_graphics.h>

namespace velin::render
{

constexpr int kPlotWidth = 1200, kPlotHeight = 640;

// Message thread only (the plug-in's font is shared without a lock).
juce::Image drawGatePlot (const RenderOutcome& outcome, int width = kPlotWidth, int height = kPlotHeight);

Result writeGatePlot (const juce::File& target, const RenderOutcome& outcome, bool force);

// Where a file's picture goes for --plot PATH: PATH itself for a single file,
// PATH/<output name>.png when PATH is a folder, else <PATH's name>-<output name>.png beside it.
juce::File plotFileFor (const juce::File& plotPath, const RenderOutcome& outcome, bool batch);

} // namespace velin::render
