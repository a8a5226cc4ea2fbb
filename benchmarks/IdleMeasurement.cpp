// SPDX-License-Identifier: GPL-3.0-or-later
#include "IdleMeasurement.h"

#include "BenchMaterial.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fstream>
#include <memory>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace velinbench::idle
{
namespace
{
std::string readFile (const std::string& path)
{
    std::ifstream file (path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

long long fieldAfter (const std::string& text, const char* key)
{
    const auto at = text.find (key);
    return at == std::string::npos ? 0 : std::atoll (text.c_str() + at + std::strlen (key));
}

std::map<int, ThreadCounts> allThreads()
{
    std::map<int, ThreadCounts> result;
    std::unique_ptr<DIR, int (*) (DIR*)> dir (opendir ("/proc/self/task"), closedir);

    for (auto* entry = dir != nullptr ? readdir (dir.get()) : nullptr; entry != nullptr; entry = readdir (dir.get()))
    {
        const auto tid = std::atoi (entry->d_name);
        if (tid <= 0)
            continue;

        const auto base = std::string ("/proc/self/task/") + entry->d_name + "/";
        const auto status = readFile (base + "status");
        ThreadCounts counts;
        counts.switches = fieldAfter (status, "\nvoluntary_ctxt_switches:") + fieldAfter (status, "nonvoluntary_ctxt_switches:");
        counts.cpuNs = std::atoll (readFile (base + "schedstat").c_str());
        counts.name = readFile (base + "comm");
        if (! counts.name.empty() && counts.name.back() == '\n')
            counts.name.pop_back();
        result[tid] = counts;
    }

    return result;
}

double seconds (clockid_t clock)
{
    timespec t {};
    clock_gettime (clock, &t);
    return (double) t.tv_sec + (double) t.tv_nsec * 1.0e-9;
}

// Runs one measurement in a child process, so that every N starts from a
// fresh process: its threads, its memory.
bool measureInChild (const std::string& self, const std::string& target, int count, double duration,
                     bool listThreads, std::string& output)
{
    int pipeFds[2];
    if (pipe (pipeFds) != 0)
        return false;

    const auto pid = fork();
    if (pid == 0)
    {
        dup2 (pipeFds[1], STDOUT_FILENO);
        close (pipeFds[0]);
        close (pipeFds[1]);
        const auto countText = std::to_string (count), durationText = std::to_string (duration);
        std::vector<const char*> args { self.c_str(), "--child", target.c_str(), countText.c_str(), durationText.c_str() };
        if (listThreads)
            args.push_back ("--threads");
        args.push_back (nullptr);
        execv (self.c_str(), const_cast<char* const*> (args.data()));
        _exit (127);
    }

    close (pipeFds[1]);
    char buffer[4096];
    for (ssize_t n; (n = read (pipeFds[0], buffer, sizeof (buffer))) > 0;)
        output.append (buffer, (size_t) n);
    close (pipeFds[0]);

    // A plug-in that hangs while its instances are freed still gets its
    // figures, and the hang is said.
    int status = 0;
    for (int waited = 0; waitpid (pid, &status, WNOHANG) == 0; ++waited)
    {
        if (waited == 100)
        {
            std::fprintf (stderr, "%s, %d instances: still unloading after 10 s; stopped\n", target.c_str(), count);
            kill (pid, SIGKILL);
            waitpid (pid, &status, 0);
            return ! output.empty();
        }
        usleep (100000);
    }

    return WIFEXITED (status) && WEXITSTATUS (status) == 0 && ! output.empty();
}

std::vector<int> parseCounts (const std::string& text)
{
    std::vector<int> counts;
    std::stringstream list (text);
    for (std::string item; std::getline (list, item, ',');)
        if (const auto n = std::atoi (item.c_str()); n > 0)
            counts.push_back (n);
    return counts;
}

// A plug-in URI as it is, a bundle by its file name.
std::string label (const std::string& target)
{
    const auto slash = target.find_last_of ('/', target.size() > 1 ? target.size() - 2 : 0);
    return target.front() == '/' && slash != std::string::npos ? target.substr (slash + 1) : target;
}

int usage (const char* program)
{
    std::fprintf (stderr, "usage: %s [--seconds S] [--instances 1,16,64] [--no-peers] [--threads]\n", program);
    return 1;
}
} // namespace

double residentMb()
{
    long pages = 0, resident = 0;
    std::ifstream ("/proc/self/statm") >> pages >> resident;
    return (double) resident * (double) sysconf (_SC_PAGESIZE) / (1024.0 * 1024.0);
}

void runInRealTime (const std::function<void()>& block, double duration)
{
    const long long periodNs = (long long) std::llround (1.0e9 * kBlock / kRate);
    timespec next {};
    clock_gettime (CLOCK_MONOTONIC, &next);
    const auto blocks = (long long) std::llround (duration * kRate / kBlock);

    for (long long b = 0; b < blocks; ++b)
    {
        block();

        next.tv_nsec += periodNs;
        while (next.tv_nsec >= 1000000000L)
        {
            next.tv_nsec -= 1000000000L;
            ++next.tv_sec;
        }
        while (clock_nanosleep (CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr) == EINTR) {}
    }
}

//==============================================================================
ThreadLedger::ThreadLedger()
{
    for (const auto& [tid, counts] : allThreads())
        hostThreads.push_back (tid);
}

void ThreadLedger::begin()
{
    audioThread = (int) gettid();
    atBegin = allThreads();
    wall = seconds (CLOCK_MONOTONIC);
    audioCpu = seconds (CLOCK_THREAD_CPUTIME_ID);
}

void ThreadLedger::end()
{
    wall = seconds (CLOCK_MONOTONIC) - wall;
    audioCpu = seconds (CLOCK_THREAD_CPUTIME_ID) - audioCpu;
    atEnd = allThreads();
}

void ThreadLedger::report (int count, double firstMb, double extraMb, bool listThreads) const
{
    struct Sum { long long switches = 0, cpuNs = 0; size_t threads = 0; } plugin, host;
    std::ostringstream perThread;

    for (const auto& [tid, counts] : atEnd)
    {
        if (tid == audioThread)
            continue;

        const auto it = atBegin.find (tid);
        const auto was = it != atBegin.end() ? it->second : ThreadCounts {};
        const bool ofHost = std::find (hostThreads.begin(), hostThreads.end(), tid) != hostThreads.end();
        auto& sum = ofHost ? host : plugin;
        sum.switches += counts.switches - was.switches;
        sum.cpuNs += counts.cpuNs - was.cpuNs;
        ++sum.threads;
        perThread << "    " << (ofHost ? "host" : "plug-in") << " thread " << tid << " '" << counts.name << "': "
                  << (double) (counts.switches - was.switches) / wall << " wake-ups/s, "
                  << 100.0 * (double) (counts.cpuNs - was.cpuNs) * 1.0e-9 / wall << " % of a core\n";
    }

    const auto share = [this] (const Sum& s) { return 100.0 * (double) s.cpuNs * 1.0e-9 / wall; };
    std::printf ("%d %.4f %.4f %.1f %.4f %.1f %.2f %.3f %zu\n", count, 100.0 * audioCpu / wall, share (plugin),
                 (double) plugin.switches / wall, share (host), (double) host.switches / wall, firstMb, extraMb,
                 plugin.threads);
    if (listThreads)
        std::printf ("%s", perThread.str().c_str());
    std::fclose (stdout);
}

//==============================================================================
int benchMain (int argc, char** argv, const std::vector<std::string>& targets, const Measure& measure)
{
    if (argc >= 5 && std::strcmp (argv[1], "--child") == 0)
        return measure (argv[2], std::atoi (argv[3]), std::atof (argv[4]), argc > 5 && std::strcmp (argv[5], "--threads") == 0);

    double duration = 10.0;
    std::vector<int> counts { 1, 16, 64 };
    bool peers = true, listThreads = false;

    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        if (arg == "--seconds" && i + 1 < argc)
            duration = std::atof (argv[++i]);
        else if (arg == "--instances" && i + 1 < argc)
            counts = parseCounts (argv[++i]);
        else if (arg == "--no-peers")
            peers = false;
        else if (arg == "--threads")
            listThreads = true;
        else
            return usage (argv[0]);
    }

    if (! (duration > 0.0) || counts.empty() || targets.empty())
        return usage (argv[0]);

    char self[4096] = {};
    if (readlink ("/proc/self/exe", self, sizeof (self) - 1) <= 0)
        return 1;

    std::printf ("%.0f s per run, %d-frame blocks at %.0f Hz, silence, no editor; load %s", duration, kBlock, kRate,
                 readFile ("/proc/loadavg").c_str());
    std::printf ("%-45s %9s %9s %11s %11s %9s %11s %9s %13s %8s\n", "plug-in", "instances", "audio %", "plug-in %",
                 "wake-ups/s", "host %", "host wk/s", "first MB", "MB per extra", "threads");

    bool oursRan = false;

    for (size_t t = 0; t < (peers ? targets.size() : 1); ++t)
    {
        for (auto count : counts)
        {
            std::string output;
            if (! measureInChild (self, targets[t], count, duration, listThreads, output))
            {
                if (t == 0)
                    std::fprintf (stderr, "%s: the measurement failed\n", targets[t].c_str());
                break; // a peer that is not installed: left out
            }

            int n = 0;
            size_t threads = 0;
            double audio = 0, plugin = 0, wakeups = 0, host = 0, hostWakeups = 0, first = 0, extra = 0;
            std::sscanf (output.c_str(), "%d %lf %lf %lf %lf %lf %lf %lf %zu", &n, &audio, &plugin, &wakeups, &host,
                         &hostWakeups, &first, &extra, &threads);
            std::printf ("%-45s %9d %9.3f %11.3f %11.1f %9.3f %11.1f %9.2f %13.3f %8zu\n", label (targets[t]).c_str(), n,
                         audio, plugin, wakeups, host, hostWakeups, first, extra, threads);
            if (const auto lineEnd = output.find ('\n'); listThreads && lineEnd != std::string::npos)
                std::printf ("%s", output.c_str() + lineEnd + 1);
            std::fflush (stdout);
            oursRan = oursRan || t == 0;
        }
    }

    return oursRan ? 0 : 1;
}
} // namespace velinbench::idle
