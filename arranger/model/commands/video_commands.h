#pragma once

// The commands of the video object menu: they change the effect words, the
// speed, the stretch and the display section of the selected video and
// picture objects. Each changing command marks the tracks it touched, flags
// the changed objects, records one undo step and redraws the marked tracks.

#include <cstdint>

#include "arranger/model/project/arrangement/play_list_entry.h"

#include "platform/ui/core/geometry/command.h"

struct ProjektInfo;

// The mix modes of ple_VideoEffects; one of them at most is set.
inline constexpr uint32_t kVideoMixGroup = 0x74007C00;

void ToggleVideoEffectBit(ProjektInfo* projekt, uint32_t bit);
void SetVideoEffectInGroup(ProjektInfo* projekt, uint32_t bit, uint32_t group);
// bit 0x80 (half) or 0x100 (double): the spans follow the new speed.
void ToggleVideoSpeed(ProjektInfo* projekt, uint32_t bit);
// Asks the speed in per cent and stretches the objects to it.
void FitVideoSpeed(ProjektInfo* projekt);
// onlySection 0: speed, stretch and every effect back to normal; 1: the
// section, the special and the filter words only.
void ResetVideoEffects(ProjektInfo* projekt, int onlySection);
// 1 when the bit ended set on the last object changed, else 0.
int ToggleVideoFilter(ProjektInfo* projekt, uint32_t bit, uint32_t group);
void ToggleTempoHandleMode(ProjektInfo* projekt);

// The check marks: from the first selected video or picture object; the item
// is disabled when there is none.
void UpdateVideoEffectCheck(ProjektInfo* projekt, uint32_t bit, platform::CmdUI& ui);
void UpdateVideoSpecialCheck(ProjektInfo* projekt, uint32_t bit, platform::CmdUI& ui);
void UpdateVideoFilterCheck(ProjektInfo* projekt, uint32_t bit, platform::CmdUI& ui);

void AddVideoCommands(platform::CommandMap& map);
