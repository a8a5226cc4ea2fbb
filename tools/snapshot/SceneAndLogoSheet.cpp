// SPDX-License-Identifier: GPL-3.0-or-later
// The curtain scene in each mode, closed, half open and open, and the header
// emblem, each at its editor size. The scene is driven through its own tick
// with hand-set meter values, long enough for the frame to settle and for
// the wisps to be mid-rise.

#include "Snapshot.h"

#include "editor/widgets/HeaderLogo.h"
#include "plugin/PluginProcessor.h"
#include "editor/scene/VelinSceneComponent.h"

#include <memory>

namespace
{
constexpr int kSceneWidth = 560;
constexpr int kSceneHeight = 315;

// Roughly 1.3 s of animation: enough to settle any frame, and wisp 1 is then
// near the top of its rise.
constexpr int kTicks = 40;

struct SceneState
{
    const char* name;
    const char* description;
    float openness;
    int gateState; // 0 Closed, 2 Open, 4 Release
};

// 0.2511 with an 80 dB range is a gain of -12 dB: the middle of the window.
const SceneState kStates[] = {
    { "closed", "closed, no wisps",        0.0f,    0 },
    { "half",   "half open, with wisps",   0.2511f, 4 },
    { "open",   "open, with wisps",        1.0f,    2 },
};

const char* const kModeNames[] = { "gate", "expander", "auto" };
const char* const kModeCaptions[] = { "Gate", "Expander", "Auto" };

class SceneShot : public juce::Component
{
public:
    SceneShot (int modeIndex, const SceneState& state)
    {
        static_cast<juce::AudioProcessorParameter&> (*mode).setValue (mode->convertTo0to1 ((float) modeIndex));

        meters.gateOpenness = state.openness;
        meters.gateState = state.gateState;
        meters.autoRangeDb = 80.0f;

        scene = std::make_unique<velin::VelinSceneComponent> (&meters, range.get(), mode.get());
        addAndMakeVisible (*scene);
        setSize (kSceneWidth, kSceneHeight);

        for (int i = 0; i < kTicks; ++i)
            scene->timerCallback();
    }

    void resized() override
    {
        scene->setBounds (getLocalBounds());
        // The tool scales us without resizing: let the scene see the new
        // scale at once instead of after its settling time.
        scene->resized();
    }

private:
    GateMeters meters;
    std::unique_ptr<juce::RangedAudioParameter> range = velin::createParameter (velin::param::get (velin::param::range));
    std::unique_ptr<juce::RangedAudioParameter> mode = velin::createParameter (velin::param::get (velin::param::mode));
    std::unique_ptr<velin::VelinSceneComponent> scene;
};

class LogoShot : public juce::Component
{
public:
    LogoShot()
    {
        addAndMakeVisible (logo);
        setSize (40, 40);
    }

    void resized() override
    {
        logo.setBounds (getLocalBounds());
        logo.resized();
    }

private:
    velin::HeaderLogo logo;
};
} // namespace

namespace snapshot
{
void addSceneAndLogoEntries (std::vector<Entry>& entries)
{
    for (int m = 0; m < 3; ++m)
    {
        for (const auto& state : kStates)
        {
            const auto name = juce::String ("scene_") + kModeNames[m] + "_" + state.name;
            const auto description = juce::String ("curtain scene, ") + kModeCaptions[m] + " mode, " + state.description;

            entries.push_back ({ name, description, [m, &state] { return std::make_unique<SceneShot> (m, state); } });
        }
    }

    entries.push_back ({ "logo", "header emblem in its 40 x 40 box",
                         [] { return std::make_unique<LogoShot>(); } });
}
} // namespace snapshot
