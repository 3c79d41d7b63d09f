/*
 * Mixes track audio into two stereo effect buses and adds their returns, with gain, equaliser,
 * reverb and plug-ins, to the output block. Per block the order matters: ClearAuxBuses empties the
 * buses, SendTrackToAuxBuses adds each track to them, BeginAuxReverb may treat the first return
 * early, and ProcessMasterChain finishes the block and zeroes the returned buses.
 * ApplyTrackEffectChannel works on a track's own buffer instead, driven by the same envelope walk
 * as the envelope sends. The buses, their frame capacity and the early-return mark are shared by
 * these steps, so AllocAuxBuses must succeed before a bus carries sound.
 */
#include "arranger/audio/mixer/realtime_effects.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "arranger/audio/engine_state.h"
#include "arranger/audio/mixer/mix_kernels.h"
#include "arranger/audio/mixer/realtime_reverb.h"
#include "arranger/audio/playback/play_unit.h"
#include "arranger/model/core/engine_lock.h"
#include "arranger/model/core/flag_words.h"
#include "arranger/model/core/memory.h"
#include "arranger/model/core/program_settings.h"
#include "arranger/model/core/services.h"
#include "arranger/model/edit/resonator.h"
#include "arranger/model/project/arrangement/play_list_entry.h"
#include "arranger/model/project/arrangement/projekt_info.h"
#include "arranger/model/project/arrangement/records.h"
#include "arranger/model/project/document/document_core.h"
#include "arranger/model/project/mixer/mixer_state.h"
#include "arranger/model/samples/sample_info.h"
#include "libs/equaliser/channel_equaliser.h"

namespace {

// Interleaved left and right values, two per frame. Null until AllocAuxBuses succeeds; the sends
// and returns skip a null bus.
int16_t* gAuxBuses[2] = {nullptr, nullptr};
// A mono output block's stereo copy for the master plug-in chain.
int16_t* gMonoScratch = nullptr;
// Capacity of each buffer in frames, 0 unless all three were allocated. Clearing, returns and the
// mono copy limit their frame counts to it.
int32_t gAuxFrames = 0;
// The aux return whose gain and reverb the mixer ran beside its track sum
// for this block (-1: none).
int32_t gPreparedBus = -1;
// Size in bytes of each buffer, kept because the free call must be given the size the block was
// allocated with.
int32_t gAuxAlloc = 0;

// Swept effects recompute their coefficients once per this many samples.
constexpr int32_t kSweepRun = 100;

// Takes 64 bits so that a sum or product beyond the 16-bit range is limited here and not wrapped:
// 40000 becomes 32767.
inline int16_t Saturate(int64_t v) {
    return static_cast<int16_t>(std::clamp<int64_t>(v, -32768, 32767));
}

// The mono mix of one stereo frame, as the mono output option folds it.
inline int16_t MonoOf(const int16_t* frame) {
    // Halving before adding keeps the sum within 16 bits, so no saturation is needed: two values
    // of 32767 give 16383 + 16383 = 32766. The lowest bit of each channel is lost.
    return static_cast<int16_t>((frame[0] >> 1) + (frame[1] >> 1));
}

// The project being mixed: the playing one, else the current one.
ProjektInfo* MixingProject() {
    // The result can be null when nothing plays and no project is current, so callers test it.
    return Playback().PlayUnits[0].pu_Project != nullptr ? Playback().PlayUnits[0].pu_Project
                                                         : CurrentProjekt;
}

// Weights are fractions of 32768. Panning lowers only the far side and leaves the near one at full
// weight: a pan of -16384 gives 32768 left and 16384 right, a pan of 16384 gives 16383 left and
// 32768 right. A null track counts as centred.
void PanWeights(const SampleInfo* track, int32_t& left, int32_t& right) {
    if (track == nullptr) {
        left = right = 32767;
        return;
    }
    const int32_t p = track->si_Pan;
    if (p < 0) {
        left = 32768;
        right = 32768 + p;
    } else {
        left = 32767 - p;
        right = 32768;
    }
}

// Adds a mono piece to the bus while its gain moves linearly. Levels must lie in 0..16384; up must
// match the direction from startLevel to endLevel, since the step itself has no sign.
void SendMonoRamp(SampleInfo* track, int32_t bus, const int16_t* source, int32_t frames,
                  int32_t startLevel, int32_t endLevel, bool up) {
    int16_t* b = GetAuxBusBuffer(bus);
    if (b == nullptr || frames <= 0) {
        return;
    }
    int32_t wl = 0;
    int32_t wr = 0;
    PanWeights(track, wl, wr);
    // The gain is 16.16 fixed point, its whole part a fraction of 32768. The top level 16384
    // becomes 32768 << 16, which still fits an unsigned 32-bit word but not a signed one.
    uint32_t g = static_cast<uint32_t>(2 * startLevel) << 16;
    // The division rounds down, so a ramp never passes its end level and a falling one cannot wrap
    // below zero. From 0 to 16384 over 100 frames the step is 21474836, and frame 50 gets a gain
    // of 16383, about one half.
    const uint32_t step = (static_cast<uint32_t>(std::abs(endLevel - startLevel)) << 17) /
                          static_cast<uint32_t>(frames);
    for (int32_t i = 0; i < frames; ++i) {
        const int64_t v = (static_cast<int64_t>(source[i]) * (g >> 16)) >> 15;
        b[2 * i] = Saturate(b[2 * i] + ((v * wl) >> 15));
        b[2 * i + 1] = Saturate(b[2 * i + 1] + ((v * wr) >> 15));
        g = up ? g + step : g - step;
    }
}

// The ramp kernels of the envelope sends.
void SendMonoRampUp(SampleInfo* track, int32_t bus, const int16_t* source, int32_t frames,
                    int32_t startLevel, int32_t endLevel) {
    SendMonoRamp(track, bus, source, frames, startLevel, endLevel, true);
}

void SendMonoRampDown(SampleInfo* track, int32_t bus, const int16_t* source, int32_t frames,
                      int32_t startLevel, int32_t endLevel) {
    SendMonoRamp(track, bus, source, frames, startLevel, endLevel, false);
}

// Walks the track's envelope over [position, position + frames): piece
// (offset, count, startLevel, endLevel) with levels 0..16384.
template <typename F>
void WalkEnvelope(ProjektInfo* p, SampleInfo* track, int32_t position, int32_t frames,
                  int32_t defaultValue, F&& piece) {
    // The envelope is a chain of straight lines: it starts at frame 0 with the default value, runs
    // through the points, and ends at the project size with the default value again. The points
    // must be in ascending time order, because the walk stops at the first segment that starts at
    // or after the block's end.
    const int64_t blockEnd = static_cast<int64_t>(position) + frames;
    int32_t c = 0;
    int32_t vc = defaultValue;
    const PlayListEntry* point = EnvelopePoints(track).front();
    for (;;) {
        const bool last = point == nullptr;
        int32_t f = p->pi_Size;
        int32_t vf = defaultValue;
        if (!last) {
            f = point->ple_Start;
            vf = point->ple_TopValue;
        }
        if (c >= blockEnd) {
            return;
        }
        // Segments that end before the block are passed over. Two points at the same time make a
        // jump: they have no length, which would divide by zero below, and only the later value
        // carries on.
        if (f >= position && c != f) {
            const double span = static_cast<double>(f) - c;
            const auto at = [&](int64_t x) {
                return vc + static_cast<int32_t>((vf - vc) * (static_cast<double>(x) - c) / span);
            };
            // The segment is cut to the block and its values interpolated at the cuts. For a line
            // from 0 at frame 800 to 10000 at frame 1800 and a block of 500 frames at 1000, v0 is
            // 2000 and v1 is 7000.
            const int32_t v0 = c >= position ? vc : at(position);
            const int32_t v1 = f <= blockEnd ? vf : at(blockEnd);
            // Maps -32768..32768 to 0..16384: the value 0 gives 8192, and 32768, the default the
            // callers here pass, gives the top level 16384.
            const auto l0 = static_cast<int32_t>((v0 + 32768) * 0.25);
            const auto l1 = static_cast<int32_t>((v1 + 32768) * 0.25);
            const int32_t from = std::max(c, position);
            const auto to = static_cast<int32_t>(std::min<int64_t>(f, blockEnd));
            if (to > from) {
                piece(from - position, to - from, l0, l1);
            }
        }
        if (last) {
            return;
        }
        c = f;
        vc = vf;
        point = Next(point);
    }
}

} // namespace

// Returns 1 on success and 0 on failure, when nothing stays allocated. The old buffers go first,
// while gAuxAlloc still holds their size.
int AllocAuxBuses(int32_t frames) {
    FreeAuxBuses();
    // Four bytes per frame: two 16-bit channels.
    const int32_t bytes = frames * 4 + kPlayBlockSlack;
    // A failed allocation frees what was made at the size it was made with.
    gAuxAlloc = bytes;
    for (int16_t** bus : {&gAuxBuses[0], &gAuxBuses[1], &gMonoScratch}) {
        *bus = static_cast<int16_t*>(MyGlobalAllocMemPtr(bytes, MemAudioBuffer));
        if (*bus == nullptr) {
            FreeAuxBuses();
            return 0;
        }
        std::memset(*bus, 0, static_cast<size_t>(bytes));
    }
    // Set last, so a failed allocation leaves a capacity of 0.
    gAuxFrames = frames;
    return 1;
}

// May be called repeatedly or after a partial allocation, since null buffers are skipped and freed
// ones become null.
void FreeAuxBuses() {
    for (int16_t** bus : {&gAuxBuses[0], &gAuxBuses[1], &gMonoScratch}) {
        if (*bus != nullptr) {
            MyGlobalFreeMemPtr(*bus, gAuxAlloc, MemAudioBuffer);
            *bus = nullptr;
        }
    }
    gAuxFrames = 0;
}

int16_t* GetAuxBusBuffer(int32_t bus) {
    return bus == 0 || bus == 1 ? gAuxBuses[bus] : nullptr;
}

// Starts a block: forgets the early return of the previous block and empties the buses in use,
// because the sends add to what a bus already holds.
void ClearAuxBuses(ProjektInfo*, int32_t frames) {
    if (frames <= 0) {
        return;
    }
    gPreparedBus = -1;
    const uint32_t flags = ReadFlagWord(CurrentMixerBlock->mb_Flags);
    const int32_t n = std::min(frames, gAuxFrames);
    for (int32_t bus = 0; bus < 2; ++bus) {
        if ((flags & (bus == 0 ? MB_BUS0_USED : MB_BUS1_USED)) && gAuxBuses[bus] != nullptr) {
            std::memset(gAuxBuses[bus], 0, static_cast<size_t>(n) * 4);
        }
    }
}

// Adds a mono track to the bus at a constant level, where 32768 is full gain, spread by the
// track's pan.
void SendMonoPanned(SampleInfo* track, int32_t bus, const int16_t* source, int32_t frames,
                    int32_t level) {
    int16_t* b = GetAuxBusBuffer(bus);
    if (b == nullptr) {
        return;
    }
    int32_t wl = 0;
    int32_t wr = 0;
    PanWeights(track, wl, wr);
    const int64_t gl = (static_cast<int64_t>(wl) * level) >> 15;
    const int64_t gr = (static_cast<int64_t>(wr) * level) >> 15;
    // The kernel is used only for weights that fit a signed 16-bit value. A centred track at level
    // 32768 has a right weight of 32768 and takes the loop below; at 32767 the weights are 32766
    // and 32767 and the kernel runs.
    if (gl >= 0 && gl <= 32767 && gr >= 0 && gr <= 32767) {
        AddMonoToStereo16(source, b, frames, static_cast<int32_t>(gl), static_cast<int32_t>(gr));
        return;
    }
    for (int32_t i = 0; i < frames; ++i) {
        b[2 * i] = Saturate(b[2 * i] + ((source[i] * gl) >> 15));
        b[2 * i + 1] = Saturate(b[2 * i + 1] + ((source[i] * gr) >> 15));
    }
}

// A stereo track keeps its own left and right here; its pan is not applied to the send.
void SendStereoLevel(int32_t bus, const int16_t* source, int32_t frames, int32_t level) {
    int16_t* b = GetAuxBusBuffer(bus);
    if (b == nullptr) {
        return;
    }
    for (int32_t i = 0; i < 2 * frames; ++i) {
        b[i] = Saturate(b[i] + ((static_cast<int64_t>(source[i]) * level) >> 15));
    }
}

void SendMonoRising(SampleInfo* track, int32_t bus, const int16_t* source, int32_t frames,
                    int32_t startLevel, int32_t endLevel) {
    SendMonoRampUp(track, bus, source, frames, startLevel, endLevel);
}

void SendMonoFalling(SampleInfo* track, int32_t bus, const int16_t* source, int32_t frames,
                     int32_t startLevel, int32_t endLevel) {
    SendMonoRampDown(track, bus, source, frames, startLevel, endLevel);
}

// Splits the block at the envelope's points and sends each piece flat, rising or falling. The
// constant send takes levels up to 32768, hence the doubling; the ramps double theirs themselves.
void SendEnvelopeToBus(ProjektInfo* p, SampleInfo* track, int32_t bus, const int16_t* source,
                       int32_t position, int32_t frames, int32_t defaultValue) {
    WalkEnvelope(p, track, position, frames, defaultValue,
                 [&](int32_t offset, int32_t count, int32_t l0, int32_t l1) {
                     const int16_t* s = source + offset;
                     if (l0 == l1) {
                         SendMonoPanned(track, bus, s, count, 2 * l0);
                     } else if (l1 > l0) {
                         SendMonoRising(track, bus, s, count, l0, l1);
                     } else {
                         SendMonoFalling(track, bus, s, count, l0, l1);
                     }
                 });
}

void SendTrackToAuxBuses(SampleInfo* track, int16_t* buffer, int32_t frames, int32_t position) {
    const uint32_t flags = ReadFlagWord(CurrentMixerBlock->mb_Flags);
    ProjektInfo* p = MixingProject();
    if (frames <= 0 || (flags & MB_SENDS_OFF) || p == nullptr || MixSampleFormat != 1) {
        return;
    }
    // A bus that is not in use gets level 0, which skips the constant send.
    const int32_t level0 = (flags & MB_BUS0_USED) ? track->si_Send0 : 0;
    const int32_t level1 = (flags & MB_BUS1_USED) ? track->si_Send1 : 0;
    // Stereo tracks use the constant levels only and leave before the envelope is looked at.
    if (track->si_Channels == 2) {
        if (level0 != 0) {
            SendStereoLevel(0, buffer, frames, level0);
        }
        if (level1 != 0) {
            SendStereoLevel(1, buffer, frames, level1);
        }
        return;
    }
    const bool envelope = (ReadFlagWord(track->si_TrackFlags) & TF_ENVELOPE_TARGET) != 0;
    for (int32_t bus = 0; bus < 2; ++bus) {
        const int32_t target = bus == 0 ? ENV_SEND0 : ENV_SEND1;
        const int32_t level = bus == 0 ? level0 : level1;
        // An envelope aimed at this bus replaces its constant level, while the other bus keeps its
        // own.
        if (envelope && track->si_EnvelopeTarget == target) {
            SendEnvelopeToBus(p, track, bus, buffer, position, frames, 32768);
        } else if (level != 0) {
            SendMonoPanned(track, bus, buffer, frames, level);
        }
    }
}

// Two-pole recursive filter, run in place. Its last two outputs are kept in the state so that the
// next run or block continues without a break.
void RunResonator(FilterState* st, int16_t* samples, int32_t count) {
    double y1 = st->fs_Y1;
    double y2 = st->fs_Y2;
    for (int32_t i = 0; i < count; ++i) {
        // The feedback uses the unlimited y; only the stored sample is clamped, so clipping does
        // not enter the filter's memory.
        const double y = st->fs_A0 * samples[i] - st->fs_B1 * y1 - st->fs_B2 * y2;
        y2 = y1;
        y1 = y;
        samples[i] = static_cast<int16_t>(std::clamp(y, -32767.0, 32767.0));
    }
    st->fs_Y1 = y1;
    st->fs_Y2 = y2;
}

void SweepResonator(FilterState* st, int16_t* samples, int32_t count, int32_t startLevel,
                    int32_t endLevel, int32_t q) {
    if (count <= 0) {
        return;
    }
    ProjektInfo* p = MixingProject();
    const double rate = p != nullptr && p->pi_Rate > 0 ? p->pi_Rate : 44100.0;
    // The last run also takes the remainder: 250 samples make two runs, of 100 and 150. Fewer than
    // 100 still make one run.
    const int32_t runs = std::max(count / kSweepRun, 1);
    double d = startLevel / 16384.0;
    const double step = (endLevel - startLevel) / 16384.0 / runs;
    for (int32_t r = 0; r < runs; ++r) {
        const int32_t at = r * kSweepRun;
        const int32_t length = r + 1 == runs ? count - at : kSweepRun;
        // The level sweeps the frequency exponentially from 100 at 0 through 1000 at 8192 to 10000
        // at 16384. The width passed along is the frequency divided by q, so 1000 with q 2 gives
        // 500.
        const double f = std::pow(10.0, 2.0 * d + 2.0);
        InitResonatorCoeffs(st, rate, std::trunc(f), std::trunc(f / q));
        RunResonator(st, samples + at, length);
        // Stepping after the run makes the first run use the start level and the last one stop a
        // step short of the end level, where the next piece of a continuous envelope picks up.
        d += step;
    }
}

// Amplifies by ten to the power a up to a knee, then flattens the curve. With a at 0.5 and the
// knee at -10 dB, a sample of 1000 becomes 3162, while 10000 becomes about 17115. A drive of 0 or
// less leaves the block untouched.
void SoftClipBlock(int16_t* samples, int32_t count, double a, double kneeDb) {
    if (a <= 0.0) {
        return;
    }
    const double g = std::pow(10.0, a);
    const double k = std::pow(10.0, kneeDb / 20.0) * 32768.0;
    // The input size at which the plain gain reaches the knee. At exactly this size the root term
    // below is zero, so both branches meet at k without a jump.
    const double t = k / g;
    const double w1 = (100.0 - a) * 0.01;
    const double w2 = a * 0.01;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t s = samples[i];
        const double h = std::abs(s);
        double y = h < t ? h * g
                         : k + (h - t) * w1 +
                               (std::sqrt((h - t) / (32768.0 - t) + 0.01) - 0.1) * w2 * 32700.0;
        y = std::min(y, 32767.0);
        samples[i] = static_cast<int16_t>(s > 0 ? std::trunc(y) : std::trunc(-y));
    }
}

void SweepSoftClip(int16_t* samples, int32_t count, int32_t startLevel, int32_t endLevel) {
    if (count <= 0) {
        return;
    }
    const int32_t runs = count / kSweepRun;
    double d = startLevel / 16384.0;
    if (runs == 0) {
        // Too short for a step: the piece gets the start level.
        SoftClipBlock(samples, count, d, -10.0);
        return;
    }
    const double step = (endLevel - startLevel) / 16384.0 / runs;
    for (int32_t r = 0; r < runs; ++r) {
        const int32_t at = r * kSweepRun;
        const int32_t length = r + 1 == runs ? count - at : kSweepRun;
        // Stepping comes before the run, unlike in SweepResonator, so the last run reaches the end
        // level. From 0 to 16384 over 250 samples, the first 100 get a drive of 0.5 and the other
        // 150 get 1.0.
        d += step;
        SoftClipBlock(samples + at, length, d, -10.0);
    }
}

// Targets other than the two resonator sweeps and the soft clip leave the buffer unchanged. The
// filter state belongs to the track, so a sweep carries on across pieces and blocks.
void RunEnvelopeEffect(ProjektInfo* p, SampleInfo* track, int16_t* buffer, int32_t position,
                       int32_t frames, int32_t defaultValue) {
    const int32_t target = track->si_EnvelopeTarget;
    WalkEnvelope(p, track, position, frames, defaultValue,
                 [&](int32_t offset, int32_t count, int32_t l0, int32_t l1) {
                     int16_t* s = buffer + offset;
                     if (target == ENV_SWEEP_Q2 || target == ENV_SWEEP_Q8) {
                         SweepResonator(&track->si_EffectFilter, s, count, l0, l1,
                                        target == ENV_SWEEP_Q2 ? 2 : 8);
                     } else if (target == ENV_SOFT_CLIP) {
                         SweepSoftClip(s, count, l0, l1);
                     }
                 });
}

void ApplyTrackEffectChannel(SampleInfo* track, int16_t* buffer, int32_t frames, int32_t position) {
    ProjektInfo* p = MixingProject();
    if (frames <= 0 || p == nullptr || MixSampleFormat != 1 || track->si_Channels != 1) {
        return;
    }
    RunEnvelopeEffect(p, track, buffer, position, frames, 32768);
}

// Gain is 16.16 fixed point, 65536 meaning unchanged. A step of 2 treats one channel of an
// interleaved block, chosen by the start pointer.
void ApplyGainSaturating(int16_t* samples, int32_t count, int32_t gain, int32_t step) {
    for (int32_t i = 0; i < count; ++i) {
        int16_t& s = samples[static_cast<int64_t>(i) * step];
        s = Saturate((static_cast<int64_t>(s) * gain) >> 16);
    }
}

// Raises the given peaks and never lowers them, so one measurement can span several calls; the
// caller must set the peaks before the first. An extraStride of 2 moves two values per frame, as
// interleaved stereo needs.
void MeasurePeakLevels(const int16_t* block, int32_t frames, int32_t* peakL, int32_t* peakR,
                       int32_t extraStride) {
    const int32_t stride = (2 + extraStride) / 2;
    int32_t maxL = *peakL;
    int32_t minL = -*peakL;
    int32_t maxR = *peakR;
    int32_t minR = -*peakR;
    for (int32_t i = 0; i < frames; ++i) {
        const int32_t l = block[static_cast<int64_t>(i) * stride];
        const int32_t r = block[static_cast<int64_t>(i) * stride + 1];
        maxL = std::max(maxL, l);
        minL = std::min(minL, l);
        maxR = std::max(maxR, r);
        minR = std::min(minR, r);
    }
    // Keeps a sample of -32768 from giving a peak of 32768, which is beyond the positive 16-bit
    // range.
    minL = std::max(minL, -32767);
    minR = std::max(minR, -32767);
    *peakL = std::max(std::abs(maxL), std::abs(minL));
    *peakR = std::max(std::abs(maxR), std::abs(minR));
}

namespace {

// Includes the master gain, because ProcessMasterChain adds the returns after it has applied that
// gain to the block. It changes the bus in place and so must run once per block.
void ApplyReturnGain(const MixerBlock* mb, int32_t busIndex, int16_t* bus, int32_t n) {
    const float level = busIndex == 0 ? mb->mb_Return0 : mb->mb_Return1;
    const float gl = mb->mb_GainL * level;
    const float gr = mb->mb_GainR * level;
    if (gl != 1.0f) {
        ApplyGainSaturating(bus, n, static_cast<int32_t>(gl * 65536.0f), 2);
    }
    if (gr != 1.0f) {
        ApplyGainSaturating(bus + 1, n, static_cast<int32_t>(gr * 65536.0f), 2);
    }
}

} // namespace

// Call it after the block's sends are in the buses, as later ones would miss the gain and reverb.
// True means BeginRealtimeEcho took the bus; false means nothing was begun, though the return may
// already be done here, which gPreparedBus records.
bool BeginAuxReverb(int32_t frames) {
    MixerBlock* mb = CurrentMixerBlock;
    gPreparedBus = -1;
    const uint32_t flags = ReadFlagWord(mb->mb_Flags);
    for (int32_t busIndex = 0; busIndex < 2; ++busIndex) {
        int16_t* bus = GetAuxBusBuffer(busIndex);
        if (!(flags & (busIndex == 0 ? MB_BUS0_RETURN : MB_BUS1_RETURN)) || bus == nullptr) {
            continue;
        }
        // Only the first return's reverb: a second one goes on from the
        // state the first left.
        if (!(flags & (busIndex == 0 ? MB_REVERB_BUS0 : MB_REVERB_BUS1))) {
            return false;
        }
        const int32_t n = std::min(frames, gAuxFrames);
        if (n <= 0) {
            return false;
        }
        ApplyReturnGain(mb, busIndex, bus, n);
        if (!BeginRealtimeEcho(&mb->mb_Reverb, bus, 2 * n)) {
            // The reverb is off or the block too long: it runs here, and
            // the master chain does the rest of the return.
            ProcessRealtimeEcho(&mb->mb_Reverb, bus, 2 * n, 2);
            gPreparedBus = busIndex;
            return false;
        }
        gPreparedBus = busIndex;
        return true;
    }
    return false;
}

// Finishes the output block in place: plug-in chain, master gain, equaliser, then the returns. As
// the returns come last, they do not pass through the master plug-ins or equaliser.
void ProcessMasterChain(void*, int16_t* block, int32_t frames, int32_t channels) {
    MixerBlock* mb = CurrentMixerBlock;
    if (block == nullptr || frames <= 0) {
        return;
    }
    // A mono block holds one value per frame: the stereo steps take it as
    // the mono mix of a stereo block whose two channels are equal.
    const bool mono = channels == 1;
    if ((ReadFlagWord(mb->mb_Flags) & MB_MASTER_CHAIN) && mb->mb_MasterChain != nullptr) {
        if (!mono) {
            CurrentServices().FeedMasterPlugInGraph(block, frames * 4, mb->mb_MasterChain);
        } else if (gMonoScratch != nullptr) {
            // The block may be longer than the stereo copy, so it goes through in parts: 1000
            // frames with room for 400 are fed as 400, 400 and 200.
            for (int32_t done = 0; done < frames; done += gAuxFrames) {
                const int32_t n = std::min(frames - done, gAuxFrames);
                for (int32_t i = 0; i < n; ++i) {
                    gMonoScratch[2 * i] = gMonoScratch[2 * i + 1] = block[done + i];
                }
                CurrentServices().FeedMasterPlugInGraph(gMonoScratch, n * 4, mb->mb_MasterChain);
                for (int32_t i = 0; i < n; ++i) {
                    block[done + i] = MonoOf(gMonoScratch + 2 * i);
                }
            }
        }
    }
    if (mono) {
        // Both channels' gains act on the one channel's mix: their mean.
        const float gain = (mb->mb_GainL + mb->mb_GainR) / 2.0f;
        if (gain != 1.0f) {
            ApplyGainSaturating(block, frames, static_cast<int32_t>(gain * 65536.0f), 1);
        }
    } else {
        if (mb->mb_GainL != 1.0f) {
            ApplyGainSaturating(block, frames, static_cast<int32_t>(mb->mb_GainL * 65536.0f), 2);
        }
        if (mb->mb_GainR != 1.0f) {
            ApplyGainSaturating(block + 1, frames, static_cast<int32_t>(mb->mb_GainR * 65536.0f),
                                2);
        }
    }
    if (!(ReadFlagWord(mb->mb_Flags) & MB_MASTER_EQ_OFF)) {
        // Bands at 0 dB are skipped. The others run one after another, each on the previous one's
        // output.
        for (int i = 0; i < kMasterEqBands; ++i) {
            if (mb->mb_EqBands[i].gainDb != 0.0f) {
                ApplyFilterStage(&mb->mb_EqStages[i], block, frames, mono ? 1 : 2, mono ? 1 : 2);
            }
        }
    }
    for (int32_t busIndex = 0; busIndex < 2; ++busIndex) {
        const uint32_t returnFlag = busIndex == 0 ? MB_BUS0_RETURN : MB_BUS1_RETURN;
        const uint32_t reverbFlag = busIndex == 0 ? MB_REVERB_BUS0 : MB_REVERB_BUS1;
        int16_t* bus = GetAuxBusBuffer(busIndex);
        if (!(ReadFlagWord(mb->mb_Flags) & returnFlag) || bus == nullptr) {
            continue;
        }
        const int32_t n = std::min(frames, gAuxFrames);
        if (gPreparedBus == busIndex) {
            // The mixer ran them for this block's frames already.
            gPreparedBus = -1;
        } else {
            ApplyReturnGain(mb, busIndex, bus, n);
            if (ReadFlagWord(mb->mb_Flags) & reverbFlag) {
                ProcessRealtimeEcho(&mb->mb_Reverb, bus, 2 * n, 2);
            }
        }
        void* chain = busIndex == 0 ? mb->mb_Aux0Chain : mb->mb_Aux1Chain;
        if (chain != nullptr) {
            CurrentServices().FeedMasterPlugInGraph(bus, n * 4, chain);
        }
        if (mono) {
            for (int32_t i = 0; i < n; ++i) {
                block[i] = Saturate(block[i] + MonoOf(bus + 2 * i));
            }
        } else {
            MixStereoPan(bus, block, 2 * n, 0, 0);
        }
        // Empties the bus once it has been mixed in, so that its sound is not returned again with
        // a later block.
        std::memset(bus, 0, static_cast<size_t>(n) * 4);
    }
}

// Judges by the strips' send values, not the si_Send0 level that SendTrackToAuxBuses uses; one
// nonzero strip is enough.
bool AnyTrackSendsToBus0() {
    ProjektInfo* p = MixingProject();
    if (p == nullptr) {
        return false;
    }
    for (const SampleInfo* track : Tracks(p)) {
        if (track->si_Strip.cs_Send0 != 0.0f) {
            return true;
        }
    }
    return false;
}

// Silences what the shown strips' delays still hold and switches bus 0 on or off to match the
// tracks' sends. The used and return flags change together: the first lets sends in and has the
// bus cleared, the second has it mixed into the output.
void ResetRealtimeEffects() {
    {
        EngineEditLock lock;
        for (ChannelStrip* strip : ShownStrips) {
            if (strip != nullptr && strip->cs_DelayBuffer != nullptr) {
                std::memset(strip->cs_DelayBuffer, 0, strip->cs_DelayBytes);
            }
        }
        if (AnyTrackSendsToBus0()) {
            SetFlagBits(CurrentMixerBlock->mb_Flags, MB_BUS0_USED | MB_BUS0_RETURN);
        } else {
            ClearFlagBits(CurrentMixerBlock->mb_Flags, MB_BUS0_USED | MB_BUS0_RETURN);
        }
    }
    SetRealtimeEchoParams(&CurrentMixerBlock->mb_Reverb);
}

// Does nothing when the project's mixer is already current. Strips and mixer block change under
// one lock, so code holding that lock sees both from the same project.
void AttachMixerToProject(ProjektInfo* projekt) {
    if (projekt == nullptr || CurrentMixerBlock == &projekt->pi_Mixer) {
        return;
    }
    {
        EngineEditLock lock;
        // The default strips fill the columns first, so a column without a track does not keep
        // pointing at a strip of the previous project.
        for (int j = 0; j < kMixerStrips; ++j) {
            ShownStrips[j] = &MixerDefaultStrips[j];
        }
        for (auto [track, t] : Indexed(Tracks(projekt))) {
            // With the first mixer track at 8, track 10 lands in column 2; tracks outside the
            // window get no column.
            const int32_t column = t - projekt->pi_FirstMixerTrack;
            if (column >= 0 && column < kMixerStrips) {
                ShownStrips[column] = &track->si_Strip;
                // Converts the track's pan to the strip's scale: -32768 gives 0, the centre gives
                // 1 and 32767 gives just under 2.
                track->si_Strip.cs_Pan = (track->si_Pan + 32768) / 32768.0f;
            }
        }
        CurrentMixerBlock = &projekt->pi_Mixer;
    }
    CurrentServices().ReopenMixerWindow();
}
