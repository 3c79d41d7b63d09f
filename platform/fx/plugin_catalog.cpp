#include "platform/fx/plugin_catalog.h"

#include <lilv/lilv.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "platform/core/codepage.h"
#include "platform/fx/class_id.h"

namespace platform::fx {

struct PlugInCatalog::World {
    LilvWorld* world = lilv_world_new();
    ~World() { lilv_world_free(world); }
};

namespace {

constexpr const char* kAudioPort = "http://lv2plug.in/ns/lv2core#AudioPort";
constexpr const char* kInputPort = "http://lv2plug.in/ns/lv2core#InputPort";
constexpr const char* kOutputPort = "http://lv2plug.in/ns/lv2core#OutputPort";

struct Node {
    LilvNode* node;
    ~Node() { lilv_node_free(node); }
};

// The library maps each folder to a file URI and fails on a relative one, so
// relative folders are taken from the working folder and empty ones dropped.
std::string AbsoluteFolders(const std::string& path) {
    std::string out;
    size_t start = 0;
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
        if (!usable || info.audioInputs == 0 || info.audioOutputs == 0)
            continue;
        info.uri = lilv_node_as_uri(lilv_plugin_get_uri(plugin));
        info.classId = ClassIdOfUri(info.uri);
        LilvNode* name = lilv_plugin_get_name(plugin);
        info.name = Cp1252FromUtf8(name ? lilv_node_as_string(name) : info.uri);
        lilv_node_free(name);
        if (info.name.size() > 127)
            info.name.resize(127);
        plugIns_.push_back(std::move(info));
    }
}

PlugInCatalog::~PlugInCatalog() = default;

const PlugInInfo* PlugInCatalog::Find(const std::array<uint8_t, 16>& classId) const {
    for (const PlugInInfo& p : plugIns_)
        if (p.classId == classId)
            return &p;
    return nullptr;
}

} // namespace platform::fx
