/*
 * Builds, rewires, runs and tears down a chain of plug-ins between a source and a sink. Changes to
 * the list go through LinkPlugInNode and RemovePlugInFilter, which renumber the nodes and rewire
 * the path under the engine lock, so the feed does not meet a half-changed chain. Plug-ins are
 * made for a fixed rate and buffer length; when the length changes, RebuildChain saves them in a
 * snapshot, removes them and creates them anew. PauseChainIfRunning stops a running chain and
 * checks for this rebuild, and ResumeChain starts it again.
 */
#include "arranger/effects/plugins/plugin_chain.h"

#include <algorithm>
#include <cstring>

#include "arranger/audio/engine_state.h"
#include "arranger/audio/playback/play_unit.h"
#include "arranger/effects/plugins/realtime_chains.h"
#include "arranger/model/core/engine_lock.h"
#include "arranger/model/core/error_report.h"
#include "arranger/model/project/arrangement/projekt_info.h"

using platform::fx::InstanceNode;
using platform::fx::PlugInInstance;
using platform::fx::PushStatus;

namespace {

ChainWindowHooks gHooks;

constexpr const char* kTypeConflict = "Type conflict! The causing Plug-In will be removed!";

void PutLe(std::vector<uint8_t>& out, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

uint64_t GetLe(const uint8_t* p, int bytes) {
    uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

// Keeps a node's number equal to its index in the list; lookups, insert positions and
// RemoveAllPlugInFilters rely on it.
void Renumber(PlugInChain* chain) {
    for (size_t i = 0; i < chain->plugIns.size(); ++i)
        chain->plugIns[i]->number = static_cast<int32_t>(i);
}

// Source, active plug-ins and sink in list order; the caller holds the
// engine lock. The pins cannot refuse the block, since a plug-in that does
// not take it never becomes a node.
void Wire(PlugInChain* chain) {
    // Going from the back, next is the receiver for whatever comes before it. A node whose state
    // is not 1 points on but gets no input: with A on, B off and C on, the source feeds A, A feeds
    // C and C feeds the sink.
    platform::fx::SampleReceiver* next = &chain->sink;
    for (auto it = chain->plugIns.rbegin(); it != chain->plugIns.rend(); ++it) {
        PlugInNode& node = **it;
        node.filter->ConnectTo(next);
        if (node.state == 1)
            next = node.filter.get();
    }
    chain->source.SetFormat(chain->format);
    chain->source.SetSource(nullptr, chain->allocationLength);
    chain->source.Connect(next, chain->mediaType);
}

} // namespace

const ClassId kSnapshotEndMark = {0xc0, 0xe9, 0xc5, 0x5f, 0x3f, 0x68, 0xd2, 0x11,
                                  0x9a, 0x34, 0xe5, 0x3a, 0xe9, 0x12, 0x6b, 0x0a};

int32_t PlacementShowState(const PlacementBytes& p) {
    return static_cast<int32_t>(GetLe(p.data() + 8, 4));
}

void SetChainWindowHooks(const ChainWindowHooks& hooks) {
    gHooks = hooks;
}

const ChainWindowHooks& ChainHooks() {
    return gHooks;
}

int32_t ChainBufferFrames() {
    return Playback().CurrentBufferFrames > 0 ? Playback().CurrentBufferFrames : 4096;
}

PlugInChain::PlugInChain(ProjektInfo* p, int32_t k, int32_t v)
    : kind(k), value(v), project(p), source(status, format), sink(status) {}

PlugInChain::~PlugInChain() = default;

// 512 frames give an allocation length of 512 × 8 + 4 = 4100. Without a project rate the format
// takes 44100. BuildChainMediaType must follow, because it encodes the format set here.
void UpdateChainFormat(PlugInChain* chain) {
    chain->bufferFrames = ChainBufferFrames();
    chain->allocationLength = chain->bufferFrames * 8 + 4;
    chain->format.channels = 2;
    chain->format.bits = 16;
    chain->format.rate =
        chain->project && chain->project->pi_Rate > 0 ? uint32_t(chain->project->pi_Rate) : 44100;
}

void BuildChainMediaType(PlugInChain* chain) {
    chain->mediaType = {platform::fx::MajorType::Audio, true, false, chain->format.Encode()};
}

// The old content of the slot is not looked at, so the caller has to delete an earlier chain
// first. The slot is filled after Wire and under the lock, so a reader holding the lock finds a
// connected chain.
int32_t CreatePlugInChain(PlugInChain** slot, ProjektInfo* project, int32_t kind, int32_t value) {
    auto* chain = new PlugInChain(project, kind, value);
    PlugInHost& host = ThePlugInHost();
    host.LogText("Filtergraph CoGetClassObject");
    host.LogResultCode(true, 0);
    host.LogText("Filtergraph instanciation");
    host.LogResultCode(true, 0);
    UpdateChainFormat(chain);
    BuildChainMediaType(chain);
    // The source takes its format by reference: the chain's, set above.
    chain->sink.SetTarget(nullptr, chain->allocationLength);
    {
        EngineEditLock lock;
        Wire(chain);
        *slot = chain;
    }
    host.RegisterChain(chain);
    return 0;
}

PlugInNode* FindChainNode(PlugInChain* chain, int32_t number) {
    if (!chain)
        return nullptr;
    for (auto& n : chain->plugIns)
        if (n->number == number)
            return n.get();
    return nullptr;
}

// Creates the plug-in first and links it last, so a failure returns 1 with the list unchanged. The
// new node goes after the node numbered position. An empty chain takes any position; otherwise it
// must name an existing node, so -1 is refused there.
int32_t InsertPlugInFilter(PlugInChain* chain, int32_t position, int32_t index,
                           const std::string* state) {
    PlugInHost& host = ThePlugInHost();
    const PlugInHost::Entry* entry = host.GetPlugIn(index + 1);
    auto node = std::make_unique<PlugInNode>();
    if (entry) {
        std::strncpy(node->name, entry->name.c_str(), sizeof node->name - 1);
        node->clsid = entry->classId;
    }
    node->number = position + 1;
    node->chain = chain;
    host.LogText("filter CoGetClassObject");
    const platform::fx::PlugInInfo* info =
        entry && host.Catalog() ? host.Catalog()->Find(entry->classId) : nullptr;
    host.LogResultCode(info != nullptr, info ? 0 : 0x80040154u);
    host.LogText("filter instanciation");
    PlugInInstance::Error error = PlugInInstance::Error::NotListed;
    std::unique_ptr<PlugInInstance> instance;
    if (info)
        instance = PlugInInstance::Create(*host.Catalog(), info->uri, chain->format.rate,
                                          chain->bufferFrames, &error);
    host.LogResultCode(instance != nullptr, instance ? 0 : 0x80004005u);
    if (!instance) {
        // A plug-in that is made but cannot take the stereo block fails its
        // connection, as the two-in one-out kind does.
        MessageBoxStr(error == PlugInInstance::Error::TypeConflict
                          ? kTypeConflict
                          : "Error instanciating the new filter!");
        return 1;
    }
    host.LogText("add filter to graf");
    host.LogResult(true);
    if (!chain->plugIns.empty() && !FindChainNode(chain, position))
        return 1;
    // Restored before linking, so the first block the plug-in gets already meets its settings.
    if (state && !state->empty())
        instance->RestoreState(*state);
    node->stateSize = instance->SaveState().size();
    // 200 covers the fixed part of a record: 72 bytes in a snapshot, 152 in a project file.
    chain->sizeEstimate += node->stateSize + 200;
    // The plain pointer must be taken before the move empties instance; the filter node then owns
    // the plug-in.
    node->instance = instance.get();
    node->filter = std::make_unique<InstanceNode>(std::move(instance));
    return LinkPlugInNode(chain, position, std::move(node));
}

// Here a negative position appends, and one past the end is limited to the end; position 1 in a
// list of four inserts at index 2.
int32_t LinkPlugInNode(PlugInChain* chain, int32_t position, std::unique_ptr<PlugInNode> node) {
    node->chain = chain;
    {
        EngineEditLock lock;
        const size_t at = position < 0
                              ? chain->plugIns.size()
                              : std::min<size_t>(size_t(position) + 1, chain->plugIns.size());
        chain->plugIns.insert(chain->plugIns.begin() + static_cast<std::ptrdiff_t>(at),
                              std::move(node));
        Renumber(chain);
        Wire(chain);
    }
    return 0;
}

// Needed after a node's state was changed, since Wire decides from it which nodes get input.
int32_t ReconnectChain(PlugInChain* chain) {
    EngineEditLock lock;
    Wire(chain);
    return 0;
}

int32_t RemovePlugInFilter(PlugInChain* chain, int32_t number, int32_t reconnect) {
    PlugInNode* node = FindChainNode(chain, number);
    if (!node) {
        MessageBoxStr("Invalid Index!");
        return platform::fx::kFail;
    }
    chain->sizeEstimate -= std::min(chain->sizeEstimate, node->stateSize);
    if (node->propertiesWindow && gHooks.close)
        gHooks.close(node);
    if (!g_PlugInChainsCleared && gHooks.timedNotice)
        gHooks.timedNotice();
    // Declared outside the locked block, so the plug-in is destroyed after the lock is released
    // and its destructor does not hold up the engine.
    std::unique_ptr<PlugInNode> gone;
    {
        EngineEditLock lock;
        auto it = std::find_if(chain->plugIns.begin(), chain->plugIns.end(),
                               [node](const auto& n) { return n.get() == node; });
        gone = std::move(*it);
        chain->plugIns.erase(it);
        Renumber(chain);
        // Without reconnecting the removed node still points on; the chain is
        // rewired all the same, since the feed must never reach a freed node.
        Wire(chain);
    }
    (void)reconnect;
    return 0;
}

// Number 0 exists as long as the list is not empty, because the nodes left are renumbered after
// each removal.
void RemoveAllPlugInFilters(PlugInChain* chain) {
    while (!chain->plugIns.empty())
        RemovePlugInFilter(chain, 0, 0);
}

// Returns 1 without starting while the chain is paused. One block is pushed with null buffers
// before running is set.
int32_t RunPlugInGraph(PlugInChain* chain) {
    if (chain->paused)
        return 1;
    PlugInHost& host = ThePlugInHost();
    host.LogText("run filter graf");
    {
        EngineEditLock lock;
        chain->source.Run();
        chain->sink.SetTarget(nullptr, 1000);
        chain->source.SetSource(nullptr, 1000);
        chain->source.PushBlock();
        chain->running.store(true, std::memory_order_release);
    }
    char line[96];
    std::snprintf(line, sizeof line, "...successful, graph %p running\n",
                  static_cast<void*>(chain));
    host.LogText(line);
    return 0;
}

void StopPlugInGraph(PlugInChain* chain) {
    if (!chain)
        return;
    PlugInHost& host = ThePlugInHost();
    host.LogText("stop filter graf");
    {
        EngineEditLock lock;
        chain->running.store(false, std::memory_order_release);
        chain->sink.SetTarget(nullptr, 0);
        chain->source.SetSource(nullptr, 0);
        // A stopped chain is left with null buffers and its full allocation length, not the 1000
        // that RunPlugInGraph set.
        chain->sink.SetTarget(nullptr, chain->allocationLength);
        chain->source.SetSource(nullptr, chain->allocationLength);
        chain->source.Stop();
    }
    char line[96];
    std::snprintf(line, sizeof line, "...successful, graph %p stopped\n",
                  static_cast<void*>(chain));
    host.LogText(line);
}

// Only a chain that was running is marked as paused, so ResumeChain does not start one that was
// already stopped. The rebuild waits until after the stop.
int32_t PauseChainIfRunning(PlugInChain* chain) {
    if (chain->running.load(std::memory_order_acquire)) {
        StopPlugInGraph(chain);
        chain->paused = 1;
    }
    RebuildChainIfNeeded(chain);
    return 0;
}

void ResumeChain(PlugInChain* chain) {
    if (chain->paused) {
        // Cleared first, because RunPlugInGraph refuses a paused chain.
        chain->paused = 0;
        RunPlugInGraph(chain);
    }
}

void RebuildChainIfNeeded(PlugInChain* chain) {
    if (ChainBufferFrames() != chain->bufferFrames)
        RebuildChain(chain);
}

// The order is fixed: the new format comes first, since the restored plug-ins are created with its
// rate and length; the snapshot is taken while the plug-ins still exist, and the restore needs the
// emptied chain.
void RebuildChain(PlugInChain* chain) {
    {
        // The feed reads the allocation length.
        EngineEditLock lock;
        UpdateChainFormat(chain);
        BuildChainMediaType(chain);
    }
    if (!chain->plugIns.empty())
        chain->ownSnapshot = TakeChainSnapshot(chain);
    TakeSlotSnapshot(chain, 2);
    RemoveAllPlugInFilters(chain);
    {
        EngineEditLock lock;
        chain->sink.SetTarget(nullptr, chain->allocationLength);
        Wire(chain);
    }
    RestoreSlotSnapshot(chain, 2);
}

// Prefers the chain's own snapshot to a fresh one, and stores a copy so that slot and chain do not
// share it.
void TakeSlotSnapshot(PlugInChain* chain, int32_t slot) {
    if (auto* s = ThePlugInHost().SnapshotSlot(slot))
        *s = chain->ownSnapshot ? std::make_shared<ChainSnapshot>(*chain->ownSnapshot)
                                : std::shared_ptr<ChainSnapshot>(TakeChainSnapshot(chain));
}

void RestoreSlotSnapshot(PlugInChain* chain, int32_t slot) {
    auto* s = ThePlugInHost().SnapshotSlot(slot);
    if (s && *s)
        RestoreChainSnapshot(**s, chain);
}

// A record is class id 16, placement 44, state 4 and size 8 bytes, then the plug-in's own state:
// one plug-in with 10 bytes of it makes 82, with the end mark 98.
std::unique_ptr<ChainSnapshot> TakeChainSnapshot(PlugInChain* chain) {
    auto snapshot = std::make_unique<ChainSnapshot>();
    snapshot->project = chain->project;
    snapshot->size = chain->sizeEstimate;
    std::vector<uint8_t>& out = snapshot->block;
    out.reserve(static_cast<size_t>(chain->sizeEstimate));
    for (auto& node : chain->plugIns) {
        if (gHooks.savePlacement)
            gHooks.savePlacement(node.get());
        out.insert(out.end(), node->clsid.begin(), node->clsid.end());
        // Without a placement 44 zeros are stored; their show state is 0, so the restore does not
        // open a window.
        const PlacementBytes placement = node->savedPlacement.value_or(PlacementBytes{});
        out.insert(out.end(), placement.begin(), placement.end());
        PutLe(out, static_cast<uint32_t>(node->state), 4);
        // A plug-in without a state is kept with n = 0.
        const std::string state = node->SaveState();
        PutLe(out, state.size(), 8);
        out.insert(out.end(), state.begin(), state.end());
    }
    out.insert(out.end(), kSnapshotEndMark.begin(), kSnapshotEndMark.end());
    return snapshot;
}

void RestoreChainSnapshot(const ChainSnapshot& snapshot, PlugInChain* chain) {
    const std::vector<uint8_t>& in = snapshot.block;
    size_t at = 0;
    // Starts before the first node, which InsertPlugInFilter accepts only for an empty chain.
    int32_t position = -1;
    while (at + 16 <= in.size()) {
        ClassId id;
        std::memcpy(id.data(), &in[at], 16);
        at += 16;
        // After the id a record needs 44 bytes of placement and 12 for state and size; the check
        // keeps the reads below inside the block.
        if (id == kSnapshotEndMark || at + 44 + 12 > in.size())
            return;
        const int32_t number = ThePlugInHost().ListedNumber(id);
        const bool listed = number >= 2;
        PlacementBytes placement;
        std::memcpy(placement.data(), &in[at], 44);
        at += 44;
        at += 4; // the state, always 1
        const uint64_t n = GetLe(&in[at], 8);
        at += 8;
        if (n > in.size() - at)
            return;
        const std::string state(reinterpret_cast<const char*>(&in[at]), size_t(n));
        at += size_t(n);
        // A plug-in that cannot be created is skipped and position stays, so the next one takes
        // its place; LoadPlugInChain stops at such a point instead.
        if (!listed || InsertPlugInFilter(chain, position, number - 2, &state) != 0)
            continue;
        position += 1;
        PlugInNode* node = FindChainNode(chain, position);
        node->savedPlacement = placement;
        if (PlacementShowState(placement) == 1 && gHooks.open)
            gHooks.open(node);
    }
}

void FreeSnapshot(std::unique_ptr<ChainSnapshot>& snapshot) {
    snapshot.reset();
}

// An empty slot is accepted. The plug-ins go before the chain itself, because RemovePlugInFilter
// still rewires the chain's source and sink after each removal.
int32_t DeleteChain(PlugInChain** slot, int32_t) {
    PlugInChain* chain = *slot;
    if (!chain)
        return 0;
    ThePlugInHost().UnregisterChain(chain);
    {
        // The feed reads the slot under the lock: once it is empty, nothing
        // feeds the chain any more.
        EngineEditLock lock;
        *slot = nullptr;
    }
    if (chain->running.load())
        StopPlugInGraph(chain);
    RemoveAllPlugInFilters(chain);
    delete chain;
    return 0;
}

// Source and sink were built with the same status object, so one call covers what either of them
// reported.
void CheckPushResult(PlugInChain* chain) {
    switch (chain->status.TakeReport()) {
    case PushStatus::Result::LengthChanged:
        MessageBoxStr("Used Plug-Ins changed buffer size!");
        break;
    case PushStatus::Result::NotSynced:
        MessageBoxStr("Used Plug-Ins do not support synced operation!");
        break;
    case PushStatus::Result::None:
        break;
    }
}
