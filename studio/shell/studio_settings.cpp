/*
 * Moves the program's settings between the ini file and the structures StudioSettings and
 * FrameworkProfile, and two values to globals instead. Reading goes mostly through a range check
 * that puts the default in place of a bad number and logs it, so later code can rely on the limits
 * given here. Saving loads the file again, sets keys on top of its present contents and writes it
 * back if something changed. The order of reading matters in one place: the output mode sets the
 * limits of the sound buffer. Two helpers at the end turn a device GUID into 16 bytes and back.
 */
#include "studio/shell/studio_settings.h"
#include "platform/ui/core/documents/desktop_language.h"

#include <climits>
#include <cstdlib>
#include <functional>
#include <string_view>

#include "platform/profile/ini_file.h"
#include "studio/engine/program/studio_profile.h"
#include "studio/engine/program/studio_shell.h"
#include "studio/engine/setups/setup_bank.h"

namespace studio {

// Loaded and written with the settings but held outside StudioSettings, so InitSettings does not
// reset it.
int32_t gMatroxCard = 0;

namespace {

constexpr char kGuidSection[] = "DS-Treiber GUID";
// The order is shared with DriveField: key k belongs to the field at index k there, so a new key
// needs its place in both lists and in the loops that count to 12.
constexpr const char* kDriveKeys[] = {"drivenum",   "lazyCheck",       "maxSektors", "syncSectors",
                                      "mode",       "speed",           "da_test",    "SpinUpMode",
                                      "SpinUpTime", "useLastReadable", "useC2",      "spinDown"};

// Maps an index of kDriveKeys to its field. Slot 0 is null because the drive number is narrowed to
// 8 bits and handled by the callers themselves; i must be 1 to 11, as there is no check before the
// array is read.
int32_t* DriveField(CdDriveSettings& d, int i) {
    int32_t* fields[] = {nullptr,       &d.lazyCheck,       &d.maxSectors, &d.syncSectors,
                         &d.mode,       &d.speed,           &d.daTest,     &d.spinUpMode,
                         &d.spinUpTime, &d.useLastReadable, &d.useC2,      &d.spinDown};
    return fields[i];
}

// Takes the number as the file has it, cut to 32 bits, with no range check and no log entry.
int32_t Int(const platform::IniFile& ini, std::string_view section, std::string_view key,
            int32_t def) {
    return static_cast<int32_t>(ini.getInt(section, key, def));
}

// Both ends belong to the range.
struct Range {
    long low, high;
};

// Any value a 32-bit field holds: keys that are only kept and written back.
constexpr Range kAny{INT32_MIN, INT32_MAX};
constexpr Range kFlag{0, 1};
constexpr Range kPosition{-32768, 32767};

// A value outside its range takes the default, and the log says so: one
// entry per key, naming the value and the range.
long Ranged(const platform::IniFile& ini, std::string_view section, std::string_view key,
            int32_t def, Range range) {
    // A missing key yields def, which then passes the same test, so a default has to lie inside
    // its own range to stay out of the log.
    const long v = ini.getInt(section, key, def);
    if (v >= range.low && v <= range.high)
        return v;
    // The text is fetched again as a string so that the log shows what the file really holds, not
    // the parsed number.
    WriteLogEntry("Settings", std::string(section) + "/" + std::string(key),
                  ini.getString(section, key, "") + " is outside " + std::to_string(range.low) +
                      ".." + std::to_string(range.high) + ", " + std::to_string(def) + " is used");
    // Bad values are replaced, not clamped: KeybOktave=12 with the range 0 to 9 and the default 2
    // gives 2, not 9.
    return def;
}

// Lets LoadSettings list its keys as a table: the type of the field picks the number or the string
// overload. It keeps a reference to the ini, which must outlive it.
struct Reader {
    const platform::IniFile& ini;
    void operator()(std::string_view section, std::string_view key, int32_t& v, int32_t def,
                    Range range = kAny) const {
        v = static_cast<int32_t>(Ranged(ini, section, key, def, range));
    }
    void operator()(std::string_view section, std::string_view key, std::string& v,
                    std::string_view def) const {
        // The cut to 259 bytes applies to the default as well as to the file's text.
        v = ini.getString(section, key, def).substr(0, 259);
    }
};

// An empty path leaves the key as the file has it, so the next load finds the earlier path or,
// without one, the default.
void WritePath(platform::IniFile& ini, std::string_view key, const std::string& v) {
    if (!v.empty())
        ini.setString("Path", key, v);
}

// The stem "FileFont" reads the keys FileFont_Name and FileFont_Height. A height may be negative;
// one beyond 144 either way becomes 10.
void ReadFont(const platform::IniFile& ini, std::string_view stem, SettingsFont& f) {
    f.name = ini.getString("Developer", std::string(stem) + "_Name", "Arial");
    f.height = static_cast<int32_t>(
        Ranged(ini, "Developer", std::string(stem) + "_Height", 10, {-144, 144}));
}

void WriteFont(platform::IniFile& ini, std::string_view stem, const SettingsFont& f) {
    ini.setString("Developer", std::string(stem) + "_Name", f.name);
    ini.setInt("Developer", std::string(stem) + "_Height", f.height);
}

} // namespace

// Rounds down to a multiple of 32768 but never below one such block: 100000 gives 98304, while 5
// or a negative value gives 32768. The upper limit 0x7FFF8000 is the largest multiple that fits in
// 32 bits signed, so the cast cannot overflow.
int32_t RoundFileBufferSize(long value) {
    const long rounded = (value / 32768) * 32768;
    return static_cast<int32_t>(rounded < 32768 ? 32768 : std::min<long>(rounded, 0x7FFF8000L));
}

void InitSettings(StudioSettings& s) {
    s = StudioSettings{};
}

// Fills s from the ini, with defaults for absent keys. The FTP sites and the anonymous password
// keep what s already holds when their keys are absent, so InitSettings has to run first.
void LoadSettings(const platform::IniFile& ini, StudioSettings& s, const std::string& myMusic,
                  const std::string& library) {
    const Reader r{ini};
    r("Options", "Mark_Notes", s.markNotes, 1, kFlag);
    r("Options", "Loop_Songs", s.loopSongs, 0, kFlag);
    r("Keyboard", "KeybVelocity", s.keybVelocity, 127, {1, 127});
    r("Keyboard", "KeybMIDIInKanal", s.keybMidiInChannel, 0, {0, 15});
    r("Keyboard", "KeybOktave", s.keybOctave, 2, {0, 9});
    r("Keyboard", "Keyboardlabels", s.keyboardLabels, 1, kFlag);
    r("Keyboard", "PC-Keyboard", s.pcKeyboard, 1, kFlag);
    // Several path defaults are the folders passed in, so the caller must have determined them
    // before loading.
    r("Path", "AVI-Path", s.aviPath, myMusic);
    r("Path", "Wave-Path", s.wavePath, myMusic);
    r("Path", "Setup-Path", s.setupPath, "C:\\");
    r("Path", "Library-Path", s.libraryPath, library);
    r("Path", "Instrument-Path", s.instrumentPath, myMusic);
    r("Path", "aktuelles Setup", s.currentSetup, "C:\\");
    r("Path", "Output-Path", s.outputPath, myMusic);
    r("Path", "ExternalAVIEncoder-Path", s.externalAviEncoderPath, "C:\\");
    r("Graphic", "GrafikWndLeft", s.grafikLeft, 0, kPosition);
    r("Graphic", "GrafikWndRight", s.grafikRight, 0, kPosition);
    r("Graphic", "GrafikWndTop", s.grafikTop, 0, kPosition);
    r("Graphic", "GrafikWndBottom", s.grafikBottom, 0, kPosition);
    r("Graphic", "GrafikWndIcon", s.grafikIconic, 0, kFlag);
    r("Graphic", "GrafikWndMaximized", s.grafikMaximized, 1, kFlag);
    // The screen of the full-screen output; -1 the one under the window.
    r("Graphic", "FullScreenDisplay", s.fullScreenDisplay, -1, {-1, 63});
    r("Setup", "MasterDlgLeft", s.masterDlgLeft, 0, kPosition);
    r("Setup", "MasterDlgTop", s.masterDlgTop, 0, kPosition);
    r("Setup", "Grafikfenster offen", s.grafikOpen, 0, kFlag);
    r("Setup", "VideoMonLeft", s.videoMonLeft, 3, kPosition);
    r("Setup", "VideoMonTop", s.videoMonTop, 22, kPosition);
    r("Setup", "StartUp Song laden", s.startUpSong, 0, kFlag);
    r("Setup", "Performance-Display", s.performanceDisplay, 0, kFlag);
    r("Setup", "Intel_PIII", s.intelPiii, 0, kFlag);
    r("Setup", "Timebase", s.timebase, 2, {1, 2});
    // Data1 is kept as signed decimal text: all 32 bits round-trip.
    s.deviceGuid.data1 = static_cast<uint32_t>(
        std::strtoll(ini.getString(kGuidSection, "Data1", "").c_str(), nullptr, 10));
    s.deviceGuid.data2 = static_cast<uint16_t>(Int(ini, kGuidSection, "Data2", 0));
    s.deviceGuid.data3 = static_cast<uint16_t>(Int(ini, kGuidSection, "Data3", 0));
    // The file counts these bytes from 1: data4[0] is stored under Data4_1 and data4[7] under
    // Data4_8.
    for (int i = 0; i < 8; ++i)
        s.deviceGuid.data4[i] =
            static_cast<uint8_t>(Int(ini, kGuidSection, "Data4_" + std::to_string(i + 1), 0));
    s.deviceName = ini.getString(kGuidSection, "DS-Treiber Name", "").substr(0, 255);
    r("Setup", "BPMFlags", s.bpmFlags, 0);
    r("Setup", "MIDI-Warnung", s.midiWarning, -1);
    ReadFont(ini, "FileFont", s.fileFont);
    ReadFont(ini, "InstrumentFont", s.instrumentFont);
    ReadFont(ini, "SetupFont", s.setupFont);
    ReadFont(ini, "StyleFont", s.styleFont);
    // Small values are rounded up as the engine takes them; beyond the
    // largest streaming buffer the default holds.
    s.fileBufferSize = RoundFileBufferSize(
        Ranged(ini, "Developer", "FileBufferSize", 262144, {LONG_MIN, kMaxFileBufferSize}));
    r("Developer", "DSSafety", s.dsSafety, 2000, {0, INT32_MAX});
    r("Developer", "DSTimeOut", s.dsTimeOut, 120, {0, INT32_MAX});
    // Must be read before DSBufferSize, since the mode divides the byte rate below. The range
    // keeps zero out of that division but lets 3 through, which is therefore caught separately.
    r("Developer", "DSMemMode", s.dsMemMode, 1, {1, 4});
    if (s.dsMemMode == 3) {
        WriteLogEntry("Settings", "Developer/DSMemMode", "3 is none of 1, 2 and 4, 1 is used");
        s.dsMemMode = 1;
    }
    // The options page offers 5 to 400 ms of the output format, and 250 ms
    // as its default.
    const long bytesPerSecond = 176400 / s.dsMemMode;
    // Mode 1 gives 176400 bytes per second, so the default is 44100 bytes and 882 to 70560 are
    // accepted. Mode 4 gives 44100 per second, a default of 11025 and a range of 220 to 17640, the
    // lower end being cut from 220.5.
    r("Developer", "DSBufferSize", s.dsBufferSize, static_cast<int32_t>(bytesPerSecond / 4),
      {bytesPerSecond * 5 / 1000, bytesPerSecond * 400 / 1000});
    // Assigned from Ranged directly, because the variable is atomic and cannot be bound to the
    // int32_t reference that the reader takes.
    gTriggerTimeMs = static_cast<int32_t>(Ranged(ini, "Keyboard", "TriggerTime", 200, {0, 10000}));
    r("Developer", "MatroxCard", gMatroxCard, 0, kFlag);
    for (int i = 0; i < 4; ++i) {
        // A missing or empty site leaves the field as it was.
        const std::string site = ini.getString("FTP", "FtpSite" + std::to_string(i + 1), "");
        if (!site.empty())
            s.ftpSites[i] = site.substr(0, 259);
    }
    // The current value serves as the default, so a missing key changes nothing.
    s.ftpAnonymousPassword = ini.getString("FTP", "AnonymousPassword", s.ftpAnonymousPassword);
    r("AudioFileManager", "SeekFloppyOnStart", s.seekFloppyOnStart, 0, kFlag);
    for (int d = 0; d < 4; ++d) {
        const std::string section = "DAC_DRIVE" + std::to_string(d);
        CdDriveSettings& drive = s.cdDrives[d];
        // Index 0 is read apart from the loop because its field takes a value narrowed to 8 bits.
        drive.driveNumber = static_cast<int8_t>(Int(ini, section, kDriveKeys[0], 0));
        for (int k = 1; k < 12; ++k)
            *DriveField(drive, k) = Int(ini, section, kDriveKeys[k], 0);
    }
}

// Sets the keys in memory and leaves saving to the caller. DSMemMode is not among them:
// WriteOutputModeSetting stores it on its own, so a newly chosen mode is not overwritten by the
// old one when the running settings are saved.
void WriteSettings(platform::IniFile& ini, const StudioSettings& s) {
    ini.setInt("Options", "Mark_Notes", s.markNotes);
    ini.setInt("Options", "Loop_Songs", s.loopSongs);
    ini.setInt("Keyboard", "KeybVelocity", s.keybVelocity);
    ini.setInt("Keyboard", "KeybMIDIInKanal", s.keybMidiInChannel);
    ini.setInt("Keyboard", "KeybOktave", s.keybOctave);
    ini.setInt("Keyboard", "Keyboardlabels", s.keyboardLabels);
    ini.setInt("Keyboard", "PC-Keyboard", s.pcKeyboard);
    WritePath(ini, "AVI-Path", s.aviPath);
    WritePath(ini, "Wave-Path", s.wavePath);
    WritePath(ini, "Setup-Path", s.setupPath);
    WritePath(ini, "Library-Path", s.libraryPath);
    WritePath(ini, "Instrument-Path", s.instrumentPath);
    WritePath(ini, "aktuelles Setup", s.currentSetup);
    WritePath(ini, "Output-Path", s.outputPath);
    ini.setInt("Graphic", "GrafikWndLeft", s.grafikLeft);
    ini.setInt("Graphic", "GrafikWndRight", s.grafikRight);
    ini.setInt("Graphic", "GrafikWndTop", s.grafikTop);
    ini.setInt("Graphic", "GrafikWndBottom", s.grafikBottom);
    ini.setInt("Graphic", "GrafikWndIcon", s.grafikIconic);
    ini.setInt("Graphic", "GrafikWndMaximized", s.grafikMaximized);
    ini.setInt("Graphic", "FullScreenDisplay", s.fullScreenDisplay);
    ini.setInt("Setup", "MasterDlgLeft", s.masterDlgLeft);
    ini.setInt("Setup", "MasterDlgTop", s.masterDlgTop);
    ini.setInt("Setup", "Grafikfenster offen", s.grafikOpen);
    ini.setInt("Setup", "VideoMonLeft", s.videoMonLeft);
    ini.setInt("Setup", "VideoMonTop", s.videoMonTop);
    ini.setInt("Setup", "StartUp Song laden", s.startUpSong);
    ini.setInt("Setup", "Performance-Display", s.performanceDisplay);
    ini.setInt("Setup", "Intel_PIII", s.intelPiii);
    // Written as signed to match the reader: 0xFFFFFFFF is stored as -1, and the cast after
    // strtoll turns -1 back into 0xFFFFFFFF.
    ini.setString(kGuidSection, "Data1", std::to_string(static_cast<int32_t>(s.deviceGuid.data1)));
    ini.setInt(kGuidSection, "Data2", s.deviceGuid.data2);
    ini.setInt(kGuidSection, "Data3", s.deviceGuid.data3);
    for (int i = 0; i < 8; ++i)
        ini.setInt(kGuidSection, "Data4_" + std::to_string(i + 1), s.deviceGuid.data4[i]);
    ini.setString(kGuidSection, "DS-Treiber Name", s.deviceName);
    ini.setInt("Setup", "BPMFlags", s.bpmFlags);
    ini.setInt("Setup", "Timebase", s.timebase);
    ini.setInt("Setup", "MIDI-Warnung", s.midiWarning);
    WriteFont(ini, "FileFont", s.fileFont);
    WriteFont(ini, "InstrumentFont", s.instrumentFont);
    WriteFont(ini, "SetupFont", s.setupFont);
    WriteFont(ini, "StyleFont", s.styleFont);
    ini.setInt("Developer", "DSBufferSize", s.dsBufferSize);
    ini.setInt("Developer", "FileBufferSize", s.fileBufferSize);
    ini.setInt("Developer", "DSSafety", s.dsSafety);
    ini.setInt("Developer", "DSTimeOut", s.dsTimeOut);
    ini.setInt("Keyboard", "TriggerTime", gTriggerTimeMs.load());
    ini.setInt("Developer", "MatroxCard", gMatroxCard);
    // An empty site is not written, so an entry already in the file stays.
    for (int i = 0; i < 4; ++i)
        if (!s.ftpSites[i].empty())
            ini.setString("FTP", "FtpSite" + std::to_string(i + 1), s.ftpSites[i]);
    ini.setString("FTP", "AnonymousPassword", s.ftpAnonymousPassword);
    ini.setInt("AudioFileManager", "SeekFloppyOnStart", s.seekFloppyOnStart);
    for (int d = 0; d < 4; ++d) {
        const std::string section = "DAC_DRIVE" + std::to_string(d);
        const CdDriveSettings& drive = s.cdDrives[d];
        ini.setInt(section, kDriveKeys[0], drive.driveNumber);
        // DriveField hands out writable pointers, hence the const_cast; the fields are just read
        // here.
        for (int k = 1; k < 12; ++k)
            ini.setInt(section, kDriveKeys[k], *DriveField(const_cast<CdDriveSettings&>(drive), k));
    }
}

namespace {

constexpr char kRecentSection[] = "Recent File List";

// The settings file as it stands (an empty profile when there is none).
bool ReadSettingsFile(platform::IniFile& ini) {
    return ini.load(StudioIniPath());
}

// Writes keys into the settings file; a file that cannot be written gives
// one message naming it and stays as it was.
bool UpdateSettingsFile(const std::function<void(platform::IniFile&)>& write) {
    platform::IniFile ini;
    const std::string path = StudioIniPath();
    // Loading anew builds the change on what the file holds now. If that fails, the callback does
    // not run and nothing is saved, so a file that could not be read is not replaced by a partial
    // one.
    bool ok = ini.load(path);
    if (ok) {
        write(ini);
        // Without a change there is no save, and that counts as success.
        ok = !ini.modified() || ini.save();
    }
    if (!ok)
        MessageBoxStr("The settings could not be written to " + path + ".");
    return ok;
}

} // namespace

// Returns true for the English texts. A missing or negative EnglishTexts is decided from the
// desktop and stored in the ini as 0 or 1, so once that is saved, a later change of the desktop
// language has no effect.
bool ChooseLanguage(platform::IniFile& ini) {
    long english = Int(ini, "Options", "EnglishTexts", -1);
    if (english < 0) {
        english = platform::DesktopKeepsBuiltInTexts() ? 0 : 1;
        ini.setInt("Options", "EnglishTexts", static_cast<int>(english));
    }
    return english != 0;
}

bool ChooseLanguage() {
    platform::IniFile ini;
    (void)ReadSettingsFile(ini);
    const bool english = ChooseLanguage(ini);
    // The ini above is a local copy that is never saved. When it had to be decided, the choice is
    // made again on the freshly loaded file, where an entry written in the meantime wins. A failed
    // write does not alter the language returned.
    if (ini.modified())
        (void)UpdateSettingsFile([english](platform::IniFile& f) { (void)ChooseLanguage(f); });
    return english;
}

// Recent files sit under File1 to File4, one above their index; a missing entry becomes an empty
// string.
void LoadFrameworkProfile(const platform::IniFile& ini, FrameworkProfile& p) {
    for (int i = 0; i < 4; ++i)
        p.recentFiles[i] = ini.getString(kRecentSection, "File" + std::to_string(i + 1), "");
    p.previewPages = Int(ini, "Settings", "PreviewPages", 0);
}

void WriteFrameworkProfile(platform::IniFile& ini, const FrameworkProfile& p) {
    bool any = false;
    for (int i = 0; i < 4; ++i) {
        const std::string key = "File" + std::to_string(i + 1);
        if (p.recentFiles[i].empty()) {
            // Removing the key keeps a dropped entry from coming back at the next load.
            ini.removeKey(kRecentSection, key);
        } else {
            ini.setString(kRecentSection, key, p.recentFiles[i]);
            any = true;
        }
    }
    // With all four entries empty the section heading goes too.
    if (!any)
        ini.removeSection(kRecentSection);
    // A zero leaves the key as the file has it; where there is none, it reads back as zero.
    if (p.previewPages != 0)
        ini.setInt("Settings", "PreviewPages", p.previewPages);
}

bool LoadFrameworkProfileFile(FrameworkProfile& p) {
    platform::IniFile ini;
    const bool ok = ReadSettingsFile(ini);
    // Runs after a failed load too, so the profile is filled either way and the result just tells
    // whether the file was read.
    LoadFrameworkProfile(ini, p);
    return ok;
}

bool SaveFrameworkProfileFile(const FrameworkProfile& p) {
    return UpdateSettingsFile([&p](platform::IniFile& ini) { WriteFrameworkProfile(ini, p); });
}

// As with the framework's profile, s is filled even when false is returned.
bool LoadSettingsFile(StudioSettings& s, const std::string& myMusic, const std::string& library) {
    platform::IniFile ini;
    const bool ok = ReadSettingsFile(ini);
    LoadSettings(ini, s, myMusic, library);
    return ok;
}

// On false the user has already seen the message from UpdateSettingsFile, so callers need not show
// another.
bool SaveSettingsFile(const StudioSettings& s) {
    return UpdateSettingsFile([&s](platform::IniFile& ini) { WriteSettings(ini, s); });
}

} // namespace studio

namespace studio {

// Writes the first three parts low byte first and data4 in its own order, the layout of a Windows
// GUID in memory. Shifting makes this independent of the machine's byte order: data1 0x12345678
// gives 78 56 34 12.
void DeviceGuidBytes(const DeviceGuid& guid, uint8_t bytes[16]) {
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<uint8_t>(guid.data1 >> (8 * i));
    bytes[4] = static_cast<uint8_t>(guid.data2);
    bytes[5] = static_cast<uint8_t>(guid.data2 >> 8);
    bytes[6] = static_cast<uint8_t>(guid.data3);
    bytes[7] = static_cast<uint8_t>(guid.data3 >> 8);
    for (int i = 0; i < 8; ++i)
        bytes[8 + i] = guid.data4[static_cast<size_t>(i)];
}

// The inverse of DeviceGuidBytes. The bytes of data1 are joined with OR, so the field must start
// at zero in a new DeviceGuid.
DeviceGuid DeviceGuidFromBytes(const uint8_t bytes[16]) {
    DeviceGuid g;
    // Each byte is widened to unsigned 32 bits before the shift; as a plain int, 0x80 moved up by
    // 24 would reach the sign bit.
    for (int i = 0; i < 4; ++i)
        g.data1 |= uint32_t{bytes[i]} << (8 * i);
    g.data2 = static_cast<uint16_t>(bytes[4] | (bytes[5] << 8));
    g.data3 = static_cast<uint16_t>(bytes[6] | (bytes[7] << 8));
    for (int i = 0; i < 8; ++i)
        g.data4[static_cast<size_t>(i)] = bytes[8 + i];
    return g;
}

// Changes the file alone, not the loaded settings, so the mode counts from the next load.
// DSBufferSize is then checked against the new mode: 44100 bytes kept from mode 1 exceed the 17640
// of mode 4 and become 11025.
bool WriteOutputModeSetting(int32_t mode) {
    return UpdateSettingsFile(
        [mode](platform::IniFile& ini) { ini.setInt("Developer", "DSMemMode", mode); });
}

} // namespace studio
