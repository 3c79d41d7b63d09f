#pragma once

// The plug-in's side of the message protocol: the instance blocks of the
// records the host opened and what each message does to them. One
// SynthLibrary lives in the loaded library and serves every host record.

#include "synth/host_record.h"
#include "synth/synth_engine.h"
#include "synth/synth_state.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_set>

namespace ravlin {

class TFormRavlinSynth;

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

// The editor is made by the first open on a host that runs a window system
// (the host's GUI thread exists) and serves every instance; without one the
// messages that act on it do nothing.
class SynthLibrary {
public:
    SynthLibrary();
    ~SynthLibrary();
    // The entry function's work. Only the low byte of the message counts.
    // Messages with a record whose sh_Size is not this layout's size do
    // nothing. A message that acts on an instance (close, show, load, save,
    // render, draw preview) answers 0 and does nothing when the record's
    // block is not one this library opened and has not closed since; every
    // other message answers 1. Message 7 may come on the host's audio
    // thread; every other message comes on its GUI thread.
    int16_t Dispatch(int32_t message, TSynthHostRecord* record);

    // The shared editor, null while none exists.
    TFormRavlinSynth* Editor() const { return editor_.get(); }

private:
    static bool TakesInstance(int32_t code);
    void Open(TSynthHostRecord& record);
    void LoadState(TSynthHostRecord& record, TSynthInstance& instance);
    void SaveState(TSynthHostRecord& record, TSynthInstance& instance);
    void RenderBlock(TSynthHostRecord& record, TSynthInstance& instance);
    void DrawPreview(TSynthHostRecord& record, TSynthInstance& instance);
    void DropFile(TSynthHostRecord& record);

    // Guards live_ and is held for the whole of every message that acts on
    // an instance, so a block is never freed while a render of it runs on
    // the audio thread. A render therefore waits at most for one GUI
    // message on the same library (a load's settling render the longest).
    mutable std::mutex lock_;
    // Every instance block opened and not yet closed. A record copied by the
    // host may still name a block that was closed since; only blocks in here
    // are ever used, copied or freed.
    std::unordered_set<TSynthInstance*> live_;
    std::unique_ptr<TFormRavlinSynth> editor_;
};

// Tells the host that the pattern of the instance shown in the editor
// changed: calls the callback with code 8 and the notice {0, the record's
// sh_Owner, the record}. Nothing happens without a callback or a record.
void NotifyPatternChanged(TSynthHostCallback callback, TSynthHostRecord* shown);

} // namespace ravlin
