// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <juce_events/juce_events.h>

// The framework's message manager and font machinery must exist for the
// processor, the parameter tree and headless component rendering.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
