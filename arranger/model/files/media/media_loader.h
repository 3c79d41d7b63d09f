#pragma once

// Loading media files into physical projects: PCM WAVE and AIFF data into RAM
// or onto disk, project files through the project reader, and the strict
// opening that the project code uses. MIDI and synthesizer files go to the
// engine's loaders through their hooks; kinds without a loader are refused
// with message 1850, so nothing loads as silence.

#include <cstdint>

struct ProjektInfo;

// The new project or null. The file's folder and title are taken from path.
ProjektInfo* LoadMediaFile(const char* path, int32_t importFolderIndex, ProjektInfo* arrangement,
                           float arrangementTempo, void* context);
// The last step of a load: with an arrangement and an installed matcher, the
// matcher fits the sample to the arrangement's tempo and key and returns the
// project to hand back; otherwise an HD project's file is written and the
// project returned as loaded.
ProjektInfo* MatchSampleToArrangement(ProjektInfo* projekt, ProjektInfo* arrangement,
                                      float arrangementTempo);
// Installed by the effects, which time-stretch and resample; null until then.
extern ProjektInfo* (*SampleArrangementMatcher)(ProjektInfo* projekt, ProjektInfo* arrangement,
                                                float arrangementTempo);
// Installed by the audio engine: imports a compressed or container file
// (kind 105, and WAVE files of other sample formats) into a new project, or
// null. Null until then, when such files are refused with 1850.
extern ProjektInfo* (*StreamFileImporter)(const char* path, ProjektInfo* arrangement,
                                          float arrangementTempo, void* context);
// Installed by the video objects (arranger/video): the video object of an
// AVI file; null until then, when AVI files are refused with 1850.
extern ProjektInfo* (*VideoProjectCreator)(const char* path, ProjektInfo* arrangement);
// Installed by the audio engine: the video object of a movie (kind 106);
// null until then, when movies are refused with 1850.
extern ProjektInfo* (*MovieFileLoader)(const char* path, ProjektInfo* arrangement, int32_t flag);
// Installed by the picture readers: the picture object of a file, null after
// the reader's report; until then pictures are refused with 1850.
extern ProjektInfo* (*PictureProjectCreator)(const char* path, ProjektInfo* arrangement);
// wanted 2: an HD project file; 1: a RAM project file; 0x20: a PCM WAVE,
// which becomes an HD project working on the WAVE file in place. Another
// kind shows 1850 and gives null.
ProjektInfo* OpenMediaFile(const char* path, ProjektInfo* owner, int32_t wanted, int32_t report);
// Fills CurrentFileFormat of a PCM WAVE or an HD project file without loading;
// 1, or 0 for other kinds.
int ReadFileFormat(const char* path);
// The kind of the file at path (DetectFileKind), FK_EMPTY when it cannot be
// opened; nothing is reported.
int32_t DetectKindOfPath(const char* path);
// Deletes the sample and overview files of every track of an HD project
// file and then the file; another kind shows 1839 and gives 1. 0 as soon as a
// deletion fails (reported with 1840).
int DeleteHdProjektFiles(const char* path);
// Deletes the sample and overview files of one track of an HD project.
int DeleteTrackFiles(ProjektInfo* projekt, int32_t track);
