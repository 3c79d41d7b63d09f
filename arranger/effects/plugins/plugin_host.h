#pragma once

// The arranger's one entry to the effect plug-ins: it lists them once at
// start, keeps the log of every plug-in step, the registry of live chains and
// the context of the plug-in menu. GUI thread only.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/fx/plugin_catalog.h"

class PlugInChain;
struct ChainSnapshot;

using ClassId = std::array<uint8_t, 16>;

// The settings the host reads and writes back, section "DirectX".
class PlugInHostProfile {
public:
    virtual ~PlugInHostProfile() = default;
    virtual int32_t GetInt(const char* key, int32_t defaultValue) = 0;
    virtual void WriteInt(const char* key, int32_t value) = 0;
};

// What one listing of the installed plug-ins gave.
struct PlugInListing {
    std::vector<platform::fx::PlugInInfo> plugIns;
    bool complete = true;
};

class PlugInHost {
public:
    struct Entry {
        std::string name; // Windows-1252, at most 127 bytes
        ClassId classId{};
        int32_t number = 0; // 1-based position
    };

    // Lists the plug-ins; none when no listing could be made at all.
    using ListPlugIns = std::function<std::optional<PlugInListing>()>;

    static constexpr uint32_t kOldRuntimeText = 394;
    static constexpr uint32_t kOldRuntimeInstall = 395;
    static constexpr uint32_t kOldRuntimeIgnore = 396;

    // logFolder: where "AMLog.txt" goes.
    int32_t Start(PlugInHostProfile& profile, ListPlugIns list, std::string logFolder);
    int32_t Stop();
    int32_t EnumeratePlugIns();

    // The menu number m of a plug-in: 1 none, m >= 2 the entry at m - 1.
    int32_t GetPlugInCount() const { return count_; }
    const std::vector<Entry>& Entries() const { return entries_; }
    // The entry at 1-based position n; null past the list.
    const Entry* GetPlugIn(int32_t n) const;
    int32_t FindPlugInNumber(const ClassId& classId) const;
    // The number of a listed plug-in, or 0: FindPlugInNumber gives an
    // unlisted id the number of the last entry.
    int32_t ListedNumber(const ClassId& classId) const;

    int32_t LogText(const char* text);
    int32_t LogResult(bool ok);
    int32_t LogResultCode(bool ok, uint64_t code);
    void SetLogging(bool on);
    bool GetLogging() const { return logging_; }
    const std::string& LogPath() const { return logPath_; }
    int32_t GetImmObjectStart() const { return immObjectStart_; }
    void SetImmObjectStart(int32_t value) { immObjectStart_ = value; }

    void RegisterChain(PlugInChain* chain);
    // 1 when the chain was not registered.
    int32_t UnregisterChain(PlugInChain* chain);
    const std::vector<PlugInChain*>& Chains() const { return chains_; }

    // The catalog the listing came from, which makes the instances.
    void SetCatalog(const platform::fx::PlugInCatalog* catalog) { catalog_ = catalog; }
    const platform::fx::PlugInCatalog* Catalog() const { return catalog_; }

    // Snapshot slots 1 and 2 (slot 2 holds a chain's state while the chain
    // is rebuilt); null for any other number.
    std::shared_ptr<ChainSnapshot>* SnapshotSlot(int32_t slot);

    // kind 0 or 1; anything else fails and changes nothing.
    int32_t SetMenuContext(PlugInChain** slot, int32_t value, int32_t kind);
    void GetMenuContext(PlugInChain*** slot, int32_t* value, int32_t* kind) const;

private:
    int32_t Append(const std::string& text);

    PlugInHostProfile* profile_ = nullptr;
    const platform::fx::PlugInCatalog* catalog_ = nullptr;
    ListPlugIns list_;
    std::string logFolder_;
    int32_t count_ = 0;
    std::vector<Entry> entries_;
    std::vector<PlugInChain*> chains_;
    std::shared_ptr<ChainSnapshot> snapshotSlots_[2];
    PlugInChain** menuSlot_ = nullptr;
    int32_t menuKind_ = 0;
    int32_t menuValue_ = 0;
    std::string logPath_;
    bool logging_ = false;
    int32_t immObjectStart_ = 1;
};

// The program's host, started with the application and stopped when the
// main frame closes.
PlugInHost& ThePlugInHost();

// Starts the host on the catalog's listing, which makes the instances too.
int32_t StartPlugInHostOn(PlugInHost& host, PlugInHostProfile& profile,
                          const platform::fx::PlugInCatalog& catalog, std::string logFolder);

// A profile of the defaults that keeps nothing, for a host outside the
// program (tests, benchmarks).
class DefaultPlugInHostProfile : public PlugInHostProfile {
public:
    int32_t GetInt(const char*, int32_t defaultValue) override { return defaultValue; }
    void WriteInt(const char*, int32_t) override {}
};
