#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace snapshot
{
// One picture the tool can write: a component in design pixels, rendered at
// any scale. Adding a widget or the whole editor means adding one entry.
struct Entry
{
    juce::String name;
    juce::String description;
    std::function<std::unique_ptr<juce::Component>()> create;
};

// Everything the tool knows how to draw, in output order.
std::vector<Entry> allEntries();

// Paints the component as the editor would show it at the given scale: it is
// placed under a parent that scales it, so components that ask for their
// display scale (to pre-render images) see the same factor as on screen.
juce::Image renderComponent (juce::Component& content, float scale);

bool writePng (const juce::Image& image, const juce::File& file);

// Grey labels for the sheets: a section heading and a caption under a picture.
void heading (juce::Graphics& g, const juce::String& text, int x, int y);
void caption (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area);

// Entries provided by the separate sheets.
void addLookAndFeelEntries (std::vector<Entry>& entries);
void addResourceEntries (std::vector<Entry>& entries);
void addMeterEntries (std::vector<Entry>& entries);
void addModeAndPillEntries (std::vector<Entry>& entries);
void addSceneAndLogoEntries (std::vector<Entry>& entries);
void addPresetAndCompareEntries (std::vector<Entry>& entries);
void addEditorEntries (std::vector<Entry>& entries);
} // namespace snapshot
