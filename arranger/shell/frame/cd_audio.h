#pragma once

// An audio CD's track played from the browser: the track's sectors read
// through the CD layer and played on the file previews' output. A second
// click on the same track stops it.

#include <cstdint>
#include <string>

// Plays track (from 1) of the CD-ROM drive letter; with toggle 0 a playing
// track stops instead. Nothing while the arranger plays. 1 when a track
// plays afterwards.
int PlayCdTrack(char letter, int32_t track, int toggle);
// Stops a playing track.
void StopCdAudio();
bool CdAudioPlaying();
// The file the playing track was read into (empty when none plays).
const std::string& CdAudioFile();
