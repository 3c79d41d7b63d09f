#pragma once

// The play, solo and request buttons at the head of an arrangement's track
// rows, and the first stop of a press in a project window.

#include <cstdint>

struct ProjektInfo;

// si_TrackFlags bits of the header buttons.
inline constexpr uint32_t TF_MUTED_BY_SOLO = 0x10;
inline constexpr uint32_t TF_LINKED = 0x8000;

// A press on a header button, a view button or a scroll bar; 1 when it was
// consumed. The track flags the mixer reads change under the engine lock.
int HandleHeaderPress(ProjektInfo* projekt, int32_t x, int32_t y);
// Exclusive solo of a track (and its linked partner); the other tracks get
// their muted-by-solo bit from the result.
void ToggleTrackSolo(ProjektInfo* projekt, int32_t trackIndex);
// The other half of a linked stereo pair, -1 when the track is not linked.
int32_t LinkedPartner(ProjektInfo* projekt, int32_t trackIndex);
