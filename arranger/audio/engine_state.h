#pragma once

// The arranger's playback state: what the GUI thread, the output timer and
// the record and import threads share, gathered by what it holds. One engine
// state owns every record for the program's whole run (engine_state.cpp);
// the lock rules of each field are in arranger/model/core/engine_lock.h.

#include <atomic>
#include <cstdint>

#include "arranger/audio/midi/midi_object.h"
#include "arranger/audio/playback/play_unit.h"
#include "arranger/audio/playback/ring_playback.h"
#include "arranger/audio/record/record_engine.h"
#include "arranger/audio/record/record_takes.h"

class CStreamPreview;

// The play units and the flags of a play run.
struct PlaybackState {
    PlayUnit PlayUnits[kPlayUnits];
    std::atomic<int32_t> PlayingFlag{0};
    std::atomic<int32_t> PlayState{0}; // 0 idle, 1 started, 2 Space-stop asked
    std::atomic<int32_t> StopRequest{0};
    std::atomic<int32_t> SpaceLatch{0};
    std::atomic<int32_t> PlayDocumentChanged{0};
    std::atomic<int32_t> InternalRestart{0};
    std::atomic<int32_t> SynthEditorActive{0};
    std::atomic<int32_t> DoneBufferCount{0};
    int32_t CurrentBufferFrames = 0;
    CStreamPreview* CurrentStreamPreview = nullptr;
};

// The MIDI player's notes and the start of its job.
struct MidiPlayState {
    // Note-ons minus note-offs sent, per track, channel and key. Written by
    // the mixing thread during play and by the GUI thread only when no play
    // runs.
    uint8_t SoundingNotes[kMidiTracks][16][128] = {};
    std::atomic<int32_t> MidiPlayStart{0};   // frames
    std::atomic<int32_t> MidiPlayStartMs{0}; // the same in ms
    std::atomic<int32_t> MidiJobResult{-1};  // -1 at start
};

// The mixer's clip counters and the ring drivers it can play through.
struct MixerState {
    // Additions that overflowed in MixStereoSaturate, per channel; the
    // master chain reads and resets them.
    std::atomic<int32_t> ClipCountLeft{0};
    std::atomic<int32_t> ClipCountRight{0};
    RingDriver RingDriverTable[kMaxRingDrivers] = {};
    int32_t RingDriverCount = 0;
    RingDriver SelectedRingDriver{};
};

// The record session: the recorder, its dialog, the monitor and the take's
// file and video.
struct RecordingState {
    RecordUnit TheRecordUnit;
    // Set while a take is recorded: the mixer strips of the tracks it
    // records into keep their meters.
    int32_t RecordActive = 0;
    int32_t MonitorActive = 0;
    int32_t MonitorWanted = 0;
    int32_t TakeRequested = 0;
    int32_t RecordDlgOpen = 0;
    RecordSession* RecordDlg = nullptr;
    // The dialog's record offset in samples, kept for the program run.
    int32_t RecordOffset = 0;
    // Starts the video of the takes from an arrangement position at a rate
    // when a take starts outside playback; installed by the shell, null: no
    // video.
    void (*TakeVideoStarter)(int32_t rate, int32_t position) = nullptr;
    // The name and folder of the next new record project (the folder is
    // HDDirectory).
    char RecordFileName[260] = "";
    int32_t TakeColourCounters[kTakeColourTracks] = {};
    // The embedding dialog's video for the takes.
    char GlobalVideoFile[260] = "";
    uint32_t GlobalVideoFlags = 0;
    int32_t GlobalVideoOffset = 0;
    double GlobalVideoRate = 0.0;
};

// The stream import's run flag and the WMA writer's counters.
struct MediaImportState {
    // Values the last WriteWmaFile handed to the writer, and the output
    // format the writer reported.
    int64_t WmaValuesWritten = 0;
    int32_t WmaOutputFormat[3] = {0, 0, 0};
    // 1 while long operations may go on; a refused enlargement clears it, and
    // each import sets it again at its start.
    int32_t ContinueFlag = 1;
};

struct EngineState {
    PlaybackState playback;
    MidiPlayState midi;
    MixerState mixer;
    RecordingState recording;
    MediaImportState import;
};

namespace engine_state_detail {
extern EngineState theEngineState;
}

inline PlaybackState& Playback() {
    return engine_state_detail::theEngineState.playback;
}
inline MidiPlayState& MidiPlay() {
    return engine_state_detail::theEngineState.midi;
}
inline MixerState& Mixer() {
    return engine_state_detail::theEngineState.mixer;
}
inline RecordingState& Recording() {
    return engine_state_detail::theEngineState.recording;
}
inline MediaImportState& MediaImport() {
    return engine_state_detail::theEngineState.import;
}
