#pragma once

// A plug-in chain: one push graph in which a block of 16-bit stereo audio
// runs from the source through an ordered list of plug-ins into the sink.
// An arrangement's MixerBlock holds up to three: master, aux 1 and aux 2.
//
// Edits run on the GUI thread. What the feed walks (the wiring of the
// nodes) changes only under the engine lock, which the ring renderer holds
// while it feeds; instances are made before the locked statements and freed
// after them. The feed itself neither allocates nor waits.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "arranger/effects/plugins/plugin_host.h"
#include "platform/fx/instance_node.h"
#include "platform/fx/push_graph.h"

struct ProjektInfo;
class PlugInChain;

// The 44 bytes of a window's placement: length, flags, show state, the
// minimised and maximised points and the normal rectangle.
using PlacementBytes = std::array<uint8_t, 44>;
int32_t PlacementShowState(const PlacementBytes& p);

struct PlugInNode {
    char name[256] = {};
    ClassId clsid{};
    int32_t number = 0;
    // The state size when inserted; LV2 states are text of no fixed size,
    // so this is the length of the text then.
    uint64_t stateSize = 0;
    int32_t pageCount = 1;
    int32_t pageIndex = 1;
    int32_t state = 1;
    PlugInChain* chain = nullptr;
    std::optional<PlacementBytes> savedPlacement;
    void* propertiesWindow = nullptr; // the open window, owned by the shell
    // The graph node; instance is the plug-in it runs (null for a node of
    // the tests that is no plug-in).
    std::unique_ptr<platform::fx::GraphNode> filter;
    platform::fx::PlugInInstance* instance = nullptr;

    platform::fx::PlugInInstance& Instance() { return *instance; }
    std::string SaveState() const { return instance ? instance->SaveState() : std::string(); }
};

// A saved chain: the project and the stream of its plug-ins' states.
struct ChainSnapshot {
    ProjektInfo* project = nullptr;
    std::vector<uint8_t> block;
    uint64_t size = 0;
};

class PlugInChain {
public:
    PlugInChain(ProjektInfo* project, int32_t kind, int32_t value);
    ~PlugInChain();
    PlugInChain(const PlugInChain&) = delete;
    PlugInChain& operator=(const PlugInChain&) = delete;

    std::vector<std::unique_ptr<PlugInNode>> plugIns;
    int32_t kind = 1;
    int32_t bufferFrames = 0;
    int32_t allocationLength = 0;
    int32_t sampleKind = 1;
    int32_t value = 2;
    ProjektInfo* project = nullptr;
    platform::fx::WaveFormat format;
    int32_t menuNumber = 1;
    int32_t paused = 0;
    std::unique_ptr<ChainSnapshot> ownSnapshot;
    uint64_t sizeEstimate = 128;
    platform::fx::MediaType mediaType;
    // What a project file held past a record whose plug-in is not listed;
    // written back after the chain's own records until the chain is replaced.
    std::vector<uint8_t> unreadRest;

    platform::fx::PushStatus status;
    platform::fx::PushSource source;
    platform::fx::PushSink sink;
    // Replaces the 100 ms state query: set by run, cleared by stop.
    std::atomic<bool> running{false};
};

// The output buffer length (frames) a chain formats itself for.
int32_t ChainBufferFrames();

int32_t CreatePlugInChain(PlugInChain** slot, ProjektInfo* project, int32_t kind, int32_t value);
// Stops and frees the chain in *slot and empties the slot.
int32_t DeleteChain(PlugInChain** slot, int32_t flag);
// state: the text the new instance restores before the feed can reach it.
int32_t InsertPlugInFilter(PlugInChain* chain, int32_t position, int32_t index,
                           const std::string* state = nullptr);
// Links a made node behind the node numbered position (-1: first of an
// empty chain) and rewires the chain.
int32_t LinkPlugInNode(PlugInChain* chain, int32_t position, std::unique_ptr<PlugInNode> node);
int32_t RemovePlugInFilter(PlugInChain* chain, int32_t number, int32_t reconnect);
void RemoveAllPlugInFilters(PlugInChain* chain);
int32_t ReconnectChain(PlugInChain* chain);
int32_t RunPlugInGraph(PlugInChain* chain);
void StopPlugInGraph(PlugInChain* chain);
int32_t PauseChainIfRunning(PlugInChain* chain);
void ResumeChain(PlugInChain* chain);
void RebuildChainIfNeeded(PlugInChain* chain);
void RebuildChain(PlugInChain* chain);
void UpdateChainFormat(PlugInChain* chain);
void BuildChainMediaType(PlugInChain* chain);
// The node with that number; null for an empty chain or a number no node has.
PlugInNode* FindChainNode(PlugInChain* chain, int32_t number);

std::unique_ptr<ChainSnapshot> TakeChainSnapshot(PlugInChain* chain);
void RestoreChainSnapshot(const ChainSnapshot& snapshot, PlugInChain* chain);
void FreeSnapshot(std::unique_ptr<ChainSnapshot>& snapshot);
// The host's snapshot slots 1 and 2: a copy of the chain's own snapshot, or
// a fresh one when it has none; restored into a chain. Other numbers do
// nothing.
void TakeSlotSnapshot(PlugInChain* chain, int32_t slot);
void RestoreSlotSnapshot(PlugInChain* chain, int32_t slot);

// Shows the bad state of the last push (changed length, no sync), which the
// feed found; GUI thread.
void CheckPushResult(PlugInChain* chain);

// The end mark of a snapshot stream.
extern const ClassId kSnapshotEndMark;

// What the chain asks of the windows of the shell; unset, nothing is shown.
struct ChainWindowHooks {
    void (*open)(PlugInNode* node) = nullptr;          // a rebuilt plug-in's window
    void (*close)(PlugInNode* node) = nullptr;         // before its plug-in goes
    void (*savePlacement)(PlugInNode* node) = nullptr; // refresh the saved placement
    void (*timedNotice)() = nullptr;                   // lets a closing window finish
    // Shows the pages of the chain's n-th plug-in (the menu's choice).
    int32_t (*showProperties)(PlugInChain* chain, int32_t n) = nullptr;
    // A push's bad state, posted once a playback from the feeding thread.
    void (*report)(platform::fx::PushStatus::Result result) = nullptr;
};
void SetChainWindowHooks(const ChainWindowHooks& hooks);
const ChainWindowHooks& ChainHooks();
