#include "synth/synth_library.h"

#include <new>

namespace ravlin {

namespace {

void Settle(TSynthEngine& engine) {
    int16_t scratch[kSettleSamples];
    Render(engine, scratch, kSettleSamples);
}

} // namespace

int16_t SynthLibrary::Dispatch(int32_t message, TSynthHostRecord* record) {
    const int32_t code = message & 0xFF;
    if (code < kSynthMsgOpen || code > kSynthMsgDrawPreview || record == nullptr ||
        record->sh_Size != kSynthHostRecordSize) {
        return 1;
    }
    if (code == kSynthMsgOpen) {
        Open(*record);
        return 1;
    }
    if (!TakesInstance(code)) {
        // Hide and the transport messages act on no instance.
        return 1;
    }
    // The whole message runs under the lock: a close waits for a render of
    // the same block on the audio thread, and a record naming a block that
    // was closed since is answered 0 and never touched.
    std::lock_guard<std::mutex> guard(lock_);
    auto* instance = static_cast<TSynthInstance*>(record->sh_Instance);
    if (!live_.count(instance)) {
        return 0;
    }
    switch (code) {
    case kSynthMsgClose:
        live_.erase(instance);
        delete instance;
        record->sh_Instance = nullptr;
        break;
    case kSynthMsgLoadState:
        LoadState(*record, *instance);
        break;
    case kSynthMsgSaveState:
        SaveState(*record, *instance);
        break;
    case kSynthMsgRender:
        RenderBlock(*record, *instance);
        break;
    default:
        // Show and draw preview act on the editor, which does not exist.
        break;
    }
    return 1;
}

bool SynthLibrary::TakesInstance(int32_t code) {
    switch (code) {
    case kSynthMsgClose:
    case kSynthMsgShowEditor:
    case kSynthMsgLoadState:
    case kSynthMsgSaveState:
    case kSynthMsgRender:
    case kSynthMsgDrawPreview:
        return true;
    default:
        return false;
    }
}

void SynthLibrary::Open(TSynthHostRecord& record) {
    auto* instance = new (std::nothrow) TSynthInstance;
    if (instance == nullptr) {
        record.sh_Instance = nullptr;
        return;
    }
    instance->reserved = 0;
    {
        // A record the host duplicated together with its object still names
        // the source's block: the new instance takes that instance's sound.
        std::lock_guard<std::mutex> guard(lock_);
        auto* source = static_cast<TSynthInstance*>(record.sh_Instance);
        if (live_.count(source)) {
            CopySettingsFrom(instance->engine, source->engine);
        } else {
            Initialise(instance->engine);
        }
    }
    TSynthEngine& engine = instance->engine;
    SetOutputRate(engine, record.sh_Format.wf_SamplesPerSec);
    SetPosition(engine, 0);
    Settle(engine);
    {
        std::lock_guard<std::mutex> guard(lock_);
        live_.insert(instance);
    }
    record.sh_InstanceSize = static_cast<int32_t>(sizeof(TSynthInstance));
    record.sh_Instance = instance;
}

void SynthLibrary::LoadState(TSynthHostRecord& record, TSynthInstance& instance) {
    if (record.sh_File == nullptr || record.sh_FileRead == nullptr) {
        return;
    }
    int32_t wanted = record.sh_StateSize < kSynthStateSize ? record.sh_StateSize : kSynthStateSize;
    if (wanted < 0) {
        wanted = 0;
    }
    const int32_t got = record.sh_FileRead(record.sh_File, instance.saveArea.bytes, wanted);
    if (got < 0) {
        return;
    }
    // What the chunk does not hold keeps its default value.
    TSynthSettings settings = DefaultSettings();
    UnpackState(instance.saveArea.bytes, got < wanted ? got : wanted, settings);
    WriteSettings(instance.engine, settings);
    Settle(instance.engine);
}

void SynthLibrary::SaveState(TSynthHostRecord& record, TSynthInstance& instance) {
    if (record.sh_File == nullptr || record.sh_FileWrite == nullptr) {
        return;
    }
    PackState(ReadSettings(instance.engine), instance.saveArea);
    record.sh_FileWrite(record.sh_File, instance.saveArea.bytes, kSynthStateSize);
}

void SynthLibrary::RenderBlock(TSynthHostRecord& record, TSynthInstance& instance) {
    if (record.sh_Buffer == nullptr || record.sh_Count <= 0) {
        return;
    }
    TSynthEngine& engine = instance.engine;
    // The tempo before the position, so that the block's step grid is the
    // one of its own tempo.
    SetOutputRate(engine, record.sh_Format.wf_SamplesPerSec);
    SetTempo(engine, record.sh_Tempo);
    SetPosition(engine, record.sh_Position);
    Render(engine, record.sh_Buffer, record.sh_Count);
}

void NotifyPatternChanged(TSynthHostCallback callback, TSynthHostRecord* shown) {
    if (callback == nullptr || shown == nullptr) {
        return;
    }
    TSynthNotice notice{};
    notice.sn_Owner = shown->sh_Owner;
    notice.sn_Record = shown;
    callback(kSynthNoticePatternChanged, &notice);
}

} // namespace ravlin
