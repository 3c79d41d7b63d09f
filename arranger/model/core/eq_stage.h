#pragma once

// The equaliser band record of the mixer records, on its own so the equaliser
// kernels, which the studio links too, need no other record.

// Coefficients and history of one equaliser band.
struct EqStage {
    float eq_InputGain = 0;
    float eq_MinusCos = 0;
    float eq_C1 = 0;
    float eq_C2 = 0;
    float eq_MixSum = 0;
    float eq_MixDiff = 0;
    float eq_LeftX1 = 0;
    float eq_LeftX2 = 0;
    float eq_RightX1 = 0;
    float eq_RightX2 = 0;
    float eq_LeftY1 = 0;
    float eq_LeftY2 = 0;
    float eq_RightY1 = 0;
    float eq_RightY2 = 0;
};
