#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later

#include <juce_audio_basics/juce_audio_basics.h>

namespace velin::render
{

// Speech-like phrases (voiced syllables with formants and short consonant
// hiss, peaking near -8 dBFS) separated by pauses, over a steady floor of
// hiss at about -62 dBFS and mains hum at about -70 dBFS. The same seed always
// gives the same samples, so a demo render is reproducible.
juce::AudioBuffer<float> makeDemoSignal (double sampleRate, int numChannels, double seconds, juce::int64 seed = 0x7e1a);

} // namespace velin::render
