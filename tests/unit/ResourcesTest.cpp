/*
 * Checks the images and the font built into the binary in three ways: by name and position in the
 * generated list, by decoding them to the expected size and format, and by feeding damaged copies
 * to the decoder. The table of expected images drives both the lookup and the decoding test, and
 * two of its rows supply the bytes that are damaged. A new or renamed resource therefore needs the
 * name list and, for an image, the table changed together. Row order matters too, because the
 * damage test picks its rows by index.
 */
#include "BinaryData.h"
#include "EmbeddedResources.h"
#include "FontCompat.h"

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <iterator>

namespace
{
// One expected image. The data pointer refers to the static generated array, so nothing here is
// owned or freed.
struct ImageResource
{
    const char* name;
    const char* data;
    int size;
    int width;
    int height;
    juce::Image::PixelFormat format;
};

// The frames carry no alpha channel and come back as RGB; the emblem's shape
// lives only in its alpha.
const ImageResource kImages[] = {
    { "velin_01_PNG",    BinaryData::velin_01_PNG,    BinaryData::velin_01_PNGSize,    1920, 1080, juce::Image::RGB },
    { "velin_02_png",    BinaryData::velin_02_png,    BinaryData::velin_02_pngSize,    1920, 1080, juce::Image::RGB },
    { "velin_03_PNG",    BinaryData::velin_03_PNG,    BinaryData::velin_03_PNGSize,    1920, 1080, juce::Image::RGB },
    { "velin02_1_PNG",   BinaryData::velin02_1_PNG,   BinaryData::velin02_1_PNGSize,   1920, 1080, juce::Image::RGB },
    { "velin02_2_PNG",   BinaryData::velin02_2_PNG,   BinaryData::velin02_2_PNGSize,   1920, 1080, juce::Image::RGB },
    { "velin02_3_PNG",   BinaryData::velin02_3_PNG,   BinaryData::velin02_3_PNGSize,   1920, 1080, juce::Image::RGB },
    { "velin03_1_PNG",   BinaryData::velin03_1_PNG,   BinaryData::velin03_1_PNGSize,   1920, 1080, juce::Image::RGB },
    { "velin03_2_PNG",   BinaryData::velin03_2_PNG,   BinaryData::velin03_2_PNGSize,   1920, 1080, juce::Image::RGB },
    { "velin03_3_PNG",   BinaryData::velin03_3_PNG,   BinaryData::velin03_3_PNGSize,   1920, 1080, juce::Image::RGB },
    { "header_logo_png", BinaryData::header_logo_png, BinaryData::header_logo_pngSize,  600,  600, juce::Image::ARGB },
};
} // namespace

TEST (Resources, NamesAreThoseOfTheGeneratedArraysInOrder)
{
    const char* expected[] = { "ui_font_ttf",
                               "velin_01_PNG", "velin_02_png", "velin_03_PNG",
                               "velin02_1_PNG", "velin02_2_PNG", "velin02_3_PNG",
                               "velin03_1_PNG", "velin03_2_PNG", "velin03_3_PNG",
                               "header_logo_png" };

    // Must be an ASSERT: the loop below indexes expected by the generated list's size and would
    // read past its end if that list were longer.
    ASSERT_EQ (BinaryData::namedResourceListSize, (int) std::size (expected));

    for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
        EXPECT_STREQ (BinaryData::namedResourceList[i], expected[i]) << i;

    for (const auto& image : kImages)
    {
        int size = 0;
        // Both sides are char pointers, so this compares addresses: the lookup has to return the
        // generated array itself, not a copy of it.
        EXPECT_EQ (BinaryData::getNamedResource (image.name, size), image.data) << image.name;
        EXPECT_EQ (size, image.size) << image.name;
    }
}

TEST (Resources, EveryImageDecodesWithItsSizeAndFormat)
{
    for (const auto& resource : kImages)
    {
        SCOPED_TRACE (resource.name);
        const auto image = velin::loadEmbeddedImage (resource.data, (size_t) resource.size);

        // Stops at the first image that fails to decode, since size and format mean nothing for a
        // null image.
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getWidth(), resource.width);
        EXPECT_EQ (image.getHeight(), resource.height);
        EXPECT_EQ (image.getFormat(), resource.format);
    }
}

TEST (Resources, EmbeddedFontIsSnigletExtraBold)
{
    const auto typeface = velin::createEmbeddedTypeface (BinaryData::ui_font_ttf,
                                                        (size_t) BinaryData::ui_font_ttfSize);
    ASSERT_NE (typeface, nullptr);
    EXPECT_EQ (typeface->getName(), juce::String ("Sniglet"));
    EXPECT_EQ (typeface->getStyle(), juce::String ("ExtraBold"));

    // Name and style come from the font's tables alone. Laying out a word and asking for its
    // outline shows that the glyph shapes can be used as well.
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (velin::compat::fontWithTypeface (typeface, 20.0f), "GATE", 0.0f, 20.0f);
    juce::Path outline;
    glyphs.createPath (outline);
    EXPECT_FALSE (outline.isEmpty());
}

TEST (Resources, DamagedImageDecodesToNull)
{
    // Chosen by position: row 0 is an RGB frame and row 9 the ARGB emblem.
    const auto& frame = kImages[0];
    const auto& emblem = kImages[9];

    // Returns an own copy of the first keep bytes, at most the whole resource, with one byte
    // altered when flipAt is 0 or more. XOR with a non-zero value is certain to change that byte.
    // flipAt has to lie inside the kept part.
    const auto damaged = [] (const ImageResource& r, size_t keep, int flipAt = -1)
    {
        juce::MemoryBlock bytes (r.data, juce::jmin (keep, (size_t) r.size));

        if (flipAt >= 0)
            static_cast<char*> (bytes.getData())[flipAt] ^= 0x5a;

        return bytes;
    };

    struct Case { const char* name; juce::MemoryBlock bytes; };
    // The offsets follow the PNG layout. Signature (8 bytes) and IHDR chunk (25) make 33, the
    // closing IEND chunk takes 12, and byte 20 is the first byte of the height. The text case
    // passes its 22 characters without the terminator.
    const Case cases[] = {
        { "header only",         damaged (frame, 33) },
        { "cut inside the data", damaged (frame, 200) },
        { "missing the end",     damaged (frame, (size_t) frame.size - 12) },
        { "corrupt header",      damaged (emblem, (size_t) emblem.size, 20) },
        { "corrupt pixel data",  damaged (emblem, (size_t) emblem.size, emblem.size / 2) },
        { "not an image",        juce::MemoryBlock ("plain text, no picture", 22) },
        { "empty",               {} },
    };

    for (const auto& c : cases)
        EXPECT_FALSE (velin::loadEmbeddedImage (c.bytes.getData(), c.bytes.getSize()).isValid()) << c.name;
}
