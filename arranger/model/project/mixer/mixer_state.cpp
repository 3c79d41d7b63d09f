/*
 * Sets mixer records to their defaults and releases the buffers they own. Both template functions
 * run during static initialisation, and later set-up copies their results over the live records.
 * Such a copy overwrites the buffer pointers, so the old buffers are first moved into a local
 * Detached list under the engine lock, and FreeDetached returns them to the allocator once the
 * lock's scope has ended. CurrentMixerBlock and ShownStrips are shared state that must not keep
 * pointing into a project whose mixer state is released.
 */
#include "arranger/model/project/mixer/mixer_state.h"

#include <vector>

#include "arranger/model/core/engine_lock.h"
#include "arranger/model/core/memory.h"
#include "arranger/model/project/arrangement/projekt_info.h"
#include "arranger/model/project/arrangement/records.h"
#include "arranger/model/samples/sample_info.h"
#include "libs/lists/lists.h"

namespace {

constexpr float kCompDefaults[5] = {50.0f, 150.0f, -10.0f, 1.0f, -100.0f};

ChannelStrip MakeStripTemplate() {
    ChannelStrip s;
    s.cs_Flags = 0;
    s.cs_Gain = 1.0f;
    s.cs_FaderPos = 60.0f;
    s.cs_Pan = 0.0f;
    s.cs_MeterDbL = -96.0f;
    s.cs_MeterDbR = -96.0f;
    s.cs_EqBand1 = {0.0f, 100.0f, 1.0f};
    s.cs_EqBand2 = {0.0f, 1000.0f, 1.0f};
    s.cs_EqBand3 = {0.0f, 10000.0f, 1.0f};
    for (int i = 0; i < 5; ++i) {
        s.cs_Comp[i] = kCompDefaults[i];
    }
    s.cs_PlugInValue1 = 250;
    s.cs_PlugInValue2 = 1;
    return s;
}

MixerBlock MakeBlockTemplate() {
    MixerBlock b;
    b.mb_GainL = 1.0f;
    b.mb_GainR = 1.0f;
    b.mb_FaderL = 50.0f;
    b.mb_FaderR = 50.0f;
    b.mb_Return0 = 1.0f;
    b.mb_Return1 = 1.0f;
    b.mb_Return0Db = 0.0f; // 20 log10 of 1.0
    b.mb_Return1Db = 0.0f;
    const float centres[kMasterEqBands] = {100.0f, 300.0f, 1000.0f, 3000.0f, 15000.0f};
    for (int i = 0; i < kMasterEqBands; ++i) {
        b.mb_EqBands[i] = {0.0f, centres[i], 1.0f};
    }
    // Only the first 5 of the 29 words get a default; the other 24 stay zero from the member
    // initialiser.
    for (int i = 0; i < 5; ++i) {
        b.mb_Comp[i] = kCompDefaults[i];
    }
    return b;
}

// A buffer taken out of a mixer record under the engine lock, freed after it.
struct Detached {
    void* memory;
    int32_t bytes;
};

// Clears each pointer as it is handed over, so a buffer has one owner at a time and a second call
// on the same strip finds nothing to free. Null buffers add no entry.
void DetachStripBuffers(ChannelStrip& s, std::vector<Detached>& out) {
    if (s.cs_DelayBuffer != nullptr) {
        out.push_back({s.cs_DelayBuffer, static_cast<int32_t>(s.cs_DelayBytes)});
        s.cs_DelayBuffer = nullptr;
        s.cs_DelayBytes = 0;
    }
    if (s.cs_PlugInBuffer != nullptr) {
        out.push_back({s.cs_PlugInBuffer, kEffectBufferBytes});
        s.cs_PlugInBuffer = nullptr;
    }
}

void DetachBlockBuffers(MixerBlock& b, std::vector<Detached>& out) {
    ReverbState& reverb = b.mb_Reverb;
    if (reverb.rv_Buffer != nullptr) {
        // rv_BufferLength counts floats while the allocator wants bytes, so a length of 1000 is
        // freed as 4000 bytes.
        out.push_back(
            {reverb.rv_Buffer, reverb.rv_BufferLength * static_cast<int32_t>(sizeof(float))});
        reverb.rv_Buffer = nullptr;
        reverb.rv_BufferLength = 0;
    }
    if (b.pi_EffectBuffer != nullptr) {
        out.push_back({b.pi_EffectBuffer, kEffectBufferBytes});
        b.pi_EffectBuffer = nullptr;
    }
}

void FreeDetached(const std::vector<Detached>& buffers) {
    for (const Detached& d : buffers) {
        MyGlobalFreeMemPtr(d.memory, d.bytes, MemWork);
    }
}

} // namespace

MixerBlock DefaultMixerBlock = MakeBlockTemplate();
MixerBlock MixerBlockTemplate = MakeBlockTemplate();
ChannelStrip ChannelStripTemplate = MakeStripTemplate();
ChannelStrip MixerDefaultStrips[kMixerStrips];
// The pointers are null until InitMixerChannelDefaults has run.
ChannelStrip* ShownStrips[kMixerStrips];
MixerBlock* CurrentMixerBlock = &DefaultMixerBlock;

void InitMixerChannelDefaults() {
    for (int i = 0; i < kMixerStrips; ++i) {
        MixerDefaultStrips[i] = ChannelStripTemplate;
        MixerDefaultStrips[i].cs_Flags = 64;
        // Strips 0, 2, 4 and 6 get pan 0 and strips 1, 3, 5 and 7 get pan 2, the same alternation
        // InitProjectMixerState gives to tracks that are not stereo.
        MixerDefaultStrips[i].cs_Pan = (i % 2 == 1) ? 2.0f : 0.0f;
        ShownStrips[i] = &MixerDefaultStrips[i];
    }
}

void InitProjectMixerState(ProjektInfo* projekt) {
    if (projekt == nullptr) {
        return;
    }
    // Buffers of the records replaced are freed, not lost.
    std::vector<Detached> old;
    {
        EngineEditLock lock;
        SampleInfo* first = nullptr;
        for (auto [track, i] : Indexed(Tracks(projekt))) {
            if (first == nullptr) {
                first = track;
            }
            // Must precede the assignment below, which would otherwise overwrite the only pointers
            // to the strip's buffers.
            DetachStripBuffers(track->si_Strip, old);
            track->si_Strip = ChannelStripTemplate;
            track->si_Strip.cs_Flags = 64;
            // A stereo track gets pan 1 wherever it stands. Other tracks go by their index in the
            // whole list, so four of them get 0, 2, 0, 2; the even ones simply keep the template's
            // 0.
            if (track->si_Flags & SI_STEREO) {
                track->si_Strip.cs_Pan = 1.0f;
            } else if (i % 2 == 1) {
                track->si_Strip.cs_Pan = 2.0f;
            }
        }
        DetachBlockBuffers(projekt->pi_Mixer, old);
        projekt->pi_Mixer = MixerBlockTemplate;
        projekt->pi_Mixer.mb_Reverb.rv_RoomSize = 20.0f;
        projekt->pi_Mixer.mb_Reverb.rv_DecayMs = 1500.0f;
        projekt->pi_Mixer.mb_Reverb.rv_Dry = 0.0f;
        projekt->pi_Mixer.mb_Reverb.rv_Damping = 0.75f;
        // The first track alone decides these flags; a project without tracks keeps the
        // template's.
        if (first != nullptr && (first->si_Flags & SI_STEREO)) {
            projekt->pi_Mixer.mb_Flags |= 0x81;
        }
    }
    FreeDetached(old);
}

// Releases the buffers but keeps the strip's other settings. The track must not be null, as it is
// not checked here.
void FreeTrackEffectBuffers(SampleInfo* track) {
    std::vector<Detached> old;
    {
        EngineEditLock lock;
        DetachStripBuffers(track->si_Strip, old);
    }
    FreeDetached(old);
}

void FreeProjectMixerState(ProjektInfo* projekt) {
    if (projekt == nullptr) {
        return;
    }
    std::vector<Detached> old;
    {
        EngineEditLock lock;
        for (SampleInfo* track : Tracks(projekt)) {
            DetachStripBuffers(track->si_Strip, old);
        }
        DetachBlockBuffers(projekt->pi_Mixer, old);
        // Done under the same lock as the detaching, so both globals leave the project together:
        // InitMixerChannelDefaults points ShownStrips at the mixer's own strips, and the block
        // pointer goes back to the default one.
        if (CurrentMixerBlock == &projekt->pi_Mixer) {
            InitMixerChannelDefaults();
            CurrentMixerBlock = &DefaultMixerBlock;
        }
    }
    FreeDetached(old);
}
