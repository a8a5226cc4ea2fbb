#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later

// Audio files through libsndfile: WAV (RF64 past 4 GB), W64, AIFF, FLAC,
// Ogg Vorbis, Opus and MP3, and the metadata worth keeping between an input
// and its rendered output. Only this unit sees libsndfile.

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace velin::render
{

// A container with its sample encoding, in libsndfile's terms (major format
// and subtype), and the names people know them by.
struct AudioFormat
{
    int container = 0; // SF_FORMAT_WAV, ...
    int encoding = 0;  // SF_FORMAT_PCM_24, SF_FORMAT_FLOAT, SF_FORMAT_VORBIS, ...

    bool operator== (const AudioFormat& other) const noexcept
    {
        return container == other.container && encoding == other.encoding;
    }

    juce::String containerName() const;  // "WAV", "FLAC", "Ogg Vorbis", ...
    juce::String encodingName() const;   // "24-bit", "32-bit float", "lossy", ...
    juce::String extension() const;      // ".wav", ".flac", ...
    bool isLossy() const;
};

// The container a file name's extension stands for, if any.
std::optional<AudioFormat> formatForExtension (const juce::File& file);

// What --format asks for: a container, a sample format, or both
// ("flac", "wav:float", "24").
struct FormatRequest
{
    std::optional<AudioFormat> container; // encoding left 0 unless the container fixes it
    int encoding = 0;                     // 0 when not asked for
};

std::optional<FormatRequest> parseFormatRequest (const juce::String& text, juce::String& error);
juce::String formatRequestHelp();

// The output format for an input: the request where it says something, then
// the output name's extension (when the caller named the output), then the
// input's own format. The sample format is kept where the container can hold
// it. Returns an error text when the combination cannot be written.
struct ResolvedFormat
{
    std::optional<AudioFormat> format;
    juce::String error;
};

// The container with 24-bit samples, or with its own encoding when it is lossy.
AudioFormat with24BitSamples (const AudioFormat& container);

ResolvedFormat resolveOutputFormat (const AudioFormat& input, const FormatRequest& request,
                                    const juce::File* namedOutput);

//==============================================================================
struct CuePoint
{
    std::int32_t id = 0;
    std::uint32_t position = 0;
    std::int32_t chunk = 0;       // the four-character chunk id, as libsndfile holds it
    std::int32_t chunkStart = 0;
    std::int32_t blockStart = 0;
    std::uint32_t sampleOffset = 0;
    juce::String name;
};

// Broadcast-wave header fields that people read; the whole chunk is kept
// byte for byte in AudioMetadata::broadcastChunk.
struct BroadcastInfo
{
    juce::String description, originator, originatorReference, originationDate, originationTime;
    std::uint64_t timeReference = 0; // samples since midnight
};

struct AudioMetadata
{
    juce::MemoryBlock broadcastChunk; // libsndfile's SF_BROADCAST_INFO, empty when the file has none
    std::vector<CuePoint> cues;
    std::vector<std::pair<int, juce::String>> strings; // SF_STR_* id and text: title, artist, ...

    std::optional<BroadcastInfo> broadcastInfo() const;
    void setBroadcastInfo (const BroadcastInfo& info); // for tests and tools that make files
};

struct AudioFileInfo
{
    AudioFormat format;
    double sampleRate = 0.0;
    int channels = 0;
    juce::int64 frames = 0; // what the header promises, as far as the file can hold it
};

//==============================================================================
// Reads a file as float samples, one channel per array. A header is not
// trusted: reading stops where the audio really ends, and getDamage() then
// says whether the file promised more than it held.
class AudioFileReader
{
public:
    static std::unique_ptr<AudioFileReader> open (const juce::File& file, juce::String& error);
    ~AudioFileReader();

    const AudioFileInfo& getInfo() const noexcept { return info; }
    const AudioMetadata& getMetadata() const noexcept { return metadata; }

    // Reads up to numFrames frames into channels[0..info.channels); returns how
    // many were read, 0 at the end of the audio or after a decoding error.
    int read (float* const* channels, int numFrames);

    juce::int64 getFramesRead() const noexcept { return framesRead; }

    // Empty while the file looks sound. After the last read: why the file is
    // damaged or shorter than its header says, if it is.
    juce::String getDamage() const;

private:
    AudioFileReader() = default;
    struct Handle;
    std::unique_ptr<Handle> handle;
    AudioFileInfo info;
    AudioMetadata metadata;
    juce::String headerProblem, readError;
    juce::int64 framesRead = 0;
    bool reachedEnd = false;
    std::vector<float> interleaved;
};

// Writes float samples in any format libsndfile can write. Integer formats
// clip rather than wrap.
class AudioFileWriter
{
public:
    // Metadata the container cannot hold is dropped and named in getNotes().
    static std::unique_ptr<AudioFileWriter> create (const juce::File& file, const AudioFormat& format, double sampleRate,
                                                    int channels, const AudioMetadata& metadata, juce::String& error);
    ~AudioFileWriter();

    bool write (const float* const* channels, int numFrames);

    // Completes the file; returns an error text, empty on success.
    juce::String close();

    const juce::StringArray& getNotes() const noexcept { return notes; }
    const juce::String& getError() const noexcept { return error; }

private:
    AudioFileWriter() = default;
    struct Handle;
    std::unique_ptr<Handle> handle;
    int numChannels = 0;
    std::vector<float> interleaved;
    juce::StringArray notes;
    juce::String error;
};

// Cue positions moved later by a number of frames, for an output that keeps
// the lookahead delay.
AudioMetadata shiftCues (AudioMetadata metadata, juce::int64 frames);

} // namespace velin::render
