// The voices of setup slots: start, block render from memory or from a file
// stream, speed for tempo and key, mute, release and stop.

#include "studio/engine/output/dsound_errors.h"
#include "studio/engine/output/sound_engine.h"
#include "studio/engine/pads/mix_kernels.h"
#include "studio/engine/program/fast_memory.h"
#include "studio/engine/program/studio_memory.h"
#include "studio/engine/setups/setup_bank.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace studio {

namespace {

constexpr double kSemitone = 1.059463;
constexpr int32_t kStreamWindowBytes = kStreamWindowValues * 2;

SetupData* BankData(const SetupSlot* slot) {
    CSetupBank* bank = slot->bankNumber < 2 ? gSetupBanks[slot->bankNumber].load() : nullptr;
    return bank ? bank->GetData() : nullptr;
}

int32_t VelocityLevel(uint32_t volume, int velocity) {
    const int32_t v = static_cast<int32_t>(volume);
    return v - (127 - velocity) * v / 127;
}

bool Loops(const SetupSlot* s) {
    return (s->wave.playFlags & kPlayLooped) || s->triggerMode == kTriggerSync;
}

// The tempo part of a voice's speed; a sample tempo of 0 gives none.
void ApplyTempo(EngineVoice& v, const SetupSlot* s, const SetupData* bank) {
    if (!bank || (s->wave.playFlags & kPlayNoTempo) || s->sampleTempo == 0 || bank->tempo <= 0)
        return;
    if (s->wave.playFlags & kPlayStretchTempo) {
        v.stretch.ratio = s->sampleTempo / bank->tempo;
        v.speed = 1.0f;
    } else {
        v.stretch.ratio = 1.0;
        v.speed = static_cast<float>(bank->tempo / s->sampleTempo);
    }
}

// A deck song plays at its key's speed scaled by the bank's tempo against its
// base tempo: the pitch knob's factor, which also scales the sequence.
float DeckSongSpeed(const EngineVoice& v, const SetupData* bank) {
    if (!bank || bank->baseTempo <= 0 || bank->tempo <= 0)
        return v.keySpeed;
    return static_cast<float>(v.keySpeed * (bank->tempo / bank->baseTempo));
}

// A voice as it starts the slot's wave: at its start, at its own speed,
// nothing pending.
void ResetVoice(EngineVoice& v, const WaveInfo& w) {
    // Whole frames of a stream: its converted length may end in a part.
    v.sampleLength = w.streamRequest ? w.streamRequest->streamBytes & ~3u : w.sampleBytes;
    v.resyncOffset = 0;
    v.ringPosition = 0;
    v.position = 0;
    v.syncMaster = nullptr;
    v.syncPending = 1;
    v.releasing = 0;
    v.firstRerender = 1;
    v.resyncPending = 0;
    v.repositionPending = 0;
    v.dropNextStreamBlock = 0;
    v.speed = 1.0f;
    v.releaseGain = 1.0f;
    v.releaseStep = 0.0f;
    v.interpolator = Interpolator{};
    v.stretch = StretchState{};
    if (w.sampleData && !w.streamRequest) {
        auto* start = reinterpret_cast<int16_t*>(w.sampleData);
        StretchInit(&v.stretch, static_cast<int32_t>(w.sampleBytes / 2), start, start, 1.0);
    }
}

} // namespace

int32_t CSoundEngine::GetCrossfadedLevel(const SetupSlot* slot) const {
    const int32_t c = static_cast<int32_t>(slot->crossfadePosition);
    const int32_t l = static_cast<int32_t>(slot->wave.level);
    if (IsDiscRender())
        return l;
    if (c > 63)
        return slot->bankNumber == 1 ? l : l - (l / 64) * (c - 63);
    return slot->bankNumber == 0 ? l : l - (64 - c) * (l / 64);
}

void CSoundEngine::StartVoiceStream(EngineVoice& v, const WaveInfo& w) {
    auto* s = new (std::nothrow) VoiceStream;
    const uint32_t size = w.sampleBytes;
    if (s) {
        s->source = w.streamRequest;
        s->size = size;
        s->play = static_cast<uint8_t*>(MyAllocGlobalPtr(static_cast<int32_t>(size), kMemSample));
        s->fill = static_cast<uint8_t*>(MyAllocGlobalPtr(static_cast<int32_t>(size), kMemSample));
        s->window = static_cast<int16_t*>(MyAllocGlobalPtr(kStreamWindowBytes, kMemSample));
    }
    if (s && s->play && s->fill && s->window) {
        std::memcpy(s->play, w.sampleData, size);
        // A sample that the preload holds whole goes on at its loop.
        const uint32_t next = size >= v.sampleLength ? v.loopPosition : size;
        s->request = StreamRequest{next, size, s->fill, &s->fillMutex, &s->ready};
        RequestNextFill(*s);
        v.stream = s;
    } else if (s) {
        FreeVoiceStream(s);
    }
}

void CSoundEngine::PlaySlot(SetupSlot* slot, int16_t* voiceOut, int key, int velocity,
                            int rerender) {
    if (!slot)
        return;
    if (IsOutputReleased() && !RestoreOutput())
        return;
    // The timer finishes voices under the engine lock; the choice of a free
    // one is made under it too. Only the GUI thread starts voices, so the
    // chosen one stays free until it is activated below.
    EngineVoice* free = nullptr;
    {
        std::lock_guard<std::recursive_mutex> lock(gEngineLock);
        for (EngineVoice& v : voices_)
            if (!v.active) {
                free = &v;
                break;
            }
    }
    if (!free)
        return;
    EngineVoice& v = *free;
    WaveInfo& w = slot->wave;
    FreeVoiceStream(v);
    v.slot = slot;
    w.voice = static_cast<int16_t>(v.index);
    if (voiceOut)
        *voiceOut = static_cast<int16_t>(v.index);
    ResetVoice(v, w);
    const SetupData* bank = BankData(slot);
    if (slot->triggerMode == kTriggerOneShot || slot->triggerMode == kTriggerSync)
        ApplyTempo(v, slot, bank);
    if (bank && bank->headerValue != 0)
        v.speed = static_cast<float>(std::pow(kSemitone, bank->headerValue));
    if (slot->triggerMode == kTriggerTuned) {
        const double rate = channel_.format ? channel_.format->samplesPerSec : 44100.0;
        v.speed = static_cast<float>(
            std::trunc(w.sampleRate * std::pow(kSemitone, key - static_cast<int>(slot->rootNote))) /
            rate);
        v.loopPosition = w.loopPosition.load();
    } else {
        v.loopPosition = 0;
    }
    v.keySpeed = v.speed;
    if (slot->deckSong)
        v.speed = DeckSongSpeed(v, bank);
    v.velocity = static_cast<uint32_t>(velocity);
    w.level = static_cast<uint32_t>(VelocityLevel(w.volume, velocity));
    v.targetVolume = v.currentVolume = GetCrossfadedLevel(slot);
    if (slot->startOffsetValid) {
        v.resyncPending = 1;
        v.resyncOffset = slot->startOffsetMs;
        slot->startOffsetValid = 0;
    }
    if ((w.playFlags & kPlayStreamed) && w.streamRequest && w.sampleData)
        StartVoiceStream(v, w);
    std::lock_guard<std::recursive_mutex> lock(gEngineLock);
    if (slot->triggerMode == kTriggerOneShot || slot->triggerMode == kTriggerSync)
        RequestLoopSync();
    v.state = (slot->triggerMode & kTriggerSync) ? kVoiceMuted : kVoicePlaying;
    v.track = w.engineTrack % kEngineTracks;
    EngineTrack& t = tracks_[v.track];
    // A later rebuild of the queued output takes the voice's and the track's
    // shares out of it: a new voice has none yet, nor has a track that was
    // silent (its ring stood still while the output went on).
    if (v.ring)
        std::fill(v.ring, v.ring + v.ringSize, 0);
    if (!t.active && t.ring)
        std::fill(t.ring, t.ring + t.ringSize, 0);
    t.active = 1;
    ++t.voiceCount;
    v.active = 1;
    w.stateFlags |= kStateVoiceStarted;
    if (rerender && Rerenders())
        RefillVoiceBuffer(&channel_, v);
}

void CSoundEngine::FreeVoiceStream(EngineVoice& v) {
    VoiceStream* s = v.stream;
    v.stream = nullptr;
    FreeVoiceStream(s);
}

void CSoundEngine::FreeVoiceStream(VoiceStream* s) {
    if (!s)
        return;
    // A fill still running owns the fill buffer until it signals.
    s->ready.Wait();
    MyFreeGlobalPtr(s->play, static_cast<int32_t>(s->size), kMemSample);
    MyFreeGlobalPtr(s->fill, static_cast<int32_t>(s->size), kMemSample);
    MyFreeGlobalPtr(s->window, kStreamWindowBytes, kMemSample);
    delete s;
}

void CSoundEngine::ReleaseVoice(int n) {
    if (n < 0 || n >= kEngineVoices)
        return;
    VoiceStream* cut = nullptr;
    {
        std::lock_guard<std::recursive_mutex> lock(gEngineLock);
        cut = ReleaseVoiceLocked(voices_[n]);
    }
    // Its fill may still run: waited for without the engine lock, so the
    // tick goes on meanwhile.
    FreeVoiceStream(cut);
}

VoiceStream* CSoundEngine::ReleaseVoiceLocked(EngineVoice& v) {
    if (!v.slot || !v.active)
        return nullptr;
    const uint32_t r = v.slot->wave.releaseTime;
    if (r == 0) {
        v.state = kVoiceStop;
        if (Rerenders())
            RefillVoiceBuffer(&channel_, v);
        v.active = 0;
        EngineTrack& t = tracks_[v.track];
        if (--t.voiceCount <= 0) {
            t.voiceCount = 0;
            t.active = 0;
        }
        VoiceStream* s = v.stream;
        v.stream = nullptr;
        return s;
    }
    // The fade lasts r x 200 values in every output mode.
    const float scale = outputMode_ == 2 ? 2.0f : outputMode_ == 4 ? 4.0f : 1.0f;
    v.releasing = 1;
    v.releaseStep = -1.0f / (static_cast<float>(r) * 200.0f) * scale;
    if (!IsRenderBusy()) {
        v.state = kVoiceReleasing;
        if (Rerenders())
            RefillVoiceBuffer(&channel_, v);
    }
    return nullptr;
}

void CSoundEngine::StopBankVoices(uint32_t bank) {
    // What the voices have already mixed ahead of the play cursor leaves the
    // output too; otherwise a stopped deck sounds on for a buffer under the
    // next one.
    std::lock_guard<std::recursive_mutex> lock(gEngineLock);
    for (EngineVoice& v : voices_)
        if (v.active && v.slot && v.slot->bankNumber == bank) {
            v.state = kVoiceStop;
            if (Rerenders())
                RefillVoiceBuffer(&channel_, v);
        }
}

void CSoundEngine::UnmuteSlot(SetupSlot* slot, int velocity) {
    slot->wave.level = static_cast<uint32_t>(VelocityLevel(slot->wave.volume, velocity));
    const int32_t level = GetCrossfadedLevel(slot);
    std::lock_guard<std::recursive_mutex> lock(gEngineLock);
    for (EngineVoice& v : voices_)
        if (v.active && v.slot == slot) {
            v.targetVolume = level;
            v.currentVolume = level;
            v.state = kVoicePlaying;
            if (Rerenders())
                RefillVoiceBuffer(&channel_, v);
        }
    slot->wave.stateFlags |= kStateSyncUnmuted;
}

void CSoundEngine::MuteSlot(SetupSlot* slot) {
    slot->wave.stateFlags &= ~kStateSyncUnmuted;
    std::lock_guard<std::recursive_mutex> lock(gEngineLock);
    for (EngineVoice& v : voices_)
        if (v.active && v.slot == slot) {
            v.state = kVoiceMuted;
            if (Rerenders())
                RefillVoiceBuffer(&channel_, v);
        }
}

void CSoundEngine::SetSlotVoicesVolume(SetupSlot* slot, int32_t volume) {
    if (slot->kind != kSlotSample)
        return;
    for (EngineVoice& v : voices_)
        if (v.active && v.slot == slot) {
            v.currentVolume = v.targetVolume.load();
            v.targetVolume = volume;
        }
}

void CSoundEngine::UpdateSlotVelocity(SetupSlot* slot, int velocity) {
    if (slot->kind != kSlotSample || !(slot->wave.stateFlags & kStateSyncUnmuted))
        return;
    slot->wave.level = static_cast<uint32_t>(VelocityLevel(slot->wave.volume, velocity));
    std::lock_guard<std::recursive_mutex> lock(gEngineLock);
    const int32_t level = GetCrossfadedLevel(slot);
    for (EngineVoice& v : voices_)
        if (v.active && v.slot == slot) {
            v.currentVolume = v.targetVolume.load();
            v.targetVolume = level;
        }
}

void CSoundEngine::SyncVoicesToTempo(uint32_t bank) {
    CSetupBank* b = bank < 2 ? gSetupBanks[bank].load() : nullptr;
    if (!b)
        return;
    for (EngineVoice& v : voices_) {
        const SetupSlot* s = v.slot;
        if (v.active && s && s->bankNumber == bank && s->kind == kSlotSample &&
            s->triggerMode == kTriggerSync && (s->wave.stateFlags & kStateVoiceStarted))
            ApplyTempo(v, s, b->GetData());
    }
}

void CSoundEngine::SyncDeckSongToTempo(uint32_t bank) {
    CSetupBank* b = bank < 2 ? gSetupBanks[bank].load() : nullptr;
    if (!b)
        return;
    for (EngineVoice& v : voices_) {
        const SetupSlot* s = v.slot;
        if (v.active && s && s->bankNumber == bank && s->deckSong)
            v.speed = DeckSongSpeed(v, b->GetData());
    }
}

void CSoundEngine::SyncVoicesPitchToTempo(uint32_t bank) {
    CSetupBank* b = bank < 2 ? gSetupBanks[bank].load() : nullptr;
    if (!b)
        return;
    const float speed = static_cast<float>(std::pow(kSemitone, b->GetData()->headerValue));
    for (EngineVoice& v : voices_) {
        const SetupSlot* s = v.slot;
        if (v.active && s && s->bankNumber == bank && s->kind == kSlotSample &&
            s->triggerMode == kTriggerSync && (s->wave.stateFlags & kStateVoiceStarted))
            v.speed = speed;
    }
}

// Renders the block into the voice's own ring and mixes it into the track
// span with the voice's pan and volume ramp.
void CSoundEngine::MixSampleVoice(EngineVoice& v, int16_t* trackSpan, uint32_t bytes) {
    if (!v.ring || v.ringSize == 0)
        return;
    const bool mono = outputMode_ == 4;
    const int shift = static_cast<int>(trackDamp_.load());
    uint32_t done = 0;
    while (done < bytes) {
        if (v.ringPosition >= v.ringSize)
            v.ringPosition = 0;
        const uint32_t part = std::min(bytes - done, v.ringSize - v.ringPosition);
        auto* ring = reinterpret_cast<int16_t*>(v.ring + v.ringPosition);
        FastFill(ring, part);
        if (part % 4 == 0)
            RenderVoice(v, ring, part);
        const uint32_t state = v.state.load(std::memory_order_relaxed);
        // Without a re-render of the queued output a releasing voice is
        // heard through the block path, so its fade lasts as long in every
        // mode.
        if (state == kVoicePlaying || state == kVoiceEnded || state == kVoiceReleasing) {
            const int32_t pan =
                mono ? 0 : (static_cast<int32_t>(v.slot->wave.pan) - 400) * 32768 / 400;
            const int values = static_cast<int>(part / 2);
            int16_t* dst = trackSpan + done / 2;
            const int32_t target = v.targetVolume.load(std::memory_order_relaxed);
            const int32_t current = v.currentVolume.load(std::memory_order_relaxed);
            if (target == current) {
                MixStereoPan(ring, dst, values, current, pan, shift);
            } else if (part < 100) {
                MixStereoPanRamp(ring, dst, values, target, current, pan, shift);
            } else {
                MixStereoPanRamp(ring, dst, 50, target, current, pan, shift);
                MixStereoPan(ring + 50, dst + 50, values - 50, target, pan, shift);
            }
            v.currentVolume.store(target, std::memory_order_relaxed);
            if (v.state.load(std::memory_order_relaxed) == kVoiceEnded)
                v.state.store(kVoiceStop, std::memory_order_relaxed);
        }
        v.ringPosition += part;
        if (v.ringPosition >= v.ringSize)
            v.ringPosition = 0;
        done += part;
    }
}

// Asks the fill thread for the stream's next buffer. A refused request
// leaves the ready event set (so the stream is freed without a wait) and
// dries the stream up: no fill will follow what the play buffer holds.
void CSoundEngine::RequestNextFill(VoiceStream& s) {
    CMediaIO* io = GetMediaIO();
    if (!io || io->RequestRead(s.source->stream, &s.request, kFillAboveNormal) != kStreamOk)
        s.dried = true;
}

// Takes up to bytes from a streamed voice's play buffer, swapping in the
// fill buffer when the play buffer is used up and its fill is done. Never
// waits: a fill that is not done gives nothing. While a drop is pending the
// play buffer holds what was read before a jump, and nothing is taken.
uint32_t CSoundEngine::TakeFromStream(EngineVoice& v, uint8_t* out, uint32_t bytes) {
    VoiceStream* s = v.stream;
    if (!s)
        return 0;
    uint32_t taken = 0;
    while (taken < bytes) {
        if (s->readOffset >= s->size || v.repositionPending || v.dropNextStreamBlock) {
            if (s->dried) {
                // Nothing follows the play buffer: the voice ends as at the
                // end of its sample.
                if (v.state.load(std::memory_order_relaxed) != kVoiceStop)
                    v.state.store(kVoiceEnded, std::memory_order_relaxed);
                break;
            }
            if (!s->ready.IsSet() || !s->fillMutex.try_lock())
                break;
            std::swap(s->play, s->fill);
            s->readOffset = 0;
            uint32_t next =
                v.repositionPending ? v.position : s->request.nextFilePosition + s->size;
            if (next >= v.sampleLength)
                next = v.loopPosition;
            s->request.nextFilePosition = next;
            s->request.fillBuffer = s->fill;
            s->fillMutex.unlock();
            RequestNextFill(*s);
            v.dropNextStreamBlock = 0;
            if (v.repositionPending) {
                v.repositionPending = 0;
                v.dropNextStreamBlock = 1;
            }
            continue;
        }
        const uint32_t k = std::min(s->size - s->readOffset, bytes - taken);
        std::memcpy(out + taken, s->play + s->readOffset, k);
        s->readOffset += k;
        taken += k;
    }
    return taken;
}

// Takes up to bytes of the sample from the stream at its cursor, going round
// to the loop position at the sample's end; without loop it stops there.
uint32_t CSoundEngine::TakeStreamed(EngineVoice& v, uint8_t* out, uint32_t bytes, bool loop) {
    VoiceStream* s = v.stream;
    uint32_t got = 0;
    while (got < bytes) {
        if (s->cursor >= v.sampleLength) {
            if (!loop)
                break;
            s->cursor = v.loopPosition;
            s->wrapped = true;
            // The play buffer holds the sample's end: the rest of it lies
            // past the end, and the fill behind it starts at the loop.
            s->readOffset = s->size;
        }
        const uint32_t chunk = std::min(bytes - got, v.sampleLength - s->cursor);
        const uint32_t k = TakeFromStream(v, out + got, chunk);
        s->cursor += k;
        got += k;
        if (k < chunk)
            break;
    }
    return got;
}

namespace {

// The sample position `back` bytes behind the stream's cursor.
uint32_t BehindCursor(const EngineVoice& v, const VoiceStream& s, int64_t back) {
    int64_t p = static_cast<int64_t>(s.cursor) - back;
    const auto loop = static_cast<int64_t>(v.loopPosition);
    if (s.wrapped && p < loop)
        p = static_cast<int64_t>(v.sampleLength) - (loop - p);
    return static_cast<uint32_t>(std::clamp<int64_t>(p, 0, v.sampleLength)) & ~3u;
}

// The signed distance a read point moved round the stretch ring.
int64_t RingMove(int64_t from, const int16_t* to, const int16_t* ring) {
    constexpr int64_t w = kStreamWindowValues;
    int64_t d = ((to - ring) - from % w + w) % w;
    return d > w / 2 ? d - w : d;
}

} // namespace

// A streamed voice at a speed other than 1.0: the frames come from the
// stream into the window, the interpolator runs over them and the frames it
// has not passed stay for the next chunk, so that nothing is read twice and
// the resampling runs on across blocks, fills and loop ends.
uint32_t CSoundEngine::RenderStreamResampled(EngineVoice& v, uint8_t* dst, uint32_t bytes,
                                             bool loop) {
    VoiceStream& s = *v.stream;
    const bool mono = outputMode_ == 4;
    const uint32_t frame = mono ? 2 : 4;
    const uint64_t step = static_cast<uint32_t>(v.speed * 65536.0f);
    const uint64_t room = kStreamWindowValues * 2 / frame;
    auto* work = reinterpret_cast<uint8_t*>(s.window);
    uint32_t produced = 0;
    while (produced < bytes && step > 0) {
        const uint64_t fraction = v.interpolator.fraction;
        // The last frame read is the one the interpolator stops at.
        const uint64_t fits = (room * 65536 - 1 - fraction) / step;
        const uint64_t want = std::min<uint64_t>((bytes - produced) / frame, fits);
        if (want == 0)
            break;
        const uint64_t needed = ((fraction + want * step) >> 16) + 1;
        if (needed > s.held) {
            const auto more = static_cast<uint32_t>((needed - s.held) * frame);
            s.held += TakeStreamed(v, work + s.held * frame, more, loop) / frame;
        }
        const uint64_t made =
            s.held ? std::min<uint64_t>(want, (s.held * 65536 - 1 - fraction) / step) : 0;
        if (made == 0)
            break;
        v.interpolator.source = s.window;
        v.interpolator.destination = reinterpret_cast<int16_t*>(dst + produced);
        const int values = static_cast<int>(made * frame / 2);
        if (mono)
            InterpolateMono(&v.interpolator, values, static_cast<uint32_t>(step));
        else
            InterpolateStereo(&v.interpolator, values, static_cast<uint32_t>(step));
        const auto passed = static_cast<uint32_t>(v.interpolator.source - s.window) * 2 / frame;
        std::memmove(work, work + passed * frame, (s.held - passed) * frame);
        s.held -= passed;
        ApplyReleaseFade(reinterpret_cast<int16_t*>(dst + produced), values, &v);
        produced += static_cast<uint32_t>(made * frame);
        if (made < want)
            break;
    }
    v.position = BehindCursor(v, s, static_cast<int64_t>(s.held) * frame);
    // The last frame of a sample that does not loop is not passed.
    if (!loop && s.cursor >= v.sampleLength && s.held <= 1 &&
        v.state.load(std::memory_order_relaxed) == kVoicePlaying)
        v.state.store(kVoiceEnded, std::memory_order_relaxed);
    return produced;
}

// A streamed voice stretched at unchanged pitch: the grain stretch of the
// memory voices runs over the window as a ring, which the stream keeps filled
// ahead of its read points; the stretch goes round the whole sample.
uint32_t CSoundEngine::RenderStreamStretched(EngineVoice& v, int16_t* out, uint32_t bytes) {
    VoiceStream& s = *v.stream;
    StretchState& st = v.stretch;
    const bool mono = outputMode_ == 4;
    const uint32_t frameValues = mono ? 1 : 2;
    const int64_t grain = std::max(1, st.grain);
    uint32_t produced = 0; // values
    const uint32_t total = bytes / 2;
    constexpr uint32_t kRun = 1024;
    while (produced < total) {
        const uint32_t run = std::min<uint32_t>(total - produced, kRun) / frameValues * frameValues;
        if (run == 0)
            break;
        // Within a run a read point moves at most two values per output
        // value and jumps once a grain ahead. The window is filled as far as
        // the longest run needs, whatever this one's length: a stream that
        // stalled then stays silent for short blocks too, where the window
        // would have had enough for them.
        const int64_t target = std::max(s.readA, s.readB) + 2 * kRun + grain + 2;
        while (s.written < target) {
            const auto at = static_cast<uint32_t>(s.written % kStreamWindowValues);
            const uint32_t part = static_cast<uint32_t>(
                std::min<int64_t>(target - s.written, kStreamWindowValues - at));
            const uint32_t ask = (part + frameValues - 1) / frameValues * frameValues;
            const uint32_t k =
                TakeStreamed(v, reinterpret_cast<uint8_t*>(s.window + at), ask * 2, true) / 2;
            s.written += k;
            if (k < ask)
                break;
        }
        if (s.written < target)
            break;
        StretchRun(&st, out + produced, static_cast<int>(run), kStretchCopy);
        s.readA += RingMove(s.readA, st.readA, s.window);
        s.readB += RingMove(s.readB, st.readB, s.window);
        ApplyReleaseFade(out + produced, static_cast<int>(run), &v);
        produced += run;
    }
    v.position = BehindCursor(v, s, (s.written - s.readA) * 2);
    return produced * 2;
}

// Starts the way a streamed voice reads its stream afresh: after a jump of
// its position, or when its speed or stretch changed the way. What the
// window held ahead of the position is left behind.
void CSoundEngine::ResetStreamWindow(EngineVoice& v, uint32_t path) {
    VoiceStream& s = *v.stream;
    s.path = path;
    s.held = 0;
    s.written = 0;
    s.readA = 0;
    s.readB = 0;
    s.wrapped = false;
    v.interpolator.fraction = 0;
    StretchInit(&v.stretch, kStreamWindowValues, s.window, s.window, v.stretch.ratio);
}

namespace {

// Moves the voice on by its resync offset (in milliseconds at its speed),
// round its length.
void MoveToResyncOffset(EngineVoice& v, const platform::WaveFormat& format) {
    double b = std::trunc(format.channels * format.samplesPerSec * 2.0 * v.resyncOffset * 0.001);
    if (v.speed != 1.0f)
        b *= v.speed;
    const auto length = static_cast<int64_t>(v.sampleLength);
    int64_t move = static_cast<int64_t>(b) % length;
    if (move < 0)
        move += length;
    v.position = static_cast<uint32_t>((v.position + move) % length) & ~3u;
    v.repositionPending = 1;
}

// The voice's sample at its own rate from memory, from its position on,
// going on at its loop position or ending there.
void CopyVoiceFromMemory(EngineVoice& v, uint8_t* dst, uint32_t bytes, bool loop) {
    const WaveInfo& w = v.slot->wave;
    uint32_t produced = 0;
    while (produced < bytes) {
        if (v.position >= v.sampleLength)
            v.position = v.loopPosition;
        const uint32_t chunk = std::min(bytes - produced, v.sampleLength - v.position);
        std::memcpy(dst + produced, w.sampleData + v.position, chunk);
        ApplyReleaseFade(reinterpret_cast<int16_t*>(dst + produced), static_cast<int>(chunk / 2),
                         &v);
        v.position += chunk;
        produced += chunk;
        if (v.position >= v.sampleLength) {
            v.position = v.loopPosition;
            if (!loop) {
                if (v.state.load(std::memory_order_relaxed) == kVoicePlaying)
                    v.state.store(kVoiceEnded, std::memory_order_relaxed);
                break;
            }
        }
    }
}

// Resampling from memory in 16.16 steps. A muted voice is rendered too: the
// block path does not mix it, and its unmute rebuilds the queued output from
// its ring.
void ResampleVoiceFromMemory(EngineVoice& v, uint8_t* dst, uint32_t bytes, bool loop, bool mono) {
    const WaveInfo& w = v.slot->wave;
    uint32_t produced = 0;
    const uint32_t step = static_cast<uint32_t>(v.speed * 65536.0f);
    const uint32_t frame = mono ? 2 : 4;
    while (produced < bytes && step > 0) {
        if (v.position + frame >= v.sampleLength) {
            v.position = v.loopPosition;
            v.interpolator.fraction = 0;
            if (!loop) {
                if (v.state.load(std::memory_order_relaxed) == kVoicePlaying)
                    v.state.store(kVoiceEnded, std::memory_order_relaxed);
                break;
            }
        }
        const uint64_t framesLeft = (v.sampleLength - v.position) / frame;
        // The interpolator reads one frame past the one it has passed.
        const uint64_t maxOut = ((framesLeft - 1) * 65536 - v.interpolator.fraction) / step;
        uint64_t outFrames = std::min<uint64_t>((bytes - produced) / frame, maxOut);
        if (outFrames == 0) {
            v.position = v.sampleLength;
            continue;
        }
        const auto* source = reinterpret_cast<const int16_t*>(w.sampleData + (v.position & ~1u));
        v.interpolator.source = source;
        v.interpolator.destination = reinterpret_cast<int16_t*>(dst + produced);
        const int values = static_cast<int>(outFrames * frame / 2);
        if (mono)
            InterpolateMono(&v.interpolator, values, step);
        else
            InterpolateStereo(&v.interpolator, values, step);
        ApplyReleaseFade(reinterpret_cast<int16_t*>(dst + produced), values, &v);
        v.position = static_cast<uint32_t>(reinterpret_cast<const uint8_t*>(v.interpolator.source) -
                                           w.sampleData);
        produced += static_cast<uint32_t>(outFrames * frame);
    }
}

} // namespace

void CSoundEngine::RenderVoiceStream(EngineVoice& v, int16_t* out, uint32_t bytes, bool loop) {
    auto* dst = reinterpret_cast<uint8_t*>(out);
    VoiceStream& vs = *v.stream;
    const uint32_t path = v.speed != 1.0f          ? kStreamResample
                          : v.stretch.ratio != 1.0 ? kStreamStretch
                                                   : kStreamCopy;
    if (v.repositionPending) {
        ResetStreamWindow(v, path);
        vs.cursor = v.position;
    } else if (path != vs.path) {
        ResetStreamWindow(v, path);
    }
    if (path == kStreamResample) {
        RenderStreamResampled(v, dst, bytes, loop);
    } else if (path == kStreamStretch) {
        RenderStreamStretched(v, out, bytes);
    } else {
        const uint32_t taken = TakeStreamed(v, dst, bytes, loop);
        ApplyReleaseFade(out, static_cast<int>(taken / 2), &v);
        v.position = vs.cursor >= v.sampleLength ? v.loopPosition : vs.cursor;
        if (!loop && vs.cursor >= v.sampleLength &&
            v.state.load(std::memory_order_relaxed) == kVoicePlaying)
            v.state.store(kVoiceEnded, std::memory_order_relaxed);
    }
}

void CSoundEngine::RenderVoice(EngineVoice& v, int16_t* out, uint32_t bytes) {
    SetupSlot* s = v.slot;
    WaveInfo& w = s->wave;
    const bool loop = Loops(s);
    const bool streamed = v.stream != nullptr;
    const bool mono = outputMode_ == 4;
    // An ended voice has nothing more to play: the re-render of the queued
    // output may have rendered its end already, and its last mix must not
    // start the sample again from its loop position.
    if (v.sampleLength < 4 || (!streamed && !w.sampleData) ||
        v.state.load(std::memory_order_relaxed) == kVoiceEnded)
        return;
    // A deck's song moves with its sequence whatever its trigger mode (a
    // seek moves it back as well as on).
    if (v.resyncPending && (s->triggerMode != kTriggerTuned || s->deckSong) && w.format)
        MoveToResyncOffset(v, *w.format);
    v.resyncOffset = 0;
    v.resyncPending = 0;
    auto* dst = reinterpret_cast<uint8_t*>(out);
    if (streamed) {
        RenderVoiceStream(v, out, bytes, loop);
        return;
    }
    if (v.speed == 1.0f && v.stretch.ratio != 1.0 && v.stretch.spanStart) {
        // Tempo by time-stretch: grains of the sample, looping over all of it;
        // the position follows the stretch's read point.
        StretchRun(&v.stretch, out, static_cast<int>(bytes / 2), kStretchCopy);
        ApplyReleaseFade(out, static_cast<int>(bytes / 2), &v);
        const uint32_t frame = mono ? 2 : 4;
        v.position =
            static_cast<uint32_t>((v.stretch.readA - v.stretch.spanStart) * 2) / frame * frame;
        return;
    }
    if (v.speed == 1.0f) {
        CopyVoiceFromMemory(v, dst, bytes, loop);
        return;
    }
    ResampleVoiceFromMemory(v, dst, bytes, loop, mono);
}

namespace {

// Copies len bytes of a ring ending at its position into a line, or back.
void RingSpan(uint8_t* ring, uint32_t ringSize, uint32_t end, uint32_t len, int16_t* line,
              bool back) {
    const uint32_t start = (end + ringSize - len % ringSize) % ringSize;
    const uint32_t first = std::min(len, ringSize - start);
    auto* bytes = reinterpret_cast<uint8_t*>(line);
    if (back) {
        std::memcpy(ring + start, bytes, first);
        std::memcpy(ring, bytes + first, len - first);
    } else {
        std::memcpy(bytes, ring + start, first);
        std::memcpy(bytes + first, ring, len - first);
    }
}

// A fade over the first m values: in rises from 0, out falls to 0 and
// silences the rest.
void FadeIn(int16_t* v, int values, int m) {
    for (int i = 0; i < m && i < values; ++i)
        v[i] = static_cast<int16_t>(v[i] * (static_cast<double>(i) / m));
}

void FadeOut(int16_t* v, int values, int m) {
    for (int i = 0; i < values; ++i)
        v[i] = i < m ? static_cast<int16_t>(v[i] * (1.0 - static_cast<double>(i) / m)) : 0;
}

} // namespace

void CSoundEngine::SyncToRunningLoop(EngineVoice& v, uint32_t regionLength) {
    auto isLoop = [](const SetupSlot* s) {
        return s && (s->triggerMode == kTriggerOneShot || s->triggerMode == kTriggerSync);
    };
    if (!isLoop(v.slot) || v.sampleLength < 4)
        return;
    EngineVoice* master = nullptr;
    for (EngineVoice& m : voices_)
        if ((m.active || &m == &v) && isLoop(m.slot)) {
            master = &m;
            break;
        }
    if (!master)
        return;
    // A tempo of 0 (or a bank without one) takes no tempo ratio.
    const SetupData* bank = BankData(master->slot);
    const double t = bank ? bank->tempo : 0.0;
    const double masterTempo = master->slot->sampleTempo, ownTempo = v.slot->sampleTempo;
    int64_t p = master->position;
    if (t > 0 && masterTempo > 0 && ownTempo > 0)
        p = static_cast<int64_t>(
            std::trunc(std::trunc(masterTempo / t * master->position) / (ownTempo / t)));
    // The whole length in bytes: positions count bytes, so a quarter of it
    // would fold every loop into its first quarter.
    const auto length = static_cast<int64_t>(v.sampleLength);
    p %= length;
    if (p < 0)
        p += length;
    if (master != &v) {
        p -= regionLength;
        while (p < 0)
            p += length;
    }
    v.position = static_cast<uint32_t>(p) & ~3u;
    if (v.stream)
        v.repositionPending = 1;
    v.syncMaster = master;
}

void CSoundEngine::MixRebuiltTrackSpan(OutputChannel* ch, EngineVoice& v, EngineTrack& t,
                                       uint32_t state, uint32_t len) {
    const int values = static_cast<int>(len / 2);
    const bool mono = outputMode_ == 4;
    const int trackShift = static_cast<int>(trackDamp_.load());
    const int m = std::min(values / 2, 100);
    const int32_t voicePan =
        mono ? 0 : (static_cast<int32_t>(v.slot->wave.pan) - 400) * 32768 / 400;
    const int32_t volume = v.targetVolume.load(std::memory_order_relaxed);
    // The track's ring holds what its filter gave; what is mixed into it
    // anew passes the filter as in the block path, on a copy of the
    // filter so that the block path's own history stays as it is.
    const bool filtered = t.cutoff < 16384;
    const double rate = ch->format ? ch->format->samplesPerSec : 44100.0;
    auto filter = [&](int16_t* span, bool fromRest) {
        Resonator r = t.resonator;
        if (fromRest)
            ClearResonator(&r);
        ResonatorSweep(&r, span, values, t.cutoff, t.cutoff, 8, rate, mono ? 1 : 2);
    };
    if (state == kVoicePlaying) {
        FadeIn(scratchVoice_.data(), values, m);
        if (filtered) {
            std::fill(scratchMix_.begin(), scratchMix_.end(), 0);
            MixStereoPan(scratchVoice_.data(), scratchMix_.data(), values, volume, voicePan,
                         trackShift);
            filter(scratchMix_.data(), true);
            for (int i = 0; i < values; ++i)
                scratchTrack_[i] = static_cast<int16_t>(
                    std::clamp(scratchTrack_[i] + scratchMix_[i], -32768, 32767));
        } else {
            MixStereoPan(scratchVoice_.data(), scratchTrack_.data(), values, volume, voicePan,
                         trackShift);
        }
    } else {
        MixOtherTrackVoices(v, len, mono, trackShift);
        if (state != kVoiceReleasing) {
            // A stopped sync loop is silent at once; others fade out.
            const bool syncStop = state == kVoiceStop && v.slot->triggerMode == kTriggerSync;
            FadeOut(scratchVoice_.data(), values, syncStop ? 0 : m);
        }
        MixStereoPan(scratchVoice_.data(), scratchTrack_.data(), values, volume, voicePan,
                     trackShift);
        if (filtered)
            filter(scratchTrack_.data(), false);
    }
}

void CSoundEngine::MixOtherTrackVoices(const EngineVoice& v, uint32_t len, bool mono,
                                       int trackShift) {
    const int values = static_cast<int>(len / 2);
    std::fill(scratchTrack_.begin(), scratchTrack_.end(), 0);
    for (EngineVoice& o : voices_) {
        if (&o == &v || !o.active || o.track != v.track || !o.ring || !o.slot)
            continue;
        const uint32_t os = o.state.load(std::memory_order_relaxed);
        if (os != kVoicePlaying && os != kVoiceReleasing)
            continue;
        RingSpan(o.ring, o.ringSize, o.ringPosition, len, scratchMix_.data(), false);
        const int32_t pan = mono ? 0 : (static_cast<int32_t>(o.slot->wave.pan) - 400) * 32768 / 400;
        MixStereoPan(scratchMix_.data(), scratchTrack_.data(), values,
                     o.targetVolume.load(std::memory_order_relaxed), pan, trackShift);
    }
}

void CSoundEngine::RefillVoiceBuffer(OutputChannel* ch, EngineVoice& v) {
    if (!ch || !ch->secondary || !ch->secondary->isPlaying() || !v.ring || !v.slot)
        return;
    uint32_t play = 0, write = 0;
    if (ch->secondary->getCurrentPosition(&play, &write) != platform::kAudioOk)
        return;
    const uint32_t size = ch->bufferSize;
    EngineTrack& t = tracks_[v.track];
    if (size == 0 || !t.ring || t.ringSize != size || v.ringSize != size)
        return;
    const uint32_t start = (write + safetyMargin_) % size;
    const uint32_t end =
        std::min<uint32_t>(static_cast<uint32_t>(std::max(ch->writePosition, 0)), size);
    const uint32_t len = ((end + size - start) % size) & ~3u;
    if (len == 0)
        return;
    void* r1 = nullptr;
    void* r2 = nullptr;
    uint32_t b1 = 0, b2 = 0;
    if (ch->secondary->lock(start, len, &r1, &b1, &r2, &b2) != platform::kAudioOk)
        return;
    const int values = static_cast<int>(len / 2);
    const bool mono = outputMode_ == 4;
    const int voiceShift = static_cast<int>(voiceDamp_.load());
    const int32_t trackPan = mono ? 0 : (t.pan - 100) * 32768 / 100;
    scratchOut_.assign(values, 0);
    scratchTrack_.assign(values, 0);
    scratchVoice_.assign(values, 0);
    scratchMix_.assign(values, 0);
    auto* out = reinterpret_cast<uint8_t*>(scratchOut_.data());
    std::memcpy(out, r1, b1);
    if (b2)
        std::memcpy(out + b1, r2, b2);
    RingSpan(t.ring, t.ringSize, t.ringPosition, len, scratchTrack_.data(), false);

    if (syncRequest_.exchange(0)) {
        if (v.syncPending)
            SyncToRunningLoop(v, len);
        v.syncPending = 0;
    }
    uint32_t state = v.state.load(std::memory_order_relaxed);
    const bool tuned = v.slot->triggerMode == kTriggerTuned;
    bool rebuild = true;
    if (state == kVoiceReleasing) {
        RingSpan(v.ring, v.ringSize, v.ringPosition, len, scratchVoice_.data(), false);
        ApplyReleaseFade(scratchVoice_.data(), values, &v);
        RingSpan(v.ring, v.ringSize, v.ringPosition, len, scratchVoice_.data(), true);
    } else if ((state == kVoicePlaying || state == kVoiceMuted) && (v.firstRerender || tuned)) {
        // New audio from the region's start: the voice's ring then runs in
        // step with the output from there. A voice that stops, tuned or not,
        // takes its share out of the queued output below.
        v.ringPosition = 0;
        std::fill(v.ring, v.ring + len, 0);
        RenderVoice(v, reinterpret_cast<int16_t*>(v.ring), len);
        v.ringPosition = len % v.ringSize;
        v.firstRerender = 0;
        rebuild = state == kVoicePlaying;
        RingSpan(v.ring, v.ringSize, v.ringPosition, len, scratchVoice_.data(), false);
    } else {
        RingSpan(v.ring, v.ringSize, v.ringPosition, len, scratchVoice_.data(), false);
    }
    if (rebuild) {
        // The track's old share leaves the output.
        MixStereoPan(scratchTrack_.data(), scratchMix_.data(), values, t.volume, trackPan,
                     voiceShift);
        for (int i = 0; i < values; ++i)
            scratchOut_[i] =
                static_cast<int16_t>(std::clamp(scratchOut_[i] - scratchMix_[i], -32768, 32767));
        MixRebuiltTrackSpan(ch, v, t, state, len);
        std::fill(scratchMix_.begin(), scratchMix_.end(), 0);
        MixStereoPan(scratchTrack_.data(), scratchMix_.data(), values, t.volume, trackPan,
                     voiceShift);
        for (int i = 0; i < values; ++i)
            scratchOut_[i] =
                static_cast<int16_t>(std::clamp(scratchOut_[i] + scratchMix_[i], -32768, 32767));
        RingSpan(t.ring, t.ringSize, t.ringPosition, len, scratchTrack_.data(), true);
        std::memcpy(r1, out, b1);
        if (b2)
            std::memcpy(r2, out + b1, b2);
    }
    if (state == kVoiceReleasing)
        v.state.store(v.releaseGain <= 0.0f ? kVoiceStop : kVoicePlaying,
                      std::memory_order_relaxed);
    if (ch->secondary->unlock(r1, b1, r2, b2) != platform::kAudioOk)
        PostMainWindow(
            WM_ENGINE_DSOUND_ERROR,
            static_cast<uintptr_t>(DSoundResultFromAudioError(platform::kAudioErrGeneric)), 0);
}

} // namespace studio
