// SPDX-License-Identifier: GPL-3.0-or-later
#include "editor/EmbeddedResources.h"

#if JUCE_LINUX || JUCE_BSD
 #define VELIN_CHECK_RESOURCE_BYTES 1
 #include <png.h>
 #include <ft2build.h>
 #include FT_FREETYPE_H
#else
 #define VELIN_CHECK_RESOURCE_BYTES 0
#endif

#include <cstring>
#include <vector>

// JUCE 7.0.5 crashes on damaged resources instead of failing: built against
// the system libpng (as Debian ships it) its PNG error callback returns into
// a dead jump buffer, and its FreeType typeface dereferences the face that
// failed to load. So PNGs are decoded here, once, with error handling of our
// own and the framework's pixel conversion, and a font's bytes are tried here
// first so the framework only sees bytes that load.
namespace
{
#if VELIN_CHECK_RESOURCE_BYTES
struct PngSource
{
    const unsigned char* data;
    size_t remaining;
};

void readPngBytes (png_structp png, png_bytep out, png_size_t length)
{
    auto* source = static_cast<PngSource*> (png_get_io_ptr (png));

    if (length > source->remaining)
        png_error (png, "truncated");

    std::memcpy (out, source->data, length);
    source->data += length;
    source->remaining -= length;
}

void onPngError (png_structp png, png_const_charp)
{
    png_longjmp (png, 1);
}

void onPngWarning (png_structp, png_const_charp) {}

bool isPng (const void* data, size_t size)
{
    return size >= 8 && png_sig_cmp (static_cast<png_const_bytep> (data), 0, 8) == 0;
}

// What the header says, and what the framework would make of it.
struct PngLayout
{
    png_uint_32 width = 0, height = 0;
    bool hasAlpha = false;
};

// Larger pictures are refused rather than allocated.
constexpr png_uint_32 kMaxPngPixels = 1u << 26;

// Reads the header and sets libpng's transformations: those of the
// framework's own decoder (8 bits, palettes and grey expanded to RGB, a
// transparent entry to alpha), and then rows in the framework's pixel
// layout, so they can be read straight into the image.
// Nothing with a destructor may live in this frame or the next: the error
// path jumps back into them.
bool readPngHeader (png_structp png, png_infop info, PngSource* source, PngLayout* layout)
{
    if (setjmp (png_jmpbuf (png)) != 0)
        return false;

    png_set_read_fn (png, source, readPngBytes);
    png_read_info (png, info);

    int bitDepth = 0, colourType = 0;
    png_get_IHDR (png, info, &layout->width, &layout->height, &bitDepth, &colourType, nullptr, nullptr, nullptr);

    if (bitDepth == 16)
        png_set_strip_16 (png);

    if (colourType == PNG_COLOR_TYPE_PALETTE || bitDepth < 8)
        png_set_expand (png);

    if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb (png);

    png_bytep transparentAlpha = nullptr;
    png_color_16p transparentColour = nullptr;
    int transparentCount = 0;
    png_get_tRNS (png, info, &transparentAlpha, &transparentCount, &transparentColour);
    layout->hasAlpha = (colourType & PNG_COLOR_MASK_ALPHA) != 0 || transparentCount != 0;

    if (png_get_valid (png, info, PNG_INFO_tRNS))
        png_set_expand (png);

    // PixelRGB is B, G, R in memory; PixelARGB is B, G, R, A on a
    // little-endian machine and A, R, G, B on a big-endian one.
    if (! layout->hasAlpha)
    {
        png_set_bgr (png);
    }
    else
    {
       #if JUCE_BIG_ENDIAN
        png_set_swap_alpha (png);
       #else
        png_set_bgr (png);
       #endif
    }

    png_set_interlace_handling (png);
    png_read_update_info (png, info);

    return layout->width > 0 && layout->height > 0
        && layout->width <= kMaxPngPixels / layout->height
        && png_get_rowbytes (png, info) == (size_t) layout->width * (layout->hasAlpha ? 4 : 3);
}

bool readPngRows (png_structp png, png_infop info, png_bytepp rows)
{
    if (setjmp (png_jmpbuf (png)) != 0)
        return false;

    png_read_image (png, rows);
    png_read_end (png, info);
    return true;
}

// One decode, straight into the image, with our own error handling; null
// for anything damaged.
juce::Image decodePng (const void* data, size_t size)
{
    auto png = png_create_read_struct (PNG_LIBPNG_VER_STRING, nullptr, onPngError, onPngWarning);

    if (png == nullptr)
        return {};

    auto info = png_create_info_struct (png);
    PngSource source { static_cast<const unsigned char*> (data), size };
    PngLayout layout;
    juce::Image image;
    bool ok = info != nullptr && readPngHeader (png, info, &source, &layout);

    if (ok)
    {
        image = juce::Image (layout.hasAlpha ? juce::Image::ARGB : juce::Image::RGB,
                             (int) layout.width, (int) layout.height, false, juce::SoftwareImageType());

        const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);
        std::vector<png_bytep> rows (layout.height);

        ok = pixels.pixelStride == (layout.hasAlpha ? 4 : 3);

        for (size_t y = 0; ok && y < rows.size(); ++y)
            rows[y] = pixels.getLinePointer ((int) y);

        ok = ok && readPngRows (png, info, rows.data());

        // The framework keeps ARGB images premultiplied.
        if (ok && layout.hasAlpha)
            for (int y = 0; y < pixels.height; ++y)
                for (int x = 0; x < pixels.width; ++x)
                    reinterpret_cast<juce::PixelARGB*> (pixels.getPixelPointer (x, y))->premultiply();
    }

    png_destroy_read_struct (&png, info != nullptr ? &info : nullptr, nullptr);

    if (! ok)
        return {};

    image.getProperties()->set ("originalImageHadAlpha", image.hasAlphaChannel());
    return image;
}

bool fontLoadsInFreeType (const void* data, size_t size)
{
    FT_Library library = nullptr;

    if (FT_Init_FreeType (&library) != 0)
        return false;

    FT_Face face = nullptr;
    const bool ok = FT_New_Memory_Face (library, static_cast<const FT_Byte*> (data), (FT_Long) size, 0, &face) == 0
                    && face->num_charmaps > 0
                    && face->family_name != nullptr;

    if (face != nullptr)
        FT_Done_Face (face);

    FT_Done_FreeType (library);
    return ok;
}
#else
bool isPng (const void*, size_t) { return false; }
juce::Image decodePng (const void*, size_t) { return {}; }
bool fontLoadsInFreeType (const void*, size_t) { return true; }
#endif
} // namespace

namespace velin
{
juce::Image loadEmbeddedImage (const void* data, size_t size)
{
    if (data == nullptr || size == 0)
        return {};

    if (isPng (data, size))
        return decodePng (data, size);

    return juce::ImageFileFormat::loadFrom (data, size);
}

juce::Typeface::Ptr createEmbeddedTypeface (const void* data, size_t size)
{
    if (data == nullptr || size == 0 || ! fontLoadsInFreeType (data, size))
        return nullptr;

    auto typeface = juce::Typeface::createSystemTypefaceFor (data, size);

    // A face without a family name did not load, whatever the backend says.
    if (typeface == nullptr || typeface->getName().isEmpty())
        return nullptr;

    return typeface;
}
} // namespace velin
