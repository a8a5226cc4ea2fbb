#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later

// Runs the built renderer in a fresh folder of its own.

#include "InProcess.h"
#include "Subprocess.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

namespace velin::testing
{

class Render : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp picks and creates the folder in one step, so tests running
        // in parallel processes never share one.
        auto pattern = juce::File::getSpecialLocation (juce::File::tempDirectory)
                           .getChildFile ("velin-render-test-XXXXXX").getFullPathName().toStdString();
        ASSERT_NE (mkdtemp (pattern.data()), nullptr);
        dir = juce::File (pattern);
    }

    void TearDown() override { dir.deleteRecursively(); }

    ProcessResult run (const std::vector<std::string>& args)
    {
        std::vector<std::string> argv { VELIN_RENDER_EXE };
        argv.insert (argv.end(), args.begin(), args.end());
        return runProcess (argv, dir.getFullPathName().toStdString());
    }

    std::string path (const char* name) const { return dir.getChildFile (name).getFullPathName().toStdString(); }

    // Parameter values from a state file, by id, in the parameters' own units.
    std::map<juce::String, double> readState (const char* name)
    {
        juce::MemoryBlock data;
        std::map<juce::String, double> values;
        if (! dir.getChildFile (name).loadFileAsData (data))
            return values;

        if (auto xml = juce::AudioProcessor::getXmlFromBinary (data.getData(), (int) data.getSize()))
            for (auto* child : xml->getChildWithTagNameIterator ("PARAM"))
                values[child->getStringAttribute ("id")] = child->getDoubleAttribute ("value");

        return values;
    }

    juce::File dir;
};

} // namespace velin::testing
