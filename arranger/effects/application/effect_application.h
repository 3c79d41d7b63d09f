#pragma once

// The Effects menu on the selected objects of an arrangement: each selected
// object is processed once into a new object (or, when the user chooses, in
// place), its entries move to the result, and the command enters the
// result's effect list, from which the loader rebuilds a missing processed
// file.

#include <cstdint>

#include "arranger/effects/application/effect_request.h"

struct ProjektInfo;
struct PlayListEntry;

void ApplyEffectCommand(EffectRequest* request, int32_t redraw);
void RunEffectCommand(EffectRequest* request, int32_t redraw);
ProjektInfo* ReapplyObjectEffects(ProjektInfo* object, EffectRequest* request);
ProjektInfo* CreateEffectTargetObject(ProjektInfo* source, const EffectRequest* request);
// flags: the source's object flags (MEM_DISK names an ".hdp" result, else
// ".wav"); out holds at least kPathChars bytes. 1 found, 0 none free.
int MakeProcessedFileName(uint32_t flags, const char* sourcePath, const char* folder, char* out);
int ReplaceEntryObject(PlayListEntry* entry, ProjektInfo* object, int32_t offset,
                       const EffectRequest* request);

// Whether a command is replayed from an effect list, and whether its slot
// keeps the parameter.
bool IsRecordableEffect(int32_t command);
bool EffectKeepsParameter(int32_t command);

// Installs the effects in the model: the loader's replayer and the
// document's effect commands.
void InstallEffects();
