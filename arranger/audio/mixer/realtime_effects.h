#pragma once

// The real-time processing between the rendering of the tracks and the
// output block: per track the envelope effect channel and the sends into two
// stereo aux buses; on the summed block the master chain (plug-ins, master
// gains, master equaliser, the aux returns with the reverb). Also the mixer
// state's attachment to a project and its reset at every play.
//
// The per-buffer functions run on the mixing thread (GUI in wave-out mode,
// the output timer in ring mode) and allocate nothing; the lifecycle
// functions run on the GUI thread.

#include <cstdint>

struct FilterState;
struct MixerBlock;
struct ProjektInfo;
struct ReverbState;
struct SampleInfo;

// mb_Flags
inline constexpr uint32_t MB_SENDS_OFF = 0x10;
inline constexpr uint32_t MB_MASTER_EQ_OFF = 0x20;
inline constexpr uint32_t MB_BUS0_USED = 0x200;
inline constexpr uint32_t MB_BUS1_USED = 0x400;
inline constexpr uint32_t MB_MASTER_CHAIN = 0x800;
inline constexpr uint32_t MB_BUS0_RETURN = 0x1000;
inline constexpr uint32_t MB_BUS1_RETURN = 0x2000;
inline constexpr uint32_t MB_BLOCK_MARK = 0x1000000;
inline constexpr uint32_t MB_REVERB_BUS0 = 0x2000000;
inline constexpr uint32_t MB_REVERB_BUS1 = 0x4000000;

// si_EnvelopeTarget
inline constexpr int32_t ENV_VOLUME = 0;
inline constexpr int32_t ENV_SEND0 = 1;
inline constexpr int32_t ENV_SEND1 = 2;
inline constexpr int32_t ENV_SWEEP_Q2 = 3;
inline constexpr int32_t ENV_SWEEP_Q8 = 4;
inline constexpr int32_t ENV_SOFT_CLIP = 5;

// The aux buses: stereo 16-bit buffers of frames x 4 bytes (plus slack),
// allocated with the play unit (GUI thread) together with the stereo copy a
// mono block's master plug-in chain works on; null when none.
int AllocAuxBuses(int32_t frames);
void FreeAuxBuses();
int16_t* GetAuxBusBuffer(int32_t bus);

void ClearAuxBuses(ProjektInfo* projekt, int32_t frames);
void SendTrackToAuxBuses(SampleInfo* track, int16_t* buffer, int32_t frames, int32_t position);
void SendMonoPanned(SampleInfo* track, int32_t bus, const int16_t* source, int32_t frames,
                    int32_t level);
void SendStereoLevel(int32_t bus, const int16_t* source, int32_t frames, int32_t level);
void SendMonoRising(SampleInfo* track, int32_t bus, const int16_t* source, int32_t frames,
                    int32_t startLevel, int32_t endLevel);
void SendMonoFalling(SampleInfo* track, int32_t bus, const int16_t* source, int32_t frames,
                     int32_t startLevel, int32_t endLevel);
void SendEnvelopeToBus(ProjektInfo* projekt, SampleInfo* track, int32_t bus, const int16_t* source,
                       int32_t position, int32_t frames, int32_t defaultValue);

void ApplyTrackEffectChannel(SampleInfo* track, int16_t* buffer, int32_t frames, int32_t position);
void RunEnvelopeEffect(ProjektInfo* projekt, SampleInfo* track, int16_t* buffer, int32_t position,
                       int32_t frames, int32_t defaultValue);
void SweepResonator(FilterState* state, int16_t* samples, int32_t count, int32_t startLevel,
                    int32_t endLevel, int32_t q);
void RunResonator(FilterState* state, int16_t* samples, int32_t count);
void SweepSoftClip(int16_t* samples, int32_t count, int32_t startLevel, int32_t endLevel);
void SoftClipBlock(int16_t* samples, int32_t count, double amount, double kneeDb);

// On the summed block of frames x channels values (1 or 2), in place. A mono
// block takes the mean of the two master gains and one channel of the bands;
// the stereo aux returns are folded into it.
// For an offline render's mixer, before the master chain of its block of
// `frames` frames: the first aux return gets its gain and, when it has the
// reverb, the reverb begun for its two channel jobs (RunRealtimeEchoChannel)
// beside the mixer's track sum, and true; EndRealtimeEcho ends it. The
// master chain of that block then skips both. False when the first return
// has no reverb (nothing done) or its reverb cannot run as jobs (then it ran
// here, whole).
bool BeginAuxReverb(int32_t frames);
void ProcessMasterChain(void* document, int16_t* block, int32_t frames, int32_t channels = 2);
// s = (s x gain) >> 16 for every step-th value, saturating; gain is 16.16.
void ApplyGainSaturating(int16_t* samples, int32_t count, int32_t gain, int32_t step);
// Running left and right peaks of interleaved frames; the next frame's left
// value lies 2 + extraStride bytes after the current one.
void MeasurePeakLevels(const int16_t* block, int32_t frames, int32_t* peakL, int32_t* peakR,
                       int32_t extraStride);

// Lifecycle (GUI thread).
void AttachMixerToProject(ProjektInfo* projekt);
void ResetRealtimeEffects();
bool AnyTrackSendsToBus0();
