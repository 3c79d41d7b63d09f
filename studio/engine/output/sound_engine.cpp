/*
 * Mixes voices into track rings, the tracks into an output block, and the block into the looping
 * secondary sound buffer. CallFillMasterBuffer works out which part has been played since the last
 * mix, locks it and has FillMasterBuffer render it; that adds the tracks, applies volume and
 * equalizer, and hands the finished block to recordings, the visual ring and the peak meter.
 * AllocMixBuffers has to supply the rings before a track can sound. gEngineLock guards tracks,
 * voices and buffer swaps, and is recursive because methods holding it call others that take it
 * again. GrowRecordingBuffers keeps room ahead of the recording position, so the mix itself does
 * not allocate for it.
 */
#include "studio/engine/output/sound_engine.h"

#include "libs/mix_pool/mix_pool.h"
#include "studio/engine/output/dsound_errors.h"
#include "studio/engine/output/perf_counter.h"
#include "studio/engine/pads/mix_kernels.h"
#include "studio/engine/program/fast_memory.h"
#include "studio/engine/program/studio_memory.h"
#include "studio/engine/program/studio_shell.h"
#include "studio/engine/setups/setup_bank.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace studio {

std::recursive_mutex gEngineLock;
std::atomic<int> gCurrentChannel{0};

CPerfCounter gCallFillCounter("CallFillMasterBuffer", 100, "SoundEngine");
CPerfCounter gFillCounter("FillMasterBuffer", 100, "SoundEngine");

namespace {

// Ten minutes of the 44.1 kHz stereo format.
constexpr uint32_t kDefaultRecordingLimit = 600u * kEngineDataRate;

void ResetTrack(EngineTrack& t) {
    t = EngineTrack{};
}

// Voices are cleared field by field because their atomic members rule out assigning a fresh
// struct, as ResetTrack does. A field added to the voice must be added here too, or it keeps its
// old value when the rings are replaced.
void ResetVoice(EngineVoice& v) {
    v.ring = nullptr;
    v.ringSize = 0;
    v.slot = nullptr;
    v.track = 0;
    v.active = 0;
    v.releasing = 0;
    v.firstRerender = 0;
    v.state.store(0);
    v.reserved0 = 0;
    v.index = 0;
    v.ringPosition = 0;
    v.rerenderPosition = 0;
    v.reserved1 = 0;
    v.syncPending = 0;
    v.sampleLength = 0;
    v.position = 0;
    v.loopPosition = 0;
    v.reserved2 = 0;
    v.resyncPending = 0;
    v.resyncOffset = 0;
    v.repositionPending = 0;
    v.dropNextStreamBlock = 0;
    v.speed = 1.0f;
    v.interpolator = Interpolator{};
    v.stretch = StretchState{};
    v.targetVolume.store(0);
    v.currentVolume.store(0);
    v.velocity = 0;
    v.releaseGain = 1.0f;
    v.releaseStep = 0.0f;
    v.syncMaster = nullptr;
}

} // namespace

namespace {
std::atomic<CSoundEngine*> gMainEngine{nullptr};
}

// Stores the pointer without taking ownership. The engine's constructor and destructor leave it
// alone, so the caller has to replace it before the registered engine is destroyed.
void SetMainEngine(CSoundEngine* engine) {
    gMainEngine.store(engine);
}

CSoundEngine* GetMainEngine() {
    return gMainEngine.load();
}

// The buffer size is rounded down to whole 4-byte units, one 16-bit stereo frame: 4099 becomes
// 4096. Taking the present time as the last tick makes the first mix wait at least a millisecond.
CSoundEngine::CSoundEngine(uint32_t bufferBytes, platform::Clock& clock)
    : dsBufferSize_(bufferBytes & ~3u), lastTickTime_(clock.nowMs()), clock_(clock),
      recordingLimit_(kDefaultRecordingLimit) {
    gCurrentChannel.store(0);
}

CSoundEngine::~CSoundEngine() {
    std::lock_guard<std::recursive_mutex> lock(gEngineLock);
    // Streams are released while the voice fields still hold their values; FreeMixBuffers resets
    // those fields afterwards.
    for (EngineVoice& v : voices_)
        FreeVoiceStream(v);
    FreeChannel(&channel_);
    FreeMixBuffers();
}

// Other values leave the mode unchanged. Mode 4 is the mono output, and the mode also divides
// kEngineDataRate in GrowRecordingBuffers, so it must not become zero.
void CSoundEngine::SetOutputMode(uint32_t mode) {
    if (mode == 1 || mode == 2 || mode == 4)
        outputMode_ = mode;
}

void CSoundEngine::SetConfiguredDevice(const uint8_t guid[16], const std::string& name) {
    std::memcpy(configuredGuid_, guid, sizeof(configuredGuid_));
    configuredName_ = name;
}

void CSoundEngine::GetConfiguredDevice(uint8_t guid[16], std::string* name) const {
    std::memcpy(guid, configuredGuid_, sizeof(configuredGuid_));
    if (name != nullptr)
        *name = configuredName_;
}

// Gives the tracks and voices a zeroed ring of the same size, or none at all. The old rings go
// first, so after a failure the engine has no rings and FillMasterBuffer skips its tracks.
// Allocation happens before gEngineLock is taken, which keeps the wait for a running mix short.
bool CSoundEngine::AllocMixBuffers(uint32_t bytes) {
    FreeMixBuffers();
    // The arrays start as null so that the failure path can tell which rings were made, wherever
    // the allocation stopped.
    uint8_t* trackRings[kEngineTracks] = {};
    uint8_t* voiceRings[kEngineVoices] = {};
    const auto make = [bytes](uint8_t** rings, int count, int type) {
        for (int i = 0; i < count; ++i) {
            rings[i] = static_cast<uint8_t*>(MyAllocGlobalPtr(static_cast<int32_t>(bytes), type));
            if (rings[i] == nullptr)
                return false;
            FastFill(rings[i], bytes);
        }
        return true;
    };
    if (!make(trackRings, kEngineTracks, kMemTrackRing) ||
        !make(voiceRings, kEngineVoices, kMemVoiceRing)) {
        for (uint8_t* r : trackRings)
            if (r != nullptr)
                MyFreeGlobalPtr(r, static_cast<int32_t>(bytes), kMemTrackRing);
        for (uint8_t* r : voiceRings)
            if (r != nullptr)
                MyFreeGlobalPtr(r, static_cast<int32_t>(bytes), kMemVoiceRing);
        return false;
    }
    std::lock_guard<std::recursive_mutex> lock(gEngineLock);
    for (int i = 0; i < kEngineTracks; ++i) {
        EngineTrack& t = tracks_[i];
        ResetTrack(t);
        t.ring = trackRings[i];
        t.ringSize = bytes;
        t.trackNumber = static_cast<uint32_t>(i);
    }
    for (int i = 0; i < kEngineVoices; ++i) {
        EngineVoice& v = voices_[i];
        ResetVoice(v);
        v.ring = voiceRings[i];
        v.ringSize = bytes;
        v.index = static_cast<uint32_t>(i);
        v.reserved0 = -1;
    }
    return true;
}

// Detaches the rings under gEngineLock and frees them in a second step. A mix holding the lock
// therefore sees either a valid ring or null, and no memory is freed while such a mix uses it.
// With no rings present it merely resets the tracks and voices.
void CSoundEngine::FreeMixBuffers() {
    struct Ring {
        uint8_t* data;
        uint32_t bytes;
    };
    Ring trackRings[kEngineTracks];
    Ring voiceRings[kEngineVoices];
    {
        std::lock_guard<std::recursive_mutex> lock(gEngineLock);
        for (int i = 0; i < kEngineTracks; ++i) {
            trackRings[i] = {tracks_[i].ring, tracks_[i].ringSize};
            ResetTrack(tracks_[i]);
        }
        for (int i = 0; i < kEngineVoices; ++i) {
            voiceRings[i] = {voices_[i].ring, voices_[i].ringSize};
            ResetVoice(voices_[i]);
        }
    }
    for (const Ring& r : trackRings)
        if (r.data != nullptr)
            MyFreeGlobalPtr(r.data, static_cast<int32_t>(r.bytes), kMemTrackRing);
    for (const Ring& r : voiceRings)
        if (r.data != nullptr)
            MyFreeGlobalPtr(r.data, static_cast<int32_t>(r.bytes), kMemVoiceRing);
}

void CSoundEngine::SetFileBufferSize(int32_t bytes) {
    // Rounds down to a multiple of 32768: 100000 becomes 98304. Anything below 32768 gives 0 or
    // less and leaves the setting as it was.
    int32_t rounded = bytes / 32768 * 32768;
    if (rounded > 0)
        fileBufferSize_ = rounded;
}

// Stores the new size, then replaces the ring of the streamed sample slots in the setup banks. A
// slot whose allocation or first read fails keeps its old ring and the loop goes on, so the result
// 1 does not mean that all of them changed.
int CSoundEngine::ChangeFileBufferSize(int32_t bytes) {
    SetFileBufferSize(bytes);
    CMediaIO* io = GetMediaIO();
    for (auto& b : gSetupBanks) {
        CSetupBank* bank = b.load(std::memory_order_acquire);
        if (!bank || !io)
            continue;
        for (SetupSlot& s : bank->GetData()->slots) {
            SlotStream* stream = s.wave.streamRequest;
            if (s.kind != kSlotSample || !(s.wave.playFlags & kPlayStreamed) || !stream ||
                !stream->stream)
                continue;
            const uint32_t size = FileBufferBytes(static_cast<uint32_t>(fileBufferSize_),
                                                  stream->stream->GetReadSize());
            auto* buffer =
                static_cast<uint8_t*>(MyAllocGlobalPtr(static_cast<int32_t>(size), kMemSample));
            if (!buffer)
                continue;
            // A short file fills just part of the ring: with a 65536-byte ring and a 40000-byte
            // stream, 40000 bytes are read. The same number becomes nextFilePosition below, so
            // filling continues where this read ended.
            const uint32_t first = std::min(size, stream->streamBytes);
            if (io->ReadSync(stream->stream, 0, first, buffer, kFillAboveNormal) != kStreamOk) {
                MyFreeGlobalPtr(buffer, static_cast<int32_t>(size), kMemSample);
                continue;
            }
            // Not while the fill thread writes the old buffer (the read above
            // goes through that thread, so the lock is taken only now).
            std::lock_guard<FillMutex> fill(stream->fillMutex);
            uint8_t* old = stream->ring;
            const uint32_t oldBytes = stream->ringBytes;
            {
                // Taken inside fillMutex, an order that other code needing both locks must keep.
                // Pointer, size and fill request change together, since an old size with the new
                // buffer could lead past its end.
                std::lock_guard<std::recursive_mutex> lock(gEngineLock);
                stream->ring = buffer;
                stream->ringBytes = size;
                stream->request.fillBuffer = buffer;
                stream->request.size = size;
                stream->request.nextFilePosition = first;
            }
            // Neither the mix nor the fill thread can reach the old ring now: the swap is done and
            // fillMutex is still held.
            MyFreeGlobalPtr(old, static_cast<int32_t>(oldBytes), kMemSample);
        }
    }
    return 1;
}

OutputChannel* CSoundEngine::GetOutputChannel(int n) {
    return n == 0 ? &channel_ : nullptr;
}

EngineTrack* CSoundEngine::GetTrack(int n) {
    return n >= 0 && n < kEngineTracks ? &tracks_[n] : nullptr;
}

EngineVoice* CSoundEngine::GetVoice(int n) {
    return n >= 0 && n < kEngineVoices ? &voices_[n] : nullptr;
}

// Returns null when the current channel is not 0, and also while the channel has no format yet, so
// callers have to check.
const platform::WaveFormat* CSoundEngine::GetOutputFormat() {
    OutputChannel* channel = GetOutputChannel(gCurrentChannel.load());
    return channel != nullptr ? channel->format : nullptr;
}

// Full volume 127 is stored as 65024; FillMasterBuffer multiplies by 128/127, which brings it to
// exactly 65536.
void CSoundEngine::SetChannelVolume(int channel, int value) {
    if (channel == 0)
        channel_.masterVolume.store(value << 9);
}

void CSoundEngine::SetEqBand(int channel, int band, int slider) {
    if (channel != 0 || band < 1 || band > kEqBands)
        return;
    std::lock_guard<std::recursive_mutex> lock(gEngineLock);
    // Maps the slider range 0 to 127 onto gains from -12.5 to 12.5. No whole slider value gives
    // exactly 0: 63 and 64 lie just below and just above it. The filter stages are set up under
    // the same lock, so a tick does not mix with a new gain and old stages.
    channel_.eqBands[band - 1].gain = (slider * 50.0f / 127.0f - 25.0f) / 2.0f;
    SetupEqStages(&channel_, 0);
}

// Turns the gain back into a slider value: 12.5 gives (25 + 25) * 2.54 = 127. Bands count from 0
// here but from 1 in SetEqBand, so a band set as 1 is read as 0. The cast truncates.
int CSoundEngine::GetEqBand(int channel, int band) {
    if (channel != 0 || band < 0 || band >= kEqBands)
        return 0;
    std::lock_guard<std::recursive_mutex> lock(gEngineLock);
    return static_cast<int>((channel_.eqBands[band].gain * 2.0 + 25.0) * 2.54);
}

void CSoundEngine::SetTrackFilter(int track, int value) {
    EngineTrack* t = GetTrack(track);
    if (t == nullptr)
        return;
    std::lock_guard<std::recursive_mutex> lock(gEngineLock);
    if (!t->active)
        return;
    // Keeping the old cutoff lets the next RenderTrackSpan sweep from it to the new one instead of
    // jumping. Value 64 gives 8256; 127 gives 16384, the value at which the filter is skipped.
    t->previousCutoff = t->cutoff;
    t->filterController = value;
    t->cutoff = value * 16384 / 127;
}

// Takes no lock, so the count is a snapshot that may be outdated on return. It goes by the voice
// state, not by the active flag that the mixer uses.
int CSoundEngine::CountActiveVoices() const {
    int n = 0;
    for (const EngineVoice& v : voices_)
        if (v.state.load(std::memory_order_relaxed) == kVoicePlaying)
            ++n;
    return n;
}

// Carries requests left in a bank's sequence data over to the voices. CallFillMasterBuffer calls
// it with gEngineLock held, so the order is engine lock first, sequence mutex second; taking them
// the other way round elsewhere could deadlock. The flags are read and cleared under the sequence
// mutex, so a request set under that mutex is not lost in between.
void CSoundEngine::HandPendingResyncs() {
    for (uint32_t b = 0; b < 2; ++b) {
        CSetupBank* bank = gSetupBanks[b].load(std::memory_order_acquire);
        SetupData* data = bank != nullptr ? bank->GetData() : nullptr;
        if (data == nullptr)
            continue;
        std::lock_guard<std::recursive_mutex> seqLock(data->sequence.mutex);
        if (data->sequence.pendingTempoSync) {
            // The two passes of the tempo synchronisation, then the song.
            data->sequence.pendingTempoSync = 0;
            SyncVoicesPitchToTempo(b);
            SyncVoicesToTempo(b);
            SyncDeckSongToTempo(b);
        }
        if (!data->sequence.pendingVoiceFlag)
            continue;
        for (EngineVoice& v : voices_) {
            // Voices of the other bank are left alone, as the offset belongs to this bank's
            // sequence. The value is handed out before it is cleared below.
            if (v.active && v.slot != nullptr && v.slot->bankNumber == b) {
                v.resyncPending = 1;
                v.resyncOffset = data->sequence.pendingVoiceValue;
            }
        }
        data->sequence.pendingVoiceValue = 0;
        data->sequence.pendingVoiceFlag = 0;
    }
}

// One tick of the output: refills the part of the looping buffer that has been played since the
// last mix. The early returns leave writePosition where it is or reset it to a valid place, so a
// skipped span is picked up by a later tick.
void CSoundEngine::CallFillMasterBuffer() {
    std::lock_guard<std::recursive_mutex> lock(gEngineLock);
    const int64_t now = clock_.nowMs();
    // Also true when the clock has stepped back; mixing then waits until it passes the last tick
    // time.
    if (now - lastTickTime_ < 1)
        return;
    lastTickTime_ = now;

    HandPendingResyncs();

    OutputChannel& ch = channel_;
    if (!ch.secondary || !ch.secondary->isPlaying())
        return;
    uint32_t play = 0, write = 0;
    if (ch.secondary->getCurrentPosition(&play, &write) != platform::kAudioOk)
        return;
    const uint32_t size = ch.bufferSize;
    if (ch.writePosition < 0 || static_cast<uint32_t>(ch.writePosition) > size)
        ch.writePosition = 0;
    const uint32_t wp = static_cast<uint32_t>(ch.writePosition);
    // The distance from the last written byte forward to the play cursor, across the buffer end if
    // needed. With size 40000, write position 38000 and play cursor 3000 it is 5000: 2000 bytes up
    // to the end and 3000 from the start. The next write position is then 43000 % 40000 = 3000.
    uint32_t span = play >= wp ? play - wp : size - wp + play;
    span &= ~3u;
    // Small spans are left for a later tick, which bounds the cost per call.
    if (span == 0 || span < 1000)
        return;

    // The first counter measures the time from one mix to the next, the
    // second the cost of a mix.
    gCallFillCounter.Stop();
    gCallFillCounter.Start();
    gFillCounter.Start();
    void* r1 = nullptr;
    void* r2 = nullptr;
    uint32_t b1 = 0, b2 = 0;
    // A failed lock leaves writePosition unchanged, so the next tick tries the same span again.
    // The fill counter is stopped here so that the failed attempt is not left running.
    if (ch.secondary->lock(wp, span, &r1, &b1, &r2, &b2) != platform::kAudioOk) {
        gFillCounter.Stop();
        return;
    }
    FillMasterBuffer(static_cast<uint8_t*>(r1), &ch, b1);
    if (b2 > 0)
        FillMasterBuffer(static_cast<uint8_t*>(r2), &ch, b2);
    // Advanced before the unlock result is known: the tracks and voices have already moved on, so
    // rendering this span again would not give the same sound.
    ch.writePosition = static_cast<int32_t>((wp + span) % size);
    int error = ch.secondary->unlock(r1, b1, r2, b2);
    // A failure that repeats every tick is shown once, not once per tick.
    if (error != platform::kAudioOk && !unlockFailing_)
        PostMainWindow(WM_ENGINE_DSOUND_ERROR,
                       static_cast<uintptr_t>(DSoundResultFromAudioError(error)), 0);
    unlockFailing_ = error != platform::kAudioOk;
    mixCount_.fetch_add(1, std::memory_order_relaxed);
    gFillCounter.Stop();
}

namespace {

// The one-shot ends of a track rendered on the mixing pool, told to the
// main window after the block in track order, as one thread tells them.
struct HeldNotices {
    int count = 0;
    intptr_t notes[kEngineVoices];
};
// Set while a pool job renders on this thread, so that FinishVoice collects its notices. Null, the
// normal case, makes it post them directly.
thread_local HeldNotices* tHeldNotices = nullptr;

} // namespace

// Ends a voice and takes it off its track. For a one-shot slot it first sends a MIDI note-off for
// the root note: status 0x80 in the low byte, the key above it, so key 60 gives 0x3C80. Clearing
// active keeps the same voice from being finished twice.
void CSoundEngine::FinishVoice(EngineVoice& voice, EngineTrack& track) {
    if (voice.slot != nullptr && voice.slot->triggerMode == kTriggerOneShot) {
        const auto note = static_cast<intptr_t>(0x80 + (voice.slot->rootNote << 8));
        if (tHeldNotices != nullptr && tHeldNotices->count < kEngineVoices)
            tHeldNotices->notes[tHeldNotices->count++] = note;
        else
            PostMainWindow(platform::MM_MIM_DATA, 1, note);
    }
    voice.active = 0;
    // The last voice also switches the track off, and later blocks skip it. The clamp keeps a
    // count that was already zero from going negative.
    if (--track.voiceCount <= 0) {
        track.voiceCount = 0;
        track.active = 0;
    }
}

// Renders a track's voices over a cleared span and then filters the sum. The caller must keep the
// span within the track ring. It changes the voices of this track alone, which is what lets
// MixTracksPooled run it for several tracks at once.
void CSoundEngine::RenderTrackSpan(EngineTrack& track, OutputChannel* channel, int16_t* span,
                                   uint32_t bytes) {
    FastFill(span, bytes);
    for (EngineVoice& v : voices_) {
        if (!v.active || v.track != track.trackNumber)
            continue;
        // A voice stopped between blocks ends here without being mixed again; the second check
        // below catches one that reached its end during this span.
        if (v.state.load(std::memory_order_relaxed) == kVoiceStop) {
            FinishVoice(v, track);
            continue;
        }
        if (voiceMixer_ != nullptr)
            voiceMixer_->MixVoice(*this, v, span, bytes);
        else if (v.slot != nullptr)
            MixSampleVoice(v, span, bytes);
        if (v.state.load(std::memory_order_relaxed) == kVoiceStop)
            FinishVoice(v, track);
    }
    // The mono output holds consecutive mono samples, not pairs: no pan, and
    // the filter keeps one history.
    const bool mono = outputMode_ == 4;
    const int values = static_cast<int>(bytes / 2);
    // A cutoff of 16384 means fully open, and the resonator is left out. Otherwise the cutoff
    // moves from the previous value to the present one within the span, and the assignment below
    // makes the next span start where this one ended.
    if (track.cutoff < 16384) {
        const double rate = channel->format != nullptr ? channel->format->samplesPerSec : 44100;
        ResonatorSweep(&track.resonator, span, values, track.previousCutoff, track.cutoff, 8, rate,
                       mono ? 1 : 2);
    }
    track.previousCutoff = track.cutoff;
}

void CSoundEngine::MixTrackSpan(EngineTrack& track, OutputChannel* channel, uint8_t* out,
                                uint32_t bytes) {
    auto* span = reinterpret_cast<int16_t*>(track.ring + track.ringPosition);
    RenderTrackSpan(track, channel, span, bytes);
    const bool mono = outputMode_ == 4;
    // Pan is centred on 100: 100 gives 0, 150 gives 16384 and 0 gives -32768.
    const int32_t pan = mono ? 0 : (track.pan - 100) * 32768 / 100;
    MixStereoPan(span, reinterpret_cast<int16_t*>(out), static_cast<int>(bytes / 2), track.volume,
                 pan, static_cast<int>(voiceDamp_.load(std::memory_order_relaxed)));
    track.ringPosition += bytes;
    if (track.ringPosition >= track.ringSize)
        track.ringPosition = 0;
}

namespace {

// A block's tracks for the pool: each job renders one track's parts (two at
// most, where its ring wraps) into its ring.
struct PooledTracks {
    CSoundEngine* engine;
    OutputChannel* channel;
    uint32_t bytes;
    int count;
    EngineTrack* tracks[kEngineTracks];
    uint32_t partAt[kEngineTracks][2];
    uint32_t partBytes[kEngineTracks][2];
    int parts[kEngineTracks];
    HeldNotices notices[kEngineTracks];
};

} // namespace

// Renders tracks in parallel and mixes them afterwards on the calling thread. It returns false
// before any track has been changed, so FillMasterBuffer can still run its own loop over them. It
// needs an offline render, no separate voice mixer, at least two pool threads and at least two
// tracks to play.
bool CSoundEngine::MixTracksPooled(uint8_t* out, OutputChannel* channel, uint32_t bytes) {
    if (!renderBusy_.load() || voiceMixer_ != nullptr || MixPoolThreads() < 2)
        return false;
    PooledTracks jobs;
    jobs.engine = this;
    jobs.channel = channel;
    jobs.bytes = bytes;
    jobs.count = 0;
    for (EngineTrack& track : tracks_) {
        if (track.channelNumber != channel->channelNumber || !track.active ||
            track.ring == nullptr || track.ringSize == 0)
            continue;
        // A ring shorter than the block would be rendered over before its
        // first part is mixed.
        if (bytes > track.ringSize)
            return false;
        jobs.tracks[jobs.count++] = &track;
    }
    if (jobs.count < 2)
        return false;
    // The jobs write into the local PooledTracks object, which is read right below, so RunMixJobs
    // has to complete them all before it returns. A job writes to its own track and its own array
    // entries, not to the shared output block.
    RunMixJobs(
        jobs.count,
        [](void* context, int32_t job, int32_t) {
            auto* j = static_cast<PooledTracks*>(context);
            EngineTrack& track = *j->tracks[job];
            j->notices[job].count = 0;
            tHeldNotices = &j->notices[job];
            uint32_t done = 0;
            int n = 0;
            while (done < j->bytes) {
                if (track.ringPosition >= track.ringSize)
                    track.ringPosition = 0;
                // With a ring of 8000 bytes, position 6000 and a block of 5000, the parts are 2000
                // bytes at 6000 and 3000 at 0. The size check above keeps this to two parts, the
                // capacity of partAt and partBytes.
                const uint32_t part =
                    std::min(j->bytes - done, track.ringSize - track.ringPosition);
                j->partAt[job][n] = track.ringPosition;
                j->partBytes[job][n] = part;
                ++n;
                j->engine->RenderTrackSpan(
                    track, j->channel, reinterpret_cast<int16_t*>(track.ring + track.ringPosition),
                    part);
                track.ringPosition += part;
                if (track.ringPosition >= track.ringSize)
                    track.ringPosition = 0;
                done += part;
            }
            j->parts[job] = n;
            tHeldNotices = nullptr;
        },
        &jobs);
    for (int k = 0; k < jobs.count; ++k) {
        for (int i = 0; i < jobs.notices[k].count; ++i)
            PostMainWindow(platform::MM_MIM_DATA, 1, jobs.notices[k].notes[i]);
    }
    const bool mono = outputMode_ == 4;
    const int damp = static_cast<int>(voiceDamp_.load(std::memory_order_relaxed));
    // All tracks add into the same block, so this step stays on one thread, in track order. The
    // positions come from partAt because ringPosition has already moved past the rendered parts.
    for (int k = 0; k < jobs.count; ++k) {
        const EngineTrack& track = *jobs.tracks[k];
        const int32_t pan = mono ? 0 : (track.pan - 100) * 32768 / 100;
        uint32_t done = 0;
        for (int n = 0; n < jobs.parts[k]; ++n) {
            MixStereoPan(reinterpret_cast<int16_t*>(track.ring + jobs.partAt[k][n]),
                         reinterpret_cast<int16_t*>(out + done),
                         static_cast<int>(jobs.partBytes[k][n] / 2), track.volume, pan, damp);
            done += jobs.partBytes[k][n];
        }
    }
    return true;
}

// Appends the finished block to the slots that are recording, with loopPosition as the write
// position. When the buffer is full the recording ends: with 10000 bytes, position 9000 and a
// block of 4000, 1000 bytes are copied and the stop is posted. Call it under gEngineLock, because
// GrowRecordingBuffers swaps the sample buffer under that lock.
void CSoundEngine::RecordBlock(const uint8_t* out, uint32_t bytes) {
    for (uint32_t b = 0; b < 2; ++b) {
        CSetupBank* bank = gSetupBanks[b].load(std::memory_order_acquire);
        SetupData* data = bank != nullptr ? bank->GetData() : nullptr;
        if (data == nullptr)
            continue;
        for (uint32_t s = 0; s < kSlotsPerBank; ++s) {
            SetupSlot& slot = data->slots[s];
            if (!slot.recording.load(std::memory_order_acquire))
                continue;
            WaveInfo& w = slot.wave;
            const uint32_t pos = w.loopPosition.load(std::memory_order_relaxed);
            const uint32_t room =
                w.sampleData != nullptr && pos < w.sampleBytes ? w.sampleBytes - pos : 0;
            const uint32_t n = std::min(room, bytes);
            if (n > 0) {
                std::memcpy(w.sampleData + pos, out, n);
                // Stored after the copy with release order, so a thread that loads the position
                // with acquire also sees the bytes before it.
                w.loopPosition.store(pos + n, std::memory_order_release);
            }
            // Whoever stops the recording first posts the one notice.
            if (n < bytes && slot.recording.exchange(0, std::memory_order_acq_rel) != 0)
                PostMainWindow(WM_ENGINE_RECORDING_STOPPED, b, static_cast<intptr_t>(s));
        }
    }
}

// Builds one block of output. The block is cleared first because the tracks are added to it;
// without a channel it stays silent. Volume and equalizer come before RecordBlock, the visual ring
// and the peak, so these three receive the sound as it is played.
int CSoundEngine::FillMasterBuffer(uint8_t* out, OutputChannel* channel, uint32_t bytes) {
    if (out == nullptr)
        return 1;
    FastFill(out, bytes);
    if (channel == nullptr)
        return 1;

    // An offline render's tracks go to the mixing pool where it can take
    // them; the one-thread loop otherwise.
    if (!MixTracksPooled(out, channel, bytes)) {
        for (EngineTrack& track : tracks_) {
            if (track.channelNumber != channel->channelNumber || !track.active ||
                track.ring == nullptr || track.ringSize == 0)
                continue;
            // The span may cross the end of the track ring; its parts go into
            // consecutive parts of the block.
            uint32_t done = 0;
            while (done < bytes) {
                if (track.ringPosition >= track.ringSize)
                    track.ringPosition = 0;
                const uint32_t part = std::min(bytes - done, track.ringSize - track.ringPosition);
                MixTrackSpan(track, channel, out + done, part);
                done += part;
            }
        }
    }

    auto* samples = reinterpret_cast<int16_t*>(out);
    const int values = static_cast<int>(bytes / 2);
    // A disc render leaves out the master volume, so the listening level does not change the
    // rendered result.
    if (!IsDiscRender()) {
        const int32_t factor = static_cast<int32_t>(
            static_cast<int64_t>(channel->masterVolume.load(std::memory_order_relaxed)) * 128 /
            127);
        ScaleWithClip(samples, values, factor);
    }

    const bool mono = outputMode_ == 4;
    // The bands run in series, each on the output of the one before. A 4000-byte block holds 2000
    // mono samples or 1000 stereo pairs, hence the different counts.
    for (int i = 0; i < kEqBands; ++i) {
        if (channel->eqBands[i].gain == 0.0f)
            continue;
        if (mono)
            ApplyFilterStage(&channel->eqStages[i], samples, values, 1, 1);
        else
            ApplyFilterStage(&channel->eqStages[i], samples, static_cast<int>(bytes / 4), 2, 2);
    }

    RecordBlock(out, bytes);

    if (VisualRing* ring = channel->visualRing;
        ring != nullptr && ring->data != nullptr && ring->size > 0) {
        uint32_t pos = ring->writePosition.load(std::memory_order_relaxed);
        if (pos >= ring->size)
            pos = 0;
        // A block longer than the ring is cut to the ring size, and the remainder is not shown.
        // With size 8000, position 6000 and 3000 bytes, 2000 go to the end, 1000 to the start, and
        // the new position is 1000.
        uint32_t n = std::min(bytes, ring->size);
        if (pos + n <= ring->size) {
            std::memcpy(ring->data + pos, out, n);
            pos += n;
            if (pos == ring->size)
                pos = 0;
        } else {
            const uint32_t first = ring->size - pos;
            std::memcpy(ring->data + pos, out, first);
            std::memcpy(ring->data, out + first, n - first);
            pos = n - first;
        }
        // Published after the copies, so a reader that acquires the position finds the bytes
        // before it in place.
        ring->writePosition.store(pos, std::memory_order_release);
    }

    mainPeak_.store(GetPeakLevel(samples, values), std::memory_order_relaxed);
    return 1;
}

// Enlarges the buffers of running recordings before RecordBlock runs out of room. Allocation and
// the large copy are done without gEngineLock; the lock covers the remaining copy and the swap,
// which keeps the mix from waiting long.
void CSoundEngine::GrowRecordingBuffers() {
    const uint32_t block = std::max(dsBufferSize_, channel_.bufferSize);
    for (uint32_t b = 0; b < 2; ++b) {
        CSetupBank* bank = gSetupBanks[b].load(std::memory_order_acquire);
        SetupData* data = bank != nullptr ? bank->GetData() : nullptr;
        if (data == nullptr)
            continue;
        for (SetupSlot& slot : data->slots) {
            if (!slot.recording.load(std::memory_order_acquire))
                continue;
            WaveInfo& w = slot.wave;
            const uint32_t bytesPerSecond = w.format != nullptr && w.format->avgBytesPerSec > 0
                                                ? w.format->avgBytesPerSec
                                                : kEngineDataRate / outputMode_;
            // Keep at least a second (and a whole block) ahead of the writer.
            const uint64_t ahead = std::max(bytesPerSecond, block);
            const uint32_t pos = w.loopPosition.load(std::memory_order_acquire);
            const uint32_t limit = recordingLimit_ & ~3u;
            if (w.sampleData != nullptr && pos + ahead <= w.sampleBytes)
                continue;
            // At the limit the buffer stays as it is, and RecordBlock ends the recording once it
            // is full.
            if (w.sampleData != nullptr && w.sampleBytes >= limit)
                continue;
            // Grows by at least a second and to at least twice the reserve beyond the writer. At
            // 176400 bytes per second, with 352800 bytes and position 200000, the larger of 529200
            // and 552800 is taken, unless the limit is lower.
            uint64_t wanted =
                std::max<uint64_t>(static_cast<uint64_t>(w.sampleBytes) + bytesPerSecond,
                                   static_cast<uint64_t>(pos) + 2 * ahead);
            const uint32_t newBytes =
                static_cast<uint32_t>(std::min<uint64_t>(wanted, limit)) & ~3u;
            if (newBytes <= w.sampleBytes && w.sampleData != nullptr)
                continue;
            auto* grown =
                static_cast<uint8_t*>(MyAllocGlobalPtr(static_cast<int32_t>(newBytes), kMemSample));
            if (grown == nullptr) {
                // No room can come: the recording stops now, with what it
                // holds, rather than at the first block that does not fit.
                if (slot.recording.exchange(0, std::memory_order_acq_rel) != 0)
                    PostMainWindow(WM_ENGINE_RECORDING_STOPPED, b,
                                   static_cast<intptr_t>(&slot - data->slots));
                continue;
            }
            // What lies before the write position is final; the writer only
            // appends behind it, within the little room that is left.
            const uint32_t stable = w.sampleData != nullptr ? std::min(pos, w.sampleBytes) : 0;
            if (stable > 0)
                std::memcpy(grown, w.sampleData, stable);
            uint8_t* old = nullptr;
            uint32_t oldBytes = 0;
            bool oldGlobal = false;
            {
                // The mix may have appended beyond pos since it was read, so the rest of the old
                // buffer is copied with the mix shut out. loopPosition is an offset and stays
                // valid in the new buffer.
                std::lock_guard<std::recursive_mutex> lock(gEngineLock);
                old = w.sampleData;
                oldBytes = w.sampleBytes;
                // Read before the flag is set for the new buffer: it tells which allocator made
                // the old one and therefore how it must be freed below.
                oldGlobal = (w.playFlags & kPlayGlobalMemory) != 0;
                if (old != nullptr && oldBytes > stable)
                    std::memcpy(grown + stable, old + stable,
                                std::min(oldBytes, newBytes) - stable);
                w.sampleData = grown;
                w.sampleBytes = newBytes;
                w.playFlags |= kPlayGlobalMemory;
            }
            if (old != nullptr) {
                if (oldGlobal)
                    MyFreeGlobalPtr(old, static_cast<int32_t>(oldBytes), kMemSample);
                else
                    std::free(old);
            }
        }
    }
}

} // namespace studio
