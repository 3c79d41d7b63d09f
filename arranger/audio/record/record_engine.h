#pragma once

// The recording engine: one program-wide record unit that records from a
// wave-in device into the record project, buffer by buffer, and monitoring,
// which only feeds the level meters. Everything runs on the GUI thread: the
// device returns its filled buffers as messages to the main frame, which
// hands them to OnWaveInData.

#include <cstdint>
#include <string>

namespace platform {
class MessageTarget;
class MmioFile;
class WaveIn;
struct WaveBuffer;
} // namespace platform

struct ProjektInfo;
struct PlayListEntry;
struct SampleInfo;
struct RecordUnit;

inline constexpr int kRecordSlots = 10;
inline constexpr int32_t kRecordBlockSlack = 1000;
inline constexpr int32_t kRecordOverviewFactor = 128;

// Kinds of a device buffer (wi_Reserved).
inline constexpr int32_t kBufferMonitor = 1;
inline constexpr int32_t kBufferRecord = 2;

// Program options (OptionFlags) of the recording dialog.
inline constexpr uint32_t OPT_RECORD_WHILE_PLAYING = 0x200;
inline constexpr uint32_t OPT_RECORD_VIRTUAL = 0x400;
inline constexpr uint32_t OPT_RECORD_WAVE = 0x800;
inline constexpr uint32_t OPT_RECORD_PRELOAD = 0x4000;

// Virtual key of the right mouse button, polled with Esc for every buffer.
inline constexpr int32_t kVirtualKeyRightButton = 0x02;

// One device buffer of the record unit (memory type 14).
struct RecordInstance {
    platform::WaveBuffer* wi_Header;
    int32_t wi_Reserved; // the buffer kind
    platform::WaveIn* wi_WaveOut;
    uint8_t* wi_Data;
    RecordUnit* wi_RecordUnit;
    int16_t wi_Release; // free instance and header when the device returns it
};

struct RecordUnit {
    RecordInstance* ru_Instances[kRecordSlots];
    platform::WaveBuffer* ru_WaveHeaders[kRecordSlots];
    uint8_t* ru_Buffers[kRecordSlots];
    int32_t ru_BufferBytes;
    uint8_t* ru_SplitLeft;
    uint8_t* ru_SplitRight;
    int32_t ru_HalfBytes;
    uint8_t* ru_OverviewLeft;
    uint8_t* ru_OverviewRight;
    int32_t ru_OverviewBytes;
    platform::MmioFile* ru_SampleFile1;
    platform::MmioFile* ru_SampleFile2;
    platform::MmioFile* ru_OverviewFile1;
    platform::MmioFile* ru_OverviewFile2;
    int32_t ru_BufferCount;
    int32_t ru_Bits;
    int32_t ru_BytesPerValue;
    int32_t ru_Channels;
    int32_t ru_Rate;
    int32_t ru_Tracks;
    uint32_t ru_Flags;
    int32_t ru_TakeStartValues;
    int32_t ru_TakeStartSize;
    int32_t ru_TrackValues;
    int32_t ru_Position;
    platform::WaveIn* ru_hWaveIn;
    int32_t ru_Device;
    platform::MessageTarget* ru_CallbackWnd;
    SampleInfo* ru_Track1;
    SampleInfo* ru_Track2;
    SampleInfo* ru_Overview1;
    SampleInfo* ru_Overview2;
    ProjektInfo* ru_PPI;
    ProjektInfo* ru_Arrangement;
    int32_t ru_TakeNumber;
    int32_t ru_MarkCounter;
    int32_t ru_LevelLeft;
    int32_t ru_LevelRight;
    int32_t ru_InsertPosition;
    ProjektInfo* ru_Projekt;
    int32_t ru_WritePosition;
    // Sizes the split halves and overview blocks were allocated with.
    int32_t ru_SplitAlloc;
    int32_t ru_OverviewAlloc;
    int32_t ru_BufferAlloc;
};

class RecordSession;

// Device layer.
[[nodiscard]] int OpenWaveIn(RecordUnit* unit, int32_t rate, int32_t bits, uint32_t flags,
                             int32_t tracks, int32_t device, platform::MessageTarget* callback,
                             int32_t frames, int32_t bufferCount);
[[nodiscard]] int StartWaveIn(RecordUnit* unit, int32_t kind);
[[nodiscard]] int AddRecordBuffer(platform::WaveBuffer* header, int32_t bytes, int32_t kind);
int StopWaveIn(RecordUnit* unit);
void CloseWaveIn(RecordUnit* unit);
// Appends one filled buffer to the record project and sets the levels.
[[nodiscard]] int StoreRecordedBlock(RecordUnit* unit, RecordInstance* instance);

// The main frame's handler of a returned wave-in buffer; the message result.
int32_t OnWaveInData(platform::WaveIn* device, platform::WaveBuffer* header);
// Whether a take or monitoring runs.
bool IsRecording();

// Free bytes of drive n (1 = A:), -1 when the drive cannot be read.
int64_t GetFreeDiskSpace(int32_t drive);
// Free bytes of the file system that holds a folder (stored or Linux path),
// -1 when it cannot be read.
int64_t GetFreeFolderSpace(const char* folder);
// The drive letter a folder is shown with: its own letter, or the letter
// whose folder holds it ('C' when none does).
char DriveLetterOfFolder(const char* folder);
// which: bit 1 the open physical projects, bit 2 the open arrangements.
int IsListedSampleOrProject(const void* pointer, int which);

// Take control: the half of the recording dialog that the engine drives.
// The window derives from it and shows what the hooks are given; tests
// derive headless ones.
class RecordSession {
public:
    RecordSession();
    virtual ~RecordSession();
    RecordSession(const RecordSession&) = delete;
    RecordSession& operator=(const RecordSession&) = delete;

    int StartRecording();
    void StopRecording();
    void RestartMonitoring();
    void StopMonitoring();
    void ProcessWaveInBuffer(RecordInstance* instance, platform::WaveBuffer* header);

    // The window's part. Levels 0..127 with the needle fall of the buffer.
    virtual void DrawNeedles(int32_t left, int32_t right, int32_t fall) {}
    // The length recorded (item 146).
    virtual void ShowRecordedTime(ProjektInfo* projekt, int32_t position) {}
    virtual void ShowFreeRecordTime() {}
    // 1 only when the projects differ in their WAVE format alone.
    virtual int ReportFormatChange(ProjektInfo* projekt, uint32_t flags) { return 0; }
    // The text of the record offset field (item 247).
    virtual std::string RecordOffsetText();
    // The record project is drawn in the wave area from now on.
    virtual void ShowRecordProject(ProjektInfo* projekt) {}
    // A track pair with room for length at *position, else track 0 and
    // the arrangement's end; the arrangement view answers it.
    virtual int32_t FindFreeTrackPair(ProjektInfo* arrangement, int32_t* position, int32_t* track,
                                      int32_t length);
    // Restores a minimised project window: true when it was minimised.
    virtual bool RestoreMinimisedWindow(ProjektInfo* projekt) { return false; }

    ProjektInfo* m_pProjekt = nullptr;
    ProjektInfo* m_pShownProjekt = nullptr;
    PlayListEntry* m_pTakeEntry1 = nullptr;
    PlayListEntry* m_pTakeEntry2 = nullptr;
    int32_t m_nRate = 44100;
    int32_t m_nChannelMode = 0; // 0 mono, 1 stereo as two tracks, 2 stereo in one track
    int32_t m_nStorage = 0;     // 0 HD, 1 RAM
    int32_t m_bWaveFormat = 0;
    // The record project's size and its tracks' lengths before the last
    // take, so that discarding the last take of a run leaves the earlier
    // ones (-1: no take to discard).
    int32_t m_LastTakeStartSize = -1;
    int32_t m_LastTakeStartValues = 0;
    // What the last kept take added: its range in the record project and
    // its cursor and range in the arrangement.
    PlayListEntry* m_pTakeRange = nullptr;
    PlayListEntry* m_pArrangementCursor = nullptr;
    PlayListEntry* m_pArrangementRange = nullptr;
};

// The take's needle fall: 3 with record buffers of at most 4096 frames.
int32_t NeedleFallOfBuffers();
