/*
 * The constructor loads the installed LV2 plug-ins through lilv and keeps a flat list of those the
 * host can run, each with its id, display name and audio port counts. The World behind it stays
 * alive afterwards, because instances look their plug-in up in it and share its map between URIs
 * and numbers. That map is guarded by a lock and only grows, so a number keeps its meaning for the
 * life of the catalog.
 */
#include "platform/fx/plugin_catalog.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "platform/core/codepage.h"
#include "platform/fx/class_id.h"
#include "platform/fx/lilv_world.h"

namespace platform::fx {

// Both C callbacks get this object as their handle, so a World must stay at one address.
PlugInCatalog::World::World() : world(lilv_world_new()) {
    map.handle = this;
    map.map = [](LV2_URID_Map_Handle h, const char* uri) {
        return static_cast<World*>(h)->Map(uri);
    };
    unmap.handle = this;
    unmap.unmap = [](LV2_URID_Unmap_Handle h, LV2_URID id) {
        return static_cast<World*>(h)->Unmap(id);
    };
}

PlugInCatalog::World::~World() {
    lilv_world_free(world);
}

// Numbers start at 1 because LV2 reserves 0 for no URID. Two new URIs get 1 and 2, and asking for
// the first again returns 1. The stored key pointers survive rehashing, since an unordered_map
// does not move its elements.
LV2_URID PlugInCatalog::World::Map(const char* uri) {
    std::lock_guard guard(lock_);
    auto [it, added] = ids_.try_emplace(uri, static_cast<LV2_URID>(uris_.size() + 1));
    if (added)
        uris_.push_back(&it->first);
    return it->second;
}

// The text belongs to the map and lives as long as the World; 0 or a number not yet given out
// yields null.
const char* PlugInCatalog::World::Unmap(LV2_URID id) {
    std::lock_guard guard(lock_);
    return id >= 1 && id <= uris_.size() ? uris_[id - 1]->c_str() : nullptr;
}

const LilvPlugin* PlugInCatalog::World::Plugin(const std::string& uri) const {
    Node u{lilv_new_uri(world, uri.c_str())};
    return lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), u.node);
}

namespace {

constexpr const char* kAudioPort = "http://lv2plug.in/ns/lv2core#AudioPort";
constexpr const char* kInputPort = "http://lv2plug.in/ns/lv2core#InputPort";
constexpr const char* kOutputPort = "http://lv2plug.in/ns/lv2core#OutputPort";

// The library maps each folder to a file URI and fails on a relative one, so
// relative folders are taken from the working folder and empty ones dropped.
std::string AbsoluteFolders(const std::string& path) {
    std::string out;
    size_t start = 0;
    // With /w as the working folder, "a::/b" becomes "/w/a:/b". The loop also visits an empty
    // piece after a trailing colon, which is then dropped.
    while (start <= path.size()) {
        size_t end = path.find(':', start);
        if (end == std::string::npos)
            end = path.size();
        const std::string folder = path.substr(start, end - start);
        if (!folder.empty()) {
            std::error_code ec;
            const auto absolute = std::filesystem::absolute(folder, ec);
            if (!ec) {
                if (!out.empty())
                    out += ':';
                out += absolute.string();
            }
        }
        start = end + 1;
    }
    return out;
}

} // namespace

// A URI added here must also be backed by the feature list passed to instances, or plug-ins that
// need it would be listed without getting it.
const std::vector<std::string>& PlugInCatalog::SupportedFeatures() {
    static const std::vector<std::string> features{
        "http://lv2plug.in/ns/ext/urid#map",
        "http://lv2plug.in/ns/ext/options#options",
        "http://lv2plug.in/ns/ext/buf-size#boundedBlockLength",
        "http://lv2plug.in/ns/ext/log#log",
    };
    return features;
}

PlugInCatalog::PlugInCatalog(const std::optional<std::string>& path)
    : world_(std::make_unique<World>()) {
    LilvWorld* w = world_->world;
    const char* env = std::getenv("LV2_PATH");
    // The caller's path wins over the environment. The option has to be set before the load below,
    // which is what reads it.
    if (path || env) {
        Node p{lilv_new_string(w, AbsoluteFolders(path ? *path : env).c_str())};
        lilv_world_set_option(w, LILV_OPTION_LV2_PATH, p.node);
    }
    lilv_world_load_all(w);
    Node audio{lilv_new_uri(w, kAudioPort)};
    Node input{lilv_new_uri(w, kInputPort)};
    Node output{lilv_new_uri(w, kOutputPort)};
    const LilvPlugins* all = lilv_world_get_all_plugins(w);
    LILV_FOREACH(plugins, it, all) {
        const LilvPlugin* plugin = lilv_plugins_get(all, it);
        LilvNodes* required = lilv_plugin_get_required_features(plugin);
        bool usable = true;
        LILV_FOREACH(nodes, f, required) {
            const std::string uri = lilv_node_as_uri(lilv_nodes_get(required, f));
            const auto& ours = SupportedFeatures();
            if (std::find(ours.begin(), ours.end(), uri) == ours.end())
                usable = false;
        }
        lilv_nodes_free(required);
        PlugInInfo info;
        info.audioInputs = static_cast<int32_t>(
            lilv_plugin_get_num_ports_of_class(plugin, audio.node, input.node, nullptr));
        info.audioOutputs = static_cast<int32_t>(
            lilv_plugin_get_num_ports_of_class(plugin, audio.node, output.node, nullptr));
        // The required features are already freed here, so skipping a plug-in leaks nothing.
        if (!usable || info.audioInputs == 0 || info.audioOutputs == 0)
            continue;
        info.uri = lilv_node_as_uri(lilv_plugin_get_uri(plugin));
        info.classId = ClassIdOfUri(info.uri);
        LilvNode* name = lilv_plugin_get_name(plugin);
        info.name = Cp1252FromUtf8(name ? lilv_node_as_string(name) : info.uri);
        // The name node is the caller's to free, while the URI node above belongs to the plug-in.
        lilv_node_free(name);
        // Windows-1252 uses one byte per character, so the cut cannot split one.
        if (info.name.size() > 127)
            info.name.resize(127);
        plugIns_.push_back(std::move(info));
    }
}

PlugInCatalog::~PlugInCatalog() = default;

// The result points into the list and is valid while the catalog lives; an unknown id gives null.
const PlugInInfo* PlugInCatalog::Find(const std::array<uint8_t, 16>& classId) const {
    for (const PlugInInfo& p : plugIns_)
        if (p.classId == classId)
            return &p;
    return nullptr;
}

} // namespace platform::fx
