// SPDX-License-Identifier: GPL-3.0-or-later
#include "plugin/Lv2ValueAnnouncer.h"

namespace velin
{

Lv2ValueAnnouncer::Lv2ValueAnnouncer (juce::AudioProcessorValueTreeState& state)
    : apvts (state),
      active (state.processor.wrapperType == juce::AudioProcessor::wrapperType_LV2)
{
    // replaceState assigns a new tree to this same object, which tells its
    // listeners; the listener stays with the object.
    if (active)
        apvts.state.addListener (this);
}

Lv2ValueAnnouncer::~Lv2ValueAnnouncer()
{
    if (active)
        apvts.state.removeListener (this);
}

void Lv2ValueAnnouncer::announceAllValues()
{
    if (! active)
        return;

    for (auto* parameter : apvts.processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        auto* raw = ranged != nullptr ? apvts.getRawParameterValue (ranged->paramID) : nullptr;
        const auto held = raw != nullptr ? raw->load() : 0.0f;

        parameter->sendValueChangedMessageToListeners (parameter->getValue());

        // The tree, a listener too, re-reads the value from the normalised
        // position, which a skewed range does not turn back into an exact
        // default bit for bit (1 ms of attack would become 0.9999996 ms).
        // Keep the value the processor held. The tree writes its record from
        // the raw value later and not in between: a state replacement calls
        // this under the tree's lock, and at instantiation the tree's timer
        // has not fired yet.
        if (raw != nullptr && raw->load() != held)
            raw->store (held);
    }
}

} // namespace velin
