#include "studio/engine/pads/pad_recording.h"

#include <cstring>
#include <mutex>

#include "studio/engine/output/sound_engine.h"
#include "studio/engine/program/studio_memory.h"

namespace studio {

bool StartPadRecording(SetupSlot* slot) {
    if (slot == nullptr)
        return false;
    slot->recording = 0;
    FreeSlotData(slot);
    // The bytes are the master blocks as mixed: in mode 4 mono values,
    // although the output's format record says stereo.
    const CSoundEngine* engine = GetMainEngine();
    const uint32_t mode = engine != nullptr ? engine->GetOutputMode() : 1;
    const platform::WaveFormat format =
        platform::MakePcmFormat(mode == 1 ? 44100 : 22050, mode == 4 ? 1 : 2, 16);
    const uint32_t bytes = format.avgBytesPerSec;
    auto* block = static_cast<uint8_t*>(MyAllocGlobalPtr(static_cast<int32_t>(bytes), kMemSample));
    if (block != nullptr)
        std::memset(block, 0, bytes);
    std::lock_guard<std::recursive_mutex> lock(gEngineLock);
    slot->active = 0;
    WaveInfo& w = slot->wave;
    w.sampleFormat = format;
    w.sampleRate = format.samplesPerSec;
    w.format = &w.sampleFormat;
    w.sampleData = block;
    w.sampleBytes = block != nullptr ? bytes : 0;
    // The block is the studio allocator's from the start, so that the
    // buffer's growth frees it as such.
    w.playFlags |= kPlayGlobalMemory;
    w.loopPosition = 0;
    slot->recording = block != nullptr ? 1 : 0;
    return block != nullptr;
}

void FinishPadRecording(SetupSlot* slot, double bankTempo) {
    if (slot == nullptr)
        return;
    std::lock_guard<std::recursive_mutex> lock(gEngineLock);
    WaveInfo& w = slot->wave;
    slot->kind = kSlotSample;
    slot->triggerMode = kTriggerOneShot;
    // A new slot's flags loop the sample: the recording plays once, as long
    // as it was recorded.
    w.playFlags = (w.playFlags & ~kPlayLooped) | kPlayGlobalMemory;
    slot->sampleTempo = static_cast<uint32_t>(bankTempo);
    slot->recording = 0;
    w.sampleBytes = w.loopPosition.load();
    w.loopPosition = 0;
    slot->sampleLoaded = w.sampleData != nullptr ? 1 : 0;
    slot->active = 1;
}

} // namespace studio
