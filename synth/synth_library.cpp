#include "synth/synth_library.h"

#include <strings.h>

#include <cstring>
#include <new>

#include "platform/ui/windows/application.h"
#include "synth/editor/pattern_edit.h"
#include "synth/editor/ravlin_form.h"

namespace ravlin {

namespace {

void Settle(TSynthEngine& engine) {
    int16_t scratch[kSettleSamples];
    Render(engine, scratch, kSettleSamples);
}

bool IsPatternFile(const char* path) {
    const size_t n = strnlen(path, sizeof TSynthHostRecord::sh_DropFile);
    return n > 4 && n < sizeof TSynthHostRecord::sh_DropFile &&
           strcasecmp(path + n - 4, ".pat") == 0;
}

} // namespace

SynthLibrary::SynthLibrary() = default;

SynthLibrary::~SynthLibrary() {
    // At the end of the process the host's window system may be gone
    // already; its windows go with it.
    if (editor_ && !platform::OnGuiThread()) {
        (void)editor_.release();
    }
}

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
    if (code == kSynthMsgHideEditor) {
        if (editor_) {
            editor_->HideEditor();
        }
        return 1;
    }
    if (code == kSynthMsgFileDropped) {
        DropFile(*record);
        return 1;
    }
    if (!TakesInstance(code)) {
        // The transport messages act on no instance.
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
        if (editor_) {
            editor_->Forget(&instance->engine, record);
        }
        delete instance;
        record->sh_Instance = nullptr;
        if (live_.empty()) {
            editor_.reset();
        }
        break;
    case kSynthMsgShowEditor:
        if (editor_) {
            editor_->Bind(&instance->engine);
            editor_->LoadFromEngine(instance->engine);
            editor_->SetCurrentRecord(record);
            if (record->sh_Callback != nullptr) {
                editor_->SetCallback(record->sh_Callback);
            }
            editor_->ShowEditor();
        }
        break;
    case kSynthMsgDrawPreview:
        DrawPreview(*record, *instance);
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
    if (!editor_ && platform::OnGuiThread()) {
        editor_ = TFormRavlinSynth::Make(static_cast<platform::Window*>(record.sh_MainWindow),
                                         record.sh_Callback, SkinFolder());
        if (editor_) {
            record.sh_EditorWindow = static_cast<platform::Window*>(editor_.get());
        }
    }
    bool copied = false;
    {
        // A record the host duplicated together with its object still names
        // the source's block: the new instance takes that instance's sound.
        std::lock_guard<std::mutex> guard(lock_);
        auto* source = static_cast<TSynthInstance*>(record.sh_Instance);
        if (live_.count(source)) {
            CopySettingsFrom(instance->engine, source->engine);
            copied = true;
        } else {
            Initialise(instance->engine);
        }
    }
    TSynthEngine& engine = instance->engine;
    // The block is not in live_ yet, so no render can reach it while the
    // editor writes into it.
    if (editor_) {
        editor_->Bind(&engine);
        if (!copied) {
            editor_->Random(false);
        }
    }
    SetOutputRate(engine, record.sh_Format.wf_SamplesPerSec);
    SetPosition(engine, 0);
    if (editor_) {
        editor_->ApplyKnobs();
    }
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
    if (editor_) {
        editor_->Bind(&instance.engine);
        editor_->LoadFromEngine(instance.engine);
    }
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

void SynthLibrary::DrawPreview(TSynthHostRecord& record, TSynthInstance& instance) {
    if (!editor_ || record.sh_DC == nullptr) {
        return;
    }
    // The step length from the record's rate and tempo, not from the voice,
    // which belongs to the rendering thread.
    const double tempo = record.sh_Tempo > 0 ? record.sh_Tempo : 120.0;
    editor_->DrawPreview(*static_cast<platform::Canvas*>(record.sh_DC), record.sh_Area,
                         instance.engine, StepSamples(record.sh_Format.wf_SamplesPerSec, tempo));
}

void SynthLibrary::DropFile(TSynthHostRecord& record) {
    if (!editor_ || !IsPatternFile(record.sh_DropFile)) {
        return;
    }
    const std::string path(record.sh_DropFile,
                           strnlen(record.sh_DropFile, sizeof record.sh_DropFile));
    editor_->LoadPatternFile(path);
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
