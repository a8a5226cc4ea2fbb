#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later

// What the renderer shows while it works and when it is done: one status
// line on a terminal that lists every file in progress, a line per finished
// file, and a table at the end.

#include "FileRenderer.h"

#include <mutex>
#include <vector>

namespace velin::render
{

class ProgressDisplay
{
public:
    // live: redraw a status line (a terminal); quiet: show nothing but errors and warnings.
    ProgressDisplay (bool live, bool quiet, int numFiles);
    ~ProgressDisplay();

    void started (int fileIndex, const juce::File& input);
    void advanced (int fileIndex, juce::int64 done, juce::int64 expected);

    // Prints the file's own line: its error, its damage warning, notes, or (when listFiles) where it went.
    void finished (int fileIndex, const RenderOutcome& outcome, bool listFiles);

private:
    struct Active
    {
        int index;
        juce::String name;
        int percent = 0;
    };

    void redraw();   // with the lock held
    void clearLine(); // with the lock held

    std::mutex lock;
    const bool live, quiet;
    const int numFiles;
    int numDone = 0;
    std::vector<Active> active;
    double lastDraw = 0.0;
    bool lineShown = false;
};

// "'in.wav' -> out.wav: 2.50 s, stereo, 48000 Hz, WAV 24-bit, ...; took 0.01 s (250x real time)"
juce::String summaryLine (const RenderOutcome& outcome, bool keepLatency);

// FILE, DURATION, PEAK GR, MEAN GR, CLOSED, SPEED, RESULT for every file, and a total line.
juce::String summaryTable (const std::vector<RenderOutcome>& outcomes, double wallSeconds);

} // namespace velin::render
