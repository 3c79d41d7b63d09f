#pragma once

// Recording on the manual device: the test fills each input period with
// known values, steps the device one record buffer at a time and pumps the
// main frame, which hands the buffers to the engine. A headless dialog
// keeps the needle levels it is given.

#include <sys/resource.h>

#include <cstring>
#include <vector>

#include "arranger/audio/engine_state.h"
#include "arranger/audio/record/record_engine.h"
#include "arranger/audio/record/record_takes.h"
#include "arranger/model/core/memory.h"
#include "arranger/model/samples/mmio_file.h"
#include "platform/audio/wave_in.h"
#include "platform/drives/drives.h"
#include "playback_fixture.h"

// Left and right of interleaved value n: two ramps of different heights, so
// a swap of the channels shows.
inline int16_t RecordedValue(int64_t n) {
    return (n & 1) ? static_cast<int16_t>((n * 53) % 30001 - 15000)
                   : static_cast<int16_t>((n * 37) % 20001 - 10000);
}

// Largest value, or largest magnitude, of every step-th value from first.
inline int32_t Peak(const std::vector<int16_t>& v, size_t first, size_t step, bool magnitude) {
    int32_t peak = 0;
    for (size_t i = first; i < v.size(); i += step) {
        peak = std::max<int32_t>(peak, magnitude ? std::min(32767, std::abs(int32_t{v[i]})) : v[i]);
    }
    return peak;
}

inline std::vector<int16_t> Fed(int64_t from, int64_t count, int64_t step = 1) {
    std::vector<int16_t> v;
    for (int64_t n = from; n < from + count * step; n += step) {
        v.push_back(RecordedValue(n));
    }
    return v;
}

class HeadlessRecordSession : public RecordSession {
public:
    void DrawNeedles(int32_t left, int32_t right, int32_t fall) override {
        levels.push_back({left, right});
        falls.push_back(fall);
    }
    int ReportFormatChange(ProjektInfo*, uint32_t flags) override {
        ++formatReports;
        return 0;
    }
    int32_t FindFreeTrackPair(ProjektInfo* arrangement, int32_t* position, int32_t* track,
                              int32_t length) override {
        *track = pairTrack;
        *position = arrangement->pi_Size;
        return pairTrack;
    }
    std::string RecordOffsetText() override { return offsetText; }

    std::vector<std::pair<int32_t, int32_t>> levels;
    std::vector<int32_t> falls;
    int formatReports = 0;
    int32_t pairTrack = 0;
    std::string offsetText = "0";
};

class RecordTest : public PlaybackTest {
protected:
    void SetUp() override {
        PlaybackTest::SetUp();
        backend.setInputGenerator(
            [this](void* dst, uint32_t frames, const platform::WaveFormat& f) {
                auto* v = static_cast<int16_t*>(dst);
                for (uint32_t i = 0; i < frames * f.channels; ++i) {
                    v[i] = RecordedValue(fed++);
                }
            });
        InstallPlaybackEnvironment({&backend, &mainFrame, nullptr, nullptr});
        RecordBufferLength = 8192;
        RecordBufferNumber = 4;
        RecordDevice = 0;
        std::snprintf(Recording().RecordFileName, sizeof Recording().RecordFileName, "TAKES.HDP");
        Recording().TheRecordUnit = RecordUnit{};
        Recording().RecordActive = Recording().MonitorActive = Recording().MonitorWanted =
            Recording().TakeRequested = 0;
        Recording().RecordOffset = 0;
        std::fill(std::begin(Recording().TakeColourCounters),
                  std::end(Recording().TakeColourCounters), 0);
        Recording().RecordDlg = &dialog;
        dialog.m_nRate = 44100;
    }

    void TearDown() override {
        dialog.StopRecording();
        mainFrame.pump();
        Recording().RecordDlg = nullptr;
        // Deleted last: the objects of the arrangements lock its tracks.
        if (Recording().TheRecordUnit.ru_PPI != nullptr) {
            projects.insert(projects.begin(), Recording().TheRecordUnit.ru_PPI);
        }
        Recording().TheRecordUnit = RecordUnit{};
        InstallPlaybackEnvironment({});
        PlaybackTest::TearDown();
    }

    // One record buffer of frames from the device, handed to the engine.
    void Buffer(uint32_t frames) {
        backend.step(frames);
        mainFrame.pump();
    }

    // The values of a track: read from its file (HD) or its blocks (RAM).
    static std::vector<int16_t> Values(SampleInfo* s) {
        std::vector<int16_t> v(static_cast<size_t>(s->si_Length));
        if (s->si_Flags & MEM_DISK) {
            EXPECT_EQ(ReadPosition(s, v.data(), s->si_Length * 2, 0), 1);
            return v;
        }
        for (BlockEntry* b : Blocks(s)) {
            std::memcpy(v.data() + b->be_Start, b->be_Memory,
                        static_cast<size_t>(b->be_End - b->be_Start) * 2);
        }
        return v;
    }

    static void HandleIn(const platform::Message& m) {
        if (m.msg == platform::kMsgWaveInData) {
            OnWaveInData(reinterpret_cast<platform::WaveIn*>(m.wparam),
                         reinterpret_cast<platform::WaveBuffer*>(m.lparam));
        }
    }

    platform::ManualAudioBackend backend;
    platform::MessageQueue mainFrame{HandleIn};
    HeadlessRecordSession dialog;
    int64_t fed = 0;
};
