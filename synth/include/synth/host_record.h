#pragma once

// The binary interface between the arranger and a synthesizer plug-in: the
// host record that the host allocates for every synthesizer object and passes
// with every message, the notice block of the host callback, the file access
// for the saved state and the entry function's type. Both sides include this
// header; the layout is the 64-bit one below and nothing else (pointers and
// handles are 8 bytes, every other field has an explicit width).

#include <cstddef>
#include <cstdint>

struct TSynthHostRecord;

// The notice block that the plug-in hands to the host callback.
struct TSynthNotice {
    int32_t sn_Zero;             // always 0
    int32_t sn_Reserved;         // 0
    void* sn_Owner;              // the record's sh_Owner
    TSynthHostRecord* sn_Record; // the record the editor currently shows
};

// Host callback (sh_Callback). The plug-in calls it on the GUI thread and
// ignores the answer.
using TSynthHostCallback = int16_t (*)(int32_t code, TSynthNotice* notice);

// File access for messages 5 and 6: the host's open file (sh_File) is read and
// written only through these functions, at the file's current position, so
// the plug-in needs no file layer of its own. Both return the number of bytes
// transferred (short at the end of the file) or -1 on an error.
using TSynthFileRead = int32_t (*)(void* file, void* buffer, int32_t count);
using TSynthFileWrite = int32_t (*)(void* file, const void* data, int32_t count);

// The output format, PCM mono 16-bit. The plug-in renders at
// wf_SamplesPerSec (44,100 Hz when 0); the host writes it before every render.
struct TSynthWaveFormat {
    uint16_t wf_FormatTag; // 1, PCM
    uint16_t wf_Channels;  // 1
    uint32_t wf_SamplesPerSec;
    uint32_t wf_AvgBytesPerSec;
    uint16_t wf_BlockAlign;    // 2
    uint16_t wf_BitsPerSample; // 16
};

// The drawing area of message 11: the host's view geometry of the object.
struct TSynthViewArea {
    int32_t va_Left;
    int32_t va_Top;
    int32_t va_Width;
    int32_t va_Height;
    int32_t va_TopValue;
    int32_t va_BottomValue;
    int32_t va_Start; // first sample shown
    int32_t va_End;   // sample just past the last one shown
    int32_t va_DrawnTopValue;
    int32_t va_DrawnBottomValue;
    int32_t va_DrawnStart;
    int32_t va_DrawnEnd;
    int32_t va_Active;
    int32_t va_Reserved;
};

// The host record, zero-filled at allocation by the host. "host" and
// "plug-in" say which side writes a field.
struct TSynthHostRecord {
    int32_t sh_Size;     // host: sizeof(TSynthHostRecord); the plug-in ignores other sizes
    int32_t sh_Reserved; // 0
    // host: the main window, owner of the plug-in's editor: a platform::Window*
    // of the host's window libraries, which the plug-in shares (bin/lib).
    void* sh_MainWindow;
    void* sh_Owner;                 // host: its own object reference, handed back in notices
    TSynthHostCallback sh_Callback; // host
    char sh_Reserved2[260];         // zero
    char sh_Name[256];              // host: the object's display name
    // Written by nobody and no longer read: the plug-in renders at
    // sh_Format's rate. Kept so that the record holds every field.
    int32_t sh_PluginRate;
    TSynthWaveFormat sh_Format;   // host: output format, rate set before every render
    float sh_Tempo;               // host: beats per minute, for message 7
    int32_t sh_Count;             // host: samples to render, for message 7
    int16_t* sh_Buffer;           // host: where message 7 writes its samples
    int32_t sh_Position;          // host: playing position of the first sample
    int32_t sh_SecondTrack;       // host: 1 when the rendering entry is not the first track
    void* sh_File;                // host: open file inside the state chunk, messages 5 and 6
    TSynthFileRead sh_FileRead;   // host: reads sh_File
    TSynthFileWrite sh_FileWrite; // host: writes sh_File
    int32_t sh_StateSize;         // host: size of the state chunk being read
    int32_t sh_InstanceSize;      // plug-in: size of its instance block
    void* sh_Instance;            // plug-in: the instance block, null without an instance
    int32_t sh_RefCount;          // host: entries sharing this record
    int32_t sh_Padding;           // 0
    void* sh_EditorWindow;        // plug-in: the editor, a platform::Window*; null without one
    char sh_DropFile[260];        // host: path of a file dropped on the editor (message 9)
    int32_t sh_DropX;             // host: drop position
    int32_t sh_DropY;
    int32_t sh_Reserved3;   // 0
    void* sh_DC;            // host: drawing target of message 11, a platform::Canvas*
    TSynthViewArea sh_Area; // host: drawing area of message 11
};

static_assert(sizeof(void*) == 8, "the host record layout is the 64-bit one");
static_assert(sizeof(TSynthNotice) == 24);
static_assert(sizeof(TSynthWaveFormat) == 16);
static_assert(sizeof(TSynthViewArea) == 56);
static_assert(offsetof(TSynthHostRecord, sh_MainWindow) == 8);
static_assert(offsetof(TSynthHostRecord, sh_Owner) == 16);
static_assert(offsetof(TSynthHostRecord, sh_Callback) == 24);
static_assert(offsetof(TSynthHostRecord, sh_Reserved2) == 32);
static_assert(offsetof(TSynthHostRecord, sh_Name) == 292);
static_assert(offsetof(TSynthHostRecord, sh_PluginRate) == 548);
static_assert(offsetof(TSynthHostRecord, sh_Format) == 552);
static_assert(offsetof(TSynthHostRecord, sh_Tempo) == 568);
static_assert(offsetof(TSynthHostRecord, sh_Count) == 572);
static_assert(offsetof(TSynthHostRecord, sh_Buffer) == 576);
static_assert(offsetof(TSynthHostRecord, sh_Position) == 584);
static_assert(offsetof(TSynthHostRecord, sh_SecondTrack) == 588);
static_assert(offsetof(TSynthHostRecord, sh_File) == 592);
static_assert(offsetof(TSynthHostRecord, sh_FileRead) == 600);
static_assert(offsetof(TSynthHostRecord, sh_FileWrite) == 608);
static_assert(offsetof(TSynthHostRecord, sh_StateSize) == 616);
static_assert(offsetof(TSynthHostRecord, sh_InstanceSize) == 620);
static_assert(offsetof(TSynthHostRecord, sh_Instance) == 624);
static_assert(offsetof(TSynthHostRecord, sh_RefCount) == 632);
static_assert(offsetof(TSynthHostRecord, sh_EditorWindow) == 640);
static_assert(offsetof(TSynthHostRecord, sh_DropFile) == 648);
static_assert(offsetof(TSynthHostRecord, sh_DropX) == 908);
static_assert(offsetof(TSynthHostRecord, sh_DropY) == 912);
static_assert(offsetof(TSynthHostRecord, sh_DC) == 920);
static_assert(offsetof(TSynthHostRecord, sh_Area) == 928);
static_assert(sizeof(TSynthHostRecord) == 984);

inline constexpr int32_t kSynthHostRecordSize = static_cast<int32_t>(sizeof(TSynthHostRecord));

// The saved state of an instance, the whole data of the project's state chunk.
inline constexpr int32_t kSynthStateSize = 1036;

// Message numbers; only the low byte of a message is examined.
enum TSynthMessage : int32_t {
    kSynthMsgNone = 0,
    kSynthMsgOpen = 1,
    kSynthMsgClose = 2,
    kSynthMsgShowEditor = 3,
    kSynthMsgHideEditor = 4,
    kSynthMsgLoadState = 5,
    kSynthMsgSaveState = 6,
    kSynthMsgRender = 7,
    kSynthMsgTransportStart = 8,
    kSynthMsgFileDropped = 9,
    kSynthMsgTransportStop = 10,
    kSynthMsgDrawPreview = 11,
    kSynthMsgQueryType = 12, // sent with a null record; the answer is the track count
};

// Notice codes of the host callback.
inline constexpr int32_t kSynthNoticePatternChanged = 8;

// The plug-in's one exported C function, found by this name. It answers 1,
// and 0 to a message that acts on an instance (close, show, load, save,
// render, draw preview) when the record names no open instance.
inline constexpr const char kSynthEntryName[] = "BrivioSynthesizer";
extern "C" {
using TSynthEntry = int16_t (*)(int32_t message, TSynthHostRecord* record);
}
