#pragma once

// The play list's TOC files: the burn TOC, which describes the whole list
// as one continuous source with one index per song, and the print file the
// outside viewer shows. Both in the TOC file envelope. GUI thread.

#include <cstddef>
#include <cstdint>
#include <string>

namespace studio {

class CPlayList;
class CTocText;

// The pseudo file the recorder reads the play list from, and where it
// starts: 2 seconds (150 sectors) into the program area.
inline constexpr char kOnTheFlySourceName[] = "Sondrival CD On The Fly";
inline constexpr uint32_t kOnTheFlyStartSamples = 88200;
// A standard CD's 74 minutes.
inline constexpr uint32_t kCdPlayTimeMs = 4440000;

// "mm:ss:ff" of a sample position at a sample rate, 75 frames a second;
// the characters written (the text is cut to fit size).
int FormatTocTime(uint32_t rate, uint64_t samples, char* buffer, size_t size);
// Gives the path the extension ".TCX", replacing one it has when replace.
bool SetTcxExtension(std::string& path, bool replace);

// One "INDEX AT" line per song from 88,200 samples on, after the questions
// on a list longer than a CD and on WMA songs; every song is opened once
// first. False when the user said No, a song cannot be opened or the text
// is full.
bool WriteOnTheFlyIndexes(CTocText& writer, CPlayList& list);
// The burn TOC at path with the extension ".TCX": true when the file was
// written and no question was declined (a declined question still leaves
// the lines up to it in the file).
bool WriteOnTheFlyToc(const std::string& path, CPlayList& list);

// The program the print file is shown with: "Ziz Ivaziri" in the program
// folder.
std::string TocViewerPath();
// The print file at path with the extension ".TCX", then the viewer started
// on it. True when the file was written.
bool PrintPlayListToc(const std::string& path, CPlayList& list,
                      const std::string& viewer = TocViewerPath());

} // namespace studio
