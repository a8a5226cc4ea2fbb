#include "EmbeddedResources.h"

#if JUCE_LINUX || JUCE_BSD
 #define VELIN_CHECK_RESOURCE_BYTES 1
 #include <png.h>
 #include <ft2build.h>
 #include FT_FREETYPE_H
#else
 #define VELIN_CHECK_RESOURCE_BYTES 0
#endif

#include <cstring>

// JUCE 7.0.5 crashes on damaged resources instead of failing: built against
// the system libpng (as Debian ships it) its PNG error callback returns into
// a dead jump buffer, and its FreeType typeface dereferences the face that
// failed to load. So the bytes are tried here first, with error handling of
// our own, and the framework only sees bytes that load.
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

// Nothing with a destructor may live in this frame: the error path jumps
// back into it.
bool pngDecodesCleanly (const void* data, size_t size)
{
    auto png = png_create_read_struct (PNG_LIBPNG_VER_STRING, nullptr, onPngError, onPngWarning);

    if (png == nullptr)
        return false;

    auto info = png_create_info_struct (png);
    PngSource source { static_cast<const unsigned char*> (data), size };
    png_bytep volatile row = nullptr;
    volatile bool ok = false;

    if (info != nullptr && setjmp (png_jmpbuf (png)) == 0)
    {
        png_set_read_fn (png, &source, readPngBytes);
        png_read_info (png, info);

        const auto passes = png_set_interlace_handling (png);
        png_read_update_info (png, info);
        row = static_cast<png_bytep> (png_malloc (png, png_get_rowbytes (png, info)));

        const auto height = png_get_image_height (png, info);

        for (int pass = 0; pass < passes; ++pass)
            for (png_uint_32 y = 0; y < height; ++y)
                png_read_row (png, row, nullptr);

        png_read_end (png, nullptr);
        ok = true;
    }

    if (row != nullptr)
        png_free (png, row);

    png_destroy_read_struct (&png, info != nullptr ? &info : nullptr, nullptr);
    return ok;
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
bool pngDecodesCleanly (const void*, size_t) { return true; }
bool fontLoadsInFreeType (const void*, size_t) { return true; }
#endif
} // namespace

namespace velin
{
juce::Image loadEmbeddedImage (const void* data, size_t size)
{
    if (data == nullptr || size == 0)
        return {};

    if (isPng (data, size) && ! pngDecodesCleanly (data, size))
        return {};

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
