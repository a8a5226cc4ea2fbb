// SPDX-License-Identifier: GPL-3.0-or-later
// velin-gate-snapshot: renders the editor's pieces headless to PNG files, so
// the look can be checked (and compared between builds) without a display.

#include "Snapshot.h"

#include "editor/PluginEditor.h"

#include <iostream>

namespace
{
// Turns the command line into a run over the snapshot entries. parse fills an Options, main
// fetches the entries from snapshot::allEntries, and each entry picked by --only (or all of them)
// is built, rendered and written once per scale. JUCE is initialised first, because the entries
// create real components. The exit code is 2 for bad arguments or an unknown name, 1 when the
// directory or a PNG cannot be written, and 0 otherwise.
void printUsage()
{
    std::cerr << "usage: velin-gate-snapshot OUTDIR [--scale 1|2] [--only NAME]... [--list]\n"
                 "  writes NAME@1x.png and NAME@2x.png (or only the given scale) into OUTDIR\n";
}

struct Options
{
    juce::File outDir;
    juce::Array<float> scales;
    juce::StringArray only;
    bool list = false;
};

bool parse (const juce::StringArray& args, Options& options)
{
    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];

        if (arg == "--list")
        {
            options.list = true;
        }
        else if (arg == "--scale" && i + 1 < args.size())
        {
            const auto value = args[++i];

            if (value != "1" && value != "2")
                return false;

            options.scales.addIfNotAlreadyThere (value.getFloatValue());
        }
        else if (arg == "--only" && i + 1 < args.size())
        {
            options.only.add (args[++i]);
        }
        else if (arg.startsWith ("-") || options.outDir != juce::File())
        {
            // Reached by an unknown flag, by a second directory, and by --scale or --only as the
            // last argument, since without a value they fail their own branches above.
            return false;
        }
        else
        {
            options.outDir = juce::File::getCurrentWorkingDirectory().getChildFile (arg);
        }
    }

    if (options.scales.isEmpty())
        options.scales = { 1.0f, 2.0f };

    // Listing writes no files, so it is the one case that needs no directory.
    return options.list || options.outDir != juce::File();
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceInit;

    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    Options options;

    if (! parse (args, options))
    {
        printUsage();
        return 2;
    }

    // Holds the shared typeface as an open editor would.
    ScopedTypefaceCache typefaceCache;
    const auto entries = snapshot::allEntries();

    if (options.list)
    {
        for (const auto& entry : entries)
            std::cout << entry.name << "\t" << entry.description << "\n";

        return 0;
    }

    // Checked before the directory is created, so a mistyped name leaves nothing on disk.
    for (const auto& name : options.only)
    {
        if (std::none_of (entries.begin(), entries.end(), [&] (const auto& e) { return e.name == name; }))
        {
            std::cerr << "unknown snapshot: " << name << " (see --list)\n";
            return 2;
        }
    }

    if (! options.outDir.createDirectory())
    {
        std::cerr << "cannot create " << options.outDir.getFullPathName() << "\n";
        return 1;
    }

    int failures = 0;

    for (const auto& entry : entries)
    {
        if (! options.only.isEmpty() && ! options.only.contains (entry.name))
            continue;

        for (auto scale : options.scales)
        {
            // A fresh component per scale, so nothing cached or animated for the 1x picture
            // carries over into the 2x one.
            auto component = entry.create();
            const auto image = snapshot::renderComponent (*component, scale);
            const auto file = options.outDir.getChildFile (entry.name + "@" + juce::String ((int) scale) + "x.png");

            if (snapshot::writePng (image, file))
            {
                std::cout << file.getFullPathName() << "  " << image.getWidth() << " x " << image.getHeight() << "\n";
            }
            else
            {
                std::cerr << "cannot write " << file.getFullPathName() << "\n";
                // A failed write is counted and the loop goes on, so the other pictures are still
                // produced.
                ++failures;
            }
        }
    }

    return failures == 0 ? 0 : 1;
}
