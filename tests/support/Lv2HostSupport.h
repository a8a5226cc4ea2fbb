#pragma once

// What a small lilv host of the built bundle needs, shared by the LV2
// integration tests and the host benchmark: the plug-in's URI, a URID map,
// lilv node ownership and where the bundle is.

#include <lilv/lilv.h>
#include <lv2/urid/urid.h>

#include <cstddef>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace velin::lv2host
{
constexpr const char* kPluginUri = "https://velin.audio/plugins/velin-gate";
constexpr size_t kAtomBufferBytes = 16384; // the bundle asks for at least 8192
constexpr const char* kEnabledDesignation = "http://lv2plug.in/ns/lv2core#enabled"; // newer than some lv2 headers

// The plug-in maps URIs from its own message thread too, so the map locks.
class UridMap
{
public:
    LV2_URID map (const char* uri)
    {
        std::lock_guard<std::mutex> lock (mutex);
        const auto [it, inserted] = ids.emplace (uri, (LV2_URID) uris.size() + 1);
        if (inserted)
            uris.emplace_back (uri);
        return it->second;
    }

    const char* unmap (LV2_URID urid)
    {
        std::lock_guard<std::mutex> lock (mutex);
        return urid >= 1 && urid <= uris.size() ? uris[urid - 1].c_str() : nullptr;
    }

    LV2_URID_Map mapFeature { this, [] (LV2_URID_Map_Handle h, const char* uri) { return static_cast<UridMap*> (h)->map (uri); } };
    LV2_URID_Unmap unmapFeature { this, [] (LV2_URID_Unmap_Handle h, LV2_URID u) { return static_cast<UridMap*> (h)->unmap (u); } };

private:
    std::mutex mutex;
    std::unordered_map<std::string, LV2_URID> ids;
    std::deque<std::string> uris; // unmap hands out c_str(); a deque never moves its strings
};

struct NodeDeleter { void operator() (LilvNode* n) const { lilv_node_free (n); } };
using Node = std::unique_ptr<LilvNode, NodeDeleter>;

// The built bundle (VELIN_LV2_BUNDLE at compile time), or another folder,
// such as an installed one, named by VELIN_LV2_BUNDLE in the environment.
// With the trailing slash a bundle URI needs.
inline std::string bundleFolder()
{
    const char* overridden = std::getenv ("VELIN_LV2_BUNDLE");
    std::string folder = overridden != nullptr && *overridden != 0 ? overridden : VELIN_LV2_BUNDLE;
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    return folder;
}
} // namespace velin::lv2host
