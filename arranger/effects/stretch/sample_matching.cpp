/*
 * Fits a loaded sample to an arrangement in key and tempo, and converts a sample to another rate.
 * A key change is rendered in two passes through the stretch engine: a stretch that changes the
 * length, then a resampling that undoes that part of the length and moves the pitch; a tempo
 * difference is folded into the first pass. Without a key change a single stretch is enough. When
 * a target cannot be made, the sample itself is handed back after its file has been flushed.
 */
#include "arranger/effects/stretch/sample_matching.h"

#include <cmath>
#include <cstring>

#include "arranger/audio/record/record_engine.h"
#include "arranger/effects/application/effect_application.h"
#include "arranger/effects/application/effect_request.h"
#include "arranger/effects/stretch/stretch_engine.h"
#include "arranger/model/core/program_settings.h"
#include "arranger/model/core/record_bytes.h"
#include "arranger/model/edit/edit_support.h"
#include "arranger/model/project/arrangement/play_list_entry.h"
#include "arranger/model/project/arrangement/projekt.h"
#include "arranger/model/project/arrangement/projekt_info.h"
#include "arranger/model/project/arrangement/records.h"
#include "arranger/model/project/arrangement/track_entries.h"

namespace {

// The harmony object is looked for a little after the drop position, inside
// the object the drop lands on rather than at its border.
constexpr int32_t kHarmonyLookAhead = 1000;
// Byte offsets into pi_PrivateBlock, read and written as 32-bit integers.
constexpr int kTempoOffset = 16;
constexpr int kColourOffset = 4;
constexpr int kColour2Offset = 8;

ProjektInfo* ReturnAsLoaded(ProjektInfo* p) {
    FlushPhysicalProject(p);
    return p;
}

// Makes the target of source for {command, factor} and runs the stretch
// engine's command into it; null when no target could be made.
ProjektInfo* Render(ProjektInfo* source, ProjektInfo* arrangement, int32_t targetCommand,
                    int32_t command, float factor) {
    // One request serves both calls, but the target may be created under another command than the
    // one that is run: the first half of a key change is created as a pitch shift and run as a
    // time stretch.
    EffectRequest r;
    r.object = arrangement;
    r.command = targetCommand;
    r.parameter = factor;
    ProjektInfo* target = CreateEffectTargetObject(source, &r);
    if (target == nullptr)
        return nullptr;
    r.command = command;
    RunStretchEffect(source, target, &r);
    return target;
}

// The factor that lowers a pitch by d semitones, one semitone at a time.
double SemitoneFactor(double d) {
    // Only whole semitones count: 2.7 gives two steps down, about 0.891, and 0.5 gives none and
    // leaves 1.0. Negative values go up, -2 giving about 1.122.
    double f = 1.0;
    if (d > 0) {
        for (auto i = static_cast<long>(std::trunc(d)); i > 0; --i)
            f *= 0.9438743076563968;
    } else {
        for (auto i = static_cast<long>(std::trunc(-d)); i > 0; --i)
            f *= 1.0594631;
    }
    return f;
}

} // namespace

void AppendObjectEffect(ProjektInfo* p, int32_t command, float parameter) {
    for (EffectListEntry& slot : p->pi_EffectList) {
        // Command 0 marks a free slot, so entries stay in the order in which they were appended.
        if (slot.el_Command == 0) {
            slot.el_Command = command;
            slot.el_Parameter = parameter;
            return;
        }
    }
}

ProjektInfo* FitSampleToArrangement(ProjektInfo* p, ProjektInfo* arrangement,
                                    float arrangementTempo) {
    if (p == nullptr || arrangement == nullptr)
        return p;
    const int32_t sampleTempo = LoadI32(p->pi_PrivateBlock, kTempoOffset);
    // Tempos are compared as whole numbers, so a sample at 120 is not stretched for an arrangement
    // at 120.5. The stretch ratio itself uses the unrounded tempo.
    const auto wholeTempo = static_cast<int32_t>(arrangementTempo);
    const bool tempoFit = (OptionFlags & OPT_NO_TEMPO_FIT) == 0 && sampleTempo > 0 &&
                          sampleTempo != wholeTempo && CountArrangementObjects(arrangement) > 0;

    const PlayListEntry* harmony =
        (OptionFlags & OPT_NO_KEY_FIT) == 0
            ? FindHarmonyEntryAt(arrangement, arrangement->pi_DropPosition + kHarmonyLookAhead)
            : nullptr;
    const ProjektInfo* key = harmony != nullptr ? harmony->ple_Projekt : nullptr;
    // A key letter of -1 on either side, or equal letters, leaves only the tempo to fit.
    if (key != nullptr && p->pi_KeyLetter != -1 && key->pi_KeyLetter != -1 &&
        p->pi_KeyLetter != key->pi_KeyLetter) {
        const double d = static_cast<double>(p->pi_KeyOffset) - key->pi_KeyOffset;
        if (d == 0)
            return p;
        const double f = SemitoneFactor(d);
        // From tempo 120 to 100 and one semitone down, the stretch is 1.2 * 0.9439 = 1.1327.
        // Resampling by 1 / 0.9439 then brings the length to 1.2 times the source, so the tempo
        // part survives and the semitone part becomes pitch.
        const auto shift = static_cast<float>(tempoFit ? sampleTempo / arrangementTempo * f : f);
        const auto back = static_cast<float>(1.0 / f);
        ProjektInfo* a = Render(p, arrangement, kEffectPitchShift, kEffectTimeStretch, shift);
        if (a == nullptr)
            return ReturnAsLoaded(p);
        ProjektInfo* b = Render(a, arrangement, kEffectResample, kEffectResample, back);
        if (b == nullptr) {
            // The half-finished first pass is of no use alone, as its length is off by the
            // semitone factor.
            DeleteProjekt(a);
            return ReturnAsLoaded(p);
        }
        // The list replays what was done: a stretch that is not only the
        // other half of a pitch shift is entered on its own.
        if (tempoFit) {
            AppendObjectEffect(b, kEffectTimeStretch, shift);
            AppendObjectEffect(b, kEffectResample, back);
        } else {
            AppendObjectEffect(b, kEffectPitchShift, static_cast<float>(f));
        }
        b->pi_KeyLetter = key->pi_KeyLetter;
        b->pi_Variation = key->pi_Variation;
        b->pi_KeyOffset = key->pi_KeyOffset;
        // The block is taken whole from the key object, so the three values that belong to the
        // sample must be stored after the copy or they would be overwritten.
        std::memcpy(b->pi_PrivateBlock, key->pi_PrivateBlock, kPrivateBlockBytes);
        StoreI32(b->pi_PrivateBlock, kTempoOffset, tempoFit ? wholeTempo : sampleTempo);
        StoreI32(b->pi_PrivateBlock, kColourOffset, LoadI32(p->pi_PrivateBlock, kColourOffset));
        StoreI32(b->pi_PrivateBlock, kColour2Offset, LoadI32(p->pi_PrivateBlock, kColour2Offset));
        return b;
    }
    if (!tempoFit)
        return ReturnAsLoaded(p);
    const auto r = static_cast<float>(sampleTempo / arrangementTempo);
    ProjektInfo* a = Render(p, arrangement, kEffectTimeStretch, kEffectTimeStretch, r);
    if (a == nullptr)
        return ReturnAsLoaded(p);
    // The key is unchanged here, so the sample keeps its own block and only the tempo in it is
    // replaced.
    std::memcpy(a->pi_PrivateBlock, p->pi_PrivateBlock, kPrivateBlockBytes);
    StoreI32(a->pi_PrivateBlock, kTempoOffset, wholeTempo);
    AppendObjectEffect(a, kEffectTimeStretch, r);
    return a;
}

ProjektInfo* ResampleToRate(ProjektInfo* source, int32_t rate) {
    if (source == nullptr || source->pi_Rate <= 0 || rate <= 0)
        return nullptr;
    EffectRequest r;
    r.command = kEffectResample;
    // Going from 44100 to 22050 gives 0.5: half the frames, played at half the rate, last as long
    // as before.
    r.parameter = static_cast<float>(static_cast<double>(rate) / source->pi_Rate);
    ProjektInfo* target = CreateEffectTargetObject(source, &r);
    if (target == nullptr)
        return nullptr;
    RunStretchEffect(source, target, &r);
    // The rate is set on the project and on its tracks before the flush, so that the flush comes
    // after the last change.
    target->pi_Rate = rate;
    for (SampleInfo* t : Tracks(target))
        t->si_Rate = rate;
    FlushPhysicalProject(target);
    return target;
}
