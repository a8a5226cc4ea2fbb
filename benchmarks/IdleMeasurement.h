#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// What idle instances cost a process, whoever hosts them: the pace of real
// time, the kernel's counters for every thread, the resident memory, and the
// driver that measures every instance count in a fresh process. The LV2 and
// the VST3 idle benchmarks share it; each brings only its way of loading and
// running the instances.

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace velinbench::idle
{
// The process's resident memory.
double residentMb();

// Calls block() once per 512-frame block at 48 kHz, at the pace of real time.
void runInRealTime (const std::function<void()>& block, double duration);

// What the kernel counts for one thread.
struct ThreadCounts
{
    std::string name;
    long long switches = 0; // voluntary and involuntary context switches
    long long cpuNs = 0;    // time on a CPU
};

// Splits the process's threads three ways for one timed run: the host's
// audio thread (the one that calls begin() and end(), and only runs the
// instances), the host's other threads (every thread alive when the ledger
// was made, that is before the first instance was loaded: a JUCE host's
// message and timer threads) and the rest, the threads the plug-ins started.
class ThreadLedger
{
public:
    ThreadLedger();

    void begin();
    void end();

    // Prints the child's line of figures for the driver (and the threads one
    // by one with listThreads), then closes stdout: the figures are out,
    // whatever unloading does.
    void report (int count, double firstMb, double extraMb, bool listThreads) const;

private:
    std::vector<int> hostThreads;
    int audioThread = 0;
    std::map<int, ThreadCounts> atBegin, atEnd;
    double wall = 0.0, audioCpu = 0.0;
};

// Measures count instances of target for duration seconds in this process
// and reports through a ThreadLedger; 2 when the target cannot be loaded.
using Measure = std::function<int (const std::string& target, int count, double duration, bool listThreads)>;

// The whole program: reads [--seconds S] [--instances 1,16,64] [--no-peers]
// [--threads], runs each target for each count in a child process of its
// own and prints the table. The first target is ours and must run; the rest
// are peers, left out when they are not installed or with --no-peers.
int benchMain (int argc, char** argv, const std::vector<std::string>& targets, const Measure& measure);
} // namespace velinbench::idle
