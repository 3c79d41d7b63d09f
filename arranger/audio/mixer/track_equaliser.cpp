/*
 * Turns the equaliser bands of a track strip or of the master into filter coefficients for the
 * live stages. The loaders pair each band with its stage by index and choose the project whose
 * rate applies; Design then passes both through the equaliser library's global table and work
 * stages. Since strips and master share those globals, one design must finish before the next
 * begins.
 */
#include "arranger/audio/mixer/track_equaliser.h"

#include "arranger/model/core/app_state.h"
#include "arranger/model/core/engine_lock.h"
#include "arranger/model/project/arrangement/projekt_info.h"
#include "arranger/model/project/arrangement/records.h"
#include "arranger/model/project/document/document_core.h"
#include "arranger/model/samples/sample_info.h"
#include "libs/equaliser/channel_equaliser.h"
#include "libs/lists/lists.h"

namespace {

// Copies these six fields alone: assigning the whole stage would also put back the history as it
// stood before the design, undoing what the mixing thread has written since.
void CopyCoefficients(const EqStage& from, EqStage& to) {
    to.eq_InputGain = from.eq_InputGain;
    to.eq_MinusCos = from.eq_MinusCos;
    to.eq_C1 = from.eq_C1;
    to.eq_C2 = from.eq_C2;
    to.eq_MixSum = from.eq_MixSum;
    to.eq_MixDiff = from.eq_MixDiff;
}

// The project with a track of this strip: a project being read is not yet
// the current one, and its stages must run at its own rate.
ProjektInfo* OwnerOfStrip(const ChannelStrip* strip) {
    for (NodeRange<ProjektInfo> projects : {Arrangements(), PhysicalProjects()}) {
        for (ProjektInfo* p : projects) {
            for (SampleInfo* t : Tracks(p)) {
                // Matched by address, so a copy of a track's strip finds no owner.
                if (&t->si_Strip == strip) {
                    return p;
                }
            }
        }
    }
    return nullptr;
}

// Designs at the project's rate; without a project the stages stay as they
// are.
void Design(const EqBand* bands, EqStage* const* stages, int count, const ProjektInfo* projekt) {
    if (projekt == nullptr) {
        return;
    }
    EqualizerDesignCount = count;
    for (int i = 0; i < count; ++i) {
        EqualizerStageParams& p = EqualizerDesignTable[i];
        p.ep_Frequency = bands[i].centreHz;
        p.ep_Bandwidth = EqualizerBandwidth(bands[i].centreHz, bands[i].q, bands[i].gainDb);
        p.ep_GainDb = bands[i].gainDb;
    }
    {
        // The mixing thread writes the stages' history while it runs them.
        EngineEditLock lock;
        for (int i = 0; i < count; ++i) {
            EqualizerWorkStages[i] = *stages[i];
        }
    }
    // Runs between the two locks, so the mixing thread need not wait for the design.
    DesignEqualizerStages(projekt->pi_Rate);
    LoadStageCoefficients(0);
    EngineEditLock lock;
    // All stages change under one hold of the lock, so new bands never run beside old ones.
    for (int i = 0; i < count; ++i) {
        CopyCoefficients(EqualizerWorkStages[i], *stages[i]);
    }
}

} // namespace

void LoadEqualizerStages(ChannelStrip* strip) {
    const EqBand bands[3] = {strip->cs_EqBand1, strip->cs_EqBand2, strip->cs_EqBand3};
    EqStage* const stages[3] = {&strip->cs_EqStage1, &strip->cs_EqStage2, &strip->cs_EqStage3};
    // A 48000 Hz project read while a 44100 Hz one is current gets its tracks designed at 48000,
    // provided it is already in one of the searched lists.
    ProjektInfo* owner = gAppState != nullptr ? OwnerOfStrip(strip) : nullptr;
    Design(bands, stages, 3, owner != nullptr ? owner : CurrentProjekt);
}

void LoadMasterEqualizerStages(MixerBlock* block) {
    EqStage* const stages[kMasterEqBands] = {&block->mb_EqStages[0], &block->mb_EqStages[1],
                                             &block->mb_EqStages[2], &block->mb_EqStages[3],
                                             &block->mb_EqStages[4]};
    Design(block->mb_EqBands, stages, kMasterEqBands, CurrentProjekt);
}

void LoadProjectEqualizerStages(ProjektInfo* projekt) {
    for (SampleInfo* track : Tracks(projekt)) {
        LoadEqualizerStages(&track->si_Strip);
    }
    LoadMasterEqualizerStages(&projekt->pi_Mixer);
}
