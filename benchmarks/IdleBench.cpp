// SPDX-License-Identifier: GPL-3.0-or-later
// What instances of the built LV2 cost a session while they only idle: N of
// them in one process, run in real time on silence as a DAW with one gate
// per track runs them (48 kHz, 512-frame blocks), no editor.
//
//   velin-gate-idle-bench [--seconds S] [--instances 1,16,64] [--no-peers] [--threads]
//
// For each N, in a fresh process of its own: the share of a core spent in
// run() (the host's audio thread, which does nothing else), the share taken
// by every other thread of the process (the plug-ins' own: this host has no
// other thread), those threads' wake-ups per second (voluntary and
// involuntary context switches in /proc/self/task/*/status) and the resident
// memory of the first instance and of each further one. --threads lists the
// other threads one by one. IdleMeasurement.h holds the measurement itself.
//
// The LV2 gates Debian packages run the same way when they are installed
// (velin-gate-peer-bench names them); missing ones are left out.

#include "BenchMaterial.h"
#include "IdleMeasurement.h"
#include "Lv2HostSupport.h"
#include "PlainLv2Instance.h"

#include <lilv/lilv.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
using namespace velinbench;
using namespace velin::lv2host;

const char* const kPeers[] = {
    "http://lsp-plug.in/plugins/lv2/gate_stereo",
    "http://calf.sourceforge.net/plugins/Gate",
    "urn:zamaudio:ZamGateX2",
};

// One measurement in this process, the host's audio thread being this one.
int measure (const std::string& uri, int count, double duration, bool listThreads)
{
    idle::ThreadLedger ledger;
    auto* world = lilv_world_new();

    if (uri == kPluginUri)
    {
        Node bundle (lilv_new_file_uri (world, nullptr, bundleFolder().c_str()));
        lilv_world_load_bundle (world, bundle.get());
    }
    else
        lilv_world_load_all (world);

    Node uriNode (lilv_new_uri (world, uri.c_str()));
    const auto* plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uriNode.get());
    if (plugin == nullptr)
        return 2;
    lilv_world_load_resource (world, uriNode.get());

    const auto before = idle::residentMb();
    std::vector<std::unique_ptr<PlainLv2Instance>> instances;
    double firstMb = 0.0;

    for (int i = 0; i < count; ++i)
    {
        instances.push_back (std::make_unique<PlainLv2Instance> (world, plugin));
        if (! instances.back()->isValid())
            return 2;
        if (i == 0)
            firstMb = idle::residentMb() - before;
    }

    const auto extraMb = count > 1 ? (idle::residentMb() - before - firstMb) / (count - 1) : 0.0;
    const auto runAll = [&instances]
    {
        for (auto& instance : instances)
            instance->run();
    };

    // Let start-up work settle before counting.
    idle::runInRealTime (runAll, 1.0);
    ledger.begin();
    idle::runInRealTime (runAll, duration);
    ledger.end();
    ledger.report (count, firstMb, extraMb, listThreads);

    instances.clear();
    lilv_world_free (world);
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    std::vector<std::string> targets { kPluginUri };
    targets.insert (targets.end(), std::begin (kPeers), std::end (kPeers));
    return velinbench::idle::benchMain (argc, argv, targets, measure);
}
