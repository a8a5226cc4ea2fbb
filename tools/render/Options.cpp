#include "Options.h"

namespace velin::render
{
namespace
{
    constexpr int kMaxBlockSize = 65536;

    ParseResult failure (const juce::String& message)
    {
        return { std::nullopt, message };
    }

    // Accepts only a plain decimal integer: "512" but not "512k", "0x200" or "".
    std::optional<int> parseBlockSize (const juce::String& text)
    {
        const auto trimmed = text.trim();

        if (trimmed.isEmpty() || trimmed.length() > 9 || ! trimmed.containsOnly ("0123456789"))
            return std::nullopt;

        return trimmed.getIntValue();
    }
} // namespace

juce::String usageText()
{
    return
        "Usage:\n"
        "  velin-gate-render IN OUT [options]   render IN through Velin Gate into OUT\n"
        "  velin-gate-render --list-parameters  list the parameters, their ranges and defaults\n"
        "  velin-gate-render --make-demo OUT    write a 10 s demo input (speech-like bursts over noise)\n"
        "  velin-gate-render [--preset NAME] [--set ID=VALUE ...] [--state FILE] --save-state FILE\n"
        "                                       write a state file without rendering\n"
        "\n"
        "IN and OUT are WAV or AIFF files, mono or stereo. OUT keeps the sample rate, the\n"
        "channel count and the bit depth of IN. 32-bit WAV is written as float; 32-bit\n"
        "AIFF is written as integer.\n"
        "\n"
        "Options:\n"
        "  --preset NAME      start from a factory preset (Vocal, Kick, Snare, Guitar Amp, Podcast)\n"
        "  --state FILE       restore a saved state (applied after --preset)\n"
        "  --set ID=VALUE     set a parameter in its own text form, e.g. threshold=-45,\n"
        "                     \"threshold=-45 dB\", schpf=Off, mode=Auto, \"lookahead=5 ms\",\n"
        "                     bypass=On; applied after --preset and --state, in order\n"
        "  --save-state FILE  write the settings as a state file (after rendering)\n"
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
        "complete; IN is never overwritten.\n";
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
            || name == "--block" || name == "--make-demo")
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
            else
            {
                const auto block = parseBlockSize (*value);

                if (! block || *block < 1 || *block > kMaxBlockSize)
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

    if (positional.size() != 2)
        return failure (positional.size() < 2 ? "expected an input and an output file (see --help)"
                                              : "too many file names: '" + positional[2] + "' (see --help)");

    options.inputPath = positional[0];
    options.outputPath = positional[1];

    if (options.inputPath.isEmpty() || options.outputPath.isEmpty())
        return failure ("file names must not be empty");

    return { options, {} };
}

} // namespace velin::render
