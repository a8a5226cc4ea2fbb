// SPDX-License-Identifier: GPL-3.0-or-later
// The renderer's file formats, metadata and damaged files.

#include "RenderFixture.h"
#include "SndfileFiles.h"

using namespace velin::testing;

namespace
{

constexpr int kTwoSeconds = 2;

//==============================================================================
// Each format goes out as it came in: container, sample format, rate and
// channels. Lossless formats carry exactly the processor's output (within the
// sample format's step); lossy ones must still show the gate's work.
struct FormatCase
{
    const char* name;
    const char* file;
    int format;
    int channels;
    int rate;
    float step; // the sample format's quantisation step, or < 0 for lossy formats
};

class RenderFormats : public Render, public ::testing::WithParamInterface<FormatCase> {};

TEST_P (RenderFormats, OutputKeepsTheFormatAndCarriesTheGatedAudio)
{
    const auto& c = GetParam();
    const auto signal = makeBurstSignal (c.rate, c.channels, kTwoSeconds + 0.5);
    ASSERT_TRUE (writeSndfile (dir.getChildFile (c.file), signal.audio, c.rate, c.format));

    const std::string out = std::string ("out-") + c.file;
    const auto r = run ({ c.file, out, "--quiet", "--set", "threshold=-40" });
    ASSERT_TRUE (r.exitedWith (0)) << r.output;

    const auto input = readSndfile (dir.getChildFile (c.file));
    const auto output = readSndfile (dir.getChildFile (out));
    ASSERT_TRUE (input.ok && output.ok);

    EXPECT_EQ (output.format, c.format) << std::hex << output.format;
    EXPECT_EQ (output.sampleRate, c.rate);
    ASSERT_EQ (output.audio.getNumChannels(), c.channels);

    if (c.step >= 0.0f)
    {
        ASSERT_EQ (output.audio.getNumSamples(), input.audio.getNumSamples());
        const auto reference = processInProcess (input.audio, c.rate, { { "threshold", -40.0f } });
        EXPECT_LE (maxAbsDifference (output.audio, reference.audio), c.step);
    }
    else
    {
        // Encoders pad; the length stays within a few codec frames.
        EXPECT_NEAR (output.audio.getNumSamples(), input.audio.getNumSamples(), 4096);

        for (auto range : signal.burstCores)
            EXPECT_NEAR (rmsDb (output.audio, 0, range), rmsDb (signal.audio, 0, range), 1.5);
        for (auto range : signal.gapCores)
            EXPECT_LT (rmsDb (output.audio, 0, range), rmsDb (signal.audio, 0, range) - 30.0);
    }
}

void PrintTo (const FormatCase& c, std::ostream* os) { *os << c.name; }

INSTANTIATE_TEST_SUITE_P (
    Cases, RenderFormats,
    ::testing::Values (
        FormatCase { "Wav16Stereo", "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, 1.0f / 32768.0f },
        FormatCase { "Wav24Mono", "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 1, 48000, 1.0f / 8388608.0f },
        FormatCase { "WavFloatStereo", "in.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 96000, 0.0f },
        FormatCase { "Rf64Float", "in.rf64", SF_FORMAT_RF64 | SF_FORMAT_FLOAT, 2, 48000, 0.0f },
        FormatCase { "Wave64Pcm24", "in.w64", SF_FORMAT_W64 | SF_FORMAT_PCM_24, 2, 48000, 1.0f / 8388608.0f },
        FormatCase { "Aiff16Stereo", "in.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 2, 44100, 1.0f / 32768.0f },
        FormatCase { "Aiff24Mono", "in.aif", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 1, 22050, 1.0f / 8388608.0f },
        FormatCase { "Flac16Stereo", "in.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, 44100, 1.0f / 32768.0f },
        FormatCase { "Flac24Mono", "in.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 1, 48000, 1.0f / 8388608.0f },
        FormatCase { "OggVorbis", "in.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 2, 44100, -1.0f },
        FormatCase { "Opus", "in.opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, 1, 48000, -1.0f },
        FormatCase { "Mp3", "in.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 2, 44100, -1.0f }),
    [] (const auto& testCase) { return std::string (testCase.param.name); });

//==============================================================================
// The output name or --format changes the container; the sample format stays
// where the new container can hold it.
TEST_F (Render, FormatChangesKeepTheSampleFormatWhereTheyCan)
{
    const auto signal = makeBurstSignal (48000.0, 2, 0.5);
    ASSERT_TRUE (writeSndfile (dir.getChildFile ("float.wav"), signal.audio, 48000, SF_FORMAT_WAV | SF_FORMAT_FLOAT));
    ASSERT_TRUE (writeSndfile (dir.getChildFile ("pcm16.aiff"), signal.audio, 48000, SF_FORMAT_AIFF | SF_FORMAT_PCM_16));

    const std::vector<std::pair<std::vector<std::string>, std::pair<const char*, int>>> cases {
        { { "pcm16.aiff", "a.flac" }, { "a.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16 } },
        { { "float.wav", "b.flac" }, { "b.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24 } },
        { { "float.wav", "c.aiff" }, { "c.aiff", SF_FORMAT_AIFF | SF_FORMAT_FLOAT } },
        { { "float.wav", "d.wav", "--format", "24" }, { "d.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24 } },
        { { "pcm16.aiff", "e.wav", "--format", "wav:float" }, { "e.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT } },
        { { "float.wav", "--out-dir", "conv", "--format", "flac:16" }, { "conv/float.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16 } },
        { { "pcm16.aiff", "--out-dir", "conv", "--format", "mp3" }, { "conv/pcm16.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III } },
    };

    ASSERT_TRUE (dir.getChildFile ("conv").createDirectory());

    for (const auto& [args, expected] : cases)
    {
        auto all = args;
        all.push_back ("--quiet");
        const auto r = run (all);
        ASSERT_TRUE (r.exitedWith (0)) << args[1] << ": " << r.output;

        const auto output = readSndfile (dir.getChildFile (expected.first));
        ASSERT_TRUE (output.ok) << expected.first;
        EXPECT_EQ (output.format, expected.second) << expected.first << " 0x" << std::hex << output.format;
    }
}

//==============================================================================
// A broadcast-wave chunk and cue markers come through; with the delay kept,
// the markers move with the sound they mark.
TEST_F (Render, KeepsTheBroadcastChunkAndCueMarkers)
{
    SF_BROADCAST_INFO bext {};
    std::strcpy (bext.description, "Scene 12 take 3, boom");
    std::strcpy (bext.originator, "Velin field recorder");
    std::strcpy (bext.origination_date, "2026-12-16");
    std::strcpy (bext.origination_time, "14:03:07");
    bext.time_reference_low = 0x9abcdef0u;
    bext.time_reference_high = 0x12u; // past 32 bits: a long day at 192 kHz
    bext.version = 1;

    auto cues = std::make_unique<SF_CUES>();
    cues->cue_count = 2;
    for (std::uint32_t i = 0; i < 2; ++i)
    {
        auto& p = cues->cue_points[i];
        p.indx = (std::int32_t) i + 1;
        p.position = p.sample_offset = 1000 + 20000 * i;
        p.fcc_chunk = 0x61746164; // "data"
    }

    ASSERT_TRUE (writeSndfile (dir.getChildFile ("take.wav"), makeBurstSignal (48000.0, 2, 1.0).audio, 48000,
                               SF_FORMAT_WAV | SF_FORMAT_PCM_24, &bext, cues.get()));

    for (const bool keepLatency : { false, true })
    {
        const std::string out = keepLatency ? "kept.wav" : "aligned.wav";
        std::vector<std::string> args { "take.wav", out, "--quiet", "--set", "lookahead=5 ms" };
        if (keepLatency)
            args.push_back ("--keep-latency");

        const auto r = run (args);
        ASSERT_TRUE (r.exitedWith (0)) << r.output;

        SF_BROADCAST_INFO got {};
        auto gotCues = std::make_unique<SF_CUES>();
        ASSERT_TRUE (readSndfile (dir.getChildFile (out), &got, gotCues.get()).ok);

        EXPECT_STREQ (got.description, bext.description);
        EXPECT_STREQ (got.originator, bext.originator);
        EXPECT_EQ (std::string (got.origination_date, 10), "2026-12-16");
        EXPECT_EQ (got.time_reference_low, bext.time_reference_low);
        EXPECT_EQ (got.time_reference_high, bext.time_reference_high);

        const std::uint32_t shift = keepLatency ? 240 : 0; // 5 ms at 48 kHz
        ASSERT_EQ (gotCues->cue_count, 2u);
        for (std::uint32_t i = 0; i < 2; ++i)
        {
            EXPECT_EQ (gotCues->cue_points[i].indx, cues->cue_points[i].indx);
            EXPECT_EQ (gotCues->cue_points[i].sample_offset, cues->cue_points[i].sample_offset + shift);
        }
    }

    // A container without a place for the chunk says so and still renders.
    const auto r = run ({ "take.wav", "take.flac" });
    ASSERT_TRUE (r.exitedWith (0)) << r.output;
    EXPECT_NE (r.output.find ("bext) chunk is not kept"), std::string::npos) << r.output;
}

//==============================================================================
// A header is not trusted: a file that promises more than it holds is
// rendered as far as it really goes, said so, and the exit code is 3. The
// first case is a 504-byte WAV whose data chunk claims 0xFFFFFFF0 bytes.
struct DamagedCase
{
    const char* name;
    const char* file;
    std::function<juce::MemoryBlock()> bytes;
    int framesHeld; // what the file really holds
};

juce::MemoryBlock wavWithDataSize (int frames, std::uint32_t claimedDataBytes, std::uint32_t claimedRiffBytes)
{
    juce::MemoryOutputStream s;
    s.write ("RIFF", 4);
    s.writeInt ((int) claimedRiffBytes);
    s.write ("WAVEfmt ", 8);
    s.writeInt (16);
    s.writeShort (1);       // PCM
    s.writeShort (2);       // stereo
    s.writeInt (44100);
    s.writeInt (44100 * 4);
    s.writeShort (4);
    s.writeShort (16);
    s.write ("data", 4);
    s.writeInt ((int) claimedDataBytes);
    juce::Random random (5);
    for (int i = 0; i < frames * 2; ++i)
        s.writeShort ((short) random.nextInt ({ -8000, 8000 }));
    return s.getMemoryBlock();
}

// A real file of the given format with its second half cut off.
juce::MemoryBlock cutInHalf (const juce::File& scratch, int format)
{
    EXPECT_TRUE (writeSndfile (scratch, makeBurstSignal (44100.0, 2, 1.0).audio, 44100, format));
    juce::MemoryBlock data;
    scratch.loadFileAsData (data);
    data.setSize (data.getSize() / 2);
    scratch.deleteFile();
    return data;
}

class RenderDamaged : public Render, public ::testing::WithParamInterface<DamagedCase> {};

TEST_P (RenderDamaged, RendersWhatIsThereAndSaysSo)
{
    const auto& c = GetParam();
    const auto bytes = c.bytes();
    ASSERT_TRUE (dir.getChildFile (c.file).replaceWithData (bytes.getData(), bytes.getSize()));

    const std::string out = std::string ("out-") + c.file;
    const auto r = run ({ c.file, out });

    EXPECT_TRUE (r.exitedWith (3)) << "exit " << r.exitCode << ", signal " << r.signal << "\n" << r.output;
    EXPECT_NE (r.output.find ("is damaged or truncated"), std::string::npos) << r.output;

    const auto output = dir.getChildFile (out);
    ASSERT_TRUE (output.existsAsFile());
    EXPECT_LT (output.getSize(), (juce::int64) bytes.getSize() * 2 + 4096) << "never more than the input holds";

    const auto written = readSndfile (output);
    ASSERT_TRUE (written.ok);
    if (c.framesHeld > 0)
        EXPECT_EQ (written.audio.getNumSamples(), c.framesHeld);
    else
        EXPECT_GT (written.audio.getNumSamples(), 0);
}

void PrintTo (const DamagedCase& c, std::ostream* os) { *os << c.name; }

INSTANTIATE_TEST_SUITE_P (
    Cases, RenderDamaged,
    ::testing::Values (
        DamagedCase { "WavDataChunkClaimsFourGigabytes", "lying.wav", [] { return wavWithDataSize (115, 0xfffffff0u, 0xfffffff0u); }, 115 },
        DamagedCase { "WavCutShort", "short.wav", [] { return wavWithDataSize (500, 8000, 8036); }, 500 },
        DamagedCase { "AiffCutInHalf", "half.aiff",
                      [] { return cutInHalf (juce::File::createTempFile (".aiff"), SF_FORMAT_AIFF | SF_FORMAT_PCM_16); }, 0 },
        DamagedCase { "FlacCutInHalf", "half.flac",
                      [] { return cutInHalf (juce::File::createTempFile (".flac"), SF_FORMAT_FLAC | SF_FORMAT_PCM_16); }, 0 },
        DamagedCase { "Rf64CutInHalf", "half.rf64",
                      [] { return cutInHalf (juce::File::createTempFile (".rf64"), SF_FORMAT_RF64 | SF_FORMAT_FLOAT); }, 0 },
        DamagedCase { "Wave64CutInHalf", "half.w64",
                      [] { return cutInHalf (juce::File::createTempFile (".w64"), SF_FORMAT_W64 | SF_FORMAT_PCM_24); }, 0 },
        DamagedCase { "Mp3CutInHalf", "half.mp3",
                      [] { return cutInHalf (juce::File::createTempFile (".mp3"), SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III); }, 0 }),
    [] (const auto& testCase) { return std::string (testCase.param.name); });

} // namespace
