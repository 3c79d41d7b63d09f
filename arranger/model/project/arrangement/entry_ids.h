#pragma once

// Ids of objects and groups, unique across the open arrangements and, in an
// online session, across the players (ids are ranged by player number).

#include <cstdint>

struct ProjektInfo;

// player x 100000 + 100001 + a running count; 0 when the player number
// exceeds 21474 or the id would reach player x 100000 + 200000.
uint32_t NewNetObjectId();

// The first group id from player x 100000 + 100001 that no open arrangement
// uses; 0 when none is free.
int32_t NewUniqueEntryId();

// 1 when an open arrangement other than projekt (null: any) uses the id as a
// group id or saved group id.
int GroupIdUsedElsewhere(ProjektInfo* projekt, int32_t id);
