// SPDX-License-Identifier: GPL-3.0-or-later
#include "BatchRunner.h"

#include <atomic>
#include <map>
#include <thread>

namespace velin::render
{
namespace
{
    // Two jobs must not write the same file, nor one write over another's
    // input while it is read. The output's name is known before the input is
    // opened except for its extension when the container changes, so names
    // are compared without extensions where that matters.
    std::vector<juce::String> findClashes (const std::vector<RenderJob>& jobs, const RenderSettings& settings)
    {
        std::vector<juce::String> clashes (jobs.size());
        std::map<juce::String, size_t> outputs, inputs;

        const auto key = [&] (const juce::File& f)
        {
            return settings.format.container ? f.getFullPathName().upToLastOccurrenceOf (".", false, false)
                                             : f.getFullPathName();
        };

        const auto predictedOutput = [&] (const RenderJob& job)
        {
            if (job.namedOutput != juce::File())
                return job.namedOutput;

            const auto folder = job.outputFolder != juce::File() ? job.outputFolder : job.input.getParentDirectory();
            return folder.getChildFile (job.input.getFileNameWithoutExtension() + job.suffix + job.input.getFileExtension());
        };

        for (size_t i = 0; i < jobs.size(); ++i)
            inputs.emplace (jobs[i].input.getFullPathName(), i);

        for (size_t i = 0; i < jobs.size(); ++i)
        {
            const auto out = predictedOutput (jobs[i]);

            if (auto [it, isNew] = outputs.emplace (key (out), i); ! isNew)
                clashes[i] = quoted (jobs[i].input) + " would be written to the same output as " + quoted (jobs[it->second].input)
                             + "; rename one of them or use --suffix";
            else if (auto in = inputs.find (out.getFullPathName()); in != inputs.end() && in->second != i)
                clashes[i] = quoted (jobs[i].input) + " would be written over " + quoted (out)
                             + ", which is also an input; choose another --out-dir or --suffix";
        }

        return clashes;
    }
} // namespace

std::vector<RenderOutcome> runBatch (const std::vector<RenderJob>& jobs, const RenderSettings& settings,
                                     std::vector<std::unique_ptr<VelinGateAudioProcessor>>& processors,
                                     ProgressDisplay& display, bool listFiles)
{
    std::vector<RenderOutcome> outcomes (jobs.size());
    const auto clashes = findClashes (jobs, settings);
    std::atomic<size_t> next { 0 };

    const auto work = [&] (VelinGateAudioProcessor& processor)
    {
        for (auto i = next++; i < jobs.size(); i = next++)
        {
            display.started ((int) i, jobs[i].input);

            if (clashes[i].isNotEmpty())
            {
                outcomes[i].input = jobs[i].input;
                outcomes[i].error = clashes[i];
            }
            else
            {
                outcomes[i] = renderFile (processor, jobs[i], settings,
                                          [&display, i] (juce::int64 done, juce::int64 expected)
                                          { display.advanced ((int) i, done, expected); });
            }

            display.finished ((int) i, outcomes[i], listFiles);
        }
    };

    std::vector<std::thread> workers;
    for (size_t w = 1; w < processors.size(); ++w)
        workers.emplace_back (work, std::ref (*processors[w]));

    work (*processors.front());

    for (auto& t : workers)
        t.join();

    return outcomes;
}

int exitCodeFor (const std::vector<RenderOutcome>& outcomes)
{
    int code = kExitSuccess;

    for (const auto& o : outcomes)
    {
        if (! o.written())
            return kExitFailure;

        if (o.status == RenderOutcome::Status::writtenFromDamagedInput)
            code = kExitDamagedInput;
    }

    return code;
}

} // namespace velin::render
