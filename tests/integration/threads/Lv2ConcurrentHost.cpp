// SPDX-License-Identifier: GPL-3.0-or-later
// A host that creates, runs and frees instances of the built LV2 bundle from
// several threads at once, as hosts that load a session in parallel do.
// Built in the ThreadSanitizer tree too, where a data race in the plug-in
// (its framework's start-up and shut-down, the latency it reports) ends the
// run with TSan's exit code.
//
//   velin_lv2_concurrent_host churn     two threads instantiate, run and free
//                                       instances at once; afterwards a new
//                                       instance still gets its lookahead's
//                                       latency from the message thread
//   velin_lv2_concurrent_host overlap   one live instance switches its
//                                       lookahead on an audio thread and waits
//                                       for the latency each time, while
//                                       another thread churns instances
//
// --rounds N (200 by default): the instances each churning thread makes in
// churn; in overlap, twice the least number of cycles through every
// lookahead and of instances made beside them. Exits 0 when
// every step worked, 1 on any failure (TSan's exit code, set in the test's
// TSAN_OPTIONS, on a report).

#include "Lv2HostSupport.h"

#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace
{
using namespace velin::lv2host;
using Clock = std::chrono::steady_clock;

constexpr double kSampleRate = 48000.0;
constexpr int kBlock = 256;
constexpr float kLookaheadMs[] = { 0.0f, 1.0f, 2.5f, 5.0f }; // the choices, by port value
constexpr auto kLatencyDeadline = std::chrono::seconds (20); // generous: TSan slows the message thread too

std::atomic<int> failures { 0 };

void fail (const std::string& what)
{
    std::fprintf (stderr, "FAIL: %s\n", what.c_str());
    failures.fetch_add (1);
}

int latencyOf (int choice)
{
    return (int) std::round (kLookaheadMs[choice] * 0.001 * kSampleRate);
}

// What the threads share, read-only once the bundle is loaded.
struct Bundle
{
    enum class Kind { audioIn, audioOut, controlIn, controlOut, atomIn, atomOut, other };

    const LV2_Descriptor* descriptor = nullptr;
    std::string path;
    std::vector<Kind> kinds;
    std::vector<float> defaults;
    uint32_t lookaheadPort = UINT32_MAX, latencyPort = UINT32_MAX;
    LV2_URID sequenceType = 0, chunkType = 0;
};

// One plug-in instance with its own buffers, every port connected.
class Instance
{
public:
    Instance (const Bundle& b, HostFeatures& features) : bundle (b)
    {
        const auto numPorts = bundle.kinds.size();
        controls = bundle.defaults;
        audio.assign (numPorts, std::vector<float> (kBlock, 0.0f));
        atoms.assign (numPorts, std::vector<uint64_t> (kAtomBufferBytes / sizeof (uint64_t), 0));

        handle = bundle.descriptor->instantiate (bundle.descriptor, kSampleRate, bundle.path.c_str(), features.get());
        if (handle == nullptr)
            return;

        for (uint32_t p = 0; p < numPorts; ++p)
        {
            void* data = nullptr;
            switch (bundle.kinds[p])
            {
                case Bundle::Kind::audioIn:
                case Bundle::Kind::audioOut: data = audio[p].data(); break;
                case Bundle::Kind::controlIn:
                case Bundle::Kind::controlOut: data = &controls[p]; break;
                case Bundle::Kind::atomIn:
                case Bundle::Kind::atomOut: data = atoms[p].data(); break;
                case Bundle::Kind::other: break;
            }
            bundle.descriptor->connect_port (handle, p, data);
        }

        if (bundle.descriptor->activate != nullptr)
            bundle.descriptor->activate (handle);
    }

    ~Instance()
    {
        if (handle == nullptr)
            return;
        if (bundle.descriptor->deactivate != nullptr)
            bundle.descriptor->deactivate (handle);
        bundle.descriptor->cleanup (handle);
    }

    Instance (const Instance&) = delete;
    Instance& operator= (const Instance&) = delete;

    bool valid() const { return handle != nullptr; }

    // One block of a quiet signal; atom inputs empty, outputs with room.
    void run()
    {
        for (size_t p = 0; p < bundle.kinds.size(); ++p)
        {
            if (bundle.kinds[p] == Bundle::Kind::audioIn)
                for (int i = 0; i < kBlock; ++i)
                    audio[p][(size_t) i] = 0.01f * (float) std::sin (0.05 * (phase + i));

            auto* atom = reinterpret_cast<LV2_Atom*> (atoms[p].data());
            if (bundle.kinds[p] == Bundle::Kind::atomIn)
                *atom = { (uint32_t) sizeof (LV2_Atom_Sequence_Body), bundle.sequenceType };
            else if (bundle.kinds[p] == Bundle::Kind::atomOut)
                *atom = { (uint32_t) (kAtomBufferBytes - sizeof (LV2_Atom)), bundle.chunkType };
        }

        bundle.descriptor->run (handle, kBlock);
        phase += kBlock;
    }

    float& control (uint32_t port) { return controls[port]; }

    // Runs blocks at about the audio's own pace until the latency port shows
    // what the lookahead choice asks for: the plug-in reports a new lookahead
    // from its message thread.
    bool waitForLatency (int expected)
    {
        const auto deadline = Clock::now() + kLatencyDeadline;
        do
        {
            run();
            if ((int) controls[bundle.latencyPort] == expected)
                return true;
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        } while (Clock::now() < deadline);
        return false;
    }

private:
    const Bundle& bundle;
    LV2_Handle handle = nullptr;
    std::vector<float> controls;
    std::vector<std::vector<float>> audio;
    std::vector<std::vector<uint64_t>> atoms; // 64-bit aligned, as atoms must be
    int64_t phase = 0;
};

// Describes the ports from the bundle's own description and opens its
// library. lilv is used on this thread only, before any other starts: its
// world and its list of open libraries are not safe to share between
// threads, so the instances are made through the descriptor, as a host
// that instantiates from several threads does. The library stays open to
// the end, so no thread ever sees it unloaded.
// Fills in the ports and returns the library's path, or an empty string.
std::string describePorts (LilvWorld* world, Bundle& bundle)
{
    Node bundleUri (lilv_new_file_uri (world, nullptr, bundle.path.c_str()));
    lilv_world_load_bundle (world, bundleUri.get());

    Node pluginUri (lilv_new_uri (world, kPluginUri));
    const LilvPlugin* plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), pluginUri.get());
    if (plugin == nullptr)
    {
        fail ("no plug-in " + std::string (kPluginUri) + " in " + bundle.path);
        return {};
    }

    Node audioClass (lilv_new_uri (world, LV2_CORE__AudioPort)), controlClass (lilv_new_uri (world, LV2_CORE__ControlPort)),
        atomClass (lilv_new_uri (world, LV2_ATOM__AtomPort)), inputClass (lilv_new_uri (world, LV2_CORE__InputPort));
    const auto numPorts = lilv_plugin_get_num_ports (plugin);
    std::vector<float> mins (numPorts), maxs (numPorts);
    bundle.defaults.assign (numPorts, 0.0f);
    lilv_plugin_get_port_ranges_float (plugin, mins.data(), maxs.data(), bundle.defaults.data());

    for (uint32_t p = 0; p < numPorts; ++p)
    {
        const LilvPort* port = lilv_plugin_get_port_by_index (plugin, p);
        const bool input = lilv_port_is_a (plugin, port, inputClass.get());
        auto kind = Bundle::Kind::other;
        if (lilv_port_is_a (plugin, port, audioClass.get()))
            kind = input ? Bundle::Kind::audioIn : Bundle::Kind::audioOut;
        else if (lilv_port_is_a (plugin, port, controlClass.get()))
            kind = input ? Bundle::Kind::controlIn : Bundle::Kind::controlOut;
        else if (lilv_port_is_a (plugin, port, atomClass.get()))
            kind = input ? Bundle::Kind::atomIn : Bundle::Kind::atomOut;
        bundle.kinds.push_back (kind);

        if (std::isnan (bundle.defaults[p]))
            bundle.defaults[p] = std::isnan (mins[p]) ? 0.0f : mins[p];

        const std::string symbol = lilv_node_as_string (lilv_port_get_symbol (plugin, port));
        if (symbol == "lookahead" && kind == Bundle::Kind::controlIn)
            bundle.lookaheadPort = p;
        if (symbol == "latency" && kind == Bundle::Kind::controlOut)
            bundle.latencyPort = p;
    }

    char* library = lilv_file_uri_parse (lilv_node_as_uri (lilv_plugin_get_library_uri (plugin)), nullptr);
    std::string path = library != nullptr ? library : "";
    lilv_free (library);
    if (path.empty())
        fail ("the plug-in names no library");
    return path;
}

// Describes the ports from the bundle's own description and opens its
// library. lilv is used on this thread only, before any other starts: its
// world and its list of open libraries are not safe to share between
// threads, so the instances are made through the descriptor, as a host
// that instantiates from several threads does. The library stays open to
// the end, so no thread ever sees it unloaded.
bool loadBundle (Bundle& bundle, HostFeatures& features)
{
    bundle.path = bundleFolder();
    LilvWorld* world = lilv_world_new();
    const auto library = describePorts (world, bundle);
    lilv_world_free (world);
    if (library.empty())
        return false;

    bundle.sequenceType = features.urids.map (LV2_ATOM__Sequence);
    bundle.chunkType = features.urids.map (LV2_ATOM__Chunk);

    void* lib = dlopen (library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (lib == nullptr)
    {
        fail (std::string ("cannot open the library: ") + dlerror());
        return false;
    }

    const auto entry = reinterpret_cast<LV2_Descriptor_Function> (dlsym (lib, "lv2_descriptor"));
    for (uint32_t i = 0; entry != nullptr; ++i)
    {
        const LV2_Descriptor* d = entry (i);
        if (d == nullptr)
            break;
        if (std::strcmp (d->URI, kPluginUri) == 0)
            bundle.descriptor = d;
    }

    if (bundle.descriptor == nullptr)
        fail ("the library has no descriptor for " + std::string (kPluginUri));

    return bundle.descriptor != nullptr;
}

// Instantiates, runs a few blocks and frees, `rounds` times or, with
// `until`, until it is set (at least once), counting into `progress` as it
// goes. Each instance gets another lookahead, so its message thread is
// reporting a new latency while the instance is freed.
int churn (const Bundle& bundle, HostFeatures& features, int rounds, const std::atomic<bool>* until = nullptr,
           std::atomic<int>* progress = nullptr)
{
    int made = 0;
    for (int i = 0; until != nullptr ? (made == 0 || ! until->load()) : i < rounds; ++i)
    {
        Instance instance (bundle, features);
        if (! instance.valid())
        {
            fail ("instantiate returned null (round " + std::to_string (i) + ")");
            return made;
        }
        if (bundle.lookaheadPort != UINT32_MAX)
            instance.control (bundle.lookaheadPort) = (float) (1 + i % 3);
        for (int b = 0; b < 4; ++b)
            instance.run();
        ++made;
        if (progress != nullptr)
            progress->store (made);
    }
    return made;
}

// Both threads start together, so their first instantiations overlap too.
class StartingGate
{
public:
    explicit StartingGate (int n) : waiting (n) {}

    void arriveAndWait()
    {
        std::unique_lock<std::mutex> lock (mutex);
        if (--waiting == 0)
            opened.notify_all();
        else
            opened.wait (lock, [this] { return waiting == 0; });
    }

private:
    std::mutex mutex;
    std::condition_variable opened;
    int waiting;
};

// Every lookahead choice in an order that changes it each time, ending
// away from the default.
constexpr int kChoices[] = { 3, 1, 0, 2 };

bool lookaheadReachesLatencyPort (Instance& instance, const Bundle& bundle, const char* when)
{
    if (bundle.lookaheadPort == UINT32_MAX || bundle.latencyPort == UINT32_MAX)
    {
        fail ("no 'lookahead' control input or 'latency' control output");
        return false;
    }

    bool ok = true;
    for (int choice : kChoices)
    {
        instance.control (bundle.lookaheadPort) = (float) choice;
        if (! instance.waitForLatency (latencyOf (choice)))
        {
            fail (std::string (when) + ": lookahead " + std::to_string (choice) + " never reached the latency port (reads "
                  + std::to_string (instance.control (bundle.latencyPort)) + ", expected " + std::to_string (latencyOf (choice)) + ")");
            ok = false;
        }
    }
    return ok;
}

void testChurn (const Bundle& bundle, HostFeatures& features, int rounds)
{
    StartingGate gate (2);
    int made[2] {};
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t)
        threads.emplace_back ([&, t]
        {
            gate.arriveAndWait();
            made[t] = churn (bundle, features, rounds);
        });
    for (auto& t : threads)
        t.join();
    std::printf ("churn: %d and %d instances made and freed at once\n", made[0], made[1]);

    // The last instance was torn down while the other thread was creating
    // one, many times over: the framework must still run this one's
    // message thread.
    Instance after (bundle, features);
    if (! after.valid())
        fail ("instantiate after the churn returned null");
    else
        lookaheadReachesLatencyPort (after, bundle, "after the churn");
}

void testOverlap (const Bundle& bundle, HostFeatures& features, int cycles)
{
    Instance live (bundle, features);
    if (! live.valid())
        return fail ("instantiate of the live instance returned null");

    // The cycles go on until the other thread has made as many instances,
    // so the two overlap for the whole run however fast either is.
    std::atomic<bool> done { false }, churnEnded { false };
    std::atomic<int> churned { 0 };
    int cycled = 0;
    std::thread audio ([&]
    {
        while (cycled < cycles || (churned.load() < cycles && ! churnEnded.load()))
        {
            if (! lookaheadReachesLatencyPort (live, bundle, "while instances come and go"))
                break;
            ++cycled;
        }
        done.store (true);
    });
    std::thread creator ([&]
    {
        churn (bundle, features, 0, &done, &churned);
        churnEnded.store (true);
    });
    audio.join();
    creator.join();
    std::printf ("overlap: %d lookahead cycles on the live instance while %d instances were made and freed\n", cycled,
                 churned.load());
}
} // namespace

int main (int argc, char** argv)
{
    std::string mode;
    int rounds = 200;
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        if (arg == "--rounds" && i + 1 < argc)
            rounds = std::max (1, std::atoi (argv[++i]));
        else if (arg == "churn" || arg == "overlap")
            mode = arg;
        else
        {
            std::fprintf (stderr, "usage: %s churn|overlap [--rounds N]\n", argv[0]);
            return 2;
        }
    }
    if (mode.empty())
    {
        std::fprintf (stderr, "usage: %s churn|overlap [--rounds N]\n", argv[0]);
        return 2;
    }

    HostFeatures features (kBlock);
    Bundle bundle;
    if (! loadBundle (bundle, features))
        return 1;

    const auto start = Clock::now();
    if (mode == "churn")
        testChurn (bundle, features, rounds);
    else
        testOverlap (bundle, features, std::max (1, rounds / 2));

    std::printf ("%s: %s in %.1f s\n", mode.c_str(), failures.load() == 0 ? "passed" : "FAILED",
                 std::chrono::duration<double> (Clock::now() - start).count());
    return failures.load() == 0 ? 0 : 1;
}
