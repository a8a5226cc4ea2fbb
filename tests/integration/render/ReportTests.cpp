// SPDX-License-Identifier: GPL-3.0-or-later
// The JSON report and the picture.

#include "RenderFixture.h"

#include <juce_graphics/juce_graphics.h>

using namespace velin::testing;

namespace
{

// Renders two good files and a missing one in a single run, then checks the JSON entry by entry.
// The inputs differ in sample rate, channel count, length and sample format, so a value reported
// for the wrong file shows up.
TEST_F (Render, ReportHoldsEveryFieldForEveryFile)
{
    ASSERT_TRUE (writeWav (dir.getChildFile ("a.wav"), makeBurstSignal (48000.0, 2, 2.5).audio, 48000.0, 24));
    ASSERT_TRUE (writeWav (dir.getChildFile ("b.wav"), makeBurstSignal (44100.0, 1, 1.0).audio, 44100.0, 32));
    ASSERT_TRUE (dir.getChildFile ("out").createDirectory());

    // The names are relative because run() starts the renderer inside the test's own folder.
    const auto r = run ({ "a.wav", "b.wav", "missing.wav", "--out-dir", "out", "--preset", "Vocal", "--set", "lookahead=5 ms",
                          "--report", "report.json", "--quiet" });
    // One failed input makes the whole run exit with 1, yet the report must still be written and
    // cover all three files.
    ASSERT_TRUE (r.exitedWith (1)) << r.output;

    const auto report = juce::JSON::parse (dir.getChildFile ("report.json"));
    const auto* files = report["files"].getArray();
    // getArray() gives null when the report is absent, is not valid JSON or has no list, so the
    // test stops here before using the pointer and prints the raw text.
    ASSERT_NE (files, nullptr) << dir.getChildFile ("report.json").loadFileAsString();
    ASSERT_EQ (files->size(), 3);

    // Entries are expected in command-line order: a.wav, b.wav, missing.wav.
    const auto& a = files->getReference (0);
    // Full paths are expected, although the arguments were relative.
    EXPECT_EQ (a["input"].toString(), juce::String (path ("a.wav")));
    EXPECT_EQ (a["output"].toString(), juce::String (path ("out/a.wav")));
    EXPECT_EQ (a["result"].toString(), "ok");
    EXPECT_EQ (a["format"]["container"].toString(), "WAV");
    EXPECT_EQ (a["format"]["samples"].toString(), "24-bit");
    EXPECT_NEAR ((double) a["duration_seconds"], 2.5, 1e-9);
    EXPECT_EQ ((int) a["sample_rate"], 48000);
    EXPECT_EQ ((int) a["channels"], 2);
    // The 5 ms lookahead at 48000 Hz: 0.005 * 48000 = 240 samples.
    EXPECT_EQ ((int) a["latency_samples"], 240);
    EXPECT_GT ((double) a["seconds"], 0.0);

    // Every parameter with the value used: the preset's, then --set.
    const auto parameters = a["parameters"];
    ASSERT_NE (parameters.getDynamicObject(), nullptr);
    EXPECT_EQ (parameters.getDynamicObject()->getProperties().size(), 12);
    // Threshold and range were not given with --set, so these two values must come from the
    // preset; lookahead below must show the override.
    EXPECT_DOUBLE_EQ ((double) parameters["threshold"]["value"], -45.0);
    EXPECT_DOUBLE_EQ ((double) parameters["range"]["value"], 60.0);
    EXPECT_EQ (parameters["lookahead"]["text"].toString(), "5 ms");

    // The bursts pass and the floor between them is held down by the full range.
    const auto peak = (double) a["gain_reduction_db"]["peak"];
    const auto mean = (double) a["gain_reduction_db"]["mean"];
    const auto closed = (double) a["closed_share"];
    // The peak reduction equals the 60 dB range checked above, within half a decibel.
    EXPECT_NEAR (peak, 60.0, 0.5);
    // A mean strictly between 5 dB and the peak shows that the gate both opened and closed; stuck
    // in either state it would fail one of the two bounds.
    EXPECT_GT (mean, 5.0);
    EXPECT_LT (mean, peak);
    EXPECT_GT (closed, 0.05);
    EXPECT_LT (closed, 0.9);

    EXPECT_EQ (files->getReference (1)["format"]["samples"].toString(), "32-bit float");
    EXPECT_EQ ((int) files->getReference (1)["channels"], 1);

    // A file that fails keeps its place in the list, with the reason in "error".
    EXPECT_EQ (files->getReference (2)["result"].toString(), "failed");
    EXPECT_TRUE (files->getReference (2)["error"].toString().contains ("not found"));
}

// Each parameter's text as the parameter itself gives it, the filter's "Off"
// included, which has no unit to add.
TEST_F (Render, ReportGivesEachParameterTextAsTheParameterShowsIt)
{
    ASSERT_TRUE (writeWav (dir.getChildFile ("a.wav"), makeBurstSignal (48000.0, 2, 0.5).audio, 48000.0));

    for (const auto& [filter, filterText] : { std::pair { "20", "Off" }, std::pair { "150", "150 Hz" } })
    {
        SCOPED_TRACE (filterText);
        // Without this, a second pass that wrote no report would read the first one's. out.wav
        // does stay from the first pass, hence --force.
        dir.getChildFile ("report.json").deleteFile();
        const auto r = run ({ "a.wav", "out.wav", "--force", "--set", std::string ("schpf=") + filter, "--report", "report.json", "--quiet" });
        ASSERT_TRUE (r.exitedWith (0)) << r.output;

        const auto report = juce::JSON::parse (dir.getChildFile ("report.json"));
        const auto parameters = report["files"][0]["parameters"];
        ASSERT_NE (parameters.getDynamicObject(), nullptr) << dir.getChildFile ("report.json").loadFileAsString();
        EXPECT_EQ (parameters["schpf"]["text"].toString(), juce::String (filterText));

        // The rest at their defaults, as a fresh processor shows them.
        VelinGateAudioProcessor processor;
        for (auto* p : processor.getParameters())
        {
            auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
            // schpf was set on the command line, so a fresh processor's default says nothing about
            // it.
            if (ranged == nullptr || ranged->getParameterID() == "schpf")
                continue;

            // getText() takes a normalised value, which is what getValue() returns; 64 is the
            // longest text allowed.
            EXPECT_EQ (parameters[juce::Identifier (ranged->getParameterID())]["text"].toString(),
                       ranged->getText (ranged->getValue(), 64)) << ranged->getParameterID();
        }
    }
}

TEST_F (Render, DrawsOnePicturePerFile)
{
    ASSERT_TRUE (writeWav (dir.getChildFile ("a.wav"), makeBurstSignal (48000.0, 2, 2.5).audio, 48000.0));
    ASSERT_TRUE (writeWav (dir.getChildFile ("b.wav"), makeBurstSignal (48000.0, 1, 1.0).audio, 48000.0));
    ASSERT_TRUE (dir.getChildFile ("out").createDirectory());

    // With a single input the picture takes the given name as it is. In the batch below each
    // input's name goes in before the extension, so season.png becomes season-a.png and
    // season-b.png.
    ASSERT_TRUE (run ({ "a.wav", "single.wav", "--plot", "single.png", "--quiet" }).exitedWith (0));
    const auto batch = run ({ "a.wav", "b.wav", "--out-dir", "out", "--plot", "season.png", "--quiet" });
    ASSERT_TRUE (batch.exitedWith (0)) << batch.output;

    // A picture never replaces the audio, even with --force.
    const auto clash = run ({ "a.wav", "again.wav", "--plot", "a.wav", "--force", "--quiet" });
    EXPECT_TRUE (clash.exitedWith (1)) << clash.output;
    EXPECT_NE (clash.output.find ("would replace an input or output"), std::string::npos) << clash.output;
    // The refused run must leave a.wav readable as audio, not overwritten by image data.
    EXPECT_TRUE (readAudio (dir.getChildFile ("a.wav")).ok);

    for (const char* name : { "single.png", "season-a.png", "season-b.png" })
    {
        const auto image = juce::ImageFileFormat::loadFrom (dir.getChildFile (name));
        ASSERT_TRUE (image.isValid()) << name;
        EXPECT_EQ (image.getWidth(), 1200) << name;
        EXPECT_EQ (image.getHeight(), 640) << name;

        // Not a blank page: the palette's indigo output trace is there.
        int indigo = 0;
        // Looking at every second pixel both ways gives 600 * 320 = 192000 samples. Only the exact
        // colour counts, so blended edge pixels are left out.
        for (int y = 0; y < image.getHeight(); y += 2)
            for (int x = 0; x < image.getWidth(); x += 2)
                indigo += image.getPixelAt (x, y) == juce::Colour (0xff3d449eu) ? 1 : 0;
        EXPECT_GT (indigo, 500) << name;
    }
}

} // namespace
