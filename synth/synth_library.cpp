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
    switch (code) {
    case kSynthMsgOpen:
        Open(*record);
        break;
    case kSynthMsgClose:
        Close(*record);
        break;
    case kSynthMsgLoadState:
        LoadState(*record);
        break;
    case kSynthMsgSaveState:
        SaveState(*record);
        break;
    case kSynthMsgRender:
        RenderBlock(*record);
        break;
    default:
        // Show, hide, drop and preview act on the editor, which does not
        // exist; transport start and stop need nothing.
        break;
    }
    return 1;
}

TSynthInstance* SynthLibrary::LiveInstance(const TSynthHostRecord& record) const {
    auto* instance = static_cast<TSynthInstance*>(record.sh_Instance);
    std::lock_guard<std::mutex> guard(lock_);
    return live_.count(instance) ? instance : nullptr;
}

void SynthLibrary::Open(TSynthHostRecord& record) {
    auto* instance = new (std::nothrow) TSynthInstance;
    if (instance == nullptr) {
        record.sh_Instance = nullptr;
        return;
    }
    instance->reserved = 0;
    // A record the host duplicated together with its object still names the
    // source's block: the new instance takes that instance's sound.
    if (const TSynthInstance* source = LiveInstance(record)) {
        CopySettingsFrom(instance->engine, source->engine);
    } else {
        Initialise(instance->engine);
    }
    {
        std::lock_guard<std::mutex> guard(lock_);
        live_.insert(instance);
    }
    record.sh_InstanceSize = static_cast<int32_t>(sizeof(TSynthInstance));
    record.sh_Instance = instance;

    TSynthEngine& engine = instance->engine;
    SetOutputRate(engine, record.sh_Format.wf_SamplesPerSec);
    SetPosition(engine, 0);
    Settle(engine);
}

void SynthLibrary::Close(TSynthHostRecord& record) {
    TSynthInstance* instance = LiveInstance(record);
    if (instance == nullptr) {
        return;
    }
    {
        std::lock_guard<std::mutex> guard(lock_);
        live_.erase(instance);
    }
    delete instance;
    record.sh_Instance = nullptr;
}

void SynthLibrary::LoadState(TSynthHostRecord& record) {
    TSynthInstance* instance = LiveInstance(record);
    if (instance == nullptr || record.sh_File == nullptr || record.sh_FileRead == nullptr) {
        return;
    }
    int32_t wanted = record.sh_StateSize < kSynthStateSize ? record.sh_StateSize : kSynthStateSize;
    if (wanted < 0) {
        wanted = 0;
    }
    const int32_t got = record.sh_FileRead(record.sh_File, instance->saveArea.bytes, wanted);
    if (got < 0) {
        return;
    }
    // What the chunk does not hold keeps its default value.
    TSynthSettings settings = DefaultSettings();
    UnpackState(instance->saveArea.bytes, got < wanted ? got : wanted, settings);
    WriteSettings(instance->engine, settings);
    Settle(instance->engine);
}

void SynthLibrary::SaveState(TSynthHostRecord& record) {
    TSynthInstance* instance = LiveInstance(record);
    if (instance == nullptr || record.sh_File == nullptr || record.sh_FileWrite == nullptr) {
        return;
    }
    PackState(ReadSettings(instance->engine), instance->saveArea);
    record.sh_FileWrite(record.sh_File, instance->saveArea.bytes, kSynthStateSize);
}

void SynthLibrary::RenderBlock(TSynthHostRecord& record) {
    auto* instance = static_cast<TSynthInstance*>(record.sh_Instance);
    if (instance == nullptr || record.sh_Buffer == nullptr || record.sh_Count <= 0) {
        return;
    }
    TSynthEngine& engine = instance->engine;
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
