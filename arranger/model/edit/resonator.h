#pragma once

// The two-pole resonator shared by the envelope effect channel, the gater
// and the destructive filter: y = a0 x - b1 y1 - b2 y2.

#include <cstdint>

struct FilterState;

// Coefficients for a centre frequency and bandwidth (Hz) at a rate; the
// centre and bandwidth are kept as two floats in the record's first word.
void InitResonatorCoeffs(FilterState* record, double rate, double centre, double bandwidth);
// Clears the output history.
void ResetFilterState(FilterState* record);
