/*
 * Turns control ids of the advanced settings into writes to the shared spectral parameters and
 * tells the caller what must follow. Edits come in through ApplySpectralSettingText, radio buttons
 * and lists through ApplySpectralSettingChoice, and SpectralSettingChecked reads the same fields
 * back to find the buttons that are on. An id without a case changes nothing. None of them
 * analyses or redraws by itself.
 */
#include "arranger/effects/spectral/spectral_settings.h"

#include <algorithm>
#include <cstdlib>

#include "arranger/effects/spectral/spectral_params.h"

namespace {

// After an optional sign strtol stops at the first character that is no digit, so "12 dB" gives 12
// and plain letters give 0.
int32_t Number(const std::string& text) {
    return static_cast<int32_t>(std::strtol(text.substr(0, 10).c_str(), nullptr, 10));
}

// The limits passed in below fit in 16 bits, so the cast after the clamp loses nothing. For
// Threshold, "-300" is stored as -200 and comes back with corrected set, so that the edit can show
// the number in use.
SpectralSettingResult Limited(int16_t& field, int32_t v, int32_t lo, int32_t hi,
                              SpectralSettingEffect effect) {
    const int32_t c = std::clamp(v, lo, hi);
    field = static_cast<int16_t>(c);
    return {effect, c != v, c};
}

} // namespace

SpectralSettingResult ApplySpectralSettingText(int32_t id, const std::string& text) {
    SpectralParams& p = gSpectralParams;
    const int32_t v = Number(text);
    using E = SpectralSettingEffect;
    switch (id) {
    case 336:
        p.Analyse_Precision = static_cast<int16_t>(v);
        return {E::None, false, v};
    case 337:
        return Limited(p.Threshold, v, -200, 100, E::None);
    case 346:
        return Limited(p.Max_Range, v, -50, 200, E::Redraw);
    case 347:
        return Limited(p.Min_Range, v, -200, 0, E::Redraw);
    case 365:
        p.Anal_Frames = static_cast<int16_t>(v);
        return {E::Reanalyse, false, v};
    default:
        return {};
    }
}

SpectralSettingEffect ApplySpectralSettingChoice(int32_t id, int32_t index) {
    SpectralParams& p = gSpectralParams;
    using E = SpectralSettingEffect;
    switch (id) {
    case 350:
        // Index 0 to 7 gives 256 to 32768; index 2 is 1 << 10, or 1024. The curve store isn't
        // resized here, only Resolution and its index are set.
        if (index < 0 || index > 7)
            return E::None;
        gSpectralSizes.ResolutionIndex = static_cast<int16_t>(index);
        p.Resolution = 1 << (index + 8);
        return E::Reanalyse;
    case 351:
        // List entries count from 0, frames from 1; a negative index is ignored.
        if (index < 0)
            return E::None;
        p.Anal_Frames = static_cast<int16_t>(index + 1);
        return E::Reanalyse;
    case 160:
    case 161:
        // The ids in a group are consecutive, so the value follows by subtraction: 160 gives 0 and
        // 161 gives 1.
        p.Analyse_Precision = static_cast<int16_t>(id - 160);
        return E::Reanalyse;
    case 326:
    case 327:
        p.Analyse_Accuracy = static_cast<int16_t>(id - 325);
        return E::Reanalyse;
    case 353:
    case 354:
    case 355:
        p.Channels = static_cast<int16_t>(id - 352);
        return E::Reanalyse;
    case 358:
    case 359:
        p.Gitter = static_cast<int16_t>(id - 357);
        return E::Redraw;
    case 360:
    case 361:
    case 159:
        p.Number_Figures = static_cast<int16_t>(id == 159 ? 3 : id - 359);
        return E::Redraw;
    case 362:
    case 363:
    case 374:
    case 373:
        p.Filter_Precision = id == 362 ? 10 : id == 363 ? 8 : id == 374 ? 3 : 4;
        return E::None;
    case 400:
    case 379:
    case 401:
    case 402:
    case 403:
        p.Filter_Precision_Realtime = id == 400 || id == 379 ? 10
                                      : id == 401            ? 8
                                      : id == 402            ? 3
                                                             : 4;
        return E::None;
    case 375:
    case 376:
    case 377:
    case 378:
        p.Morph_Mode = static_cast<int16_t>(id - 374);
        return E::None;
    default:
        return E::None;
    }
}

// The inverse of the mapping in ApplySpectralSettingChoice; a new button or value has to be added
// to both. The lists 350 and 351 have no case here and give false.
bool SpectralSettingChecked(int32_t id) {
    const SpectralParams& p = gSpectralParams;
    switch (id) {
    case 326:
    case 327:
        return p.Analyse_Accuracy == id - 325;
    case 160:
    case 161:
        return p.Analyse_Precision == id - 160;
    case 375:
    case 376:
    case 377:
    case 378:
        return p.Morph_Mode == id - 374;
    case 400:
    case 379:
        return p.Filter_Precision_Realtime == 10;
    case 401:
        return p.Filter_Precision_Realtime == 8;
    case 402:
        return p.Filter_Precision_Realtime == 3;
    case 403:
        return p.Filter_Precision_Realtime == 4;
    case 362:
        return p.Filter_Precision == 10;
    case 363:
        return p.Filter_Precision == 8;
    case 374:
        return p.Filter_Precision == 3;
    case 373:
        return p.Filter_Precision == 4;
    case 353:
    case 354:
    case 355:
        return p.Channels == id - 352;
    case 358:
    case 359:
        return p.Gitter == id - 357;
    case 360:
    case 361:
        return p.Number_Figures == id - 359;
    case 159:
        return p.Number_Figures == 3;
    default:
        return false;
    }
}
