// SPDX-License-Identifier: GPL-3.0-or-later
#include "editor/widgets/HeaderLogo.h"
#include "editor/Palette.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
// The logo inside a parent scaled like the editor's content.
struct ScaledLogo
{
    // With no custom logo the default constructor supplies the emblem. A test passes its own to
    // control the source image, even an invalid one.
    explicit ScaledLogo (float scale, int size = 40, std::unique_ptr<velin::HeaderLogo> custom = {})
        : logo (custom != nullptr ? std::move (custom) : std::make_unique<velin::HeaderLogo>())
    {
        content.setSize (680, 560);
        // The transform is in place before setBounds, because the resize it triggers is what
        // renders the cached image. Tests can therefore read the cache straight after
        // construction, without a timer tick.
        content.setTransform (juce::AffineTransform::scale (scale));
        content.addAndMakeVisible (*logo);
        logo->setBounds (22, 8, size, size);
    }

    juce::Component content;
    // Declared after content, so it is destroyed first and leaves a parent that still exists.
    std::unique_ptr<velin::HeaderLogo> logo;
};

juce::Image render (juce::Component& c, juce::Colour background)
{
    juce::Image image (juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
    juce::Graphics g (image);
    // The background is painted first, so wherever the component leaves pixels transparent this
    // exact colour remains to be compared.
    g.fillAll (background);
    c.paintEntireComponent (g, true);
    return image;
}
} // namespace

TEST (HeaderLogo, EmblemIsRenderedAtTheDevicePixelsOfItsBox)
{
    struct Case { float scale; int box; int expected; };

    // Expected is the box times the held scale, capped at the source size: 40 x 8 = 320 for scale
    // 20, 40 x 0.25 = 10 for scale 0.1, and 100 x 8 = 800 cut to 600.
    const Case cases[] = {
        { 1.0f,  40, 40 },  // editor 1x, display 1x
        { 1.5f,  40, 60 },
        { 4.0f,  40, 160 }, // editor 2x on a display of density 2
        { 20.0f, 40, 320 }, // the scale is held at 8
        { 0.1f,  40, 10 },  // ...and at 0.25
        { 8.0f, 100, 600 }, // never beyond the 600 x 600 source
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.scale);
        ScaledLogo scaled (c.scale, c.box);
        const auto& cached = scaled.logo->getCachedImage();

        ASSERT_TRUE (cached.isValid());
        EXPECT_EQ (cached.getWidth(), c.expected);
        EXPECT_EQ (cached.getHeight(), c.expected);
        EXPECT_EQ (cached.getFormat(), juce::Image::ARGB);
    }
}

TEST (HeaderLogo, DrawsTheOrangeEmblemOverTheHeader)
{
    ScaledLogo scaled (1.0f);
    const auto image = render (*scaled.logo, velin::palette::bg);
    const juce::Colour orange (225, 114, 17);

    // Corners are transparent: the header shows through.
    EXPECT_EQ (image.getPixelAt (0, 0), velin::palette::bg);
    EXPECT_EQ (image.getPixelAt (39, 39), velin::palette::bg);

    int solidOrange = 0;

    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x)
        {
            const auto p = image.getPixelAt (x, y);
            // Three steps per channel absorb resampling noise, while edge pixels blended with the
            // background are not counted.
            if (std::abs (p.getRed() - orange.getRed()) <= 3 && std::abs (p.getGreen() - orange.getGreen()) <= 3
                && std::abs (p.getBlue() - orange.getBlue()) <= 3)
                ++solidOrange;
        }

    EXPECT_GT (solidOrange, 100);
    EXPECT_FALSE (scaled.logo->isOpaque());

    // Both start true, so the false results below must have been written by the call.
    bool self = true, children = true;
    scaled.logo->getInterceptsMouseClicks (self, children);
    EXPECT_FALSE (self);
    EXPECT_FALSE (children);
}

TEST (HeaderLogo, ScalingWithoutResizingIsCaughtByTheTimer)
{
    ScaledLogo scaled (1.0f);
    auto& logo = *scaled.logo;
    ASSERT_EQ (logo.getCachedImage().getWidth(), 40);

    // Changing the parent's transform does not resize the child, so the cache stays at 40 pixels
    // until a tick compares the scales.
    scaled.content.setTransform (juce::AffineTransform::scale (2.0f));
    EXPECT_EQ (logo.getCachedImage().getWidth(), 40);

    logo.timerCallback();
    EXPECT_EQ (logo.getCachedImage().getWidth(), 80);
    EXPECT_FLOAT_EQ (logo.getCachedScale(), 2.0f);

    // Within 0.01 the copy is kept, in the timer and on a same-size resize.
    const auto rendered = logo.getCachedImage();
    scaled.content.setTransform (juce::AffineTransform::scale (2.009f));
    logo.timerCallback();
    logo.resized();
    // Image equality compares the shared pixel data, not the contents, so this fails even if an
    // identical copy was rendered again.
    EXPECT_TRUE (logo.getCachedImage() == rendered);

    // The cache still stands at scale 2.0, so the difference is 0.02 and a new copy is due: 40 x
    // 2.02 = 80.8, giving 81 pixels.
    scaled.content.setTransform (juce::AffineTransform::scale (2.02f));
    logo.resized();
    EXPECT_EQ (logo.getCachedImage().getWidth(), 81);
}

TEST (HeaderLogo, ZeroSizeHoldsNoImage)
{
    ScaledLogo scaled (1.0f);
    auto& logo = *scaled.logo;
    ASSERT_TRUE (logo.getCachedImage().isValid());

    // One zero dimension is enough to drop the image and put the cached scale back to 0.
    logo.setSize (0, 40);
    EXPECT_FALSE (logo.getCachedImage().isValid());
    EXPECT_EQ (logo.getCachedScale(), 0.0f);

    logo.timerCallback();
    EXPECT_FALSE (logo.getCachedImage().isValid());

    // The resize alone brings the image back; no tick is needed.
    logo.setSize (40, 40);
    EXPECT_EQ (logo.getCachedImage().getWidth(), 40);
}

TEST (HeaderLogo, MissingEmblemDrawsNothing)
{
    ScaledLogo scaled (2.0f, 40, std::make_unique<velin::HeaderLogo> (juce::Image()));
    auto& logo = *scaled.logo;

    EXPECT_FALSE (logo.getCachedImage().isValid());
    logo.timerCallback();
    logo.rebuildCache();
    EXPECT_FALSE (logo.getCachedImage().isValid());

    const auto red = velin::palette::red;
    const auto image = render (logo, red);

    // ASSERT stops at the first changed pixel instead of reporting up to 1600 failures.
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x)
            ASSERT_EQ (image.getPixelAt (x, y), red) << x << ", " << y;
}
