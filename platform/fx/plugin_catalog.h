#pragma once

// The installed effect plug-ins, read once when the host starts. Only
// plug-ins with audio in and out whose required features the host gives are
// listed.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::fx {

struct PlugInInfo {
    std::string uri;
    std::array<uint8_t, 16> classId{};
    std::string name; // Windows-1252, at most 127 bytes
    int32_t audioInputs = 0;
    int32_t audioOutputs = 0;
};

class PlugInCatalog {
public:
    // path: the folders to search, as LV2_PATH; none reads LV2_PATH, else the
    // default folders.
    explicit PlugInCatalog(const std::optional<std::string>& path = std::nullopt);
    ~PlugInCatalog();
    PlugInCatalog(const PlugInCatalog&) = delete;
    PlugInCatalog& operator=(const PlugInCatalog&) = delete;

    const std::vector<PlugInInfo>& PlugIns() const { return plugIns_; }
    const PlugInInfo* Find(const std::array<uint8_t, 16>& classId) const;
    // Whether the listing holds every installed plug-in; the library reads
    // every bundle it finds, so it always does.
    bool Complete() const { return true; }

    // The features the host gives each instance.
    static const std::vector<std::string>& SupportedFeatures();

    // The library's state behind the listing; opaque outside the layer.
    struct World;

private:
    friend class PlugInInstance;
    std::unique_ptr<World> world_;
    std::vector<PlugInInfo> plugIns_;
};

} // namespace platform::fx
