// SPDX-License-Identifier: GPL-3.0-or-later
// The embedded pictures as the editor shows them: each curtain frame in the
// 560 x 315 scene box and the emblem in its 40 x 40 header box, pre-rendered
// at the device resolution the box covers (never above the source size) and
// then drawn stretched over the box. Once the scene and logo widgets exist,
// their entries can render the real components instead.

#include "Snapshot.h"

#include "BinaryData.h"
#include "editor/EmbeddedResources.h"
#include "editor/Palette.h"

#include <cmath>

namespace
{
// Draws embedded pictures through a small cached copy sized for the screen. PicturePreview decodes
// its image once; paint then asks displayScaleOf for the current scale, has renderAtDeviceSize
// make a copy to suit, and stretches that copy over the component. The copy is kept until the
// scale changes. kPictures lists the pictures with their box sizes, and addResourceEntries turns
// each row into an entry.
float displayScaleOf (const juce::Component& c)
{
    const auto sf = juce::Component::getApproximateScaleFactorForComponent (&c);
    // A scale that is NaN, infinite, zero or negative counts as 1, and the rest are held to 0.25
    // to 8, which bounds the size of the copy made from it.
    return (std::isfinite (sf) && sf > 0.0f) ? juce::jlimit (0.25f, 8.0f, sf) : 1.0f;
}

juce::Image renderAtDeviceSize (const juce::Image& source, int w, int h, float scale)
{
    // The null image returned here makes paint leave just the background.
    if (! source.isValid() || w < 1 || h < 1)
        return {};

    // Each axis is capped at the source size, so nothing is enlarged at this stage. A 560 wide box
    // at scale 2 wants 1120 pixels; a source 800 wide would give 800. The jmax keeps a tiny scale
    // from rounding down to 0.
    const auto tw = juce::jmax (1, juce::roundToInt (juce::jmin ((float) w * scale, (float) source.getWidth())));
    const auto th = juce::jmax (1, juce::roundToInt (juce::jmin ((float) h * scale, (float) source.getHeight())));

    juce::Image scaled (juce::Image::ARGB, tw, th, true);
    juce::Graphics g (scaled);
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    // Separate factors for x and y, so the whole source fills the target even when the proportions
    // differ.
    g.drawImageTransformed (source, juce::AffineTransform::scale ((float) tw / (float) source.getWidth(),
                                                                  (float) th / (float) source.getHeight()));
    return scaled;
}

class PicturePreview : public juce::Component
{
public:
    PicturePreview (const char* data, int size, int width, int height)
        : source (velin::loadEmbeddedImage (data, (size_t) size))
    {
        setSize (width, height);
    }

    void paint (juce::Graphics& g) override
    {
        g.fillAll (velin::palette::bg);

        const auto scale = displayScaleOf (*this);
        // The first paint always gets here since cached starts out null. After that, scale
        // differences of up to 0.01 reuse the copy.
        if (! cached.isValid() || std::abs (scale - cachedScale) > 0.01f)
        {
            cached = renderAtDeviceSize (source, getWidth(), getHeight(), scale);
            cachedScale = scale;
        }

        if (cached.isValid())
        {
            g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
            // Works in component units: a copy 1120 wide in a 560 wide box is drawn at 0.5, which
            // a 2x context turns back into one copy pixel per device pixel.
            g.drawImageTransformed (cached, juce::AffineTransform::scale ((float) getWidth() / (float) cached.getWidth(),
                                                                          (float) getHeight() / (float) cached.getHeight()));
        }
    }

private:
    juce::Image source, cached;
    float cachedScale = 0.0f;
};

struct Picture
{
    const char* name;
    const char* description;
    const char* data;
    int size;
    // Size of the box the picture is shown in, not of the picture itself.
    int width, height;
};

const Picture kPictures[] = {
    { "frame_gate_0",     "Gate frame 0, closed",         BinaryData::velin_01_PNG,  BinaryData::velin_01_PNGSize,  560, 315 },
    { "frame_gate_1",     "Gate frame 1, half open",      BinaryData::velin_02_png,  BinaryData::velin_02_pngSize,  560, 315 },
    { "frame_gate_2",     "Gate frame 2, open",           BinaryData::velin_03_PNG,  BinaryData::velin_03_PNGSize,  560, 315 },
    { "frame_expander_0", "Expander frame 0, closed",     BinaryData::velin02_1_PNG, BinaryData::velin02_1_PNGSize, 560, 315 },
    { "frame_expander_1", "Expander frame 1, half open",  BinaryData::velin02_2_PNG, BinaryData::velin02_2_PNGSize, 560, 315 },
    { "frame_expander_2", "Expander frame 2, open",       BinaryData::velin02_3_PNG, BinaryData::velin02_3_PNGSize, 560, 315 },
    { "frame_auto_0",     "Auto frame 0, closed",         BinaryData::velin03_1_PNG, BinaryData::velin03_1_PNGSize, 560, 315 },
    { "frame_auto_1",     "Auto frame 1, half open",      BinaryData::velin03_2_PNG, BinaryData::velin03_2_PNGSize, 560, 315 },
    { "frame_auto_2",     "Auto frame 2, open",           BinaryData::velin03_3_PNG, BinaryData::velin03_3_PNGSize, 560, 315 },
    { "emblem",           "header emblem in its 40 x 40 box", BinaryData::header_logo_png, BinaryData::header_logo_pngSize, 40, 40 },
};
} // namespace

namespace snapshot
{
void addResourceEntries (std::vector<Entry>& entries)
{
    for (const auto& picture : kPictures)
    {
        // Capturing by reference is sound because picture refers to an element of kPictures, which
        // has static storage, so the lambda can run long after this function returns.
        entries.push_back ({ picture.name, picture.description, [&picture]
                             {
                                 return std::make_unique<PicturePreview> (picture.data, picture.size,
                                                                          picture.width, picture.height);
                             } });
    }
}
} // namespace snapshot
