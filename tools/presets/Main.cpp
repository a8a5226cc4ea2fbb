// SPDX-License-Identifier: GPL-3.0-or-later
// velin-host-presets: writes the factory presets where hosts' preset menus
// look for them, from the factory preset table and the plug-in's own
// processor (each preset applied as the editor's preset box applies it, the
// state taken with getStateInformation).
//
//   velin-host-presets lv2 BUNDLE_DIR   presets.ttl into the LV2 bundle, and
//                                       the presets listed in its manifest.ttl
//   velin-host-presets vst3 DIR         "<name>.vstpreset" for each preset
//
// A file that already holds what would be written is left untouched, so
// running it again changes nothing. Exit 2 on any failure.

#include "Lv2Presets.h"
#include "PresetStates.h"
#include "Vst3PresetFile.h"

#include <juce_events/juce_events.h>

#include <iostream>
#include <stdexcept>

namespace
{

using namespace velin::hostpresets;

struct Failure : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

void writeIfChanged (const juce::File& file, const juce::MemoryBlock& bytes)
{
    juce::MemoryBlock existing;
    if (file.existsAsFile() && file.loadFileAsData (existing) && existing == bytes)
        return;

    // Written beside the target and moved over it, so a failed write leaves
    // the old file whole.
    juce::TemporaryFile temporary (file);
    if (! temporary.getFile().replaceWithData (bytes.getData(), bytes.getSize()) || ! temporary.overwriteTargetFileWithTemporary())
        throw Failure ("cannot write " + file.getFullPathName().toStdString());
}

void writeIfChanged (const juce::File& file, const juce::String& text)
{
    writeIfChanged (file, juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()));
}

void writeLv2 (const juce::File& bundle)
{
    const auto manifestFile = bundle.getChildFile ("manifest.ttl");
    if (! manifestFile.existsAsFile())
        throw Failure ("no manifest.ttl in " + bundle.getFullPathName().toStdString()
                       + " (velin-lv2-ttl writes it first)");

    const juce::String pluginUri (JucePlugin_LV2URI);
    const auto manifest = manifestFile.loadFileAsString();
    if (! manifest.contains ("<" + pluginUri + ">"))
        throw Failure ("manifest.ttl does not describe " + pluginUri.toStdString());

    auto presets = factoryPresetStates();
    presets.insert (presets.begin(), defaultPresetState());
    writeIfChanged (bundle.getChildFile ("presets.ttl"), presetsTtl (pluginUri, presets));
    writeIfChanged (manifestFile, manifestWithPresets (manifest, pluginUri, presets));
}

void writeVst3 (const juce::File& folder)
{
    if (! folder.createDirectory())
        throw Failure ("cannot create " + folder.getFullPathName().toStdString());

    const auto classId = componentClassId ((uint32_t) JucePlugin_ManufacturerCode, (uint32_t) JucePlugin_PluginCode);

    for (const auto& preset : factoryPresetStates())
    {
        // Without a bypass parameter of its own the wrapper would save the
        // bypass in its private data, which this file leaves empty.
        if (! preset.processorHasBypassParameter)
            throw Failure ("the processor has no bypass parameter; the wrapper's state would carry one");

        writeIfChanged (folder.getChildFile (vstPresetFileName (preset.name)),
                        vstPresetFile (classId, wrapperComponentState (preset.state)));
    }
}

int run (const juce::StringArray& args)
{
    if (args.size() != 2 || (args[0] != "lv2" && args[0] != "vst3"))
    {
        std::cerr << "usage: velin-host-presets lv2 BUNDLE_DIR\n"
                     "       velin-host-presets vst3 DIR\n";
        return 2;
    }

    const auto target = juce::File::getCurrentWorkingDirectory().getChildFile (args[1]);

    if (args[0] == "lv2")
        writeLv2 (target);
    else
        writeVst3 (target);

    return 0;
}

} // namespace

int main (int argc, char** argv)
{
    // The processor starts a timer, which wants the framework's message machinery.
    const juce::ScopedJuceInitialiser_GUI juce;

    try
    {
        return run (juce::StringArray (argv + 1, argc - 1));
    }
    catch (const std::exception& e)
    {
        std::cerr << "velin-host-presets: " << e.what() << '\n';
        return 2;
    }
}
