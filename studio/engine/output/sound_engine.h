#pragma once

#include "platform/audio/audio_backend.h"
#include "platform/timer/clock.h"
#include "studio/engine/output/output_channel.h"
#include "studio/engine/setups/engine_records.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace studio {

inline constexpr int kEngineVoices = 64;
inline constexpr int kEngineTracks = 32;
inline constexpr uint32_t kEngineDataRate = 176400; // bytes per second of output mode 1

// The engine lock, one recursive critical section of the program: held by the
// timer tick for the whole mix, and briefly by the GUI thread's engine calls.
// It comes before a bank's sequence mutex everywhere.
extern std::recursive_mutex gEngineLock;

// The channel that GetOutputFormat and the stream path use.
extern std::atomic<int> gCurrentChannel;

// The mix's timing counters (group "SoundEngine"): the period between mixes
// and the cost of one.
class CPerfCounter;
struct WaveInfo;
extern CPerfCounter gCallFillCounter;
extern CPerfCounter gFillCounter;

class CSoundEngine;

// The main window's engine (null until it exists): the engine timer mixes
// it, the setup banks stop its voices and take its buffer sizes.
void SetMainEngine(CSoundEngine* engine);
CSoundEngine* GetMainEngine();

// Mixes the next block of one active voice into its track's ring span. The
// master fill calls it on the timer thread (or the GUI thread of an offline
// render) under the engine lock; it must not block or allocate. A voice that
// has ended sets its state to kVoiceStop, and the fill finishes it.
class VoiceMixer {
public:
    virtual ~VoiceMixer() = default;
    virtual void MixVoice(CSoundEngine& engine, EngineVoice& voice, int16_t* trackSpan,
                          uint32_t bytes) = 0;
};

// The studio's real-time mixer: 64 voices on 32 tracks into one output
// channel with a master stage (volume, ten-band equaliser, slot recording,
// visualisation ring, peak).
class CSoundEngine {
public:
    // Creates the sound system for OpenDevice; without a factory the studio's
    // "AudioSystem" setting (section "Options", overridden by TRACVEL_AUDIO)
    // chooses it.
    using DeviceFactory = std::function<std::shared_ptr<platform::AudioBackend>()>;

    explicit CSoundEngine(uint32_t bufferBytes, platform::Clock& clock = platform::SystemClock());
    virtual ~CSoundEngine();
    CSoundEngine(const CSoundEngine&) = delete;
    CSoundEngine& operator=(const CSoundEngine&) = delete;

    // Set-up, GUI thread, in this order.
    void SetOutputMode(uint32_t mode);
    void SetDeviceFactory(DeviceFactory factory) { deviceFactory_ = std::move(factory); }
    // The configured device (all-zero identifier: the default device).
    void SetConfiguredDevice(const uint8_t guid[16], const std::string& name);
    void GetConfiguredDevice(uint8_t guid[16], std::string* name) const;
    // Opens the output with the engine lock free (opening may show message
    // boxes); only the release of the old channel and the swap of the opened
    // one into the engine hold it. The same holds for SetDSBufferSize and
    // RestoreOutput.
    [[nodiscard]] bool OpenDevice();
    [[nodiscard]] bool OpenChannel(OutputChannel* channel);
    bool SetCooperativeLevel();
    // The rings are made and zeroed before the engine lock is taken and only
    // swapped in under it; the old ones are freed after it.
    [[nodiscard]] bool AllocMixBuffers(uint32_t bytes);
    void FreeMixBuffers();
    void SetFileBufferSize(int32_t bytes);
    int32_t GetFileBufferSize() const { return fileBufferSize_; }
    // GUI thread: a new file buffer size, and every streamed sample slot of
    // both banks gets a file buffer of it, filled again from the stream's
    // start; a slot whose new buffer cannot be had keeps its old one. 1.
    int ChangeFileBufferSize(int32_t bytes);
    void SetVoiceMixer(VoiceMixer* mixer) { voiceMixer_ = mixer; }

    // One timer tick: mixes everything between the write position and the
    // play cursor into the output. Timer thread; takes the engine lock.
    void CallFillMasterBuffer();
    // Mixes bytes (a multiple of 4) of the channel's active tracks into out
    // and runs the master stage. Called under the engine lock, or by offline
    // renders while the timer path is idle. Returns 1.
    int FillMasterBuffer(uint8_t* out, OutputChannel* channel, uint32_t bytes);

    // GUI thread: the main window's timer calls it on every tick (a few
    // times a second at least); it does nothing while no slot records. It
    // grows every recording slot's buffer ahead of its write position, so
    // the timer thread never allocates; the old buffer is freed after the
    // swap under the engine lock. A refused allocation stops that recording
    // at once; at the recording limit the buffer stays as it is and the mix
    // stops the recording when the room runs out. Either way one
    // WM_ENGINE_RECORDING_STOPPED is posted.
    void GrowRecordingBuffers();
    void SetRecordingLimit(uint32_t bytes) { recordingLimit_ = bytes; }
    uint32_t GetRecordingLimit() const { return recordingLimit_; }

    OutputChannel* GetOutputChannel(int n);
    EngineTrack* GetTrack(int n);
    EngineVoice* GetVoice(int n);
    uint32_t GetOutputMode() const { return outputMode_; }
    const platform::WaveFormat* GetOutputFormat();
    // A render for a disc carries the songs' own level: neither the master
    // fader nor the crossfader, which are the listening level, apply.
    void SetDiscRender(bool on) { discRender_.store(on ? 1u : 0u); }
    bool IsDiscRender() const { return discRender_.load() != 0; }
    void SetVoiceDamp(uint32_t shift) { voiceDamp_.store(shift); }
    uint32_t GetVoiceDamp() const { return voiceDamp_.load(); }
    void SetTrackDamp(uint32_t shift) { trackDamp_.store(shift); }
    uint32_t GetTrackDamp() const { return trackDamp_.load(); }
    void SetBufferMode(uint32_t flag) { bufferMode_.store(flag); }
    uint32_t GetBufferMode() const { return bufferMode_.load(); }
    uint32_t GetDSBufferSize() const { return dsBufferSize_; }
    bool SetDSBufferSize(uint32_t bytes);
    void SetChannelVolume(int channel, int value);
    void SetEqBand(int channel, int band, int slider);
    int GetEqBand(int channel, int band);
    void SetTrackFilter(int track, int value);
    int CountActiveVoices() const;
    void SetRenderBusy(uint32_t flag) { renderBusy_.store(flag); }
    uint32_t IsRenderBusy() const { return renderBusy_.load(); }

    // The last master block's peak, 0..32,767; the GUI reads it on its timer.
    int32_t GetMainPeak() const { return mainPeak_.load(std::memory_order_relaxed); }

    // The primary buffer: the format the device plays the output in, the
    // output's own until the buffer-type dialog sets another. GUI thread; a
    // DSoundResult (DSERR_INVALIDCALL while no output is open). The chosen
    // format is kept for the run, so an output opened again plays in it.
    int32_t GetPrimaryFormat(platform::WaveFormat* format);
    int32_t SetPrimaryFormat(const platform::WaveFormat& format);

    // Output release and the play clock.
    void ReleaseOutput();
    bool RestoreOutput();
    uint32_t IsOutputReleased() const { return outputReleased_.load(); }
    void UpdateClock();

    // The devices the last OpenDevice found, for the options page.
    const std::vector<DSDeviceEntry>& GetDeviceTable() const { return devices_; }

    // Voices of setup slots, GUI thread: a start takes the first inactive
    // voice (none when all 64 sound); the out number is written only then.
    void PlaySlot(SetupSlot* slot, int16_t* voiceOut, int key, int velocity, int rerender);
    // With the slot's release time a fade of r x 200 values, else at once.
    void ReleaseVoice(int n);
    void StopBankVoices(uint32_t bank);
    // While set (under the engine lock), voices that start or stop rebuild
    // the output already queued whatever the buffer mode: a seek is heard at
    // once, not a buffer later.
    void SetQueuedRebuild(bool on) { queuedRebuild_.store(on); }
    // A new loop (one-shot or sync) started: its first re-render aligns it
    // to the loop that runs already.
    void RequestLoopSync() { syncRequest_.store(1); }
    bool LoopSyncRequested() const { return syncRequest_.load() != 0; }
    // Puts a one-shot or sync voice where the first such voice (the master,
    // possibly itself) is, scaled by their sample tempos, wrapped into the
    // voice's length in bytes and moved back by the re-rendered region's
    // length; other voices stay where they are.
    void SyncToRunningLoop(EngineVoice& voice, uint32_t regionLength);
    void UnmuteSlot(SetupSlot* slot, int velocity);
    void MuteSlot(SetupSlot* slot);
    void SetSlotVoicesVolume(SetupSlot* slot, int32_t volume);
    void UpdateSlotVelocity(SetupSlot* slot, int velocity);
    int32_t GetCrossfadedLevel(const SetupSlot* slot) const;
    void SyncVoicesToTempo(uint32_t bank);
    void SyncVoicesPitchToTempo(uint32_t bank);
    // The deck's song voice follows the bank's tempo against its base tempo.
    void SyncDeckSongToTempo(uint32_t bank);

    // Ticks that mixed a block, for the performance display.
    uint64_t GetMixCount() const { return mixCount_.load(std::memory_order_relaxed); }

private:
    void FreeChannel(OutputChannel* channel);
    // Moves an opened channel's device part, buffers and settings into the
    // engine's channel; called under the engine lock.
    static void AdoptChannel(OutputChannel& to, OutputChannel& from);
    [[nodiscard]] bool CreateSecondaryBuffer(OutputChannel* channel,
                                             const platform::WaveFormat& format);
    static void OnEnumDevice(std::vector<DSDeviceEntry>& table,
                             const platform::AudioDeviceCaps& caps, int index);
    void MixTrackSpan(EngineTrack& track, OutputChannel* channel, uint8_t* out, uint32_t bytes);
    // The voices of the track and its filter into its ring's span; the
    // span's mix into the block is left to the caller.
    void RenderTrackSpan(EngineTrack& track, OutputChannel* channel, int16_t* span, uint32_t bytes);
    // The tracks' spans of an offline render's block on the mixing pool,
    // mixed into the block in track order after; false when the block is
    // left to the one-thread loop.
    bool MixTracksPooled(uint8_t* out, OutputChannel* channel, uint32_t bytes);
    void FinishVoice(EngineVoice& voice, EngineTrack& track);
    void RecordBlock(const uint8_t* out, uint32_t bytes);
    void HandPendingResyncs();
    void MixSampleVoice(EngineVoice& voice, int16_t* trackSpan, uint32_t bytes);
    void RenderVoice(EngineVoice& voice, int16_t* out, uint32_t bytes);
    // The voice's stream through the path of its speed and stretch.
    void RenderVoiceStream(EngineVoice& voice, int16_t* out, uint32_t bytes, bool loop);
    uint32_t TakeFromStream(EngineVoice& voice, uint8_t* out, uint32_t bytes);
    uint32_t TakeStreamed(EngineVoice& voice, uint8_t* out, uint32_t bytes, bool loop);
    uint32_t RenderStreamResampled(EngineVoice& voice, uint8_t* out, uint32_t bytes, bool loop);
    uint32_t RenderStreamStretched(EngineVoice& voice, int16_t* out, uint32_t bytes);
    void ResetStreamWindow(EngineVoice& voice, uint32_t path);
    void FreeVoiceStream(EngineVoice& voice);
    static void FreeVoiceStream(VoiceStream* stream);
    static void RequestNextFill(VoiceStream& stream);
    // The voice streams its wave: the preload plays first while the fill
    // thread reads what follows. Without the memory it plays the preload.
    static void StartVoiceStream(EngineVoice& voice, const WaveInfo& wave);
    // Under the engine lock; a voice cut at once hands back its stream, to
    // be freed after the lock.
    VoiceStream* ReleaseVoiceLocked(EngineVoice& voice);
    // Buffer mode: rebuilds the queued output from the write cursor plus the
    // safety margin on, so that a change of the voice is heard there.
    void RefillVoiceBuffer(OutputChannel* channel, EngineVoice& voice);
    // The track's span of the rebuild with the voice's new share in it: a
    // playing voice fades in over the track; a stopping one fades out over
    // the track's other voices.
    void MixRebuiltTrackSpan(OutputChannel* channel, EngineVoice& voice, EngineTrack& track,
                             uint32_t state, uint32_t bytes);
    // The track's other sounding voices, mixed into scratchTrack_.
    void MixOtherTrackVoices(const EngineVoice& voice, uint32_t bytes, bool mono, int trackShift);
    bool Rerenders() const {
        return (bufferMode_.load() || queuedRebuild_.load()) && !renderBusy_.load();
    }
    std::vector<int16_t> scratchOut_, scratchTrack_, scratchVoice_, scratchMix_;

    std::atomic<uint32_t> bufferMode_{0};
    std::atomic<bool> queuedRebuild_{false};
    std::atomic<uint32_t> syncRequest_{0};
    EngineVoice voices_[kEngineVoices];
    EngineTrack tracks_[kEngineTracks];
    OutputChannel channel_;
    std::atomic<uint32_t> voiceDamp_{0};
    std::atomic<uint32_t> discRender_{0};
    std::atomic<uint32_t> trackDamp_{0};
    uint32_t dsBufferSize_;
    uint32_t safetyMargin_ = 2000;
    uint32_t reserved_ = 120;
    uint32_t outputMode_ = 1;
    int32_t fileBufferSize_ = 65536;
    int64_t lastTickTime_;
    std::atomic<uint32_t> renderBusy_{0};
    std::atomic<uint32_t> outputReleased_{0};

    platform::Clock& clock_;
    DeviceFactory deviceFactory_;
    std::shared_ptr<platform::AudioBackend> pendingSystem_; // during OpenDevice
    uint8_t configuredGuid_[16] = {};
    platform::WaveFormat primaryFormat_{};
    bool primaryChosen_ = false;
    std::string configuredName_;
    std::vector<DSDeviceEntry> devices_;
    VoiceMixer* voiceMixer_ = nullptr;
    uint32_t recordingLimit_;
    bool unlockFailing_ = false; // timer thread
    std::atomic<int32_t> mainPeak_{0};
    std::atomic<uint64_t> mixCount_{0};
};

} // namespace studio
