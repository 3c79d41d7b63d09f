#pragma once

// Movie files (".mov") as video objects: the frames re-encoded into an AVI
// file in the HD folder through the video import reader, the sound written
// as a 16-bit AIFF file beside the movie, and the browser's preview of a
// movie in the video monitor. GUI thread only.

#include <cstddef>
#include <cstdint>

struct ProjektInfo;

// The video object of a movie; it remembers the movie as its sound's
// source. Null when the movie cannot be read or converted, or when the
// user drops an interrupted conversion.
ProjektInfo* LoadVideoFile(const char* path, ProjektInfo* arrangement, int32_t flag);
// Writes the movie's sound as an AIFF file and makes no project (null).
ProjektInfo* LoadQuickTimeFile(const char* path, ProjektInfo* arrangement, int32_t flag);
// The movie's sound as a 16-bit AIFF file in the movie's folder, named after
// it (NAME.aiff, NAME_2.aiff, ... when another movie's sound is there); out
// gets its name. 0, or 1 when the movie has no sound or the file cannot be
// written (nothing is left then).
int ConvertMovieToAiff(const char* path, char* out = nullptr, size_t outSize = 0);
// Starts the preview of a movie in the video monitor; the movie already
// previewed stops instead.
void PreviewVideoFile(const char* path);
void CloseVideoReader();
// The movie layer is in-process: nothing to load. 1; ExitQuickTime gives the
// users left.
int InitQuickTime();
int ExitQuickTime();

// Installs LoadVideoFile as the media loader's movie loader.
void InstallMovieLoader();
