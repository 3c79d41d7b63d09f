#pragma once

// The plug-in's side of the message protocol: the instance blocks of the
// records the host opened and what each message does to them. One
// SynthLibrary lives in the loaded library and serves every host record.

#include "synth/host_record.h"
#include "synth/synth_engine.h"
#include "synth/synth_state.h"

#include <cstdint>
#include <mutex>
#include <unordered_set>

namespace ravlin {

// The block a record's sh_Instance points at; allocated and freed by the
// plug-in, never looked into by the host.
struct TSynthInstance {
    int32_t reserved; // 0
    TSynthEngine engine;
    TSynthStateRecord saveArea; // the packed state during messages 5 and 6
};

// Samples rendered and thrown away after an open or a load, so that the
// parameter ramps and filter states start settled.
inline constexpr int32_t kSettleSamples = 9000;

class SynthLibrary {
public:
    // The entry function's work. Only the low byte of the message counts;
    // every message answers 1. Messages with a record whose sh_Size is not
    // this layout's size do nothing. Message 7 may come on the host's audio
    // thread; every other message comes on its GUI thread.
    int16_t Dispatch(int32_t message, TSynthHostRecord* record);

private:
    void Open(TSynthHostRecord& record);
    void Close(TSynthHostRecord& record);
    void LoadState(TSynthHostRecord& record);
    void SaveState(TSynthHostRecord& record);
    void RenderBlock(TSynthHostRecord& record);
    TSynthInstance* LiveInstance(const TSynthHostRecord& record) const;

    // Guards live_. Taken only by GUI-thread messages; rendering never looks
    // at the set, it trusts the host to render only open records.
    mutable std::mutex lock_;
    // Every instance block opened and not yet closed. A record copied by the
    // host may still name a block that was closed since; only blocks in here
    // are ever copied or freed.
    std::unordered_set<TSynthInstance*> live_;
};

// Tells the host that the pattern of the instance shown in the editor
// changed: calls the callback with code 8 and the notice {0, the record's
// sh_Owner, the record}. Nothing happens without a callback or a record.
void NotifyPatternChanged(TSynthHostCallback callback, TSynthHostRecord* shown);

} // namespace ravlin
