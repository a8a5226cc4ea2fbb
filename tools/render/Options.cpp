#include "Options.h"

#include "input/NumberParser.h"

namespace velin::render
{
namespace
{
    constexpr int kMaxBlockSize = 65536;
    constexpr int kMaxJobs = 64;

    ParseResult failure (const juce::String& message)
    {
        return { std::nullopt, message };
    }

    // Accepts only a plain decimal integer within [low, high]: "512" but not
    // "512k", "0x200", "5e2" or "".
    std::optional<int> parseWholeNumber (const juce::String& text, int low, int high)
    {
        const auto trimmed = text.trim();

        if (trimmed.isEmpty() || ! trimmed.containsOnly ("0123456789"))
            return std::nullopt;

        const auto number = velin::readLeadingNumber (trimmed.toStdString());

        if (number.length != (size_t) trimmed.length() || number.value < low || number.value > high)
            return std::nullopt;

        return (int) number.value;
    }
} // namespace

juce::String usageText()
{
    return
        "Usage:\n"
        "  velin-gate-render IN OUT [options]   render IN through Velin Gate into OUT\n"
        "  velin-gate-render IN... --out-dir DIR [--suffix TEXT] [options]\n"
        "                                       render many files, each into DIR under its own name\n"
        "  velin-gate-render --list-parameters  list the parameters, their ranges and defaults\n"
        "  velin-gate-render --make-demo OUT    write a 10 s demo input (speech-like bursts over noise)\n"
        "  velin-gate-render [--preset NAME] [--set ID=VALUE ...] [--state FILE] --save-state FILE\n"
        "                                       write a state file without rendering\n"
        "\n"
        "Files are read and written with libsndfile: WAV (RF64 past 4 GB), Wave64, AIFF,\n"
        "FLAC, Ogg Vorbis, Opus and MP3, mono or stereo, 8 to 768 kHz. The output keeps the\n"
        "input's format, rate, channel count and sample format (float stays float, 24-bit\n"
        "stays 24-bit) unless OUT's extension or --format says otherwise, and keeps the\n"
        "broadcast-wave (bext) chunk, cue markers and text tags where the format holds them.\n"
        "\n"
        "Options:\n"
        "  --preset NAME      start from a factory preset (Vocal, Kick, Snare, Guitar Amp, Podcast)\n"
        "  --state FILE       restore a saved state (applied after --preset)\n"
        "  --set ID=VALUE     set a parameter in its own text form, e.g. threshold=-45,\n"
        "                     \"threshold=-45 dB\", schpf=Off, mode=Auto, \"lookahead=5 ms\",\n"
        "                     bypass=On; applied after --preset and --state, in order\n"
        "  --save-state FILE  write the settings as a state file (after rendering)\n"
        "  --out-dir DIR      write each output into DIR, named after its input\n"
        "  --suffix TEXT      add TEXT to each output's name (\"take.wav\" -> \"take-gated.wav\"\n"
        "                     with --suffix -gated); without --out-dir, beside the input\n"
        "  --format F         output format: a container (wav, rf64, w64, aiff, flac, ogg, opus,\n"
        "                     mp3), samples (16, 24, 32, float, double) or both: \"flac:16\"\n"
        "  --jobs N           keep at most N cores busy: N files at a time, and with fewer\n"
        "                     files, reading and writing ahead on the spare cores\n"
        "                     (default: every core)\n"
        "  --report FILE      write a JSON report: per file the formats, duration, every\n"
        "                     parameter value, latency, gain reduction, time closed, time taken\n"
        "  --plot FILE.png    draw the input and output levels with the threshold and the gain\n"
        "                     reduction beneath; with many files one picture each, named\n"
        "                     FILE-<output name>.png (or DIR/<output name>.png for a folder)\n"
        "  --block N          process in blocks of N samples (default 512, at most 65536)\n"
        "  --keep-latency     keep the lookahead delay: OUT is the latency longer than IN\n"
        "                     and starts with it; by default OUT lines up with IN\n"
        "  --force            overwrite OUT (and the --save-state file) if it exists\n"
        "  --list-parameters  print id, name, range or choices and default of each parameter\n"
        "  --quiet            no progress bar and no summary\n"
        "  --help             show this text\n"
        "\n"
        "All settings are in place before processing starts, so the lookahead applies from\n"
        "the first sample. OUT is written to a temporary file beside it and renamed only when\n"
        "complete; IN is never overwritten.\n"
        "\n"
        "A file whose header promises more audio than it holds is rendered as far as it\n"
        "really goes, with a warning. Exit codes: 0 every file rendered; 1 some file could\n"
        "not be rendered (the others were); 2 bad command line or settings, nothing\n"
        "rendered; 3 every output written, but some input was damaged or truncated.\n";
}

ParseResult parseCommandLine (const juce::StringArray& args)
{
    Options options;
    juce::StringArray positional;

    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];

        // Options that take a value accept both "--opt VALUE" and "--opt=VALUE".
        auto name = arg;
        std::optional<juce::String> inlineValue;

        if (arg.startsWith ("--") && arg.containsChar ('='))
        {
            name = arg.upToFirstOccurrenceOf ("=", false, false);
            inlineValue = arg.fromFirstOccurrenceOf ("=", false, false);
        }

        const auto takeValue = [&]() -> std::optional<juce::String>
        {
            if (inlineValue)
                return inlineValue;

            if (i + 1 >= args.size())
                return std::nullopt;

            return args[++i];
        };

        const auto isFlag = [&] (const char* flag)
        {
            return name == flag && ! inlineValue;
        };

        if (arg == "--")
        {
            for (++i; i < args.size(); ++i)
                positional.add (args[i]);
            break;
        }

        if (isFlag ("--help") || isFlag ("-h"))            { options.help = true; continue; }
        if (isFlag ("--keep-latency"))                     { options.keepLatency = true; continue; }
        if (isFlag ("--force"))                            { options.force = true; continue; }
        if (isFlag ("--list-parameters"))                  { options.listParameters = true; continue; }
        if (isFlag ("--quiet") || isFlag ("-q"))           { options.quiet = true; continue; }

        if (name == "--preset" || name == "--set" || name == "--state" || name == "--save-state"
            || name == "--block" || name == "--make-demo" || name == "--out-dir" || name == "--suffix"
            || name == "--format" || name == "--jobs" || name == "--report" || name == "--plot")
        {
            const auto value = takeValue();

            if (! value)
                return failure (name + " needs a value");

            if (name == "--preset")
            {
                options.presetName = *value;
            }
            else if (name == "--set")
            {
                if (! value->containsChar ('='))
                    return failure ("--set expects ID=VALUE, got '" + *value + "'");

                options.settings.emplace_back (value->upToFirstOccurrenceOf ("=", false, false).trim(),
                                               value->fromFirstOccurrenceOf ("=", false, false));
            }
            else if (name == "--state")
            {
                options.statePath = *value;
            }
            else if (name == "--save-state")
            {
                options.saveStatePath = *value;
            }
            else if (name == "--make-demo")
            {
                options.demoPath = *value;
            }
            else if (name == "--out-dir")
            {
                options.outputDir = *value;
            }
            else if (name == "--suffix")
            {
                if (value->containsAnyOf ("/\\") || *value == "." || *value == "..")
                    return failure ("--suffix must not contain a folder separator, got '" + *value + "'");

                options.suffix = *value;
            }
            else if (name == "--report")
            {
                options.reportPath = *value;
            }
            else if (name == "--plot")
            {
                options.plotPath = *value;
            }
            else if (name == "--format")
            {
                options.format = *value;
            }
            else if (name == "--jobs")
            {
                const auto jobs = parseWholeNumber (*value, 1, kMaxJobs);

                if (! jobs)
                    return failure ("--jobs expects a whole number from 1 to " + juce::String (kMaxJobs) + ", got '"
                                    + *value + "'");

                options.jobs = *jobs;
            }
            else
            {
                const auto block = parseWholeNumber (*value, 1, kMaxBlockSize);

                if (! block)
                    return failure ("--block expects a whole number of samples from 1 to "
                                    + juce::String (kMaxBlockSize) + ", got '" + *value + "'");

                options.blockSize = *block;
            }

            continue;
        }

        if (arg.startsWith ("-") && arg != "-")
            return failure ("unknown option '" + arg + "' (see --help)");

        positional.add (arg);
    }

    if (options.help || options.listParameters)
        return { options, {} };

    if (options.demoPath.isNotEmpty())
    {
        if (! positional.isEmpty())
            return failure ("--make-demo takes no other files");

        return { options, {} };
    }

    if (positional.isEmpty() && options.saveStatePath.isNotEmpty())
        return { options, {} };

    for (const auto& p : positional)
        if (p.isEmpty())
            return failure ("file names must not be empty");

    if (options.isBatch())
    {
        if (positional.isEmpty())
            return failure ("expected at least one input file (see --help)");

        options.inputPaths = positional;
        return { options, {} };
    }

    if (positional.size() != 2)
        return failure (positional.size() < 2 ? "expected an input and an output file (see --help)"
                                              : "too many file names: '" + positional[2]
                                                    + "'; to render many files use --out-dir DIR (see --help)");

    options.inputPaths.add (positional[0]);
    options.outputPath = positional[1];

    return { options, {} };
}

} // namespace velin::render
