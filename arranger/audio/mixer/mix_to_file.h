#pragma once

// The mix sent somewhere other than the sound card: the play-session file
// (every mixed block of a play appended to "MixToFile.wv" in the HD folder
// and kept, deleted or loaded at the stop), the bounce of an arrangement or
// its marked range into a new HD project that takes the mixed objects'
// place, and the offline render that feeds the AVI export.
//
// Threads: StartPlaySessionRecording and FinishPlaySessionRecording run on
// the GUI thread, the first before the unit starts and the second after the
// output stopped. WritePlaySessionBlock runs where the block was mixed (the
// GUI thread in wave-out mode, the output timer in ring mode); it allocates
// nothing and only writes. Bounce and AVI render run on the GUI thread.

#include <cstddef>
#include <cstdint>

struct ProjektInfo;
struct PlayUnit;

inline constexpr const char* kPlaySessionFileName = "MixToFile.wv";
// A block goes into the play-session file only while its file system keeps
// this much free beside it.
inline constexpr int64_t kPlaySessionReserve = 102400;

int32_t StartPlaySessionRecording(ProjektInfo* projekt);
void WritePlaySessionBlock(PlayUnit* unit, const void* block, int32_t bytes);
void FinishPlaySessionRecording(PlayUnit* unit);

// 1 when done, 0 when refused or failed; a failure leaves the arrangement as
// it was and no file of the new project behind.
int32_t BounceArrangement(ProjektInfo* arrangement, int32_t whole, int32_t separate,
                          int32_t openMix = 0);
// 1 when done, -1 when cancelled or failed.
int32_t RenderArrangementToAvi(ProjektInfo* arrangement, const char* file, int32_t start,
                               int32_t length, int32_t mono);
// The name's file part cut to six characters, followed by the first number
// 0..99 whose name with extension "HDP" no file of the folder has (case
// ignored). 1 with name set, 0 when all exist. name holds kPathChars.
int32_t MakeUniqueProjectName(char* name, const char* folder);
// 1 when an object of the arrangement comes from a MIDI file's project.
int32_t HasMidiObjects(ProjektInfo* arrangement);
// The save dialog of the chosen play-session file name (title 304, the wave
// filter), preset from it; the answer, with ".wav", becomes the chosen name
// and goes into out. False when cancelled.
bool AskPlaySessionFileName(char* out, std::size_t size);
// The left value of each 16-bit stereo frame, packed at the block start.
void KeepLeftChannel16(int16_t* block, int32_t bytes);

// Free bytes of the file system of a folder (a stored path, through the
// drive table); -1 when it cannot be asked.
int64_t GetFreeDiskSpace(const char* folder);
