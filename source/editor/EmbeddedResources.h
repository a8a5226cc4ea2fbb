#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later

#include <juce_graphics/juce_graphics.h>

// Turning the compiled-in bytes into framework objects. Both return null for
// bytes that cannot be used, never crash on them.
namespace velin
{
// Decodes an image: a PNG in one pass of our own (to the same pixels as
// juce::ImageFileFormat::loadFrom), anything else with loadFrom. Each call
// decodes anew.
juce::Image loadEmbeddedImage (const void* data, size_t size);

// A typeface made with juce::Typeface::createSystemTypefaceFor, which keeps
// its own copy of the bytes.
juce::Typeface::Ptr createEmbeddedTypeface (const void* data, size_t size);
} // namespace velin
