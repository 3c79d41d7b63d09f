/*
 * Keeps the program's settings in global variables and moves them between those variables and the
 * settings file. A table built once ties a file key to its variable and to the way it is stored.
 * LoadSettings sets defaults, reads the keys over them step by step and then takes a shadow of
 * each table value; SaveSettings notes the tool windows and writes the listed keys whose value no
 * longer matches the shadow. The font travels apart from the table, in a structure the caller
 * passes, with a second copy from the start to compare against.
 */
#include "arranger/shell/host/settings.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <vector>

#include "arranger/model/core/app_state.h"
#include "arranger/model/core/error_report.h"
#include "arranger/model/core/program_settings.h"
#include "arranger/model/files/media/import_folders.h"
#include "arranger/shell/dialogs/objects/mouse_mode_dlg.h"
#include "arranger/shell/dialogs/playback/transport_dialog.h"
#include "arranger/shell/dialogs/video/video_preview_dlg.h"
#include "arranger/shell/frame/program/app.h"
#include "arranger/shell/frame/windows/main_frame.h"
#include "arranger/shell/host/neighbours.h"
#include "platform/profile/folders.h"
#include "platform/profile/profile.h"
#include "platform/ui/core/documents/codepage.h"
#include "platform/ui/windows/window.h"

// Despite its name this starts as a list of file patterns, "*.mid;*.avi;*.wav", and is cut at the
// first blank when loaded.
char MidiProjectName[kPathChars];
char MidiDirectoryName[kPathChars];
char InstrumentDirectory1[kPathChars];
char InstrumentDirectory2[kPathChars];
char InstrumentDirectory3[kPathChars];
char AlternateInstrumentDirectory[kPathChars];
char FtpSites[kFtpSites][kPathChars];
int32_t TransportLeftPos, TransportTopPos;
int32_t MouseModiLeftPos, MouseModiTopPos;
int32_t VideoMonitorWidth, VideoMonitorHeight, VideoMonitorLeftPos, VideoMonitorTopPos;
int16_t MixerLeftPos, MixerTopPos;
int32_t AVICompressor;
int32_t RubberBandColor, PanoramaRubberBandColor;
char ExternalProgramName1[kPathChars];
char ExternalProgramName2[kPathChars];
char ExternAVIEncoderPath[kPathChars];
int32_t ExternAVIEncoderOn;
int32_t AudioCDFileManager;
char AnalyserPath[kPathChars];
int32_t ModeSelector;
int32_t FileManagerPanelCount = 2;

platform::LogFont g_LogFont;
platform::LogFont g_LogFontAtStart;

namespace {

// How a key is stored: "%ld" text (number and number text), the plain
// integer routine, "%lf" text, a text, or a 16-bit number.
enum class Kind { Number, Integer, Double, Text, Short, Unsigned };

// One row of the table. The section and key pointers are kept as given, so they must be literals
// or otherwise outlive the table. The value must point to a variable of the type its kind implies:
// int32_t for Number and Integer, int16_t for Short, uint32_t for Unsigned, double for Double and
// a buffer of kPathChars for Text. A wrong pairing still compiles, because value is a void
// pointer.
struct Key {
    const char* section;
    const char* key;
    Kind kind;
    void* value;
};

// The shadow of each key's value as LoadSettings left it.
struct Shadow {
    long number = 0;
    double dbl = 0;
    std::string text;
};

std::vector<Key>& Keys() {
    static std::vector<Key> keys;
    return keys;
}
// Runs parallel to Keys by index: shadow i belongs to key i. It is empty until LoadSettings has
// run.
std::vector<Shadow>& Shadows() {
    static std::vector<Shadow> s;
    return s;
}

// Cuts text longer than kPathChars - 1 characters and ends it with a zero. A char buffer passed as
// the source becomes a temporary string first, so source and target may even be the same buffer.
void Copy(char* out, const std::string& s) {
    std::snprintf(out, kPathChars, "%s", s.c_str());
}

long NumberOf(const Key& k) {
    switch (k.kind) {
    case Kind::Short:
        return *static_cast<int16_t*>(k.value);
    // The flag word 0x80000000 becomes -2147483648, which SetNumber turns back into the same bits.
    case Kind::Unsigned:
        // Stored as the signed 32-bit number, as the profile always had it.
        return static_cast<int32_t>(*static_cast<uint32_t*>(k.value));
    default:
        return *static_cast<int32_t*>(k.value);
    }
}

// The inverse of NumberOf, narrowing to the variable's width: for a Short key 70000 is kept as
// 4464, because only the low 16 bits remain.
void SetNumber(const Key& k, long v) {
    switch (k.kind) {
    case Kind::Short:
        *static_cast<int16_t*>(k.value) = static_cast<int16_t>(v);
        break;
    case Kind::Unsigned:
        *static_cast<uint32_t*>(k.value) = static_cast<uint32_t>(static_cast<int32_t>(v));
        break;
    default:
        *static_cast<int32_t*>(k.value) = static_cast<int32_t>(v);
        break;
    }
}

// Scans a "%ld" number; text without one keeps the default.
long ScanNumber(const std::string& text, long defaultValue) {
    // Trailing text is ignored, so "8192x" gives 8192, while "x" or empty text gives the default.
    long v;
    return std::sscanf(text.c_str(), "%ld", &v) == 1 ? v : defaultValue;
}

// Searches the table by exact, case-sensitive names. The pointer leads into the vector, so it
// holds only while the table does not grow; SaveSettings also relies on it to work out the key's
// index.
const Key* FindKey(const char* section, const char* key) {
    for (const Key& k : Keys())
        if (!std::strcmp(k.section, section) && !std::strcmp(k.key, key))
            return &k;
    return nullptr;
}

// Reads one key over the current value of its global.
void Read(const Key& k) {
    // In each kind the variable's present value is handed over as the default, which is why the
    // callers set their defaults before reading: a missing key then leaves a number or text as it
    // was.
    switch (k.kind) {
    case Kind::Integer:
        SetNumber(k, GetProfileInt(k.section, k.key, static_cast<int32_t>(NumberOf(k))));
        break;
    case Kind::Double: {
        // The default passes through text with six decimals, so 0.1234567 comes back as 0.123457
        // when the key is missing.
        char def[64];
        std::snprintf(def, sizeof def, "%lf", *static_cast<double*>(k.value));
        std::string t = GetProfileString(k.section, k.key, def);
        double v;
        if (std::sscanf(t.c_str(), "%lf", &v) == 1)
            *static_cast<double*>(k.value) = v;
        break;
    }
    case Kind::Text: {
        auto* buf = static_cast<char*>(k.value);
        Copy(buf, GetProfileString(k.section, k.key, buf));
        break;
    }
    // Number, Short and Unsigned share the text form. The present value is used twice: as the
    // default for a missing key and as the fallback for stored text that holds no number.
    default: {
        char def[32];
        std::snprintf(def, sizeof def, "%ld", NumberOf(k));
        SetNumber(k, ScanNumber(GetProfileString(k.section, k.key, def), NumberOf(k)));
        break;
    }
    }
}

// Stores the variable in the same form Read expects, so the kind alone decides both directions.
// False means that the write failed.
bool Write(const Key& k) {
    switch (k.kind) {
    case Kind::Integer:
        return WriteProfileInt(k.section, k.key, static_cast<int32_t>(NumberOf(k)));
    case Kind::Double: {
        char t[64];
        std::snprintf(t, sizeof t, "%lf", *static_cast<double*>(k.value));
        return WriteProfileString(k.section, k.key, t);
    }
    case Kind::Text:
        return WriteProfileString(k.section, k.key, static_cast<const char*>(k.value));
    default: {
        char t[32];
        std::snprintf(t, sizeof t, "%ld", NumberOf(k));
        return WriteProfileString(k.section, k.key, t);
    }
    }
}

Shadow Snapshot(const Key& k) {
    Shadow s;
    if (k.kind == Kind::Text)
        s.text = static_cast<const char*>(k.value);
    else if (k.kind == Kind::Double)
        s.dbl = *static_cast<double*>(k.value);
    else
        s.number = NumberOf(k);
    return s;
}

bool Differs(const Key& k, const Shadow& s) {
    if (k.kind == Kind::Text)
        return s.text != static_cast<const char*>(k.value);
    if (k.kind == Kind::Double)
        return s.dbl != *static_cast<double*>(k.value);
    return s.number != NumberOf(k);
}

// Takes a path in the Windows-1252 code page and converts it, as the file system is addressed in
// UTF-8. A link to a folder counts as a folder, and an empty path gives false.
bool FolderExists(const std::string& path1252) {
    struct stat st;
    std::string p = platform::Utf8FromCp1252(path1252);
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string WithoutTrailingSlash(std::string s) {
    if (s.size() > 1 && (s.back() == '/' || s.back() == '\\'))
        s.pop_back();
    return s;
}

// The keys in the order LoadSettings reads them; the table is built once.
void BuildKeys() {
    if (!Keys().empty())
        return;
    // A new setting needs a row here, a ReadKey in one of the load steps and, if it is to be saved
    // when changed, an entry in kOrder. MixThreads has no such entry, so it is read but not
    // written by SaveSettings.
    auto add = [](const char* s, const char* k, Kind kind, void* v) {
        Keys().push_back({s, k, kind, v});
    };
    add("Factors", "StudioBuffer", Kind::Number, &StudioBuffer);
    add("Factors", "StudioBufferDirectSound", Kind::Number, &StudioBufferDirectSound);
    add("Factors", "PlayBufferNumber", Kind::Number, &PlayBufferNumber);
    add("Factors", "MixThreads", Kind::Number, &MixThreads);
    add("Paths", "MidiProjectName", Kind::Text, MidiProjectName);
    add("Paths", "MidiDirectoryName", Kind::Text, MidiDirectoryName);
    add("Special", "PlayDevice", Kind::Integer, &PlayDevice);
    add("Special", "MidiPlayDevice", Kind::Integer, &MidiPlayDevice);
    add("Paths", "ImportDirectory1", Kind::Text, ImportDirectory1);
    add("Paths", "ImportDirectory2", Kind::Text, ImportDirectory2);
    add("Paths", "ImportDirectory3", Kind::Text, ImportDirectory3);
    add("Paths", "ExportDirectory", Kind::Text, ExportDirectory);
    add("Paths", "AlternateImportDirectory", Kind::Text, AlternateImportDirectory);
    add("Paths", "InstrumentDirectory1", Kind::Text, InstrumentDirectory1);
    add("Paths", "InstrumentDirectory2", Kind::Text, InstrumentDirectory2);
    add("Paths", "InstrumentDirectory3", Kind::Text, InstrumentDirectory3);
    add("Paths", "AlternateInstrumentDirectory", Kind::Text, AlternateInstrumentDirectory);
    add("Paths", "HDDirectory", Kind::Text, HDDirectory);
    add("Paths", "InternetDirectory", Kind::Text, InternetDirectory);
    static const char* const kSiteKeys[kFtpSites] = {"FtpSite1", "FtpSite2", "FtpSite3",
                                                     "FtpSite4"};
    for (int i = 0; i < kFtpSites; ++i)
        add("FtpSites", kSiteKeys[i], Kind::Text, FtpSites[i]);
    add("InternetExport", "CodecFlags", Kind::Number, &CodecFlags);
    add("InternetExport", "MSAParamSet", Kind::Number, &MSAParamSet);
    add("Paths", "AltHDDirectory", Kind::Text, AltHDDirectory);
    add("Paths", "VipDirectory", Kind::Text, VipDirectory);
    add("Factors", "MaxWaveLen", Kind::Number, &MaxWaveLen);
    add("Transport", "LeftPos", Kind::Number, &TransportLeftPos);
    add("Transport", "TopPos", Kind::Number, &TransportTopPos);
    add("MouseModi", "LeftPos", Kind::Number, &MouseModiLeftPos);
    add("MouseModi", "TopPos", Kind::Number, &MouseModiTopPos);
    add("VideoMonitor", "Width", Kind::Number, &VideoMonitorWidth);
    add("VideoMonitor", "Height", Kind::Number, &VideoMonitorHeight);
    add("VideoMonitor", "LeftPos", Kind::Number, &VideoMonitorLeftPos);
    add("VideoMonitor", "TopPos", Kind::Number, &VideoMonitorTopPos);
    add("Mixer", "LeftPos", Kind::Short, &MixerLeftPos);
    add("Mixer", "TopPos", Kind::Short, &MixerTopPos);
    add("Factors", "Flags", Kind::Unsigned, &OptionFlags);
    add("Factors", "Flags2", Kind::Unsigned, &OptionFlags2);
    add("Factors", "ListBoxNumber", Kind::Number, &ListBoxNumber);
    add("Factors", "AVICompressor", Kind::Number, &AVICompressor);
    add("Sync", "SyncFX", Kind::Double, &SyncFX);
    add("Factors", "TestBuffer1", Kind::Number, &TestBuffer1);
    add("Factors", "TestBuffer2", Kind::Number, &TestBuffer2);
    add("Colors", "RubberBands", Kind::Number, &RubberBandColor);
    add("Colors", "PanoramaRubberBands", Kind::Number, &PanoramaRubberBandColor);
    add("Special", "RecordDevice", Kind::Integer, &RecordDevice);
    add("Paths", "ExternalProgramName1", Kind::Text, ExternalProgramName1);
    add("Paths", "ExternalProgramName2", Kind::Text, ExternalProgramName2);
    add("Paths", "MP3EncoderPath", Kind::Text, MP3EncoderPath);
    add("Paths", "ExternAVIEncoderPath", Kind::Text, ExternAVIEncoderPath);
    add("Paths", "AnalyserPath", Kind::Text, AnalyserPath);
    add("Special", "ExternAVIEncoderOn", Kind::Number, &ExternAVIEncoderOn);
    add("Special", "AudioCDFileManager", Kind::Number, &AudioCDFileManager);
}

// An unknown pair does nothing and gives no sign, so a misspelt name here shows only as a setting
// that keeps its default.
void ReadKey(const char* section, const char* key) {
    if (const Key* k = FindKey(section, key))
        Read(*k);
}

// The font keys: Height and Weight as integers, the three flags into byte
// fields, the face as text; each with the value just set as default.
void ReadFont(const char* section, platform::LogFont& f) {
    f = platform::LogFont{};
    f.height = 14;
    f.weight = 400;
    f.faceName = "Arial";
    f.height = GetProfileInt(section, "Height", f.height);
    f.weight = GetProfileInt(section, "Weight", f.weight);
    f.italic = static_cast<uint8_t>(GetProfileInt(section, "Italic", f.italic));
    f.underline = static_cast<uint8_t>(GetProfileInt(section, "Underline", f.underline));
    f.pitchAndFamily =
        static_cast<uint8_t>(GetProfileInt(section, "PitchAndFamily", f.pitchAndFamily));
    // Face names are held to 31 characters, the room a Windows font description leaves beside the
    // closing zero.
    f.faceName = GetProfileString(section, "FaceName", f.faceName.c_str()).substr(0, 31);
}

} // namespace

std::string ProfilePath() {
    return platform::ConfigFolder("Brivio") + "/Briv40.ini";
}

std::string GetProfileString(const char* section, const char* key, const char* defaultValue) {
    return platform::ProfileReadString(ProfilePath(), section, key, defaultValue);
}

int32_t GetProfileInt(const char* section, const char* key, int32_t defaultValue) {
    return static_cast<int32_t>(
        platform::ProfileReadInt(ProfilePath(), section, key, defaultValue));
}

bool WriteProfileString(const char* section, const char* key, const char* value) {
    return platform::ProfileWriteString(ProfilePath(), section, key, value);
}

bool WriteProfileInt(const char* section, const char* key, int32_t value) {
    return platform::ProfileWriteInt(ProfilePath(), section, key, value);
}

// Tells the user about a failed write once per run of failures: after failure, failure, success,
// failure the message has appeared twice, for the first and the last. The result is passed through
// so that a caller can wrap a write in it.
bool ReportSettingsWrite(bool ok) {
    static std::atomic<bool> reported{false};
    if (ok) {
        reported.store(false);
    } else if (!reported.exchange(true)) {
        const std::string text =
            "The settings could not be written to " + platform::Cp1252FromUtf8(ProfilePath()) + ".";
        MessageBoxStr(text.c_str());
    }
    return ok;
}

namespace {

// The steps of LoadSettings, each setting its variables' defaults and then
// reading their keys, in the order the settings file is read.
void ReadPlaySettings() {
    // These values have no keys, so each load puts them back to the fixed start values.
    ObjectDisplayOptions[0] = 0x53;
    ObjectDisplayOptions[1] = 0x2055;
    ModeSelector = 2;
    if (gAppState)
        gAppState->as_PageLimit = kStartPageLimit;

    Copy(MidiProjectName, "*.mid;*.avi;*.wav");
    MidiDirectoryName[0] = 0;
    MidiPlayDevice = 0;
    PlayDevice = 0;
    StudioBuffer = 8192;
    StudioBufferDirectSound = 8192;
    PlayBufferNumber = 6;
    ReadKey("Factors", "StudioBuffer");
    // PlayBufferLength has no key of its own: it takes the StudioBuffer just read, so this line
    // must stay after that ReadKey.
    PlayBufferLength = StudioBuffer;
    ReadKey("Factors", "StudioBufferDirectSound");
    ReadKey("Factors", "PlayBufferNumber");
    MixThreads = 0;
    ReadKey("Factors", "MixThreads");
    ReadKey("Paths", "MidiProjectName");
    ReadKey("Paths", "MidiDirectoryName");
    // Both names were scanned as one word.
    for (char* t : {MidiProjectName, MidiDirectoryName})
        if (char* blank = std::strchr(t, ' '))
            *blank = 0;
    ReadKey("Special", "PlayDevice");
    ReadKey("Special", "MidiPlayDevice");
}

// The program's folder holds its own files, never the user's sounds.
bool InProgramFolder(const std::string& folder, const std::string& program) {
    // The program path must end in a slash. The folder is given one too, so with the program in
    // "/opt/app/" the folders "/opt/app" and "/opt/app/x" match while "/opt/app2" does not.
    std::string f = folder;
    if (f.empty() || (f.back() != '/' && f.back() != '\\'))
        f += '/';
    return f.compare(0, program.size(), program) == 0;
}

void ReadImportFolders(const std::string& program) {
    // The file panels first show the user's music folder.
    const std::string music = platform::Cp1252FromUtf8(platform::MusicFolder());
    Copy(ImportDirectory1, music);
    ReadKey("Paths", "ImportDirectory1");
    // Stored folders may name drive letters: each becomes a folder of this
    // system through the drive table before anything uses it.
    TranslateFolderSetting(ImportDirectory1, music.c_str());
    // A stored folder inside the program's own falls back to the music folder; this happens before
    // ImportDirectory1 becomes the default for the other folders below.
    if (InProgramFolder(ImportDirectory1, program))
        Copy(ImportDirectory1, music);
    for (char* folder : {ImportDirectory2, ImportDirectory3}) {
        Copy(folder, ImportDirectory1);
    }
    ReadKey("Paths", "ImportDirectory2");
    ReadKey("Paths", "ImportDirectory3");
    ReadKey("Paths", "ExportDirectory");
    Copy(AlternateImportDirectory, ImportDirectory1);
    ReadKey("Paths", "AlternateImportDirectory");
    for (char* folder : {InstrumentDirectory1, InstrumentDirectory2, InstrumentDirectory3,
                         AlternateInstrumentDirectory})
        Copy(folder, ImportDirectory1);
    ReadKey("Paths", "InstrumentDirectory1");
    ReadKey("Paths", "InstrumentDirectory2");
    ReadKey("Paths", "InstrumentDirectory3");
    ReadKey("Paths", "AlternateInstrumentDirectory");
    for (char* folder : {ImportDirectory2, ImportDirectory3, ExportDirectory,
                         AlternateImportDirectory, InstrumentDirectory1, InstrumentDirectory2,
                         InstrumentDirectory3, AlternateInstrumentDirectory})
        TranslateFolderSetting(folder, ImportDirectory1);
    for (char* folder :
         {ImportDirectory2, ImportDirectory3, AlternateImportDirectory, InstrumentDirectory1,
          InstrumentDirectory2, InstrumentDirectory3, AlternateInstrumentDirectory})
        if (InProgramFolder(folder, program))
            Copy(folder, ImportDirectory1);
}

void ReadProjectFolders(const std::string& program) {
    // The folder of HD projects lies in the user's data folder; it is
    // created (one level) when missing.
    const std::string hdDefault =
        platform::Cp1252FromUtf8(platform::DataFolder("Brivio")) + "/hdp/";
    Copy(HDDirectory, hdDefault);
    ReadKey("Paths", "HDDirectory");
    TranslateFolderSetting(HDDirectory, hdDefault.c_str());
    {
        // The folder is ensured with a closing separator but kept without one, so a path ending in
        // "/hdp/" is held in HDDirectory ending in "/hdp".
        std::string hd = HDDirectory;
        if (hd.empty() || (hd.back() != '/' && hd.back() != '\\'))
            hd += '/';
        char out[kPathChars];
        EnsureFolderPath(hd.c_str(), out, sizeof out);
        Copy(HDDirectory, WithoutTrailingSlash(hd));
    }
    // The online folder is the program's own: it stays in the data folder
    // wherever the HD folder lies, unless the user names another.
    const std::string internetDefault =
        platform::Cp1252FromUtf8(platform::DataFolder("Brivio")) + "/internet/";
    Copy(InternetDirectory, internetDefault);
    ReadKey("Paths", "InternetDirectory");
    TranslateFolderSetting(InternetDirectory, internetDefault.c_str());
    // A missing folder is replaced by the default only once the default is known to exist. If that
    // cannot be created either, the setting is left as it is.
    if (!FolderExists(InternetDirectory)) {
        char out[kPathChars];
        EnsureFolderPath(internetDefault.c_str(), out, sizeof out);
        if (FolderExists(internetDefault))
            Copy(InternetDirectory, internetDefault);
    }
    for (int i = 0; i < kFtpSites; ++i) {
        char key[16];
        // Index 0 reads "FtpSite1"; the names must match those in BuildKeys, or ReadKey finds no
        // row.
        std::snprintf(key, sizeof key, "FtpSite%d", i + 1);
        FtpSites[i][0] = 0;
        ReadKey("FtpSites", key);
    }
    ReadKey("InternetExport", "CodecFlags");
    ReadKey("InternetExport", "MSAParamSet");
    // Taken after HDDirectory has been translated and stripped of its closing slash, so the
    // default here is the final folder.
    Copy(AltHDDirectory, HDDirectory);
    ReadKey("Paths", "AltHDDirectory");
    TranslateFolderSetting(AltHDDirectory, HDDirectory);
    // Arrangements are saved into this folder: while the import folder is
    // still the program's own, which is only read, they go to the data folder.
    const std::string vipDefault =
        std::string(ImportDirectory1) == program ||
                ImportDirectory1 == platform::Cp1252FromUtf8(platform::MusicFolder())
            ? platform::Cp1252FromUtf8(platform::DataFolder("Brivio"))
            : std::string(ImportDirectory1);
    Copy(VipDirectory, vipDefault);
    ReadKey("Paths", "VipDirectory");
    TranslateFolderSetting(VipDirectory, vipDefault.c_str());
    ReadKey("Factors", "MaxWaveLen");
}

void ReadWindowPositions(const platform::Rect& work) {
    TransportLeftPos = 324;
    TransportTopPos = work.bottom - 144;
    ReadKey("Transport", "LeftPos");
    ReadKey("Transport", "TopPos");
    MouseModiLeftPos = 262;
    MouseModiTopPos = work.bottom - 170;
    ReadKey("MouseModi", "LeftPos");
    ReadKey("MouseModi", "TopPos");
    VideoMonitorWidth = 320;
    VideoMonitorHeight = 240;
    ReadKey("VideoMonitor", "Width");
    ReadKey("VideoMonitor", "Height");
    // The size must be read first, since the default position is measured back from the right and
    // bottom edges. On a work area ending at 1920 by 1080 and with the size 320 by 240, the window
    // starts at 1495, 703.
    VideoMonitorLeftPos = work.right - VideoMonitorWidth - 105;
    VideoMonitorTopPos = work.bottom - VideoMonitorHeight - 137;
    ReadKey("VideoMonitor", "LeftPos");
    ReadKey("VideoMonitor", "TopPos");
    MixerLeftPos = 353;
    MixerTopPos = 130;
    ReadKey("Mixer", "LeftPos");
    ReadKey("Mixer", "TopPos");
}

void ReadOptions(const std::string& program) {
    UndoDepth = 3;
    UndoSwitches |= UNDO_ARRANGEMENTS;
    // NoteToolWindows keeps window states in these bits: 0x40000000 is set and 0x2000000 clear, so
    // without a stored value the flags say that the mouse mode window and the transport are open.
    OptionFlags = 0x40200180;
    // Or-ed in, not assigned: bits already set elsewhere survive, though a stored Flags2 then
    // replaces the whole word.
    OptionFlags2 |= 0x8 | 0x20 | 0x40 | 0x100;
    ReadKey("Factors", "Flags");
    ReadKey("Factors", "Flags2");
    ReadKey("Factors", "ListBoxNumber");
    FileManagerPanelCount = 2;
    ReadKey("Factors", "AVICompressor");
    ReadKey("Sync", "SyncFX");
    TestBuffer1 = 4096;
    TestBuffer2 = 4096;
    ReadKey("Factors", "TestBuffer1");
    ReadKey("Factors", "TestBuffer2");
    RubberBandColor = 65535;
    PanoramaRubberBandColor = 16776960;
    ReadKey("Colors", "RubberBands");
    ReadKey("Colors", "PanoramaRubberBands");
    RecordDevice = 0;
    ReadKey("Special", "RecordDevice");
    Copy(ExternalProgramName1, "C:\\windows\\pbrush.exe");
    ReadKey("Paths", "ExternalProgramName1");
    Copy(ExternalProgramName2, program + "Wavrel" + ".exe");
    ReadKey("Paths", "ExternalProgramName2");
    ReadKey("Paths", "MP3EncoderPath");
    // No registry on this system: the outside encoder has no default path.
    ExternAVIEncoderPath[0] = 0;
    ReadKey("Paths", "ExternAVIEncoderPath");
    AnalyserPath[0] = 0;
    ReadKey("Paths", "AnalyserPath");
    ExternAVIEncoderOn = 0;
    ReadKey("Special", "ExternAVIEncoderOn");
    // Here -1 marks a missing key. It is replaced by 1 and written at once, so that the next start
    // finds the key; a stored -1 is treated the same way.
    AudioCDFileManager = -1;
    ReadKey("Special", "AudioCDFileManager");
    if (AudioCDFileManager == -1) {
        AudioCDFileManager = 1;
        ReportSettingsWrite(WriteProfileString("Special", "AudioCDFileManager", "1"));
    }
}

} // namespace

// Fills the globals in steps whose order matters: ReadProjectFolders takes its default for
// VipDirectory from the import folder that ReadImportFolders has settled. A repeated call starts
// from the defaults again and replaces the shadows.
void LoadSettings(const char* fontSection, platform::LogFont& font) {
    BuildKeys();
    const platform::Rect work = platform::WorkArea();
    ReadFont(fontSection, font);
    ReadPlaySettings();
    // The closing slash is part of the value: InProgramFolder compares prefixes with it and
    // ReadOptions appends a file name to it.
    const std::string program = platform::Cp1252FromUtf8(platform::ProgramFolder()) + "/";
    ReadImportFolders(program);
    ReadProjectFolders(program);
    ReadWindowPositions(work);
    ReadOptions(program);

    // The shadows are taken after the defaults, translations and fallbacks, so a folder translated
    // from a drive letter does not count as changed, and its stored text stays in the file until
    // the setting takes another value.
    Shadows().clear();
    for (const Key& k : Keys())
        Shadows().push_back(Snapshot(k));
}

namespace {

// The order in which the changed keys are written.
constexpr const char* kOrder[][2] = {
    {"Factors", "StudioBuffer"},
    {"Factors", "StudioBufferDirectSound"},
    {"Factors", "PlayBufferNumber"},
    {"Paths", "MidiProjectName"},
    {"Paths", "MidiDirectoryName"},
    {"Special", "PlayDevice"},
    {"Special", "MidiPlayDevice"},
    {"Paths", "ImportDirectory1"},
    {"Paths", "ImportDirectory2"},
    {"Paths", "ImportDirectory3"},
    {"Paths", "ExportDirectory"},
    {"Paths", "AlternateImportDirectory"},
    {"Paths", "InstrumentDirectory1"},
    {"Paths", "InstrumentDirectory2"},
    {"Paths", "InstrumentDirectory3"},
    {"Paths", "AlternateInstrumentDirectory"},
    {"Paths", "HDDirectory"},
    {"Paths", "InternetDirectory"},
    {"FtpSites", "FtpSite1"},
    {"FtpSites", "FtpSite2"},
    {"FtpSites", "FtpSite3"},
    {"FtpSites", "FtpSite4"},
    {"InternetExport", "CodecFlags"},
    {"InternetExport", "MSAParamSet"},
    {"Paths", "AltHDDirectory"},
    {"Paths", "VipDirectory"},
    {"Factors", "ListBoxNumber"},
    {"Factors", "AVICompressor"},
    {"Factors", "MaxWaveLen"},
    {"Transport", "LeftPos"},
    {"Transport", "TopPos"},
    {"MouseModi", "LeftPos"},
    {"MouseModi", "TopPos"},
    {"VideoMonitor", "LeftPos"},
    {"VideoMonitor", "TopPos"},
    {"VideoMonitor", "Width"},
    {"VideoMonitor", "Height"},
    {"Mixer", "LeftPos"},
    {"Mixer", "TopPos"},
    {"Factors", "TestBuffer1"},
    {"Factors", "TestBuffer2"},
    {"Factors", "Flags"},
    {"Factors", "Flags2"},
    {"Special", "RecordDevice"},
    {"Paths", "ExternalProgramName1"},
    {"Paths", "ExternalProgramName2"},
    {"Paths", "MP3EncoderPath"},
    {"Paths", "ExternAVIEncoderPath"},
    {"Paths", "AnalyserPath"},
    {"Special", "ExternAVIEncoderOn"},
    {"Sync", "SyncFX"},
};

// Which tool windows are open, and where, go into the flags and positions.
void NoteToolWindows() {
    // Must run before SaveSettings compares the keys, because it changes the variables being
    // compared.
    ShellNeighbours& n = Neighbours();
    auto setBit = [](uint32_t bit, bool on) {
        OptionFlags = on ? (OptionFlags | bit) : (OptionFlags & ~bit);
    };
    // This bit is inverted against the three others: set means the transport is closed.
    setBit(0x2000000, !n.TransportOpen());
    // Without a dialog object the last known position stays; the open bit and the position are
    // noted independently.
    if (TransportDialog != nullptr) {
        const platform::Rect r = TransportDialog->screenRect();
        TransportLeftPos = r.left;
        TransportTopPos = r.top;
    }
    setBit(0x40000000, n.MouseModeOpen());
    if (MouseModeDialog != nullptr) {
        const platform::Rect r = MouseModeDialog->screenRect();
        MouseModiLeftPos = r.left;
        MouseModiTopPos = r.top;
    }
    setBit(0x80000000, n.VideoPreviewOpen());
    if (VideoPreviewDlg != nullptr) {
        const platform::Rect r = VideoPreviewDlg->screenRect();
        VideoMonitorLeftPos = r.left;
        VideoMonitorTopPos = r.top;
        VideoMonitorWidth = VideoPreviewDlg->Surface().width;
        VideoMonitorHeight = VideoPreviewDlg->Surface().height;
    }
    setBit(0x4000000, n.MixerOpen());
}

// The font's fields that differ from those at start; false when one could
// not be written.
bool WriteChangedFont(const char* fontSection, const platform::LogFont& font,
                      const platform::LogFont& fontAtStart) {
    // The &= below does not short-circuit, so a failed write does not keep the later ones from
    // being tried.
    bool ok = true;
    if (font.height != fontAtStart.height)
        ok &= WriteProfileInt(fontSection, "Height", font.height);
    // A height of 0 is itself written if it changed, but the rest of the font is then left as
    // stored.
    if (font.height != 0) {
        if (font.weight != fontAtStart.weight)
            ok &= WriteProfileInt(fontSection, "Weight", font.weight);
        if (font.italic != fontAtStart.italic)
            ok &= WriteProfileInt(fontSection, "Italic", font.italic);
        if (font.underline != fontAtStart.underline)
            ok &= WriteProfileInt(fontSection, "Underline", font.underline);
        if (font.pitchAndFamily != fontAtStart.pitchAndFamily)
            ok &= WriteProfileInt(fontSection, "PitchAndFamily", font.pitchAndFamily);
        if (font.faceName != fontAtStart.faceName)
            ok &= WriteProfileString(fontSection, "FaceName", font.faceName.c_str());
    }
    return ok;
}

} // namespace

void SaveSettings(const char* fontSection, const platform::LogFont& font,
                  const platform::LogFont& fontAtStart, bool crashMarker) {
    BuildKeys();
    NoteToolWindows();

    // Every key is tried, and a failure is told once at the end.
    bool ok = WriteChangedFont(fontSection, font, fontAtStart);
    // ListBoxNumber is written as the panel count.
    ListBoxNumber = FileManagerPanelCount;
    const auto& keys = Keys();
    const auto& shadows = Shadows();
    for (const auto& entry : kOrder) {
        const Key* k = FindKey(entry[0], entry[1]);
        if (!k)
            continue;
        // The pointer difference gives the row, which is also the shadow's index: the fifth row
        // gives 4. If LoadSettings has not run there are no shadows, and each key found is written
        // as if changed.
        size_t i = static_cast<size_t>(k - keys.data());
        if (i >= shadows.size() || Differs(*k, shadows[i]))
            ok &= Write(*k);
    }
    // Comes after the keys, so the marker is set only when they have all been tried. With
    // crashMarker false the stored marker is left alone, which suits a later instance that leaves
    // it to the first.
    if (crashMarker)
        ok &= WriteProfileInt("Special", "NormalAbort", 1);
    // AudioCDFileManager is not in kOrder: it is written here at each save, changed or not.
    char t[32];
    std::snprintf(t, sizeof t, "%ld", static_cast<long>(AudioCDFileManager));
    ok &= WriteProfileString("Special", "AudioCDFileManager", t);
    ReportSettingsWrite(ok);
}
