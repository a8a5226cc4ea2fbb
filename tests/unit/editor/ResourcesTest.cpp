// SPDX-License-Identifier: GPL-3.0-or-later
#include "BinaryData.h"
#include "editor/EmbeddedResources.h"
#include "editor/FontCompat.h"

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <png.h>

#include <cstring>
#include <iterator>
#include <vector>

namespace
{
// Checks the pictures and the font built into the program as byte arrays. One table of expected
// names, sizes and formats drives the lookup and decode tests, and two of its entries are cut or
// altered to see that damaged data is refused. Decoded pictures are compared byte for byte with
// what the framework's own loader makes of the same data. Small PNG files written in memory with
// libpng go through the same comparison, which covers layouts such as palettes, interlacing and
// 16-bit channels.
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
// A small PNG of the given layout, written with libpng: the kinds of file
// the framework's decoder turns into RGB or premultiplied ARGB.
struct PngKind
{
    const char* name;
    int colourType;
    int bitDepth;
    bool interlaced;
    bool transparentEntries; // a tRNS chunk (palette alpha, or a transparent grey)
};

// Output callback for libpng, which may call it many times for one file, so each call appends. The
// pointer it gets back is the vector that writePng registered, which must live until writing ends.
void appendBytes (png_structp png, png_bytep data, png_size_t length)
{
    auto* out = static_cast<std::vector<unsigned char>*> (png_get_io_ptr (png));
    out->insert (out->end(), data, data + length);
}

// Returns a complete PNG file in memory. The header, palette and transparency have to be set
// before png_write_info, since that call writes them out ahead of the pixels.
std::vector<unsigned char> writePng (const PngKind& kind, int width, int height)
{
    std::vector<unsigned char> bytes;
    auto png = png_create_write_struct (PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    auto info = png_create_info_struct (png);
    png_set_write_fn (png, &bytes, appendBytes, nullptr);
    png_set_IHDR (png, info, (png_uint_32) width, (png_uint_32) height, kind.bitDepth, kind.colourType,
                  kind.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);

    std::vector<png_color> palette;
    std::vector<png_byte> paletteAlpha;
    if (kind.colourType == PNG_COLOR_TYPE_PALETTE)
    {
        // A palette gets one entry for each value an index can take, so 4 bits give 16. The casts
        // wrap large products: entry 15 has red 15 * 37 = 555, stored as 43. Its alpha is 15 * 17
        // = 255, so at 4 bits alpha runs evenly from clear to opaque.
        for (int i = 0; i < (1 << kind.bitDepth); ++i)
        {
            palette.push_back ({ (png_byte) (i * 37), (png_byte) (255 - i * 11), (png_byte) (i * 5) });
            paletteAlpha.push_back ((png_byte) (i * 17));
        }
        png_set_PLTE (png, info, palette.data(), (int) palette.size());
    }

    png_color_16 transparentGrey {};
    // The pixel pattern below does produce this grey: column 14 of row 10 is byte 384, and (2688 +
    // 130 + 1) & 255 is 3. The transparent entry therefore affects real pixels.
    transparentGrey.gray = 3;
    if (kind.transparentEntries)
    {
        if (kind.colourType == PNG_COLOR_TYPE_PALETTE)
            png_set_tRNS (png, info, paletteAlpha.data(), (int) paletteAlpha.size(), nullptr);
        else
            png_set_tRNS (png, info, nullptr, 0, &transparentGrey);
    }

    png_write_info (png, info);

    const int channels = (int) png_get_channels (png, info);
    // Taken from libpng because a row is not always width times channels: 37 pixels of 1 bit need
    // 5 bytes, and 37 of 16-bit RGBA need 296.
    const size_t rowBytes = png_get_rowbytes (png, info);
    std::vector<unsigned char> pixels (rowBytes * (size_t) height);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = (unsigned char) ((i * 7 + i / rowBytes * 13 + (size_t) channels) & 0xff);

    // These point into the pixel buffer, so it must not be resized before the image is written.
    // For interlaced kinds png_write_image goes through the rows once per pass by itself.
    std::vector<png_bytep> rows;
    for (int y = 0; y < height; ++y)
        rows.push_back (pixels.data() + rowBytes * (size_t) y);

    png_write_image (png, rows.data());
    // Writes the closing chunk. Without it the file would be cut short, which the loader has to
    // refuse.
    png_write_end (png, info);
    png_destroy_write_struct (&png, &info);
    return bytes;
}

// A failed assertion leaves only this helper, so the calling loop still goes on to its next
// picture. Format and size are compared first because the byte comparison reads the same length
// from both images.
void expectSamePixels (const juce::Image& ours, const juce::Image& theirs)
{
    ASSERT_TRUE (ours.isValid());
    ASSERT_TRUE (theirs.isValid());
    ASSERT_EQ (ours.getFormat(), theirs.getFormat());
    ASSERT_EQ (ours.getWidth(), theirs.getWidth());
    ASSERT_EQ (ours.getHeight(), theirs.getHeight());

    const juce::Image::BitmapData a (ours, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData b (theirs, juce::Image::BitmapData::readOnly);
    // Only the bytes that hold pixels are compared, as a row may end in padding with arbitrary
    // content.
    for (int y = 0; y < ours.getHeight(); ++y)
        ASSERT_EQ (std::memcmp (a.getLinePointer (y), b.getLinePointer (y), (size_t) (ours.getWidth() * a.pixelStride)), 0) << "row " << y;
}
} // namespace

TEST (Resources, NamesAreThoseOfTheGeneratedArraysInOrder)
{
    const char* expected[] = { "ui_font_ttf",
                               "velin_01_PNG", "velin_02_png", "velin_03_PNG",
                               "velin02_1_PNG", "velin02_2_PNG", "velin02_3_PNG",
                               "velin03_1_PNG", "velin03_2_PNG", "velin03_3_PNG",
                               "header_logo_png" };

    // Has to stop the test on a mismatch, because the loop below indexes the expected names by the
    // length of the generated list.
    ASSERT_EQ (BinaryData::namedResourceListSize, (int) std::size (expected));

    for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
        EXPECT_STREQ (BinaryData::namedResourceList[i], expected[i]) << i;

    for (const auto& image : kImages)
    {
        int size = 0;
        // Compares addresses, not contents: the lookup must return the very array the table refers
        // to.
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

        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getWidth(), resource.width);
        EXPECT_EQ (image.getHeight(), resource.height);
        EXPECT_EQ (image.getFormat(), resource.format);
    }
}

// The one decode must give exactly the framework's pixels.
TEST (Resources, PngDecodesToTheFrameworksPixels)
{
    for (const auto& resource : kImages)
    {
        SCOPED_TRACE (resource.name);
        expectSamePixels (velin::loadEmbeddedImage (resource.data, (size_t) resource.size),
                          juce::ImageFileFormat::loadFrom (resource.data, (size_t) resource.size));
    }

    const PngKind kinds[] = {
        { "grey",                    PNG_COLOR_TYPE_GRAY,       8,  false, false },
        { "grey, 1 bit",             PNG_COLOR_TYPE_GRAY,       1,  false, false },
        { "grey, transparent entry", PNG_COLOR_TYPE_GRAY,       8,  false, true },
        { "grey and alpha",          PNG_COLOR_TYPE_GRAY_ALPHA, 8,  false, false },
        { "palette with alpha",      PNG_COLOR_TYPE_PALETTE,    4,  false, true },
        { "RGB, interlaced",         PNG_COLOR_TYPE_RGB,        8,  true,  false },
        { "RGBA, 16 bits",           PNG_COLOR_TYPE_RGB_ALPHA,  16, false, false },
        { "RGBA, interlaced",        PNG_COLOR_TYPE_RGB_ALPHA,  8,  true,  false },
    };

    for (const auto& kind : kinds)
    {
        SCOPED_TRACE (kind.name);
        // Neither 37 nor 23 is a multiple of 8, so interlace passes and packed rows end in partial
        // blocks.
        const auto bytes = writePng (kind, 37, 23);
        expectSamePixels (velin::loadEmbeddedImage (bytes.data(), bytes.size()),
                          juce::ImageFileFormat::loadFrom (bytes.data(), bytes.size()));
    }
}

TEST (Resources, EmbeddedFontIsSnigletExtraBold)
{
    const auto typeface = velin::createEmbeddedTypeface (BinaryData::ui_font_ttf,
                                                        (size_t) BinaryData::ui_font_ttfSize);
    ASSERT_NE (typeface, nullptr);
    EXPECT_EQ (typeface->getName(), juce::String ("Sniglet"));
    EXPECT_EQ (typeface->getStyle(), juce::String ("ExtraBold"));

    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (velin::compat::fontWithTypeface (typeface, 20.0f), "GATE", 0.0f, 20.0f);
    juce::Path outline;
    glyphs.createPath (outline);
    // The name and style come from the font's metadata; a non-empty outline shows that glyph
    // shapes can be read too.
    EXPECT_FALSE (outline.isEmpty());
}

TEST (Resources, DamagedImageDecodesToNull)
{
    // Both entries are picked by position, so reordering the table changes which pictures are
    // damaged.
    const auto& frame = kImages[0];
    const auto& emblem = kImages[9];

    // Copies at most keep bytes, then optionally alters one. The exclusive or with a non-zero
    // value always changes that byte. flipAt must lie inside the part that was kept.
    const auto damaged = [] (const ImageResource& r, size_t keep, int flipAt = -1)
    {
        juce::MemoryBlock bytes (r.data, juce::jmin (keep, (size_t) r.size));

        if (flipAt >= 0)
            static_cast<char*> (bytes.getData())[flipAt] ^= 0x5a;

        return bytes;
    };

    struct Case { const char* name; juce::MemoryBlock bytes; };
    // A PNG starts with an 8-byte signature and a 25-byte header chunk, which makes 33, and ends
    // with an empty 12-byte chunk. Byte 20 lies in the height field, so changing it also breaks
    // the header's checksum.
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
