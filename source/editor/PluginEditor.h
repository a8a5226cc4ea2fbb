#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later

#include "editor/widgets/ABCompareBox.h"
#include "editor/widgets/HeaderLogo.h"
#include "editor/widgets/InkMeter.h"
#include "editor/widgets/ModeSwitch.h"
#include "plugin/PluginProcessor.h"
#include "editor/widgets/PresetBox.h"
#include "editor/VelinLookAndFeel.h"
#include "editor/widgets/VelinPills.h"
#include "editor/scene/VelinSceneComponent.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_core/juce_core.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

// Keeps the shared typeface alive while at least one editor is open. Each
// editor holds one ahead of its look and feel and content, so the typeface is
// dropped only after everything that draws with it has gone.
class ScopedTypefaceCache
{
public:
    ScopedTypefaceCache();
    ~ScopedTypefaceCache();

    JUCE_DECLARE_NON_COPYABLE (ScopedTypefaceCache)
};

// The plug-in window. Everything is laid out once in a fixed 680 x 560
// design; the window only scales and centres that design, so any host size
// works and the scale is remembered in the processor.
class VelinGateAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    static constexpr int kBaseWidth = 680;
    static constexpr int kBaseHeight = 560;

    explicit VelinGateAudioProcessorEditor (VelinGateAudioProcessor&);
    ~VelinGateAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    class ContentComponent;

    // The design-space component holding every control (for tests and the
    // snapshot tool).
    ContentComponent* getContentComponent() const noexcept { return content.get(); }

    // The tooltip window, while the pointer is over the editor; null otherwise.
    juce::TooltipWindow* getTooltipWindow() const noexcept { return tooltipWindow.get(); }

private:
    // A tooltip window polls the pointer's position several times a second,
    // each time a round trip to the window system: it exists only while the
    // pointer is over the editor, so an editor at rest costs nothing for it.
    class TooltipWhileHovered : public juce::MouseListener
    {
    public:
        explicit TooltipWhileHovered (VelinGateAudioProcessorEditor& e) : editor (e) {}
        void mouseEnter (const juce::MouseEvent&) override;
        void mouseMove (const juce::MouseEvent&) override;
        void mouseExit (const juce::MouseEvent&) override;

    private:
        VelinGateAudioProcessorEditor& editor;
    };

    void showTooltipsWhileHovered();
    void dropTooltipsOnceLeft();

    VelinGateAudioProcessor& processor;
    ScopedTypefaceCache typefaceCache;
    VelinLookAndFeel lookAndFeel;
    std::unique_ptr<juce::TooltipWindow> tooltipWindow;
    TooltipWhileHovered hoverWatch { *this };
    std::unique_ptr<ContentComponent> content;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VelinGateAudioProcessorEditor)
};

class VelinGateAudioProcessorEditor::ContentComponent : public juce::Component,
                                                        public juce::Timer
{
public:
    static constexpr int kNumKnobs = 7;
    static constexpr int kNumAutoKnobs = 5;

    explicit ContentComponent (VelinGateAudioProcessor&);
    ~ContentComponent() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;

    juce::Slider& getKnob (int index) { return knobs[(size_t) index]; }
    juce::Label& getKnobLabel (int index) { return labels[(size_t) index]; }
    float getTitleRight() const noexcept { return titleRight; }

private:
    void addKnob (int index);
    void modeChanged (float newValue);

    std::array<float, kNumAutoKnobs> lastAutoShown;
    VelinGateAudioProcessor& processor;
    velin::VelinSceneComponent scene;
    velin::ModeSwitch modeSwitch;
    velin::InkMeter inMeter;
    velin::InkMeter grMeter;
    std::array<juce::Label, kNumKnobs> labels;
    std::array<juce::Slider, kNumKnobs> knobs;
    velin::PillToggleButton listenButton;
    velin::PillToggleButton deltaButton;
    velin::LookaheadPillBar lookaheadBar;
    velin::HeaderLogo logo;
    velin::PresetBox presetBox;
    velin::ABCompareBox abBox;
    juce::ParameterAttachment modeAttachment;
    float titleRight = 0.0f;
    std::array<std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>, kNumKnobs> sliderAttachments;
    std::unique_ptr<juce::ButtonParameterAttachment> listenAttachment;
    std::unique_ptr<juce::ButtonParameterAttachment> deltaAttachment;

    velin::FrameTicker ticker;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ContentComponent)
};
