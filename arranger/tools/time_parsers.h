#pragma once

// Typed times as sample counts at the project's rate: plain samples,
// milliseconds, time code (hours:minutes:seconds:frames at the program's
// frame rate) and musical positions or lengths (bars:beats:ticks). None
// reports an error: what cannot be read counts as 0. Numbers and results
// past the 32-bit range are held at 2,147,483,647 (or its negative), and a
// rate, tempo or tick count of 0 or less gives 0.

#include <cstdint>

struct ProjektInfo;

// The number formed by all the text's digits in order ("1.234 ms" is 1234).
int32_t ParseDigitsOnly(const char* text);
int32_t SamplesFromMilliseconds(const ProjektInfo* project, const char* text);
// A text without ':' is frames; a leading minus negates the whole code.
int32_t SamplesFromTimeCode(const ProjektInfo* project, const char* text);
// A text without ':' is ticks. A position counts bars and beats from 1, a
// length from 0; a sum before the start is 0.
int32_t SamplesFromMusicalPosition(const ProjektInfo* project, const char* text, bool isLength);
