#pragma once

// The arranger's settings profile: LoadSettings reads every key over the
// program defaults at start-up, SaveSettings writes back only what changed
// (and the crash marker) at exit. The profile is ~/.config/Brivio/Briv40.ini
// ($XDG_CONFIG_HOME replaces ~/.config). Numbers are stored as decimal text.

#include <cstdint>
#include <string>

#include "arranger/model/core/program_settings.h"
#include "arranger/model/files/media/import_folders.h"
#include "platform/ui/core/geometry/log_font.h"

inline constexpr int kPathChars = 260;
inline constexpr int kFtpSites = 4;

// Settings of the shell that the data model does not hold; the model's
// settings (buffer lengths, devices, most folders, Flags) are its own
// globals.
extern char MidiProjectName[kPathChars];
extern char MidiDirectoryName[kPathChars];
extern char InstrumentDirectory1[kPathChars];
extern char InstrumentDirectory2[kPathChars];
extern char InstrumentDirectory3[kPathChars];
extern char AlternateInstrumentDirectory[kPathChars];
extern char FtpSites[kFtpSites][kPathChars];
extern int32_t TransportLeftPos, TransportTopPos;
extern int32_t MouseModiLeftPos, MouseModiTopPos;
extern int32_t VideoMonitorWidth, VideoMonitorHeight, VideoMonitorLeftPos, VideoMonitorTopPos;
extern int16_t MixerLeftPos, MixerTopPos;
extern int32_t AVICompressor;
extern int32_t RubberBandColor, PanoramaRubberBandColor;
extern char ExternalProgramName1[kPathChars];
extern char ExternalProgramName2[kPathChars];
extern char ExternAVIEncoderPath[kPathChars];
extern int32_t ExternAVIEncoderOn;
extern int32_t AudioCDFileManager;
// The outside analyser of command 301: an absolute path, empty by default.
extern char AnalyserPath[kPathChars];
// The document's mode selector (commands 33009 and 33010).
extern int32_t ModeSelector;
// The number of file-manager panels.
extern int32_t FileManagerPanelCount;

// The program font description and its copy as loaded.
extern platform::LogFont g_LogFont;
extern platform::LogFont g_LogFontAtStart;

// The profile file (a file-system path), made from the settings folder.
std::string ProfilePath();

// Key access of the profile, as the application's profile routines give it:
// a missing key yields the default; integers are plain decimal text. A write
// gives false when the file cannot be read or written (it is then as it was).
std::string GetProfileString(const char* section, const char* key, const char* defaultValue);
int32_t GetProfileInt(const char* section, const char* key, int32_t defaultValue);
[[nodiscard]] bool WriteProfileString(const char* section, const char* key, const char* value);
[[nodiscard]] bool WriteProfileInt(const char* section, const char* key, int32_t value);

// Takes the result of settings writes: the first failure shows one message
// naming the file, and later ones stay silent until a write succeeds again,
// so a full disk shows one message and not one for each key. Gives ok back.
bool ReportSettingsWrite(bool ok);

void LoadSettings(const char* fontSection, platform::LogFont& font);
// `crashMarker` false leaves NormalAbort as it stands: the marker of an
// instance that is still running.
void SaveSettings(const char* fontSection, const platform::LogFont& font,
                  const platform::LogFont& fontAtStart, bool crashMarker = true);
