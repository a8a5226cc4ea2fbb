#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later

#include <juce_audio_processors/juce_audio_processors.h>

namespace velin
{

// Makes an LV2 host hear every parameter's value, not only the changed ones.
//
// The framework's LV2 wrapper (JUCE 7.0.5) listens to its processor
// (AudioProcessorListener) and, at the next run, writes a patch:Set on its
// notify port for each parameter it heard change. A parameter that never
// changes is never sent, so after instantiation, and after every restored
// session, a host would hold 0 for all of them while the plug-in runs with
// the right values.
//
// announceAllValues() has each parameter tell its listeners its current,
// unchanged value, which the wrapper takes for a change like any other. The
// processor calls it from prepareToPlay, which the wrapper calls while
// instantiating, once it listens; this class calls it whenever the parameter
// tree's state is replaced (a restored state, the A/B swap), where the tree
// itself announces only the parameters whose values differ. Edits the
// plug-in makes itself (presets, the editor) reach the host as they happen.
//
// Only under the LV2 wrapper: everywhere else it does nothing, so a VST3 host
// sees no edits on load and no project turns dirty.
class Lv2ValueAnnouncer : private juce::ValueTree::Listener
{
public:
    explicit Lv2ValueAnnouncer (juce::AudioProcessorValueTreeState& state);
    ~Lv2ValueAnnouncer() override;

    bool isActive() const noexcept { return active; }

    // Never on the audio thread: the parameters call their listeners under a
    // lock. Leaves the values the processor holds exactly as they are.
    void announceAllValues();

private:
    void valueTreeRedirected (juce::ValueTree&) override { announceAllValues(); }

    juce::AudioProcessorValueTreeState& apvts;
    const bool active;

    JUCE_DECLARE_NON_COPYABLE (Lv2ValueAnnouncer)
};

} // namespace velin
