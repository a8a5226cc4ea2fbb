#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later

#include <juce_graphics/juce_graphics.h>

// The only place that knows which JUCE version builds us. JUCE 8 makes fonts
// from juce::FontOptions; 7.0.5 has no such class and takes the typeface in
// the Font constructor. Heights mean ascent plus descent in both.
namespace velin::compat
{
inline juce::Font fontWithTypeface (const juce::Typeface::Ptr& typeface, float height)
{
   #if JUCE_MAJOR_VERSION >= 8
    return juce::Font (juce::FontOptions (typeface).withHeight (height));
   #else
    return juce::Font (typeface).withHeight (height);
   #endif
}

inline juce::Font defaultSansSerif (float height)
{
   #if JUCE_MAJOR_VERSION >= 8
    return juce::Font (juce::FontOptions().withHeight (height));
   #else
    return juce::Font().withHeight (height);
   #endif
}
} // namespace velin::compat
