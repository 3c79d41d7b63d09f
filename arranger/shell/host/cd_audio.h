#pragma once

// An audio CD's track played from the browser or the track list: the
// track's sectors read through the CD layer as the file previews' output
// plays them. A second click on the same track stops it. And tracks grabbed
// into an HD project (the drop of a track is frame/cd_drop.h).

#include <cstdint>
#include <string>
#include <vector>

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

// Grabs tracks (numbers from 1, in list order) of a drive into one HD
// project "CDTracks%d.HDP" in the HD folder and places them one after
// another at the end of the current arrangement. neededBytes is what the
// selection needs on disk. Tracks copied before a cancel, an error or a
// data track stay as the project and are placed; the track that ended the
// grab is cut off. Returns the number of tracks placed.
int32_t GrabCdTracks(platform::CdDrive& drive, const std::vector<int32_t>& tracks,
                     int64_t neededBytes);
