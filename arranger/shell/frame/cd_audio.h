#pragma once

// An audio CD's track played from the browser or the track list: the
// track's sectors read through the CD layer as the file previews' output
// plays them. A second click on the same track stops it.

#include <cstdint>
#include <string>

#include "platform/cd/cd_drive.h"

// Plays track (from 1) of the CD-ROM drive letter; with toggle 0 a playing
// track stops instead. Nothing while the arranger plays. 1 when a track
// plays afterwards.
int PlayCdTrack(char letter, int32_t track, int toggle);
// The same on a drive's device or image with its reading parameters; 0
// when the track cannot be played.
int PlayCdDeviceTrack(const std::string& device, const platform::CdReadSettings& settings,
                      int32_t track);
// Stops a playing or paused track.
void StopCdAudio();
bool CdAudioPlaying();
bool CdAudioPaused();
// Holds a playing track where it is and lets it go on from there; 1 when
// done.
int PauseCdAudio();
int ResumeCdAudio();
