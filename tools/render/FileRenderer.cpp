#include "FileRenderer.h"

#include "ChunkQueue.h"
#include "SafeFile.h"

#include <sndfile.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>
#include <unistd.h>

namespace velin::render
{
namespace
{
    constexpr double kMinSampleRate = 8000.0, kMaxSampleRate = 768000.0;
    constexpr int kChunkFrames = 65536;
    constexpr double kTraceBinSeconds = 0.01;
    constexpr int kPoolChunks = 4;

    struct Chunk
    {
        juce::AudioBuffer<float> audio;
        int frames = 0;          // read from the file
        bool inputEnded = false; // the file has no more
        int firstOut = 0, count = 0; // the part that goes to the output
    };

    int bytesPerSample (int encoding)
    {
        switch (encoding)
        {
            case SF_FORMAT_PCM_S8: case SF_FORMAT_PCM_U8: return 1;
            case SF_FORMAT_PCM_16: return 2;
            case SF_FORMAT_PCM_24: return 3;
            case SF_FORMAT_DOUBLE: return 8;
            default: return 4;
        }
    }

    // A WAV header counts in 32 bits; a longer output becomes RF64.
    AudioFormat withRoomFor (AudioFormat format, juce::int64 frames, int channels, juce::StringArray& notes)
    {
        const bool isWav = format.container == SF_FORMAT_WAV || format.container == SF_FORMAT_WAVEX;
        const auto bytes = (double) frames * channels * bytesPerSample (format.encoding);

        if (isWav && bytes > (double) 0xffffffffu - (double) (1 << 20))
        {
            format.container = SF_FORMAT_RF64;
            notes.add ("written as RF64: the audio is larger than a WAV file can hold (4 GB)");
        }

        return format;
    }

    void raisePeaks (std::vector<float>& bins, int binFrames, juce::int64 firstIndex, const float* const* channels,
                     int numChannels, int offset, int numFrames)
    {
        for (int i = 0; i < numFrames;)
        {
            const auto index = firstIndex + i;

            if (index < 0)
            {
                i = (int) std::min<juce::int64> (numFrames, i - index);
                continue;
            }

            const auto bin = (size_t) (index / binFrames);
            const int n = (int) std::min<juce::int64> (numFrames - i, (juce::int64) (bin + 1) * binFrames - index);

            if (bins.size() <= bin)
                bins.resize (bin + 1, 0.0f);

            for (int ch = 0; ch < numChannels; ++ch)
            {
                const auto range = juce::FloatVectorOperations::findMinAndMax (channels[ch] + offset + i, n);
                bins[bin] = std::max ({ bins[bin], -range.getStart(), range.getEnd() });
            }

            i += n;
        }
    }

    void raiseReduction (std::vector<float>& bins, int binFrames, juce::int64 firstIndex, int numFrames, float db)
    {
        const auto first = std::max<juce::int64> (0, firstIndex);
        const auto last = firstIndex + numFrames - 1;

        if (last < first)
            return;

        const auto lastBin = (size_t) (last / binFrames);

        if (bins.size() <= lastBin)
            bins.resize (lastBin + 1, 0.0f);

        for (auto bin = (size_t) (first / binFrames); bin <= lastBin; ++bin)
            bins[bin] = std::max (bins[bin], db);
    }

    juce::String checkInput (const juce::File& input)
    {
        if (! input.exists())
            return "input file " + quoted (input) + " not found";

        if (input.isDirectory())
            return "input " + quoted (input) + " is a folder";

        if (::access (input.getFullPathName().toRawUTF8(), R_OK) != 0)
            return "cannot read input file " + quoted (input) + " (permission denied)";

        return {};
    }

    RenderOutcome failed (RenderOutcome outcome, const juce::String& message)
    {
        outcome.status = RenderOutcome::Status::failed;
        outcome.error = message;
        return outcome;
    }
} // namespace

juce::File outputFileFor (const RenderJob& job, const AudioFormat& inputFormat, const AudioFormat& outputFormat)
{
    if (job.namedOutput != juce::File())
        return job.namedOutput;

    // The input's own extension (and its spelling) stays while the container does.
    const bool sameContainer = inputFormat.container == outputFormat.container
                               && inputFormat.isLossy() == outputFormat.isLossy();
    const auto extension = sameContainer && job.input.getFileExtension().isNotEmpty() ? job.input.getFileExtension()
                                                                                       : outputFormat.extension();
    const auto folder = job.outputFolder != juce::File() ? job.outputFolder : job.input.getParentDirectory();
    return folder.getChildFile (job.input.getFileNameWithoutExtension() + job.suffix + extension);
}

RenderOutcome renderFile (VelinGateAudioProcessor& processor, const RenderJob& job, const RenderSettings& settings,
                          const ProgressCallback& progress)
{
    const auto started = juce::Time::getMillisecondCounterHiRes();

    RenderOutcome outcome;
    outcome.input = job.input;

    // Everything that can be checked is checked before any audio is processed.
    if (auto error = checkInput (job.input); error.isNotEmpty())
        return failed (outcome, error);

    juce::String error;
    auto reader = AudioFileReader::open (job.input, error);

    if (reader == nullptr)
        return failed (outcome, "cannot read " + quoted (job.input) + ": " + error);

    const auto& info = reader->getInfo();
    outcome.inputInfo = info;
    const int channels = info.channels;

    if (channels > 2)
        return failed (outcome, quoted (job.input) + " has " + juce::String (channels)
                                    + " channels; only mono and stereo files are supported");

    if (! (info.sampleRate >= kMinSampleRate && info.sampleRate <= kMaxSampleRate))
        return failed (outcome, quoted (job.input) + " has a sample rate of " + juce::String (info.sampleRate)
                                    + " Hz; supported rates are 8000 to 768000 Hz");

    const auto resolved = resolveOutputFormat (info.format, settings.format,
                                               job.namedOutput != juce::File() ? &job.namedOutput : nullptr);

    if (! resolved.format)
        return failed (outcome, resolved.error);

    const auto output = outputFileFor (job, info.format, *resolved.format);
    outcome.output = output;

    if (isSameFile (job.input, output) || job.input == output)
        return failed (outcome, "the output " + quoted (output) + " is the input file; choose another name");

    if (auto problem = checkWritableTarget (output, settings.force, "output"); problem.isNotEmpty())
        return failed (outcome, problem);

    // The bus layout and preparation follow the file; the settings were applied before.
    const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);

    if (! processor.setBusesLayout (layout))
        return failed (outcome, "the processor does not accept " + juce::String (channels) + " channel(s)");

    const int block = settings.blockSize;
    processor.setNonRealtime (true);
    processor.setRateAndBufferSizeDetails (info.sampleRate, block);
    processor.prepareToPlay (info.sampleRate, block);

    const int latency = juce::jmax (0, processor.getLatencySamples());
    const juce::int64 skip = settings.keepLatency ? 0 : latency;
    outcome.latency = latency;
    outcome.parameters = currentParameterValues (processor);
    outcome.outputFormat = withRoomFor (*resolved.format, info.frames + latency, channels, outcome.notes);

    if (! (outcome.outputFormat == info.format) && job.namedOutput == juce::File() && ! settings.format.container
        && settings.format.encoding == 0)
        outcome.notes.add ("written as " + outcome.outputFormat.containerName() + " " + outcome.outputFormat.encodingName()
                           + ": " + info.format.containerName() + " " + info.format.encodingName()
                           + " cannot be written");

    PendingFile pending (output);

    if (pending.getTemporaryFile() == juce::File())
        return failed (outcome, pending.getError());

    // Cue markers point at the same sound when the output keeps the delay.
    const auto metadata = settings.keepLatency ? shiftCues (reader->getMetadata(), latency) : reader->getMetadata();
    auto writer = AudioFileWriter::create (pending.getTemporaryFile(), outcome.outputFormat, info.sampleRate, channels,
                                           metadata, error);

    if (writer == nullptr)
        return failed (outcome, "cannot write " + quoted (output) + ": " + error);

    outcome.notes.addArray (writer->getNotes());

    auto& trace = outcome.trace;
    trace.binFrames = juce::jmax (1, juce::roundToInt (info.sampleRate * kTraceBinSeconds));

    // With spare cores, reading, processing and writing overlap: the file is
    // read ahead and written behind on threads of their own, in chunks from a
    // small pool. Otherwise one thread does all three in turn. Chunks hold
    // whole blocks, so the processor sees the same block boundaries as a host
    // playing the file from its start would.
    const int chunkFrames = block * juce::jmax (1, kChunkFrames / block);
    const bool overlap = settings.overlapFileIo;
    std::vector<std::unique_ptr<Chunk>> pool;
    ChunkQueue<Chunk*> freeChunks, readChunks, writeChunks;

    for (int i = 0; i < (overlap ? kPoolChunks : 1); ++i)
    {
        pool.push_back (std::make_unique<Chunk>());
        pool.back()->audio.setSize (channels, chunkFrames);
        freeChunks.push (pool.back().get());
    }

    const auto readChunk = [&] (Chunk& chunk)
    {
        int filled = 0;
        bool ended = false;

        while (filled < chunkFrames && ! ended)
        {
            float* destinations[2] = { chunk.audio.getWritePointer (0, filled),
                                       chunk.audio.getWritePointer (channels - 1, filled) };
            const int got = reader->read (destinations, chunkFrames - filled);
            ended = got == 0;
            filled += got;
        }

        chunk.frames = filled;
        chunk.inputEnded = ended;
    };

    std::atomic<bool> writeFailed { false };

    const auto writeChunk = [&] (const Chunk& chunk)
    {
        if (chunk.count > 0 && ! writeFailed.load())
        {
            const float* sources[2] = { chunk.audio.getReadPointer (0, chunk.firstOut),
                                        chunk.audio.getReadPointer (channels - 1, chunk.firstOut) };

            if (! writer->write (sources, chunk.count))
                writeFailed = true;
        }
    };

    std::thread readThread, writeThread;

    if (overlap)
    {
        readThread = std::thread ([&]
        {
            for (bool ended = false; ! ended;)
            {
                auto* chunk = freeChunks.pop();

                if (chunk == nullptr)
                    return; // stopped early

                readChunk (*chunk);
                ended = chunk->inputEnded;
                readChunks.push (chunk);
            }
        });

        writeThread = std::thread ([&]
        {
            while (auto* chunk = writeChunks.pop())
            {
                writeChunk (*chunk);
                freeChunks.push (chunk);
            }
        });
    }

    juce::MidiBuffer midi;
    juce::int64 processed = 0, inputFrames = 0, tailLeft = latency, closedFrames = 0, visibleFrames = 0;
    double reductionSum = 0.0;
    bool inputEnded = false;

    while (! writeFailed.load())
    {
        Chunk* chunk = nullptr;

        if (overlap)
        {
            chunk = inputEnded ? freeChunks.pop() : readChunks.pop();
        }
        else
        {
            chunk = pool.front().get();

            if (! inputEnded)
                readChunk (*chunk);
        }

        if (inputEnded)
            chunk->frames = 0;

        int filled = chunk->frames;
        inputFrames += filled;
        inputEnded = inputEnded || chunk->inputEnded;

        if (settings.traceLevels)
            raisePeaks (trace.inputPeak, trace.binFrames, processed + latency - skip, chunk->audio.getArrayOfReadPointers(),
                        channels, 0, filled);

        // After the input, silence pushes the delayed end out.
        if (inputEnded && filled < chunkFrames && tailLeft > 0)
        {
            const int n = (int) std::min<juce::int64> (tailLeft, chunkFrames - filled);
            chunk->audio.clear (filled, n);
            filled += n;
            tailLeft -= n;
        }

        for (int offset = 0; offset < filled; offset += block)
        {
            const int n = juce::jmin (block, filled - offset);
            juce::AudioBuffer<float> view (chunk->audio.getArrayOfWritePointers(), channels, offset, n);
            processor.processBlock (view, midi);

            const auto reduction = processor.meters.gainReductionDb.load (std::memory_order_relaxed);
            const auto outputIndex = processed + offset - skip;
            const auto visible = std::min<juce::int64> (n, outputIndex + n);

            if (visible > 0)
            {
                raiseReduction (trace.reductionDb, trace.binFrames, outputIndex, n, reduction);
                reductionSum += (double) reduction * (double) visible;
                visibleFrames += visible;

                if (processor.meters.gateState.load (std::memory_order_relaxed) == velin::GateState::Closed)
                    closedFrames += visible;
            }
        }

        // Output frame k is processed frame k + skip.
        chunk->firstOut = (int) juce::jlimit<juce::int64> (0, filled, skip - processed);
        chunk->count = filled - chunk->firstOut;

        if (settings.traceLevels)
            raisePeaks (trace.outputPeak, trace.binFrames, processed + chunk->firstOut - skip,
                        chunk->audio.getArrayOfReadPointers(), channels, chunk->firstOut, chunk->count);
        outcome.framesWritten += chunk->count;
        processed += filled;
        if (overlap)
            writeChunks.push (chunk);
        else
            writeChunk (*chunk);

        if (progress)
            progress (inputFrames, info.frames);

        if (inputEnded && tailLeft == 0)
            break;
    }

    if (overlap)
    {
        if (! inputEnded)
            freeChunks.push (nullptr); // the reader may be waiting for a chunk

        writeChunks.push (nullptr);
        readThread.join();
        writeThread.join();
    }

    if (writeFailed.load())
        return failed (outcome, "cannot write " + quoted (output) + ": " + writer->getError());

    processor.releaseResources();

    if (auto closeError = writer->close(); closeError.isNotEmpty())
        return failed (outcome, "cannot write " + quoted (output) + ": " + closeError);

    writer.reset();

    if (! pending.commit (settings.force))
        return failed (outcome, pending.getError());

    outcome.framesRead = reader->getFramesRead();
    outcome.damage = reader->getDamage();
    outcome.status = outcome.damage.isEmpty() ? RenderOutcome::Status::written : RenderOutcome::Status::writtenFromDamagedInput;

    if (! trace.reductionDb.empty())
        outcome.peakReductionDb = *std::max_element (trace.reductionDb.begin(), trace.reductionDb.end());

    outcome.meanReductionDb = visibleFrames > 0 ? (float) (reductionSum / (double) visibleFrames) : 0.0f;
    outcome.closedShare = visibleFrames > 0 ? (double) closedFrames / (double) visibleFrames : 0.0;
    outcome.seconds = (juce::Time::getMillisecondCounterHiRes() - started) * 0.001;
    return outcome;
}

} // namespace velin::render
