#pragma once

// The command map of the arranger's document: every menu, key, toolbar and
// popup id the document answers, with the rule that enables and checks its
// item. Handlers check the project's kind and write state, then run one
// operation of the data model. All of it runs on the GUI thread; the rules
// only read.

#include <cstdint>

#include "arranger/model/project/arrangement/selected_audio.h"
#include "platform/ui/core/geometry/command.h"

struct ProjektInfo;
struct PlayListEntry;
struct SampleInfo;

// The enabling rules. Those marked in the option word (OptionFlags 0x80)
// leave their item enabled while the bit is clear.
void RuleAny(ProjektInfo* projekt, platform::CmdUI& ui);
void RuleNone(ProjektInfo* projekt, platform::CmdUI& ui);
void RuleArr(ProjektInfo* projekt, platform::CmdUI& ui);
void RulePed(ProjektInfo* projekt, platform::CmdUI& ui);
void RulePda(ProjektInfo* projekt, platform::CmdUI& ui);
void RuleUlk(ProjektInfo* projekt, platform::CmdUI& ui);
void RuleMrk(ProjektInfo* projekt, platform::CmdUI& ui);
void RuleMrw(ProjektInfo* projekt, platform::CmdUI& ui);
// The edit menu's cut, copy and delete: a marked range, or on an arrangement
// the selected objects, which those commands then take instead.
void RuleMrkOrSelection(ProjektInfo* projekt, platform::CmdUI& ui);
void RuleMrwOrSelection(ProjektInfo* projekt, platform::CmdUI& ui);
bool TakesSelectedObjects(ProjektInfo* projekt);
void RuleClp(ProjektInfo* projekt, platform::CmdUI& ui);
void RuleSau(ProjektInfo* projekt, platform::CmdUI& ui);
void RuleSmi(ProjektInfo* projekt, platform::CmdUI& ui);
void RuleRng(ProjektInfo* projekt, platform::CmdUI& ui);
void RuleSel(ProjektInfo* projekt, platform::CmdUI& ui);

// 1: the colour commands set the foreground colour, 0 the background.
extern int32_t& ColourTargetForeground;

void SelectNextBar(ProjektInfo* projekt);
void SelectPreviousBar(ProjektInfo* projekt);
// The trim mode's frame step in samples, and one step of the marked start.
int32_t VideoFrameStep(ProjektInfo* projekt);
void TrimPreviewStepBack(ProjektInfo* projekt);
void TrimPreviewStepForward(ProjektInfo* projekt);
void MoveStartMarkerHome(ProjektInfo* projekt);
void MoveEndMarkerToEnd(ProjektInfo* projekt);

int CopyObjectOffset(SampleInfo* track, PlayListEntry* entry, int32_t offset);
// Copies of the selected objects, shifted by a fifth of the longest; a pool
// failure removes the copies made so far.
void CopySelectedObjects(ProjektInfo* projekt);

// The colour of a colour command 33081..33100, and whether the id is one.
bool ColourOfCommand(int id, uint32_t& colour);

// Every id the document's map answers, ascending.
const platform::CommandMap& DocumentCommandMap();
// The project the map's handlers act on while they run.
ProjektInfo* DocumentCommandProjekt();
