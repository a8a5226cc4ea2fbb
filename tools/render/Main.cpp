// velin-gate-render: runs audio files through the plug-in's processor offline.

#include "DemoSignal.h"
#include "Options.h"
#include "ParameterText.h"
#include "SafeFile.h"

#include "FactoryPresets.h"
#include "PluginProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <iostream>
#include <unistd.h>

namespace velin::render
{
namespace
{
    constexpr int kExitFailure = 1;
    constexpr int kExitUsage = 2;
    constexpr double kMinSampleRate = 8000.0, kMaxSampleRate = 768000.0;
    constexpr int kMaxStateBytes = 1 << 20;
    constexpr double kProgressMinSeconds = 3.0;

    // Errors are reported by returning one of these up to main(), which prints it.
    struct Failure
    {
        juce::String message;
        int exitCode = kExitFailure;
    };

    using Result = std::optional<Failure>;

    Failure usageError (const juce::String& message) { return { message, kExitUsage }; }

    juce::String quoted (const juce::File& f) { return "'" + f.getFullPathName() + "'"; }

    //==========================================================================
    std::unique_ptr<juce::AudioFormat> formatForExtension (const juce::File& file)
    {
        const auto ext = file.getFileExtension().toLowerCase();

        if (ext == ".wav" || ext == ".wave")
            return std::make_unique<juce::WavAudioFormat>();

        if (ext == ".aif" || ext == ".aiff" || ext == ".aifc")
            return std::make_unique<juce::AiffAudioFormat>();

        return nullptr;
    }

    juce::String unsupportedFormat (const juce::File& file)
    {
        const auto ext = file.getFileExtension();
        return "unsupported output format " + (ext.isEmpty() ? juce::String ("(no extension)") : "'" + ext + "'")
               + " for " + quoted (file) + "; use .wav, .aif or .aiff";
    }

    // The audio writer deletes the stream it is given; this one forwards to a
    // file stream the caller keeps, so that its status can be read afterwards.
    class ForwardingStream final : public juce::OutputStream
    {
    public:
        explicit ForwardingStream (juce::FileOutputStream& t) : target (t) {}

        void flush() override                         { target.flush(); }
        juce::int64 getPosition() override            { return target.getPosition(); }
        bool setPosition (juce::int64 p) override     { return target.setPosition (p); }
        bool write (const void* d, size_t n) override { return target.write (d, n); }

    private:
        juce::FileOutputStream& target;
    };

    // Writes the audio produced by fill() to a pending file and moves it into place.
    template <typename Fill>
    Result writeAudioFile (const juce::File& target, bool force, double sampleRate, int numChannels,
                           int bitsPerSample, Fill&& fill)
    {
        auto format = formatForExtension (target);

        if (format == nullptr)
            return usageError (unsupportedFormat (target));

        PendingFile pending (target);

        if (pending.getTemporaryFile() == juce::File())
            return Failure { pending.getError() };

        {
            juce::FileOutputStream file (pending.getTemporaryFile());

            if (! file.openedOk())
                return Failure { "cannot write " + quoted (pending.getTemporaryFile()) + ": "
                                 + file.getStatus().getErrorMessage() };

            auto* forwarding = new ForwardingStream (file);
            std::unique_ptr<juce::AudioFormatWriter> writer (
                format->createWriterFor (forwarding, sampleRate, (unsigned int) numChannels, bitsPerSample, {}, 0));

            if (writer == nullptr)
            {
                delete forwarding;
                return Failure { "cannot write " + juce::String (numChannels) + " channel(s) of "
                                 + juce::String (bitsPerSample) + "-bit audio at " + juce::String (sampleRate)
                                 + " Hz as " + format->getFormatName() };
            }

            if (auto failure = fill (*writer))
                return failure;

            writer.reset(); // completes the header

            file.flush();

            if (file.getStatus().failed())
                return Failure { "cannot write " + quoted (target) + ": " + file.getStatus().getErrorMessage() };
        }

        if (! pending.commit (force))
            return Failure { pending.getError() };

        return std::nullopt;
    }

    Result writeBinaryFile (const juce::File& target, bool force, const juce::MemoryBlock& data)
    {
        PendingFile pending (target);

        if (pending.getTemporaryFile() == juce::File())
            return Failure { pending.getError() };

        if (! pending.getTemporaryFile().replaceWithData (data.getData(), data.getSize()))
            return Failure { "cannot write " + quoted (pending.getTemporaryFile()) };

        if (! pending.commit (force))
            return Failure { pending.getError() };

        return std::nullopt;
    }

    //==========================================================================
    juce::RangedAudioParameter* findParameter (VelinGateAudioProcessor& processor, const juce::String& id)
    {
        for (auto* p : processor.getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
                if (ranged->getParameterID() == id)
                    return ranged;

        return nullptr;
    }

    juce::StringArray parameterIds (VelinGateAudioProcessor& processor)
    {
        juce::StringArray ids;
        for (auto* p : processor.getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
                ids.add (ranged->getParameterID());
        return ids;
    }

    void printParameters (VelinGateAudioProcessor& processor)
    {
        std::vector<std::array<juce::String, 4>> rows { { "ID", "NAME", "RANGE / CHOICES", "DEFAULT" } };

        for (auto* p : processor.getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
                rows.push_back ({ ranged->getParameterID(), ranged->getName (64), describeRange (*ranged),
                                  ranged->getText (ranged->getDefaultValue(), 64) });

        std::array<int, 4> width {};
        for (const auto& row : rows)
            for (size_t c = 0; c < row.size(); ++c)
                width[c] = juce::jmax (width[c], row[c].length());

        for (const auto& row : rows)
        {
            juce::String line;
            for (size_t c = 0; c < row.size(); ++c)
                line << (c + 1 < row.size() ? row[c].paddedRight (' ', width[c] + 2) : row[c]);
            std::cout << line.trimEnd() << '\n';
        }
    }

    Result applyPreset (VelinGateAudioProcessor& processor, const juce::String& name)
    {
        if (auto* preset = velin::findFactoryPreset (name))
        {
            velin::applyPreset (processor.apvts, *preset);
            return std::nullopt;
        }

        juce::StringArray names;
        for (const auto& p : velin::factoryPresets())
            names.add ("\"" + juce::String (p.name) + "\"");

        return usageError ("unknown preset '" + name + "'; the presets are " + names.joinIntoString (", "));
    }

    Result applyState (VelinGateAudioProcessor& processor, const juce::File& file)
    {
        if (! file.existsAsFile())
            return Failure { "state file " + quoted (file) + (file.isDirectory() ? " is a folder" : " not found") };

        if (file.getSize() > kMaxStateBytes)
            return Failure { "state file " + quoted (file) + " is too large to be a Velin Gate state" };

        juce::MemoryBlock data;

        if (! file.loadFileAsData (data))
            return Failure { "cannot read state file " + quoted (file) };

        // The plug-in's own restore path, and only it, reads the block.
        if (! processor.restoreState (data.getData(), (int) data.getSize()))
            return Failure { "state file " + quoted (file) + " is not a Velin Gate state (expected a block saved by "
                             "the plug-in or by --save-state)" };

        return std::nullopt;
    }

    Result applySettings (VelinGateAudioProcessor& processor, const Options& options)
    {
        for (const auto& [id, text] : options.settings)
        {
            auto* parameter = findParameter (processor, id);

            if (parameter == nullptr)
                return usageError ("unknown parameter id '" + id + "'; the ids are "
                                   + parameterIds (processor).joinIntoString (", "));

            const auto parsed = parseParameterText (*parameter, text);

            if (! parsed.normalised)
                return usageError ("cannot set " + id + " to '" + text + "': " + id + " " + parsed.error);

            parameter->beginChangeGesture();
            parameter->setValueNotifyingHost (*parsed.normalised);
            parameter->endChangeGesture();
        }

        return std::nullopt;
    }

    //==========================================================================
    class ProgressBar
    {
    public:
        ProgressBar (bool enabled, juce::int64 total) : show (enabled), totalSamples (std::max<juce::int64> (1, total)) {}

        ~ProgressBar()
        {
            if (show && shownPercent >= 0)
                std::fprintf (stderr, "\r%60s\r", "");
        }

        void update (juce::int64 done)
        {
            if (! show)
                return;

            const int percent = (int) (100 * juce::jmin (done, totalSamples) / totalSamples);

            if (percent == shownPercent)
                return;

            shownPercent = percent;
            constexpr int width = 40;
            const int filled = percent * width / 100;
            std::fprintf (stderr, "\r[%s%s] %3d%%", std::string ((size_t) filled, '#').c_str(),
                          std::string ((size_t) (width - filled), '-').c_str(), percent);
            std::fflush (stderr);
        }

    private:
        bool show;
        juce::int64 totalSamples;
        int shownPercent = -1;
    };

    juce::String describeFormat (int channels, double rate, int bits, bool isFloat)
    {
        return juce::String (channels == 1 ? "mono" : "stereo") + ", " + juce::String ((int) rate) + " Hz, "
               + juce::String (bits) + "-bit" + (isFloat ? " float" : "");
    }

    //==========================================================================
    Result makeDemo (const Options& options)
    {
        const juce::File target (juce::File::getCurrentWorkingDirectory().getChildFile (options.demoPath));

        if (formatForExtension (target) == nullptr)
            return usageError (unsupportedFormat (target));

        if (auto error = checkWritableTarget (target, options.force, "output"); error.isNotEmpty())
            return Failure { error };

        constexpr double rate = 44100.0, seconds = 10.0;
        constexpr int bits = 24;
        const auto demo = makeDemoSignal (rate, 2, seconds);

        if (auto failure = writeAudioFile (target, options.force, rate, demo.getNumChannels(), bits,
                                           [&] (juce::AudioFormatWriter& writer) -> Result
                                           {
                                               if (! writer.writeFromAudioSampleBuffer (demo, 0, demo.getNumSamples()))
                                                   return Failure { "cannot write " + quoted (target) };
                                               return std::nullopt;
                                           }))
            return failure;

        if (! options.quiet)
            std::cout << "Wrote demo input " << target.getFullPathName() << " (" << seconds << " s, "
                      << describeFormat (demo.getNumChannels(), rate, bits, false) << ")\n";

        return std::nullopt;
    }

    Result saveState (VelinGateAudioProcessor& processor, const juce::File& target, bool force)
    {
        juce::MemoryBlock state;
        processor.getStateInformation (state);
        return writeBinaryFile (target, force, state);
    }

    Result render (const Options& options)
    {
        const auto cwd = juce::File::getCurrentWorkingDirectory();
        const auto input = cwd.getChildFile (options.inputPath);
        const auto output = cwd.getChildFile (options.outputPath);
        const auto stateOut = options.saveStatePath.isNotEmpty() ? cwd.getChildFile (options.saveStatePath) : juce::File();

        // Everything that can be checked is checked before any audio is processed.
        if (! input.exists())
            return Failure { "input file " + quoted (input) + " not found" };

        if (input.isDirectory())
            return Failure { "input " + quoted (input) + " is a folder" };

        if (::access (input.getFullPathName().toRawUTF8(), R_OK) != 0)
            return Failure { "cannot read input file " + quoted (input) + " (permission denied)" };

        if (isSameFile (input, output) || input == output)
            return usageError ("the output " + quoted (output) + " is the input file; choose another name");

        if (formatForExtension (output) == nullptr)
            return usageError (unsupportedFormat (output));

        if (auto error = checkWritableTarget (output, options.force, "output"); error.isNotEmpty())
            return Failure { error };

        if (stateOut != juce::File())
        {
            if (stateOut == output || isSameFile (stateOut, output) || stateOut == input || isSameFile (stateOut, input))
                return usageError ("--save-state must name a file other than the input and the output");

            if (auto error = checkWritableTarget (stateOut, options.force, "state file"); error.isNotEmpty())
                return Failure { error };
        }

        juce::AudioFormatManager formats;
        formats.registerFormat (new juce::WavAudioFormat(), true);
        formats.registerFormat (new juce::AiffAudioFormat(), false);

        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (input));

        if (reader == nullptr)
            return Failure { "cannot read " + quoted (input) + ": not a WAV or AIFF file, or the file is damaged" };

        const int channels = (int) reader->numChannels;
        const double rate = reader->sampleRate;
        const auto length = reader->lengthInSamples;

        if (channels > 2)
            return Failure { quoted (input) + " has " + juce::String (channels)
                             + " channels; only mono and stereo files are supported" };

        if (channels < 1 || length < 0)
            return Failure { "cannot read " + quoted (input) + ": the file is damaged" };

        if (! (rate >= kMinSampleRate && rate <= kMaxSampleRate))
            return Failure { quoted (input) + " has a sample rate of " + juce::String (rate)
                             + " Hz; supported rates are 8000 to 768000 Hz" };

        // Keep the bit depth where the output format has it; WAV writes 32 bits as float.
        auto outFormat = formatForExtension (output);
        int bits = (int) reader->bitsPerSample;

        if (! outFormat->getPossibleBitDepths().contains (bits))
            bits = outFormat->getPossibleBitDepths().getLast();

        const bool outIsFloat = bits == 32 && dynamic_cast<juce::WavAudioFormat*> (outFormat.get()) != nullptr;

        // Settings first, then preparation: the lookahead is in effect from the first sample.
        auto processor = std::make_unique<VelinGateAudioProcessor>();

        if (options.presetName.isNotEmpty())
            if (auto failure = applyPreset (*processor, options.presetName))
                return failure;

        if (options.statePath.isNotEmpty())
            if (auto failure = applyState (*processor, cwd.getChildFile (options.statePath)))
                return failure;

        if (auto failure = applySettings (*processor, options))
            return failure;

        const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (set);
        layout.outputBuses.add (set);

        if (! processor->setBusesLayout (layout))
            return Failure { "the processor does not accept " + juce::String (channels) + " channel(s)" };

        const int block = options.blockSize;
        processor->setNonRealtime (true);
        processor->setRateAndBufferSizeDetails (rate, block);
        processor->prepareToPlay (rate, block);

        const int latency = juce::jmax (0, processor->getLatencySamples());
        const juce::int64 outputLength = length + (options.keepLatency ? latency : 0);
        const juce::int64 skip = options.keepLatency ? 0 : latency;
        const juce::int64 processLength = length + latency; // silence pushes the delayed end out

        const bool showProgress = ! options.quiet && ::isatty (STDERR_FILENO) != 0
                                  && (double) length / rate > kProgressMinSeconds;

        float peakReductionDb = 0.0f;
        const auto started = juce::Time::getMillisecondCounterHiRes();

        auto failure = writeAudioFile (output, options.force, rate, channels, bits,
                                       [&] (juce::AudioFormatWriter& writer) -> Result
        {
            juce::AudioBuffer<float> buffer (channels, block);
            juce::MidiBuffer midi;
            ProgressBar progress (showProgress, processLength);

            for (juce::int64 pos = 0; pos < processLength;)
            {
                const int n = (int) std::min<juce::int64> (block, processLength - pos);
                buffer.setSize (channels, n, false, false, true);
                buffer.clear();

                if (pos < length)
                    reader->read (&buffer, 0, (int) std::min<juce::int64> (n, length - pos), pos, true, true);

                processor->processBlock (buffer, midi);
                peakReductionDb = juce::jmax (peakReductionDb, processor->meters.gainReductionDb.load());

                // Output sample k is processed sample k + skip.
                const auto first = juce::jmax (pos, skip);
                const auto last = juce::jmin (pos + n, skip + outputLength);

                if (last > first)
                {
                    const juce::AudioBuffer<float> part (buffer.getArrayOfWritePointers(), channels,
                                                         (int) (first - pos), (int) (last - first));

                    if (! writer.writeFromAudioSampleBuffer (part, 0, part.getNumSamples()))
                        return Failure { "cannot write " + quoted (output) };
                }

                pos += n;
                progress.update (pos);
            }

            return std::nullopt;
        });

        if (failure)
            return failure;

        const double seconds = (juce::Time::getMillisecondCounterHiRes() - started) * 0.001;

        // The state is saved after rendering; rendering changes no parameter.
        if (stateOut != juce::File())
            if (auto stateFailure = saveState (*processor, stateOut, options.force))
                return stateFailure;

        if (! options.quiet)
        {
            const double duration = (double) length / rate;
            juce::String summary;
            summary << input.getFileName() << " -> " << output.getFullPathName() << ": "
                    << juce::String (duration, 2) << " s, "
                    << describeFormat (channels, rate, bits, outIsFloat) << ", latency " << latency << " samples"
                    << (latency == 0 ? "" : options.keepLatency ? " kept" : " removed")
                    << "; peak gain reduction " << juce::String (peakReductionDb, 1) << " dB; took "
                    << juce::String (seconds, 2) << " s ("
                    << (seconds > 0.0 ? juce::String (juce::roundToInt (duration / seconds)) + "x" : juce::String ("-"))
                    << " real time)";
            std::cout << summary << '\n';
        }

        return std::nullopt;
    }

    Result run (const Options& options)
    {
        if (options.help)
        {
            std::cout << usageText();
            return std::nullopt;
        }

        if (options.listParameters)
        {
            VelinGateAudioProcessor processor;
            printParameters (processor);
            return std::nullopt;
        }

        if (options.demoPath.isNotEmpty())
            return makeDemo (options);

        if (options.inputPath.isEmpty())
        {
            // Only a state file is wanted: settings in, state out.
            const auto target = juce::File::getCurrentWorkingDirectory().getChildFile (options.saveStatePath);

            if (auto error = checkWritableTarget (target, options.force, "state file"); error.isNotEmpty())
                return Failure { error };

            VelinGateAudioProcessor processor;

            if (options.presetName.isNotEmpty())
                if (auto failure = applyPreset (processor, options.presetName))
                    return failure;

            if (options.statePath.isNotEmpty())
                if (auto failure = applyState (processor, juce::File::getCurrentWorkingDirectory().getChildFile (options.statePath)))
                    return failure;

            if (auto failure = applySettings (processor, options))
                return failure;

            return saveState (processor, target, options.force);
        }

        return render (options);
    }
} // namespace
} // namespace velin::render

int main (int argc, char* argv[])
{
    juce::ScopedJuceInitialiser_GUI juceRuntime;

    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    const auto parsed = velin::render::parseCommandLine (args);

    if (! parsed.options)
    {
        std::cerr << "velin-gate-render: error: " << parsed.error << '\n';
        return velin::render::kExitUsage;
    }

    if (const auto failure = velin::render::run (*parsed.options))
    {
        std::cerr << "velin-gate-render: error: " << failure->message << '\n';
        return failure->exitCode;
    }

    return 0;
}
