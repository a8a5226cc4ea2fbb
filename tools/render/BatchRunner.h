#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later

// Renders many files on a few worker threads, one processor per worker.

#include "FileRenderer.h"
#include "ProgressDisplay.h"

#include <memory>
#include <vector>

namespace velin::render
{

// Renders every job and returns one outcome per job, in the jobs' order. The
// processors are configured alike; worker w uses processors[w], so there are
// as many workers as processors. A job that fails does not stop the others.
std::vector<RenderOutcome> runBatch (const std::vector<RenderJob>& jobs, const RenderSettings& settings,
                                     std::vector<std::unique_ptr<VelinGateAudioProcessor>>& processors,
                                     ProgressDisplay& display, bool listFiles);

// kExitSuccess when every file was rendered cleanly, kExitFailure when any
// failed, kExitDamagedInput when all were written but some input was damaged.
int exitCodeFor (const std::vector<RenderOutcome>& outcomes);

} // namespace velin::render
