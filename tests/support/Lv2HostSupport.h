#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later

// What a small lilv host of the built bundle needs, shared by the LV2
// integration tests and the host benchmark: the plug-in's URI, a URID map,
// the features a host passes on instantiation, lilv node ownership and where
// the bundle is.

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <array>
#include <cmath>
#include <cstdint>

#include <cstddef>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace velin::lv2host
{
constexpr const char* kPluginUri = "https://velin.audio/plugins/velin-gate";
constexpr size_t kAtomBufferBytes = 16384; // for peers with atom ports, which ask for at least 8192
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

// URID map and unmap, and the block-length options, as a DAW passes them to
// instantiation and to state save and restore.
class HostFeatures
{
public:
    explicit HostFeatures (int maxBlockLength) : maxBlock (maxBlockLength)
    {
        const auto intType = urids.map (LV2_ATOM__Int);
        options = {
            LV2_Options_Option { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), intType, &maxBlock },
            LV2_Options_Option { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__minBlockLength), sizeof (int32_t), intType, &minBlock },
            LV2_Options_Option { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__sequenceSize), sizeof (int32_t), intType, &sequenceSize },
            LV2_Options_Option { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
        };
        featureStorage = {
            LV2_Feature { LV2_URID__map, &urids.mapFeature },
            LV2_Feature { LV2_URID__unmap, &urids.unmapFeature },
            LV2_Feature { LV2_OPTIONS__options, options.data() },
            LV2_Feature { LV2_BUF_SIZE__boundedBlockLength, nullptr },
        };
        for (size_t i = 0; i < featureStorage.size(); ++i)
            features[i] = &featureStorage[i];
    }

    HostFeatures (const HostFeatures&) = delete; // the features point into it
    HostFeatures& operator= (const HostFeatures&) = delete;

    const LV2_Feature* const* get() const { return features.data(); }

    UridMap urids;

private:
    int32_t maxBlock, minBlock = 1, sequenceSize = (int32_t) kAtomBufferBytes;
    std::array<LV2_Options_Option, 4> options {};
    std::array<LV2_Feature, 4> featureStorage {};
    std::array<const LV2_Feature*, 5> features {}; // ends with null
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

// Every port's default as the plug-in's description gives it, as a plain
// host starts its control ports; 0 where a port has none.
inline std::vector<float> portDefaults (const LilvPlugin* plugin)
{
    std::vector<float> values (lilv_plugin_get_num_ports (plugin), 0.0f);
    lilv_plugin_get_port_ranges_float (plugin, nullptr, nullptr, values.data());

    for (auto& value : values)
        if (! std::isfinite (value))
            value = 0.0f;

    return values;
}
} // namespace velin::lv2host
