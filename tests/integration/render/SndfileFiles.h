/*
 * Writes a JUCE buffer to an audio file and reads one back, using only libsndfile, so a test can
 * check the renderer against a second implementation. Both directions convert between JUCE's
 * separate channels and libsndfile's interleaved frames, and can carry broadcast info and cue
 * points along. Failure is reported through the return value, not by a test assertion, so callers
 * must check it.
 */
#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later

// Test files written and read with libsndfile directly, independently of the
// renderer's own file code.

#include <juce_audio_basics/juce_audio_basics.h>

#include <sndfile.h>

#include <cstring>
#include <vector>

namespace velin::testing
{

struct SndfileAudio
{
    juce::AudioBuffer<float> audio;
    double sampleRate = 0.0;
    int format = 0; // container | encoding
    bool ok = false;
};

// The format is libsndfile's container and encoding combined. True means every frame was written
// and the file closed without error.
inline bool writeSndfile (const juce::File& file, const juce::AudioBuffer<float>& audio, int sampleRate, int format,
                          const SF_BROADCAST_INFO* bext = nullptr, const SF_CUES* cues = nullptr)
{
    SF_INFO info {};
    info.samplerate = sampleRate;
    info.channels = audio.getNumChannels();
    info.format = format;

    SNDFILE* f = sf_open (file.getFullPathName().toRawUTF8(), SFM_WRITE, &info);
    if (f == nullptr)
        return false;

    // Without clipping, samples beyond full scale would wrap around when converted to an integer
    // encoding.
    sf_command (f, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    // Metadata goes in before the first audio frame, while the header can still take it.
    if (bext != nullptr)
        sf_command (f, SFC_SET_BROADCAST_INFO, const_cast<SF_BROADCAST_INFO*> (bext), sizeof (SF_BROADCAST_INFO));
    if (cues != nullptr)
        sf_command (f, SFC_SET_CUE, const_cast<SF_CUES*> (cues), sizeof (SF_CUES));

    const int channels = audio.getNumChannels();
    std::vector<float> interleaved ((size_t) (audio.getNumSamples() * channels));
    for (int i = 0; i < audio.getNumSamples(); ++i)
        for (int ch = 0; ch < channels; ++ch)
            interleaved[(size_t) (i * channels + ch)] = audio.getSample (ch, i);

    const bool ok = sf_writef_float (f, interleaved.data(), audio.getNumSamples()) == audio.getNumSamples();
    // sf_close stands first so that a short write doesn't skip it and leak the handle.
    return sf_close (f) == 0 && ok;
}

// If the file can't be opened, ok stays false and bext and cues are left untouched.
inline SndfileAudio readSndfile (const juce::File& file, SF_BROADCAST_INFO* bext = nullptr, SF_CUES* cues = nullptr)
{
    SndfileAudio result;
    SF_INFO info {};
    SNDFILE* f = sf_open (file.getFullPathName().toRawUTF8(), SFM_READ, &info);
    if (f == nullptr)
        return result;

    // A file without the chunk yields zeroed info or a cue count of 0, never the caller's old
    // contents.
    if (bext != nullptr && sf_command (f, SFC_GET_BROADCAST_INFO, bext, sizeof (SF_BROADCAST_INFO)) != SF_TRUE)
        std::memset (bext, 0, sizeof (SF_BROADCAST_INFO));
    if (cues != nullptr && sf_command (f, SFC_GET_CUE, cues, sizeof (SF_CUES)) != SF_TRUE)
        cues->cue_count = 0;

    std::vector<float> interleaved;
    std::vector<float> block (4096 * (size_t) info.channels);
    // n counts frames, not floats: 10000 stereo frames arrive as 4096, 4096 and 1808, the last
    // adding 3616 floats.
    for (sf_count_t n; (n = sf_readf_float (f, block.data(), 4096)) > 0;)
        interleaved.insert (interleaved.end(), block.begin(), block.begin() + n * info.channels);

    // The length comes from what was actually read, not from the header's frame count.
    const int frames = (int) (interleaved.size() / (size_t) info.channels);
    result.audio.setSize (info.channels, frames);
    for (int i = 0; i < frames; ++i)
        for (int ch = 0; ch < info.channels; ++ch)
            result.audio.setSample (ch, i, interleaved[(size_t) (i * info.channels + ch)]);

    result.sampleRate = info.samplerate;
    result.format = info.format;
    result.ok = true;
    sf_close (f);
    return result;
}

} // namespace velin::testing
