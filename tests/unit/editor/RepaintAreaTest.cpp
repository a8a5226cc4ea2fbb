// SPDX-License-Identifier: GPL-3.0-or-later
// The ticks repaint only part of a widget, or nothing: repainting just
// those parts must show exactly what a full repaint would.

#include "editor/widgets/InkMeter.h"
#include "plugin/PluginProcessor.h"
#include "editor/scene/VelinSceneComponent.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>

namespace
{
// Sits in the component's image cache slot, where every repaint request
// arrives, and paints through the component itself.
class RepaintRecorder : public juce::CachedComponentImage
{
public:
    explicit RepaintRecorder (juce::Component& c) : owner (c) {}

    void paint (juce::Graphics& g) override { owner.paint (g); }
    bool invalidateAll() override { areas.add (owner.getLocalBounds()); return true; }
    bool invalidate (const juce::Rectangle<int>& area) override { areas.add (area); return true; }
    void releaseResources() override {}

    juce::RectangleList<int> areas;

private:
    juce::Component& owner;
};

juce::Image render (juce::Component& c)
{
    juce::Image image (juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
    juce::Graphics g (image);
    c.paintEntireComponent (g, true);
    return image;
}

// What a window shows after the tick: the old picture with only the
// repainted areas cleared and painted again, as the window system does it.
juce::Image repaintedOver (const juce::Image& before, juce::Component& c, const juce::RectangleList<int>& areas)
{
    auto shown = before.createCopy();

    if (areas.isEmpty())
        return shown;

    for (const auto& area : areas)
        shown.clear (area);

    juce::Graphics g (shown);
    g.reduceClipRegion (areas);
    c.paintEntireComponent (g, true);
    return shown;
}

// Pixels where what is shown differs from a full repaint.
int differences (const juce::Image& shown, const juce::Image& full)
{
    int count = 0;

    for (int y = 0; y < full.getHeight(); ++y)
        for (int x = 0; x < full.getWidth(); ++x)
            if (shown.getPixelAt (x, y) != full.getPixelAt (x, y))
                ++count;

    return count;
}

struct Step
{
    const char* what;
    std::function<void()> change; // before the tick
    bool expectRepaint;
};

// Steps the widget one tick at a time and checks each tick's repaints.
void walk (juce::Component& widget, std::function<void()> tick, std::initializer_list<Step> steps)
{
    auto* recorder = new RepaintRecorder (widget);
    widget.setCachedComponentImage (recorder);
    widget.setVisible (true);

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.what);
        step.change();
        const auto before = render (widget);
        recorder->areas.clear();
        tick();
        const auto after = render (widget);

        EXPECT_EQ (differences (repaintedOver (before, widget, recorder->areas), after), 0);
        EXPECT_EQ (! recorder->areas.isEmpty(), step.expectRepaint);
    }

    widget.setCachedComponentImage (nullptr);
}

void repeat (std::function<void()> f, int n)
{
    for (int i = 0; i < n; ++i)
        f();
}
} // namespace

TEST (RepaintArea, MeterTicksRepaintTheChangedStretchOfTubeOnly)
{
    VelinGateAudioProcessor processor;
    std::atomic<float> level { -60.0f };
    velin::InkMeter meter (level, -60.0f, 0.0f, "IN", juce::Colours::red,
                           processor.apvts.getParameter ("threshold"));
    meter.setSize (34, 315);
    const auto tick = [&] { meter.timerCallback(); };

    walk (meter, tick, {
        { "at rest",          [] {},                                          false },
        { "a jump up",        [&] { level = -12.0f; },                        true },
        { "holding",          [] {},                                          false },
        { "falling",          [&] { level = -40.0f; },                        true },
        { "falling on",       [&] { repeat (tick, 5); },                      true },
        { "peak falling",     [&] { repeat (tick, 40); },                     true },
        { "to the floor",     [&] { level = -200.0f; repeat (tick, 10); },    true },
        { "settled",          [&] { repeat (tick, 200); },                    false },
        { "full scale",       [&] { level = 3.0f; },                          true },
    });
}

TEST (RepaintArea, SceneTicksRepaintTheWispsOnlyAndNothingAtRest)
{
    GateMeters meters;
    velin::VelinSceneComponent scene (&meters, nullptr, nullptr);
    scene.setSize (560, 315);
    const auto tick = [&] { scene.timerCallback(); };

    // The gate held open at unity: the open frame stays, only wisps move.
    walk (scene, tick, {
        { "closed, at rest",    [&] { repeat (tick, 5); },                                       false },
        { "opening",            [&] { meters.gateOpenness = 1.0f; meters.gateState = 2; },       true },
        { "open, wisps rising", [&] { repeat (tick, 20); },                                      true },
        { "later in the rise",  [&] { repeat (tick, 17); },                                      true },
        { "closed, fading",     [&] { meters.gateState = 0; repeat (tick, 3); },                 true },
        { "last fade step",     [&] { repeat (tick, 7); },                                       true },
        { "faded",              [] {},                                                           false },
    });
}
