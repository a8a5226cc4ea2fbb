#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later

#include <juce_graphics/juce_graphics.h>

// The editor's eight colours. Every widget takes its colours from here, so
// the whole look changes in one place. All are fully opaque.
namespace velin::palette
{
inline const juce::Colour bg      { 0xffffffffu };
inline const juce::Colour ink     { 0xff1e1e1eu };
inline const juce::Colour red     { 0xffd95757u };
inline const juce::Colour indigo  { 0xff3d449eu };
inline const juce::Colour mint    { 0xffa5e8d4u };
inline const juce::Colour yellow  { 0xfff6d34cu };
inline const juce::Colour track   { 0xffecececu };
inline const juce::Colour grayMid { 0xff9a9a9au };
} // namespace velin::palette
