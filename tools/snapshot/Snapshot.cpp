// SPDX-License-Identifier: GPL-3.0-or-later
#include "Snapshot.h"

#include "editor/Palette.h"
#include "editor/VelinLookAndFeel.h"

namespace snapshot
{
void heading (juce::Graphics& g, const juce::String& text, int x, int y)
{
    // The final false turns off the ellipsis, so text too long for the 640 by 16 box gets no dots.
    g.setColour (velin::palette::grayMid);
    g.setFont (velin::ui (13.0f));
    g.drawText (text, x, y, 640, 16, juce::Justification::centredLeft, false);
}

void caption (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area)
{
    g.setColour (velin::palette::grayMid);
    g.setFont (velin::ui (12.0f));
    g.drawText (text, area, juce::Justification::centred, false);
}

std::vector<Entry> allEntries()
{
    // Call order is output order, since the sheets share this one vector.
    std::vector<Entry> entries;
    addLookAndFeelEntries (entries);
    addResourceEntries (entries);
    addMeterEntries (entries);
    addModeAndPillEntries (entries);
    addSceneAndLogoEntries (entries);
    addPresetAndCompareEntries (entries);
    addEditorEntries (entries);
    return entries;
}

juce::Image renderComponent (juce::Component& content, float scale)
{
    // Content 101 wide at scale 1.25 gives 126 pixels; the floor of 1 keeps the image valid for
    // empty content.
    const auto w = juce::jmax (1, juce::roundToInt ((float) content.getWidth() * scale));
    const auto h = juce::jmax (1, juce::roundToInt ((float) content.getHeight() * scale));

    // Behaves like the editor: an unscaled parent, the content under a scale
    // transform. Resized and painted only after the transform is in place.
    juce::Component host;
    host.setSize (w, h);
    host.addAndMakeVisible (content);
    content.setTransform (juce::AffineTransform::scale (scale));
    content.resized();

    juce::Image image (juce::Image::ARGB, w, h, true);
    {
        // The inner scope ends the graphics context, completing its drawing, before the image is
        // returned.
        juce::Graphics g (image);
        g.fillAll (velin::palette::bg);
        // Painting starts at the host because a component's transform is applied by its parent.
        host.paintEntireComponent (g, true);
    }

    // The caller still owns the content and gets it back without parent or scale.
    host.removeChildComponent (&content);
    content.setTransform ({});
    return image;
}

bool writePng (const juce::Image& image, const juce::File& file)
{
    // FileOutputStream appends to an existing file, so an old picture must go first.
    file.deleteFile();
    juce::FileOutputStream out (file);

    if (! out.openedOk())
        return false;

    juce::PNGImageFormat png;
    return png.writeImageToStream (image, out) && out.getStatus().wasOk();
}
} // namespace snapshot
