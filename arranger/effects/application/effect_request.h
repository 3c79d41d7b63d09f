#pragma once

// The request every effect operation takes, and the command ids of the
// Effects menu that effect lists store.

#include <cstdint>

struct ProjektInfo;

inline constexpr int32_t kEffectReverse = 33104;
inline constexpr int32_t kEffectGater = 33124;
inline constexpr int32_t kEffectNormalize = 33125;
inline constexpr int32_t kEffectResample = 33133;
inline constexpr int32_t kEffectTimeStretch = 33134;
inline constexpr int32_t kEffectPitchShift = 33135;
inline constexpr int32_t kEffectMidiTranspose = 33136;
inline constexpr int32_t kEffectSurround = 33137;
inline constexpr int32_t kEffectMidiTempo = 33138;
inline constexpr int32_t kEffectSpectralFilter = 33507;
inline constexpr int32_t kEffectVocoder = 33508;
// In every slot of an object's effect list: the object cannot be rebuilt.
inline constexpr int32_t EFFECT_NOT_REPLAYABLE = 33519;

struct EffectRequest {
    ProjektInfo* object = nullptr; // the arrangement processed, or being loaded
    int32_t command = 0;
    float parameter = 0.0f; // the factor of 33133 to 33135, semitones of 33136
    int32_t reserved[2] = {0, 0};
    int32_t mode = 0; // written by the stretch: 2 with beat markers in the settings
};
