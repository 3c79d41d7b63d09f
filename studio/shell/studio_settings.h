#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace platform {
class IniFile;
}

// The studio's settings record and its file, $XDG_CONFIG_HOME/Tracvel/Tracvel.ini
// (~/.config/Tracvel/Tracvel.ini). GUI thread.
namespace studio {

struct CdDriveSettings {
    int8_t driveNumber = 0;
    int32_t lazyCheck = 0, maxSectors = 0, syncSectors = 0, mode = 0, speed = 0, daTest = 0,
            spinUpMode = 0, spinUpTime = 0, useLastReadable = 0, useC2 = 0, spinDown = 0;
};

struct SettingsFont {
    std::string name;
    int32_t height = 0;
};

struct DeviceGuid {
    uint32_t data1 = 0;
    uint16_t data2 = 0, data3 = 0;
    std::array<uint8_t, 8> data4{};
    bool operator==(const DeviceGuid&) const = default;
};

struct StudioSettings {
    int32_t loopSongs = 0, markNotes = 1, keybVelocity = 100, keybMidiInChannel = 0, keybOctave = 2,
            keyboardLabels = 1, pcKeyboard = 1;
    std::string aviPath, wavePath, setupPath, libraryPath, instrumentPath, outputPath;
    std::string externalAviEncoderPath;
    std::string currentSetup;
    int32_t startUpSetup = 0;
    int32_t startUpSong = 0, performanceDisplay = 0, intelPiii = 0;
    int32_t listPlayState = 0;
    int32_t grafikLeft = 0, grafikRight = 0, grafikTop = 0, grafikBottom = 0, grafikIconic = 0,
            grafikMaximized = 1, grafikOpen = 0;
    int32_t fullScreenDisplay = -1;
    int32_t masterDlgLeft = 0, masterDlgTop = 0;
    int32_t videoMonLeft = 3, videoMonTop = 22;
    int32_t midiWarning = -1, spare = 1;
    SettingsFont fileFont, instrumentFont, setupFont, styleFont;
    int32_t bpmFlags = 0, timebase = 2;
    DeviceGuid deviceGuid;
    std::string deviceName;
    int32_t dsMemMode = 1, dsBufferSize = 44100, fileBufferSize = 262144, dsSafety = 2000,
            dsTimeOut = 120;
    std::array<std::string, 4> ftpSites;
    // The password of an FTP site given without an account.
    std::string ftpAnonymousPassword = "anonymous@localhost";
    int32_t seekFloppyOnStart = 0;
    std::array<CdDriveSettings, 4> cdDrives;
};

// Kept beside the record: the card flag. The keyboard's trigger time is the
// filter's own (gTriggerTimeMs of the setup banks).
extern int32_t gMatroxCard;

// The defaults of a new record.
void InitSettings(StudioSettings& s);

// Reads every key (missing ones take the defaults; the folders are the
// defaults of the path keys that have them). A number outside its key's
// range takes the default and is said in the log.
void LoadSettings(const platform::IniFile& ini, StudioSettings& s, const std::string& myMusic,
                  const std::string& library);
// Writes every written key into ini; empty paths and FTP sites are left out.
void WriteSettings(platform::IniFile& ini, const StudioSettings& s);

// The language of the texts, key EnglishTexts of section Options: a first
// start takes English unless the desktop speaks French or German, and
// stores that choice. Returns whether the English texts are chosen.
bool ChooseLanguage(platform::IniFile& ini);
// The same on the settings file; the choice also stands when the file
// cannot be written.
bool ChooseLanguage();

// The settings file of the program: load and save. A file that cannot be
// written gives one message naming it and stays as it was; false then.
[[nodiscard]] bool LoadSettingsFile(StudioSettings& s, const std::string& myMusic,
                                    const std::string& library);
[[nodiscard]] bool SaveSettingsFile(const StudioSettings& s);

// The framework's own keys of the same file: its recent-file list of four
// entries ("Recent File List", File1 to File4) and the print preview's page
// count ("Settings", PreviewPages). Read at start-up and written back when
// the program ends: the entries that are not empty (the section goes when
// none is left), the page count when it is not 0.
struct FrameworkProfile {
    std::array<std::string, 4> recentFiles;
    int32_t previewPages = 0;
};
void LoadFrameworkProfile(const platform::IniFile& ini, FrameworkProfile& p);
void WriteFrameworkProfile(platform::IniFile& ini, const FrameworkProfile& p);
[[nodiscard]] bool LoadFrameworkProfileFile(FrameworkProfile& p);
[[nodiscard]] bool SaveFrameworkProfileFile(const FrameworkProfile& p);

// The largest FileBufferSize read from the file: 8 MB, some 47 s of CD audio.
inline constexpr long kMaxFileBufferSize = 8L << 20;

// FileBufferSize as the studio takes it: a multiple of 32768, at least 32768.
int32_t RoundFileBufferSize(long value);

} // namespace studio

namespace studio {

// The device GUID of the settings as the 16 bytes of its record (Data1,
// Data2 and Data3 little-endian, then Data4), and back.
void DeviceGuidBytes(const DeviceGuid& guid, uint8_t bytes[16]);
DeviceGuid DeviceGuidFromBytes(const uint8_t bytes[16]);

// Writes Developer/DSMemMode into the settings file at once (the file's
// other keys stay); the next start mixes in that mode.
[[nodiscard]] bool WriteOutputModeSetting(int32_t mode);

} // namespace studio
