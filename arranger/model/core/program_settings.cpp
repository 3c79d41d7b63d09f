/*
 * Holds the storage of the program-wide settings and gives them their start values in one pass.
 * They are plain globals without a lock, and SetDefaultSettings overwrites what it assigns, so it
 * has to run before values from the profile are put in. Path texts go through SetPath into fixed
 * buffers.
 */
#include "arranger/model/core/program_settings.h"

#include <cstdio>
#include <string>

#include "platform/profile/folders.h"

int32_t PlayBufferLength;
int32_t TestBuffer1;
int32_t TestBuffer2;
int32_t StudioBuffer;
int32_t StudioBufferDirectSound;
int32_t PlayBufferNumber;
int32_t RecordBufferLength;
int32_t RecordBufferNumber;
int32_t PreviewBufferLength;
int32_t RecordDevice;
int32_t PlayDevice;
int32_t RecordRateIndex;
int32_t UndoDepth;
uint32_t UndoSwitches;
int32_t TimeCodeFrameRate;
int32_t MaxWaveLen;
uint32_t ObjectDisplayOptions[kObjectDisplayWords];
int32_t NormalizeLevel;
int32_t ReverbParams[3];
int32_t EchoParams[2];
int32_t FilterFrequency;
int32_t FilterBandwidth;
int32_t MixSampleFormat;
int32_t ObjectOptionsField181;
double VideoFactor;
double SyncFX;
int32_t MidiPlayDevice;
int32_t VideoPixelSize;
int32_t ThumbnailDisplayOption;
int32_t ListBoxNumber;
int32_t MSAParamSet;
int32_t CodecFlags;
uint32_t OptionFlags;
uint32_t OptionFlags2;
uint32_t ViewColours[kViewColours];
char HDDirectory[kSettingsPathChars];
char VipDirectory[kSettingsPathChars];
char MP3EncoderPath[kSettingsPathChars];
char PlaySessionFile[kSettingsPathChars];
char ImportDirectory1[kSettingsPathChars];
char ImportDirectory2[kSettingsPathChars];

namespace {

// All three channels are equal, so the 0x00BBGGRR byte order makes no difference here.
constexpr uint32_t kLightGrey = 0xC0C0C0;
constexpr uint32_t kWhite = 0xFFFFFF;

// Copies text into a settings buffer; a text that does not fit keeps the old
// value, so no path is ever cut short.
void SetPath(char (&out)[kSettingsPathChars], const std::string& text) {
    // 259 characters and the zero just fill the 260 bytes; a text of 260 is refused. The array
    // reference keeps sizeof at the buffer's size, not a pointer's.
    if (text.size() < sizeof out) {
        std::snprintf(out, sizeof out, "%s", text.c_str());
    }
}

} // namespace

// UndoSwitches, MidiPlayDevice and both import folders are not assigned here: as globals they
// begin zero or empty, and a later call leaves them as they are.
void SetDefaultSettings() {
    PlayBufferLength = 8192;
    TestBuffer1 = 4096;
    TestBuffer2 = 2048;
    StudioBuffer = 8192;
    StudioBufferDirectSound = 8192;
    PlayBufferNumber = 2;
    MixThreads = 0;
    RecordBufferLength = 8192;
    RecordBufferNumber = 4;
    PreviewBufferLength = 8192;
    RecordDevice = 0;
    PlayDevice = 0;
    // Counted from 0 in the list of rates, index 3 is 22050 Hz.
    RecordRateIndex = 3;
    UndoDepth = 10;
    TimeCodeFrameRate = 25;
    MaxWaveLen = 2097152;
    ObjectDisplayOptions[0] = 0x53;
    ObjectDisplayOptions[1] = 2;
    NormalizeLevel = 100;
    ReverbParams[0] = 80;
    ReverbParams[1] = 100;
    ReverbParams[2] = 100;
    EchoParams[0] = 80;
    EchoParams[1] = 300;
    FilterFrequency = 1000;
    FilterBandwidth = 2000;
    MixSampleFormat = 1;
    ObjectOptionsField181 = 0;
    VideoFactor = 1.0;
    SyncFX = 1.0;
    VideoPixelSize = 50;
    ThumbnailDisplayOption = 0;
    ListBoxNumber = 1;
    MSAParamSet = 42;
    CodecFlags = 1;
    OptionFlags = 0;
    OptionFlags2 = 0;
    // Entries 0 to 3 turn grey, 4 white and 5 black, which covers all six slots.
    for (int i = 0; i < 4; ++i) {
        ViewColours[i] = kLightGrey;
    }
    ViewColours[4] = kWhite;
    ViewColours[5] = 0;
    SetPath(HDDirectory, platform::DataFolder("Brivio") + "/hdp");
    SetPath(VipDirectory, "VIP");
    // The slash is already in, so the next path starts directly with its subfolder.
    const std::string program = platform::ProgramFolder() + "/";
    SetPath(MP3EncoderPath, program + "MP3/" + "BladeEnc" + ".exe");
    SetPath(PlaySessionFile, platform::DataFolder("Brivio") + "/HDP/PlaySession.wav");
}
