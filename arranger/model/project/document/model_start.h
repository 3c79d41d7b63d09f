#pragma once

// The model's start and end: the program state with the first pages of the
// sample memory and the mixer's channel table, which the rooms below the
// project only hold.

// Creates the program state with its two start pages and sets the defaults
// of the program-wide settings; 0 when memory is short.
int InitDefaults();
// Frees the pages and the record after every project was closed; the pools
// are not returned (the process ends right after).
void FreeAppState();
