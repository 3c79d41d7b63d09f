#pragma once

// The library's world of the catalog and the URID map every instance and
// state shares. Included only by the layer's own sources.

#include <lilv/lilv.h>
#include <lv2/urid/urid.h>

#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/fx/plugin_catalog.h"

namespace platform::fx {

struct PlugInCatalog::World {
    World();
    ~World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    LV2_URID Map(const char* uri);
    const char* Unmap(LV2_URID id);
    const LilvPlugin* Plugin(const std::string& uri) const;

    LilvWorld* world = nullptr;
    LV2_URID_Map map{};
    LV2_URID_Unmap unmap{};

private:
    std::mutex lock_;
    std::unordered_map<std::string, LV2_URID> ids_;
    std::vector<const std::string*> uris_;
};

// Owns one node of the library.
struct Node {
    LilvNode* node;
    explicit Node(LilvNode* n) : node(n) {}
    ~Node() { lilv_node_free(node); }
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;
};

} // namespace platform::fx
