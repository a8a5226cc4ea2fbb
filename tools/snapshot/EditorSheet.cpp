// SPDX-License-Identifier: GPL-3.0-or-later
// The whole editor, as a host would show it, in each mode with some signal
// going through. There is no message loop here, so the widgets' timers are
// ticked by hand to let meters, curtain and Auto knobs settle.

#include "Snapshot.h"

#include "editor/PluginEditor.h"

namespace
{
struct Activity
{
    int mode;
    float openness, detectorDb, gainReductionDb;
    int gateState;
    bool listen, delta;
    int lookahead;
};

void setParam (VelinGateAudioProcessor& p, const char* id, float plainValue)
{
    if (auto* param = p.apvts.getParameter (id))
        param->setValueNotifyingHost (param->convertTo0to1 (plainValue));
}

void forEachDescendant (juce::Component& parent, const std::function<void (juce::Component&)>& fn)
{
    for (auto* child : parent.getChildren())
    {
        fn (*child);
        forEachDescendant (*child, fn);
    }
}

// The widgets whose timers carry state; each exposes its tick.
void tickWidget (juce::Component& c)
{
    if (auto* meter = dynamic_cast<velin::InkMeter*> (&c))
        meter->timerCallback();
    else if (auto* scene = dynamic_cast<velin::VelinSceneComponent*> (&c))
        scene->timerCallback();
    else if (auto* content = dynamic_cast<VelinGateAudioProcessorEditor::ContentComponent*> (&c);
             content != nullptr && content->isTimerRunning())
        content->timerCallback();
}

class EditorSnapshot : public juce::Component
{
public:
    explicit EditorSnapshot (const Activity& a)
    {
        setParam (processor, velin::param::mode, (float) a.mode);
        setParam (processor, velin::param::sclisten, a.listen ? 1.0f : 0.0f);
        setParam (processor, velin::param::delta, a.delta ? 1.0f : 0.0f);
        setParam (processor, velin::param::lookahead, (float) a.lookahead);
        setParam (processor, velin::param::threshold, -36.0f);

        auto& m = processor.meters;
        m.gateOpenness = a.openness;
        m.detectorPeakDb = a.detectorDb;
        m.gainReductionDb = a.gainReductionDb;
        m.gateState = a.gateState;
        m.autoThresholdDb = -31.5f;
        m.autoAttackMs = 3.2f;
        m.autoHoldMs = 65.0f;
        m.autoReleaseMs = 180.0f;
        m.autoRangeDb = 42.0f;

        processor.uiScale = 1.0f;
        editor = std::make_unique<VelinGateAudioProcessorEditor> (processor);
        setSize (editor->getWidth(), editor->getHeight());
        addAndMakeVisible (*editor);

        for (int tick = 0; tick < 30; ++tick)
            forEachDescendant (*this, [] (juce::Component& c) { tickWidget (c); });
    }

    ~EditorSnapshot() override { editor = nullptr; }

    // Called once the tool has put its scale in place: widgets that pre-render
    // images at the display scale redo it now, as they would on screen once
    // the scale stood still.
    void resized() override
    {
        if (editor == nullptr)
            return;

        editor->setBounds (getLocalBounds());
        forEachDescendant (*this, [] (juce::Component& c) { c.resized(); });
    }

private:
    VelinGateAudioProcessor processor;
    std::unique_ptr<VelinGateAudioProcessorEditor> editor;
};
} // namespace

namespace snapshot
{
void addEditorEntries (std::vector<Entry>& entries)
{
    struct Sheet { const char* name; const char* description; Activity activity; };
    const Sheet sheets[] = {
        { "editor-gate", "whole editor in Gate, gate open on a loud signal, LISTEN on",
          { 0, 1.0f, -9.0f, 0.0f, 2, true, false, 0 } },
        { "editor-expander", "whole editor in Expander, half open, DELTA on, lookahead 2.5 ms",
          { 1, 0.45f, -28.0f, 14.0f, 4, false, true, 2 } },
        { "editor-auto", "whole editor in Auto, nearly closed; the five knobs show the analyser's choices",
          { 2, 0.05f, -47.0f, 31.0f, 0, false, false, 1 } },
    };

    for (const auto& sheet : sheets)
    {
        const auto activity = sheet.activity;
        entries.push_back ({ sheet.name, sheet.description,
                             [activity] { return std::make_unique<EditorSnapshot> (activity); } });
    }
}
} // namespace snapshot
