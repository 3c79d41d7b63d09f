#include "arranger/audio/mixer/output_mixer.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <utility>

#include "arranger/audio/engine_state.h"
#include "arranger/audio/midi/midi_object.h"
#include "arranger/audio/midi/synth_host.h"
#include "arranger/audio/mixer/mix_kernels.h"
#include "arranger/audio/mixer/realtime_effects.h"
#include "arranger/audio/mixer/realtime_reverb.h"
#include "arranger/audio/playback/engine_links.h"
#include "arranger/audio/playback/play_unit.h"
#include "arranger/model/core/app_state.h"
#include "arranger/model/core/flag_words.h"
#include "arranger/model/core/program_settings.h"
#include "arranger/model/core/services.h"
#include "arranger/model/project/arrangement/play_list_entry.h"
#include "arranger/model/project/arrangement/projekt_info.h"
#include "arranger/model/project/arrangement/records.h"
#include "arranger/model/project/arrangement/track_entries.h"
#include "arranger/model/samples/mmio_file.h"
#include "arranger/model/samples/pcm_convert.h"
#include "arranger/model/samples/sample_info.h"
#include "arranger/model/samples/sample_pages.h"
#include "libs/equaliser/channel_equaliser.h"
#include "libs/equaliser/eq_batch.h"
#include "libs/mix_pool/mix_pool.h"

namespace {

constexpr char kSource[] = "OUTPUT";

ListHead gReserve;
int32_t gReserveCount = 0;
bool gReserveReady = false;

int32_t PlayedEnd(const PlayUnit* u) {
    return std::min(u->pu_EndTrack, kMaxPlayTracks);
}

// Whether a block's tracks are shared among the mixer's threads: always in
// an offline render, in a play from 512 frames and more than 8 tracks.
bool PoolWanted(const PlayUnit* u) {
    if (MixPoolThreads() < 2 || MixPoolScratchBytes() < u->pu_MixBytes) {
        return false;
    }
    if (u->pu_DeviceId == -1) {
        return true;
    }
    return u->pu_FramesPerBuffer >= 512 && PlayedEnd(u) - u->pu_FirstTrack > 8;
}

// Calls f(track, index) for the played tracks.
template <typename F> bool ForPlayedTracks(PlayUnit* u, F&& f) {
    ProjektInfo* p = u->pu_Project;
    if (p == nullptr) {
        return true;
    }
    const int32_t end = PlayedEnd(u);
    for (auto [track, i] : Indexed(Tracks(p))) {
        if (i >= end) {
            break;
        }
        if (i >= u->pu_FirstTrack && !f(track, i)) {
            return false;
        }
    }
    return true;
}

int32_t MixShiftOf(ProjektInfo* p) {
    if (p->pi_Kind == KIND_ARRANGEMENT) {
        return std::clamp(p->pi_FormatCode, 0, 2);
    }
    const ProjektInfo* first = Arrangements().front();
    if (first == nullptr) {
        return 0;
    }
    return std::clamp(first->pi_FormatCode, 0, 2);
}

bool EventsWanted(const PlayUnit* u) {
    return (u->pu_Project != nullptr && u->pu_Project->pi_Kind == KIND_ARRANGEMENT) ||
           CurrentServices().IsCursorWindowOpen();
}

void ReverseFrames(int16_t* block, int32_t values, int32_t channels) {
    if (channels == 2) {
        int32_t a = 0;
        int32_t b = values / 2 - 1;
        while (a < b) {
            std::swap(block[2 * a], block[2 * b]);
            std::swap(block[2 * a + 1], block[2 * b + 1]);
            ++a;
            --b;
        }
    } else {
        std::reverse(block, block + values);
    }
}

// Applies the steps that follow a phase's gain: the volume envelope, the
// phase inversion and a stereo track's balance.
void FinishRegion(ProjektInfo* p, SampleInfo* track, int16_t* region, int32_t from, int32_t to,
                  int32_t volume) {
    const int32_t ch = track->si_Channels;
    const int32_t values = (to - from) * ch;
    const uint32_t flags = ReadFlagWord(track->si_TrackFlags);
    if ((flags & TF_ENVELOPE_TARGET) && track->si_EnvelopeTarget == ENV_VOLUME) {
        ApplyTrackEnvelope(p, track, region, from, to, volume);
    }
    if (flags & TF_PHASE_INVERT) {
        if (ch == 2) {
            InvertChannel16(region, values);
        } else if (values > 0) {
            InvertSamples16(region, values);
        }
    }
    if (ch == 2) {
        const int32_t pan = track->si_Pan;
        if (pan < 0) {
            ScaleRight16(region, values, 32768 + pan);
        } else if (pan > 0) {
            ScaleLeft16(region, values, 32768 - pan);
        }
    }
}

// The equaliser lanes of a track's buffer: one per channel when a band of
// its strip has a gain, else none. Returns how many it wrote.
int TrackLanes(SampleInfo* t, int16_t* buffer, EqLane* out) {
    const int32_t channels = t->si_Channels == 2 ? 2 : 1;
    ChannelStrip& strip = t->si_Strip;
    EqLane lane{buffer, channels, 0, 0, {}};
    const std::pair<const EqBand*, EqStage*> bands[3] = {{&strip.cs_EqBand1, &strip.cs_EqStage1},
                                                         {&strip.cs_EqBand2, &strip.cs_EqStage2},
                                                         {&strip.cs_EqBand3, &strip.cs_EqStage3}};
    for (const auto& [band, stage] : bands) {
        if (band->gainDb != 0.0f) {
            lane.el_Stages[lane.el_StageCount++] = stage;
        }
    }
    if (lane.el_StageCount == 0) {
        return 0;
    }
    for (int32_t c = 0; c < channels; ++c) {
        out[c] = lane;
        out[c].el_Samples += c;
        out[c].el_Channel = c;
    }
    return channels;
}

// Tracks whose equalisers ran with their render ahead of the block (an
// offline render's only).
bool gEqualisedAhead[kMaxPlayTracks];

// The equaliser bands of every active track, all tracks of the buffer
// together.
void RunTrackEqualisers(PlayUnit* u, int32_t frames) {
    EqLane lanes[2 * kMaxPlayTracks];
    int count = 0;
    const bool offline = u->pu_DeviceId == -1;
    ForPlayedTracks(u, [&](SampleInfo* t, int32_t i) {
        if (!u->pu_TrackActive[i] || u->pu_TrackBuffers[i] == nullptr ||
            (offline && gEqualisedAhead[i])) {
            return true;
        }
        count += TrackLanes(t, u->pu_TrackBuffers[i], lanes + count);
        return true;
    });
    if (count > kEqBatchLanes && PoolWanted(u)) {
        struct Lanes {
            const EqLane* lanes;
            int count;
            int frames;
        } all{lanes, count, frames};
        // Whole batches of lanes per job: a lane's bits do not depend on
        // its neighbours, and each job keeps the vector width.
        RunMixJobs((count + kEqBatchLanes - 1) / kEqBatchLanes,
                   [](void* context, int32_t job, int32_t) {
                       const auto* l = static_cast<const Lanes*>(context);
                       const int from = job * kEqBatchLanes;
                       ApplyFilterStagesAcross(l->lanes + from,
                                               std::min(kEqBatchLanes, l->count - from), l->frames);
                   },
                   &all);
        return;
    }
    ApplyFilterStagesAcross(lanes, count, frames);
}

void StartAheadRender(PlayUnit* u);

// MixTracksToBlock, in parts of the block on the pool's threads where it
// shares the tracks: each frame's sum still runs in track order. The
// next block's render ahead starts beside it.
void MixTracks(PlayUnit* u, ProjektInfo* p, int32_t shift) {
    constexpr int32_t kPartFrames = 1024;
    const int32_t frames = u->pu_FramesPerBuffer;
    const int32_t parts = std::min(frames / kPartFrames, MixPoolThreads());
    if (parts < 2 || !PoolWanted(u)) {
        StartAheadRender(u);
        MixTracksToBlock(u, p, shift);
        return;
    }
    // In an offline render the first aux return's reverb runs beside the
    // sum, its two channels first: the sends that fill the bus are done.
    // They run on the same two threads block after block, so that each
    // channel's delay lines stay in one core's cache.
    const int32_t echo = u->pu_DeviceId == -1 && BeginAuxReverb(frames) ? 2 : 0;
    struct Parts {
        PlayUnit* unit;
        ProjektInfo* project;
        int32_t shift;
        int32_t frames;
        int32_t parts;
        int32_t echo;
    } all{u, p, shift, frames, parts, echo};
    MixBatch batch = StartMixJobs(
        echo + parts,
        [](void* context, int32_t index, int32_t) {
            const auto* a = static_cast<const Parts*>(context);
            if (index < a->echo) {
                RunRealtimeEchoChannel(index);
                return;
            }
            const int32_t job = index - a->echo;
            // Part bounds on 64 frames, so the vector adds see whole rows.
            const auto bound = [a](int32_t k) {
                return k == a->parts ? a->frames : a->frames / a->parts * k / 64 * 64;
            };
            MixTracksToBlockFrames(a->unit, a->project, a->shift, bound(job), bound(job + 1));
        },
        &all, echo);
    StartAheadRender(u);
    FinishMixJobs(batch);
    if (echo > 0) {
        EndRealtimeEcho();
    }
}

int32_t FadeLevel(double fraction) {
    return static_cast<int32_t>(16383.0 * std::clamp(fraction, 0.0, 1.0));
}

} // namespace

int UpdatePlayBounds(PlayUnit* u) {
    ProjektInfo* p = u->pu_Project;
    if (p == nullptr) {
        return 0;
    }
    const int32_t r0 = p->pi_MarkedRange.mr_Start;
    const int32_t r1 = p->pi_MarkedRange.mr_End;
    const int32_t length = p->pi_Size;
    const uint32_t playFlags = ReadFlagWord(p->pi_PlayFlags);
    const bool reverse = (playFlags & PF_REVERSE) != 0;
    const uint32_t w = playFlags & ~PF_REVERSE;
    int32_t s = 0;
    int32_t e = 0;
    if (w & PF_OUTSIDE) {
        s = reverse ? 0 : std::max(r0, r1);
        e = reverse ? std::min(r0, r1) : length;
    } else if (w == PF_WHOLE) {
        e = length;
    } else if (w == PF_SYNTH_SPAN) {
        if (p->pi_SynthEntry == nullptr) {
            u->pu_LoopStart = u->pu_LoopEnd = 0;
            return 0;
        }
        s = p->pi_SynthEntry->ple_Start;
        e = p->pi_SynthEntry->ple_End;
    } else {
        s = std::min(r0, r1);
        e = std::max(r0, r1);
    }
    if (s == e) {
        if (reverse) {
            s = 0;
            if (e == 0) {
                e = length;
            }
        } else {
            s = e == length ? 0 : e;
            e = length;
        }
    }
    u->pu_LoopStart = s;
    u->pu_LoopEnd = e;
    const bool changed = Playback().PlayDocumentChanged.exchange(0) != 0;
    if (changed || u->pu_PlayPosition < s || u->pu_PlayPosition >= e) {
        u->pu_PlayPosition = reverse ? e : s;
    }
    return e - s > 0 ? 1 : 0;
}

void ClearTrackRange(int16_t* buffer, int32_t values, int32_t offset) {
    if (buffer != nullptr && values > 0) {
        std::memset(buffer + offset, 0, static_cast<size_t>(values) * sizeof(int16_t));
    }
}

void ClearTrackBuffers(PlayUnit* u, int32_t frames) {
    ForPlayedTracks(u, [&](SampleInfo* t, int32_t i) {
        ClearTrackRange(u->pu_TrackBuffers[i], frames * t->si_Channels,
                        u->pu_BlockOffset * t->si_Channels);
        return true;
    });
}

void CopyLoopForward(PlayUnit* u, int32_t frames, int32_t from, int32_t to) {
    ForPlayedTracks(u, [&](SampleInfo* t, int32_t i) {
        int16_t* b = u->pu_TrackBuffers[i];
        const int32_t ch = t->si_Channels;
        // Element by element, so that a copy longer than the cycle repeats it.
        for (int32_t k = 0; k < frames * ch; ++k) {
            b[to * ch + k] = b[from * ch + k];
        }
        return true;
    });
}

void CopyLoopBackward(PlayUnit* u, int32_t frames, int32_t from, int32_t to) {
    ForPlayedTracks(u, [&](SampleInfo* t, int32_t i) {
        int16_t* b = u->pu_TrackBuffers[i];
        const int32_t ch = t->si_Channels;
        for (int32_t k = frames * ch - 1; k >= 0; --k) {
            b[to * ch + k] = b[from * ch + k];
        }
        return true;
    });
}

namespace {

// ReadEntrySamples; where the values come from memory blocks of 16-bit
// values they land scaled by the factor (and *scaled says so).
int ReadValues(PlayUnit* u, PlayListEntry* e, int32_t values, SampleInfo* src, int16_t* destination,
               int32_t sourceOffset, int32_t destinationOffset, int32_t factor, bool* scaled) {

    if (values <= 0) {
        return 1;
    }
    if (src == nullptr || sourceOffset < 0) {
        return 0;
    }
    int16_t* out = destination + destinationOffset;
    if (src->si_Flags & SI_SYNTH) {
        std::memset(out, 0, static_cast<size_t>(values) * sizeof(int16_t));
        return RenderSynthBlock(u->pu_Project, src, e, destination, destinationOffset, values,
                                sourceOffset / std::max(src->si_Channels, 1), u->pu_Rate,
                                u->pu_Project != nullptr ? u->pu_Project->pi_Tempo : 120.0);
    }
    if (src->si_Flags & MEM_DISK) {
        if (src->si_BytesPerValue == 2) {
            return ReadPosition(src, out, values * 2, sourceOffset * 2);
        }
        if (src->si_BytesPerValue == 1) {
            // The bytes land in the upper half of the destination and are
            // widened forward in place: a write never reaches an unread byte.
            auto* bytes = reinterpret_cast<int8_t*>(out) + values;
            if (!ReadPosition(src, bytes, values, sourceOffset)) {
                return 0;
            }
            ExpandBytesTo16(src, bytes, out, values);
            return 1;
        }
        return 0;
    }
    BlockEntry* block = FindBlockEntry(src, sourceOffset);
    int32_t done = 0;
    int32_t at = sourceOffset;
    while (done < values) {
        if (block == nullptr || at < block->be_Start || at >= block->be_End ||
            block->be_Memory == nullptr) {
            return 0;
        }
        const int32_t n = std::min(values - done, block->be_End - at);
        const int32_t inBlock = at - block->be_Start;
        if (src->si_BytesPerValue == 2 && factor != kUnscaled && src->si_Bits == 16) {
            ScaleSamplesInto16(reinterpret_cast<const int16_t*>(block->be_Memory) + inBlock,
                               out + done, n, factor);
        } else if (src->si_BytesPerValue == 2) {
            ExpandWordsTo16(src, reinterpret_cast<const int16_t*>(block->be_Memory) + inBlock,
                            out + done, n);
        } else if (src->si_BytesPerValue == 1) {
            ExpandBytesTo16(src, reinterpret_cast<const int8_t*>(block->be_Memory) + inBlock,
                            out + done, n);
        } else {
            return 0;
        }
        done += n;
        at += n;
        block = Next(block);
    }
    *scaled = factor != kUnscaled && src->si_BytesPerValue == 2 && src->si_Bits == 16;
    return 1;
}

} // namespace

int ReadEntrySamples(PlayUnit* u, PlayListEntry* e, int32_t values, SampleInfo* src,
                     int16_t* destination, int32_t sourceOffset, int32_t destinationOffset,
                     int32_t factor) {
    bool scaled = false;
    const int read = ReadValues(u, e, values, src, destination, sourceOffset, destinationOffset,
                                factor, &scaled);
    if (read != 0 && !scaled && factor != kUnscaled && values > 0) {
        ScaleSamples16(destination + destinationOffset, values, factor);
    }
    return read;
}

int ReadEntryLooped(PlayUnit* u, int32_t frames, int16_t* destination, PlayListEntry* e, int32_t x,
                    int32_t factor) {
    SampleInfo* src = e->ple_Sample;
    const int32_t ch = src->si_Channels;
    int32_t s = e->ple_SourceStart + x - e->ple_Start;
    // destination is already positioned at the frame of x.
    const int32_t loopLength = e->ple_LoopEnd - e->ple_LoopStart;
    if (!(e->ple_Flags & PLE_LOOPED) || loopLength <= 0) {
        return ReadEntrySamples(u, e, frames * ch, src, destination, s * ch, 0, factor);
    }
    int32_t done = 0;
    if (s < e->ple_LoopStart) {
        const int32_t n = std::min(frames, e->ple_LoopStart - s);
        if (!ReadEntrySamples(u, e, n * ch, src, destination, s * ch, 0, factor)) {
            return 0;
        }
        done = n;
        s += n;
    }
    while (done < frames) {
        if (s >= e->ple_LoopEnd) {
            s = e->ple_LoopStart + (s - e->ple_LoopStart) % loopLength;
        }
        const int32_t n = std::min(frames - done, e->ple_LoopEnd - s);
        if (!ReadEntrySamples(u, e, n * ch, src, destination, s * ch, done * ch, factor)) {
            return 0;
        }
        done += n;
        s += n;
    }
    return 1;
}

void ApplyTrackEnvelope(ProjektInfo* p, SampleInfo* track, int16_t* destination, int32_t from,
                        int32_t to, int32_t volume) {
    const int32_t ch = track->si_Channels;
    int32_t c = 0;
    int32_t vc = track->si_Volume;
    const PlayListEntry* point = EnvelopePoints(track).front();
    while (c < to) {
        int32_t f = p->pi_Size;
        int32_t vf = track->si_Volume;
        const bool last = point == nullptr;
        if (!last) {
            f = point->ple_Start;
            vf = point->ple_TopValue;
        }
        const int32_t a = std::max(c, from);
        const int32_t b = std::min(f, to);
        if (f > c && b > a) {
            const double span = static_cast<double>(f - c);
            const auto at = [&](int32_t x) {
                return vc + static_cast<int32_t>((vf - vc) * static_cast<double>(x - c) / span);
            };
            const int32_t g0 = static_cast<int32_t>((at(a) + 32768) * 0.25);
            const int32_t g1 = static_cast<int32_t>((at(b) + 32768) * 0.25);
            int16_t* region = destination + (a - from) * ch;
            const int32_t values = (b - a) * ch;
            if (g0 == g1) {
                ScaleSamples16(region, values,
                               static_cast<int32_t>(static_cast<int64_t>(volume) * g0 / 16384));
            } else if (g0 < g1) {
                RampVolumeUp16(region, values, g0, g1, volume);
            } else {
                RampVolumeDown16(region, values, g0, g1, volume);
            }
        }
        if (last) {
            break;
        }
        c = f;
        vc = vf;
        point = Next(point);
    }
}

namespace {

// What the phases of one object's render in one block share.
struct EntryRender {
    PlayUnit* u;
    PlayListEntry* e;
    SampleInfo* track;
    int16_t* const* spareBlocks;
    int16_t* base; // the block's first frame in the track buffer
    int32_t B;     // the block's first position
    int32_t ch;
    int32_t volume;     // the object's
    int32_t rampVolume; // a fade's peak with the track volume
    int32_t bodyFactor; // the object's volume with the track volume
    bool fades;
};

// Reads [a, b) of the object at its place in the block (or into the spare
// mix block), scaled by the factor where one is given and the channels
// match, and returns where it landed, or null.
int16_t* ReadObjectSpan(const EntryRender& r, int32_t a, int32_t b, bool spare,
                        int32_t factor = kUnscaled) {
    int16_t* at = spare ? r.spareBlocks[1] : r.base + (a - r.B) * r.ch;
    if (r.e->ple_Sample->si_Channels == r.ch) {
        return ReadEntryLooped(r.u, b - a, at, r.e, a, factor) ? at : nullptr;
    }
    // Source and track differ in channels: convert through the first mix
    // block (a block's frames of stereo fit).
    int16_t* tmp = r.spareBlocks[0];
    if (tmp == nullptr || !ReadEntryLooped(r.u, b - a, tmp, r.e, a)) {
        return nullptr;
    }
    for (int32_t k = 0; k < b - a; ++k) {
        if (r.ch == 2) {
            at[2 * k] = at[2 * k + 1] = tmp[k];
        } else {
            at[k] = static_cast<int16_t>((tmp[2 * k] >> 1) + (tmp[2 * k + 1] >> 1));
        }
    }
    return at;
}

// Reads [a, b) and gives it the object's and the track's volume: a fade of
// `length` frames that rises from `from` or falls towards it, or the body's
// volume where the fade has no length or the track no fades. Returns the
// region, or null where the read failed.
int16_t* RenderObjectSpan(const EntryRender& r, int32_t a, int32_t b, bool spare, int32_t length,
                          int32_t from, bool rising) {
    const bool ramp = length > 0 && r.fades;
    // A span at the body's volume is scaled as it is read.
    const bool scaledRead = !ramp && r.e->ple_Sample->si_Channels == r.ch;
    int16_t* region = ReadObjectSpan(r, a, b, spare, scaledRead ? r.bodyFactor : kUnscaled);
    if (region == nullptr) {
        return nullptr;
    }
    const int32_t values = (b - a) * r.ch;
    if (ramp) {
        const auto level = [&](int32_t x) {
            return FadeLevel(static_cast<double>(rising ? x - from : from - x) / length);
        };
        (rising ? RampVolumeUp16 : RampVolumeDown16)(region, values, level(a), level(b),
                                                     r.rampVolume);
    } else if (!scaledRead) {
        ScaleSamples16(region, values, r.bodyFactor);
    }
    FinishRegion(r.u->pu_Project, r.track, region, a, b, r.volume);
    return region;
}

// An object under a crossfade adds its fade-in to the previous object's
// tail, which fades out in the track buffer.
void AddCrossfade(const EntryRender& r, int32_t a, const int16_t* region, int32_t values) {
    int16_t* into = r.base + (a - r.B) * r.ch;
    for (int32_t k = 0; k < values; ++k) {
        into[k] = static_cast<int16_t>(std::clamp(into[k] + region[k], -32768, 32767));
    }
}

// RenderEntryIntoChannel with the two spare blocks of the thread it runs on.
int RenderEntryWith(PlayListEntry* e, PlayListEntry* previous, PlayUnit* u, int32_t n,
                    SampleInfo* track, int16_t* buffer, int32_t trackIndex,
                    int16_t* const* spareBlocks) {
    if (e->ple_Sample == nullptr) {
        return 1;
    }
    const uint32_t sourceFlags = e->ple_Projekt != nullptr ? e->ple_Projekt->pi_Flags : 0;
    if (sourceFlags & SI_MIDI_SOURCE) {
        return RenderMidiEntry(u, e, n, track, trackIndex);
    }
    if (sourceFlags & (SI_KIND_VIDEO | SI_PICTURE)) {
        return 1;
    }
    const int32_t B = u->pu_PlayPosition;
    const int32_t A = B + n;
    const int32_t f = e->ple_Start;
    const int32_t P = e->ple_PlayEnd;
    PlayListEntry* next = Next(e);
    const int32_t E =
        next != nullptr && !(next->ple_Flags & PLE_CROSSFADE) ? std::min(P, next->ple_Start) : P;
    if (f > A || E < B) {
        return 1;
    }
    // A fade-out longer than the object (from a damaged file) would make
    // the fade-in in effect negative and the phases read before the object.
    const int32_t fi = std::max(e->ple_FadeInLen, 0);
    const int32_t fo = std::clamp(e->ple_FadeOutLen, 0, std::max(P - f, 0));
    const uint32_t trackFlags = ReadFlagWord(track->si_TrackFlags);
    // A bounced mix holds the track volumes already: it plays at the volume
    // a track is created with, whatever the fader of its track says.
    const int32_t V = (e->ple_Flags & PLE_FINISHED_MIX) ? 32767 + 32768 : track->si_Volume + 32768;
    const int32_t v = e->ple_Volume;
    const int32_t peak = (trackFlags & TF_FADE_BY_VOLUME) ? v : 65535;
    const EntryRender r{u,
                        e,
                        track,
                        spareBlocks,
                        buffer + u->pu_BlockOffset * track->si_Channels,
                        B,
                        track->si_Channels,
                        v,
                        ((peak / 2) * V) >> 15,
                        ((v / 2) * V) >> 15,
                        (trackFlags & TF_FADES) != 0};
    // Fade-in, body and fade-out, each where it meets the block.
    const int32_t inEnd = std::min({f + fi, E, A});
    if (const int32_t a = std::max(f, B); inEnd > a) {
        const bool crossfade = (e->ple_Flags & PLE_CROSSFADE) && previous != nullptr &&
                               previous->ple_PlayEnd > f && spareBlocks[1] != nullptr;
        const int16_t* region = RenderObjectSpan(r, a, inEnd, crossfade, fi, f, true);
        if (region == nullptr) {
            return 0;
        }
        if (crossfade) {
            AddCrossfade(r, a, region, (inEnd - a) * r.ch);
        }
    }
    const int32_t bodyEnd = std::min({P - fo, E, A});
    if (const int32_t a = std::max(f + fi, B);
        bodyEnd > a && RenderObjectSpan(r, a, bodyEnd, false, 0, 0, true) == nullptr) {
        return 0;
    }
    const int32_t outEnd = std::min(E, A);
    if (const int32_t a = std::max({P - fo, B, f + fi});
        outEnd > a && RenderObjectSpan(r, a, outEnd, false, fo, P, false) == nullptr) {
        return 0;
    }
    return 1;
}

// RenderTrackEntries with the spare blocks of the thread it runs on; the
// orphan notes released when releaseNotes is set.
int RenderEntriesWith(PlayUnit* u, int32_t frames, SampleInfo* track, int16_t* buffer,
                      int32_t trackIndex, int32_t* active, int32_t* finishedMix,
                      int16_t* const* spareBlocks, bool releaseNotes) {
    ProjektInfo* p = u->pu_Project;
    const int32_t ch = track->si_Channels;
    const int32_t B = u->pu_PlayPosition;
    const int32_t A = B + frames;
    int16_t* base = buffer + u->pu_BlockOffset * ch;
    *active = 0;
    int32_t unused = 0;
    if (finishedMix == nullptr) {
        finishedMix = &unused;
    }
    *finishedMix = 0;
    const uint32_t tf = ReadFlagWord(track->si_TrackFlags);
    if ((tf & TF_SILENT) || ((tf & TF_MUTED) && !(tf & TF_SOLO))) {
        if (releaseNotes) {
            ReleaseOrphanNotes(p, trackIndex, B);
        }
        ClearTrackRange(base, frames * ch, 0);
        return 1;
    }
    bool midi = false;
    UpdateEntryAudibleRanges(p, track);
    int32_t written = B;
    PlayListEntry* previous = nullptr;
    for (PlayListEntry* e : Entries(track)) {
        PlayListEntry* next = Next(e);
        // Under a crossfading successor the object plays on to its audible
        // end, in every buffer the crossfade zone touches.
        const int32_t end = next == nullptr ? e->ple_End
                            : (next->ple_Flags & PLE_CROSSFADE)
                                ? e->ple_PlayEnd
                                : std::min(next->ple_Start, e->ple_End);
        if (e->ple_Start > A || end < B) {
            previous = e;
            continue;
        }
        const uint32_t sourceFlags = e->ple_Projekt != nullptr ? e->ple_Projekt->pi_Flags : 0;
        midi = midi || (sourceFlags & SI_MIDI_SOURCE) != 0;
        const bool synth = e->ple_Sample != nullptr && (e->ple_Sample->si_Flags & SI_SYNTH);
        if (!(sourceFlags & (SI_MIDI_SOURCE | SI_KIND_VIDEO | SI_PICTURE)) &&
            (!(ReadFlagWord(p->pi_PlayFlags) & PF_SYNTH_ONLY) || synth)) {
            // A crossfade adds its fade-in to what the previous object left
            // in the buffer; where that left nothing, silence.
            const int32_t start =
                (e->ple_Flags & PLE_CROSSFADE) ? A : std::clamp(e->ple_Start, B, A);
            if (start > written) {
                ClearTrackRange(base, (start - written) * ch, (written - B) * ch);
            }
            written = std::max(written, std::min(std::max(end, e->ple_PlayEnd), A));
            *active = 1;
            if (e->ple_Flags & PLE_FINISHED_MIX) {
                *finishedMix = 1;
            }
        }
        if (!RenderEntryWith(e, previous, u, frames, track, buffer, trackIndex, spareBlocks)) {
            return 0;
        }
        previous = e;
    }
    if (A > written) {
        ClearTrackRange(base, (A - written) * ch, (written - B) * ch);
    }
    if (!midi && releaseNotes) {
        ReleaseOrphanNotes(p, trackIndex, B);
    }
    return 1;
}

} // namespace

int RenderEntryIntoChannel(PlayListEntry* e, PlayListEntry* previous, PlayUnit* u, int32_t n,
                           SampleInfo* track, int16_t* buffer, int32_t trackIndex) {
    return RenderEntryWith(e, previous, u, n, track, buffer, trackIndex, u->pu_MixBlocks);
}

int RenderTrackEntries(PlayUnit* u, int32_t frames, SampleInfo* track, int16_t* buffer,
                       int32_t trackIndex, int32_t* active, int32_t* finishedMix) {
    return RenderEntriesWith(u, frames, track, buffer, trackIndex, active, finishedMix,
                             u->pu_MixBlocks, true);
}

namespace {

// A disk source is read through its open file, whose reads take turns; a
// failed read's report is held for the calling thread. One without its
// file reports that at once, so it stays on the calling thread.
bool SourceOnAnyThread(const SampleInfo* s) {
    if (s == nullptr) {
        return true;
    }
    if (s->si_Flags & MEM_DISK) {
        return !(s->si_Flags & SI_SYNTH) && s->si_Extension != nullptr &&
               s->si_Extension->sx_File != nullptr;
    }
    return !(s->si_Flags & SI_SYNTH);
}

// Whether a track's render for [B, A) touches nothing but the track, its
// objects and their sources, so that any thread may do it. MIDI objects
// send to the shared player and synths keep shared voices: those tracks
// stay on the calling thread. Video and picture objects add no sound.
bool TrackOnAnyThread(ProjektInfo* p, SampleInfo* t, int32_t B, int32_t A) {
    if (p->pi_Kind != KIND_ARRANGEMENT) {
        return SourceOnAnyThread(t);
    }
    UpdateEntryAudibleRanges(p, t);
    for (PlayListEntry* e : Entries(t)) {
        if (e->ple_Start > A || std::max(e->ple_End, e->ple_PlayEnd) < B) {
            continue;
        }
        const uint32_t sourceFlags = e->ple_Projekt != nullptr ? e->ple_Projekt->pi_Flags : 0;
        if (sourceFlags & (SI_KIND_VIDEO | SI_PICTURE)) {
            continue;
        }
        if ((sourceFlags & SI_MIDI_SOURCE) || !SourceOnAnyThread(e->ple_Sample)) {
            return false;
        }
    }
    return true;
}

struct SegmentJobs {
    PlayUnit* unit;
    int32_t frames;
    int32_t count;
    int32_t tracks[kMaxPlayTracks];
    SampleInfo* infos[kMaxPlayTracks];
    int32_t active[kMaxPlayTracks];
    int32_t finishedMix[kMaxPlayTracks];
    int8_t ok[kMaxPlayTracks];
    HeldTransferReport reports[kMaxPlayTracks];
};

// Renders a pooled track's segment into b.
void RenderPooledTrackInto(SegmentJobs* s, int32_t job, int32_t worker, int16_t* b) {
    PlayUnit* u = s->unit;
    const int32_t i = s->tracks[job];
    SampleInfo* t = s->infos[job];
    int16_t* const own[2] = {MixPoolScratch(worker, 0), MixPoolScratch(worker, 1)};
    int16_t* const* spare = worker == 0 ? u->pu_MixBlocks : own;
    const int32_t ch = t->si_Channels;
    if (u->pu_Project->pi_Kind != KIND_ARRANGEMENT) {
        s->ok[job] = static_cast<int8_t>(ReadEntrySamples(u, nullptr, ch * s->frames, t, b,
                                                          ch * u->pu_PlayPosition,
                                                          ch * u->pu_BlockOffset) != 0);
        return;
    }
    s->ok[job] = static_cast<int8_t>(RenderEntriesWith(u, s->frames, t, b, i, &s->active[job],
                                                       &s->finishedMix[job], spare, false) != 0);
}

// A pooled track's render with its read failure held, whichever thread
// runs it, so that the reports come in track order on the calling thread.
void RenderHeldInto(SegmentJobs* s, int32_t job, int32_t worker, int16_t* b) {
    s->reports[job] = {};
    HoldReadReports(&s->reports[job]);
    RenderPooledTrackInto(s, job, worker, b);
    HoldReadReports(nullptr);
}

void RenderPooledTrackHeld(void* context, int32_t job, int32_t worker) {
    auto* s = static_cast<SegmentJobs*>(context);
    RenderHeldInto(s, job, worker, s->unit->pu_TrackBuffers[s->tracks[job]]);
}

// An offline render's next blocks, rendered ahead: while the calling thread
// finishes a block (its sends, sum and reverb, then the caller's master
// chain and file), the workers render the tracks of the two blocks after it
// into the unit's ahead buffers and run their equalisers, whose histories
// depend on nothing but the track's earlier blocks: a batch's equalisers of
// the second block run when those of the first are done, on the thread
// that ran them, so that each batch goes from block to block without
// waiting for the calling thread. Each render works on a copy of the unit
// at its block's start. A block takes the first render when it is the one
// rendered (same start and size, no wrap); any other block first waits for
// both and puts the equalisers' histories back, so the bits are those of
// the render without them. The copies' strings keep their room from block
// to block: only an offline render's first copies may allocate.
struct AheadRender {
    std::atomic<PlayUnit*> unit{nullptr};
    PlayUnit copy;
    MixBatch batch{-1, 0, 0, 0};
    SegmentJobs jobs;
    int16_t* buffers[kMaxPlayTracks]; // each job's
    // Each job's equaliser batch (-1: none) and the jobs of each batch:
    // whole tracks of at most kEqBatchLanes lanes, run by the job that
    // renders the batch's last track, or by the one that ran the batch's
    // equalisers of the block before when that ends later.
    int8_t batchOf[kMaxPlayTracks];
    int32_t batchJobs[kMaxPlayTracks + 1];
    int32_t batches = 0;
    // Per batch: its tracks still to render, plus one while the render of
    // the block before has not run the batch's equalisers.
    std::atomic<int32_t> batchLeft[kMaxPlayTracks];
    // Per batch: its equalisers ran, and the render after this one was told.
    std::atomic<bool> equalised[kMaxPlayTracks];
    std::atomic<bool> told[kMaxPlayTracks];
    std::atomic<AheadRender*> next{nullptr};
    // The equalisers' histories before this render's ran.
    EqStage kept[kMaxPlayTracks][3];
    // The block's start and size at the start, and whether the block being
    // mixed takes the result.
    int32_t start = 0;
    int32_t frames = 0;
    bool taken = false;
};

// gAhead[gFirst] renders the block after the one being mixed, the other the
// block after that; each into the unit's ahead buffers of its own index.
AheadRender gAhead[kAheadBlocks];
int32_t gFirst = 0;

EqStage* StagesOf(SampleInfo* t, int k) {
    ChannelStrip& strip = t->si_Strip;
    return k == 0 ? &strip.cs_EqStage1 : k == 1 ? &strip.cs_EqStage2 : &strip.cs_EqStage3;
}

void EqualiseAheadBatch(AheadRender& a, int32_t batch);

// One of the batch's waits is over; the last one runs its equalisers.
void ReleaseAheadBatch(AheadRender& a, int32_t batch) {
    if (a.batchLeft[batch].fetch_sub(1, std::memory_order_acq_rel) == 1) {
        EqualiseAheadBatch(a, batch);
    }
}

void EqualiseAheadBatch(AheadRender& a, int32_t batch) {
    EqLane lanes[kEqBatchLanes];
    int count = 0;
    const bool arrangement = a.copy.pu_Project->pi_Kind == KIND_ARRANGEMENT;
    for (int32_t k = a.batchJobs[batch]; k < a.batchJobs[batch + 1]; ++k) {
        if (a.batchOf[k] != batch) {
            continue;
        }
        for (int s = 0; s < 3; ++s) {
            a.kept[k][s] = *StagesOf(a.jobs.infos[k], s);
        }
        if (a.jobs.ok[k] && (!arrangement || a.jobs.active[k])) {
            count += TrackLanes(a.jobs.infos[k], a.buffers[k], lanes + count);
        }
    }
    ApplyFilterStagesAcross(lanes, count, a.jobs.frames);
    // Sequentially consistent with the linking in LaunchAheadRender: of
    // this store and that one each sees the other's, or one of them does,
    // so the render after this one is told once.
    a.equalised[batch].store(true);
    AheadRender* next = a.next.load();
    if (next != nullptr && !a.told[batch].exchange(true)) {
        ReleaseAheadBatch(*next, batch);
    }
}

void RenderAheadTrack(void* context, int32_t job, int32_t worker) {
    auto* a = static_cast<AheadRender*>(context);
    RenderHeldInto(&a->jobs, job, worker, a->buffers[job]);
    if (a->batchOf[job] >= 0) {
        ReleaseAheadBatch(*a, a->batchOf[job]);
    }
}

// Tracks rendered ahead: those any thread may render, without video or
// picture objects (the video export reads those while the render runs).
bool TrackAhead(ProjektInfo* p, SampleInfo* t, int32_t B, int32_t A) {
    if (p->pi_Kind == KIND_ARRANGEMENT) {
        for (const PlayListEntry* e : Entries(t)) {
            const uint32_t source = e->ple_Projekt != nullptr ? e->ple_Projekt->pi_Flags : 0;
            if (source & (SI_KIND_VIDEO | SI_PICTURE)) {
                return false;
            }
        }
    }
    return TrackOnAnyThread(p, t, B, A);
}

int32_t IndexOf(const AheadRender& a) {
    return static_cast<int32_t>(&a - gAhead);
}

// The render of an offline render's block that starts at B, of the tracks
// marked in `only` where it is given, into a: false when the block is not a
// whole block before the range's end or fewer than two tracks go ahead.
bool PlanAheadRender(AheadRender& a, PlayUnit* u, int32_t B, const bool* only) {
    ProjektInfo* p = u->pu_Project;
    const int32_t n = u->pu_FramesPerBuffer;
    if (u->pu_DeviceId != -1 || p == nullptr || !PoolWanted(u) || n <= 0 ||
        n >= u->pu_LoopEnd - B || B < u->pu_LoopStart ||
        (ReadFlagWord(p->pi_PlayFlags) & PF_REVERSE) || Playback().StopRequest.load() != 0) {
        return false;
    }
    int16_t* const* ahead = u->pu_AheadBuffers[IndexOf(a)];
    SegmentJobs& jobs = a.jobs;
    jobs.count = 0;
    int32_t batches = 0;
    int32_t lanes = kEqBatchLanes;
    ForPlayedTracks(u, [&](SampleInfo* t, int32_t i) {
        if (u->pu_TrackBuffers[i] == nullptr || ahead[i] == nullptr ||
            (only != nullptr && !only[i]) || !TrackAhead(p, t, B, B + n)) {
            return true;
        }
        const int32_t k = jobs.count++;
        jobs.tracks[k] = i;
        jobs.infos[k] = t;
        jobs.ok[k] = 0;
        jobs.active[k] = 0;
        jobs.finishedMix[k] = 0;
        a.buffers[k] = ahead[i];
        EqLane probe[2];
        const int32_t used = TrackLanes(t, a.buffers[k], probe);
        a.batchOf[k] = -1;
        if (used > 0) {
            if (lanes + used > kEqBatchLanes) {
                a.batchJobs[batches] = k;
                a.batchLeft[batches].store(0, std::memory_order_relaxed);
                ++batches;
                lanes = 0;
            }
            lanes += used;
            a.batchOf[k] = static_cast<int8_t>(batches - 1);
            a.batchLeft[batches - 1].fetch_add(1, std::memory_order_relaxed);
        }
        return true;
    });
    if (jobs.count < 2) {
        return false;
    }
    a.batches = batches;
    a.batchJobs[batches] = jobs.count;
    a.copy = *u;
    a.copy.pu_PlayPosition = B;
    a.copy.pu_BlockOffset = 0;
    a.copy.pu_BlockFrames = n;
    jobs.unit = &a.copy;
    jobs.frames = n;
    a.start = B;
    a.frames = n;
    a.taken = false;
    return true;
}

// Whether b renders the tracks of a in the same batches.
bool SameAheadTracks(const AheadRender& a, const AheadRender& b) {
    if (a.jobs.count != b.jobs.count || a.batches != b.batches) {
        return false;
    }
    for (int32_t k = 0; k < a.jobs.count; ++k) {
        if (a.jobs.tracks[k] != b.jobs.tracks[k] || a.batchOf[k] != b.batchOf[k]) {
            return false;
        }
    }
    return true;
}

// Hands the planned render to the workers; its batches' equalisers wait for
// those of `before`, the render of the block before, where it is given.
void LaunchAheadRender(AheadRender& a, PlayUnit* u, AheadRender* before) {
    for (int32_t b = 0; b < a.batches; ++b) {
        a.equalised[b].store(false, std::memory_order_relaxed);
        a.told[b].store(false, std::memory_order_relaxed);
        if (before != nullptr) {
            a.batchLeft[b].fetch_add(1, std::memory_order_relaxed);
        }
    }
    a.next.store(nullptr, std::memory_order_relaxed);
    a.unit.store(u, std::memory_order_relaxed);
    if (before != nullptr) {
        before->next.store(&a);
        for (int32_t b = 0; b < a.batches; ++b) {
            // Its tracks are still to render: the count stays above 0.
            if (before->equalised[b].load() && !before->told[b].exchange(true)) {
                a.batchLeft[b].fetch_sub(1, std::memory_order_acq_rel);
            }
        }
    }
    a.batch = StartMixJobs(a.jobs.count, RenderAheadTrack, &a);
}

// The renders ahead of the block that starts at B (of the tracks marked in
// `only` where it is given) and of the block after it, where none is under
// way and the pool has room.
void StartAheadRenders(PlayUnit* u, int32_t B, const bool* only) {
    AheadRender& first = gAhead[gFirst];
    PlayUnit* running = first.unit.load(std::memory_order_relaxed);
    if (running == nullptr) {
        if (!PlanAheadRender(first, u, B, only)) {
            return;
        }
        LaunchAheadRender(first, u, nullptr);
    } else if (running != u) {
        return;
    }
    AheadRender& second = gAhead[gFirst ^ 1];
    if (second.unit.load(std::memory_order_relaxed) == nullptr &&
        PlanAheadRender(second, u, first.start + first.frames, nullptr) &&
        SameAheadTracks(first, second)) {
        LaunchAheadRender(second, u, &first);
    }
}

// After a block's tracks: the next blocks', unless they started already.
void StartAheadRender(PlayUnit* u) {
    StartAheadRenders(u, u->pu_PlayPosition, nullptr);
}

// Waits for both renders ahead and puts the equalisers' histories back,
// the later render's first.
void DropAheads() {
    AheadRender* order[kAheadBlocks] = {&gAhead[gFirst], &gAhead[gFirst ^ 1]};
    for (AheadRender* a : order) {
        if (a->unit.load(std::memory_order_relaxed) != nullptr) {
            FinishMixJobs(a->batch);
        }
    }
    for (int i = kAheadBlocks - 1; i >= 0; --i) {
        AheadRender& a = *order[i];
        if (a.unit.load(std::memory_order_relaxed) == nullptr) {
            continue;
        }
        for (int32_t k = 0; k < a.jobs.count; ++k) {
            const int32_t b = a.batchOf[k];
            if (b >= 0 && a.equalised[b].load(std::memory_order_relaxed)) {
                for (int s = 0; s < 3; ++s) {
                    *StagesOf(a.jobs.infos[k], s) = a.kept[k][s];
                }
            }
        }
        a.unit.store(nullptr, std::memory_order_relaxed);
    }
}

// Before a block of an offline render: whether it takes the render ahead,
// which is dropped when the block is another one or a track failed.
void SettleAheadRender(PlayUnit* u) {
    std::fill(std::begin(gEqualisedAhead), std::end(gEqualisedAhead), false);
    AheadRender& a = gAhead[gFirst];
    if (a.unit.load(std::memory_order_relaxed) != u) {
        return;
    }
    FinishMixJobs(a.batch);
    ProjektInfo* p = u->pu_Project;
    bool same = p == a.copy.pu_Project && u->pu_PlayPosition == a.start &&
                u->pu_FramesPerBuffer == a.frames && a.frames < u->pu_LoopEnd - a.start &&
                a.start >= u->pu_LoopStart && u->pu_FirstTrack == a.copy.pu_FirstTrack &&
                u->pu_EndTrack == a.copy.pu_EndTrack && p != nullptr &&
                !(ReadFlagWord(p->pi_PlayFlags) & PF_REVERSE);
    for (int32_t k = 0; same && k < a.jobs.count; ++k) {
        same = a.jobs.ok[k] != 0 && u->pu_AheadBuffers[gFirst][a.jobs.tracks[k]] == a.buffers[k];
    }
    if (!same) {
        DropAheads();
        return;
    }
    a.taken = true;
}

// The render ahead for the unit's first segment of [B, B + frames), moved
// into jobs with the tracks' buffers swapped in; false when there is none.
bool TakeAheadRender(PlayUnit* u, int32_t B, int32_t frames, SegmentJobs* jobs) {
    AheadRender& a = gAhead[gFirst];
    if (u->pu_DeviceId != -1 || a.unit.load(std::memory_order_relaxed) != u || !a.taken) {
        return false;
    }
    a.taken = false;
    if (B != a.start || frames != a.frames || u->pu_BlockOffset != 0) {
        // Kept for the block's own render: not reached while the settling
        // and the block agree.
        DropAheads();
        return false;
    }
    a.unit.store(nullptr, std::memory_order_relaxed);
    *jobs = a.jobs;
    jobs->unit = u;
    bool done[kMaxPlayTracks] = {};
    for (int32_t k = 0; k < a.jobs.count; ++k) {
        const int32_t i = a.jobs.tracks[k];
        std::swap(u->pu_TrackBuffers[i], u->pu_AheadBuffers[gFirst][i]);
        gEqualisedAhead[i] = a.batchOf[k] >= 0;
        done[i] = true;
    }
    gFirst ^= 1;
    // The blocks after this one go on at once, the second into the buffers
    // this one freed, beside the rest of this block's render, its sends,
    // sum and reverb, for the tracks whose render and equaliser this block
    // has done already: the others are still to be rendered and equalised
    // here.
    StartAheadRenders(u, B + frames, done);
    return true;
}

} // namespace

int RenderTrackSegment(PlayUnit* u, int32_t frames) {
    ProjektInfo* p = u->pu_Project;
    if (frames > 0) {
        const bool first = u->pu_BlockSegments++ == 0;
        const bool arrangement = p->pi_Kind == KIND_ARRANGEMENT;
        const int32_t B = u->pu_PlayPosition;
        // The tracks any thread may render go to the pool; the others are
        // rendered here first, in track order, as are the orphan notes of
        // the pooled ones after them.
        SegmentJobs jobs;
        jobs.unit = u;
        jobs.frames = frames;
        jobs.count = 0;
        bool pooled[kMaxPlayTracks] = {};
        const bool ahead = first && TakeAheadRender(u, B, frames, &jobs);
        if (ahead) {
            for (int32_t k = 0; k < jobs.count; ++k) {
                pooled[jobs.tracks[k]] = true;
            }
        } else if (PoolWanted(u)) {
            ForPlayedTracks(u, [&](SampleInfo* t, int32_t i) {
                if (u->pu_TrackBuffers[i] != nullptr && TrackOnAnyThread(p, t, B, B + frames)) {
                    pooled[i] = true;
                    jobs.tracks[jobs.count] = i;
                    jobs.infos[jobs.count] = t;
                    jobs.ok[jobs.count] = 0;
                    ++jobs.count;
                }
                return true;
            });
            if (jobs.count < 2) {
                std::fill(std::begin(pooled), std::end(pooled), false);
                jobs.count = 0;
            }
        }
        // The pooled tracks first: a read failure of theirs is reported
        // where the tracks before it have been rendered, as in one thread.
        if (!ahead) {
            RunMixJobs(jobs.count, RenderPooledTrackHeld, &jobs);
        }
        int32_t nextPooled = 0;
        const auto pooledFailedBefore = [&](int32_t track) {
            for (; nextPooled < jobs.count && jobs.tracks[nextPooled] < track; ++nextPooled) {
                if (!jobs.ok[nextPooled]) {
                    ShowHeldReadReport(jobs.reports[nextPooled]);
                    return true;
                }
            }
            return false;
        };
        const bool ok = ForPlayedTracks(u, [&](SampleInfo* t, int32_t i) {
            int16_t* b = u->pu_TrackBuffers[i];
            if (b == nullptr || pooledFailedBefore(i)) {
                return false;
            }
            if (pooled[i]) {
                return true;
            }
            const int32_t ch = t->si_Channels;
            if (!arrangement) {
                u->pu_TrackActive[i] = 1;
                u->pu_TrackFinishedMix[i] = 0;
                return ReadEntrySamples(u, nullptr, ch * frames, t, b, ch * u->pu_PlayPosition,
                                        ch * u->pu_BlockOffset) != 0;
            }
            int32_t active = 0;
            int32_t finishedMix = 0;
            if (!RenderTrackEntries(u, frames, t, b, i, &active, &finishedMix)) {
                return false;
            }
            u->pu_TrackActive[i] =
                static_cast<uint8_t>(first ? active : (u->pu_TrackActive[i] | active));
            u->pu_TrackFinishedMix[i] = static_cast<uint8_t>(
                first ? finishedMix : (u->pu_TrackFinishedMix[i] | finishedMix));
            return true;
        });
        if (!ok || pooledFailedBefore(kMaxPlayTracks)) {
            return 0;
        }
        for (int32_t k = 0; k < jobs.count; ++k) {
            const int32_t i = jobs.tracks[k];
            if (!arrangement) {
                u->pu_TrackActive[i] = 1;
                u->pu_TrackFinishedMix[i] = 0;
                continue;
            }
            u->pu_TrackActive[i] = static_cast<uint8_t>(
                first ? jobs.active[k] : (u->pu_TrackActive[i] | jobs.active[k]));
            u->pu_TrackFinishedMix[i] = static_cast<uint8_t>(
                first ? jobs.finishedMix[k] : (u->pu_TrackFinishedMix[i] | jobs.finishedMix[k]));
            ReleaseOrphanNotes(p, i, B);
        }
    }
    u->pu_BlockOffset += frames;
    return 1;
}

namespace {

void MarkTracksWrapped(PlayUnit* u) {
    ForPlayedTracks(u, [](SampleInfo* t, int32_t) {
        SetFlagBits(t->si_TrackFlags, TF_WRAPPED);
        return true;
    });
}

} // namespace

int RenderTracksForward(PlayUnit* u) {
    ProjektInfo* p = u->pu_Project;
    const int32_t n = u->pu_BlockFrames;
    const int32_t r = u->pu_LoopEnd - u->pu_PlayPosition;
    if (n < r) {
        if (!RenderTrackSegment(u, n)) {
            return 0;
        }
        QueueBlockPositions(u, u->pu_PlayPosition, n);
        u->pu_PlayPosition += n;
        return 1;
    }
    if (r > 0) {
        if (!RenderTrackSegment(u, r)) {
            return 0;
        }
        QueueBlockPositions(u, u->pu_PlayPosition, r);
        u->pu_PlayPosition += std::max(r, 0);
    }
    const int32_t m = n - std::max(r, 0);
    if (ClearFlagBits(p->pi_PlayFlags, PF_OUTSIDE) & PF_OUTSIDE) {
        if (!UpdatePlayBounds(u)) {
            return 0;
        }
    }
    if (ReadFlagWord(p->pi_PlayFlags) & PF_ONCE) {
        CurrentServices().SetLinkEnded(true);
        Playback().StopRequest.store(1);
        ClearTrackBuffers(u, m);
        return 1;
    }
    const int32_t l = u->pu_LoopEnd - u->pu_LoopStart;
    if (l <= 0) {
        return 0;
    }
    MidiRangeWrap(p, u->pu_LoopEnd, l);
    CurrentServices().SetLinkEnded(false);
    MarkTracksWrapped(u);
    u->pu_PlayPosition = u->pu_LoopStart;
    const int32_t k = m / l;
    if (k > 0) {
        const int32_t from = u->pu_BlockOffset;
        if (!RenderTrackSegment(u, l)) {
            return 0;
        }
        CopyLoopForward(u, m - l, from, u->pu_BlockOffset);
        u->pu_BlockOffset += m - l;
        QueueBlockPositions(u, u->pu_LoopStart, m);
        u->pu_PlayPosition = u->pu_LoopStart + m - k * l;
    } else {
        if (!RenderTrackSegment(u, m)) {
            return 0;
        }
        QueueBlockPositions(u, u->pu_PlayPosition, m);
        u->pu_PlayPosition += m;
    }
    return 1;
}

int RenderTracksBackward(PlayUnit* u) {
    ProjektInfo* p = u->pu_Project;
    MarkTracksWrapped(u);
    const int32_t n = u->pu_BlockFrames;
    const int32_t d = u->pu_PlayPosition - u->pu_LoopStart;
    if (d >= n) {
        QueueBlockPositions(u, u->pu_PlayPosition, n);
        u->pu_PlayPosition -= n;
        return RenderTrackSegment(u, n);
    }
    const int32_t dd = std::max(d, 0);
    QueueBlockPositions(u, u->pu_PlayPosition, dd);
    u->pu_PlayPosition = u->pu_LoopStart;
    u->pu_BlockOffset = u->pu_FramesPerBuffer - dd;
    if (!RenderTrackSegment(u, dd)) {
        return 0;
    }
    const int32_t m = n - dd;
    if (ClearFlagBits(p->pi_PlayFlags, PF_OUTSIDE) & PF_OUTSIDE) {
        if (!UpdatePlayBounds(u)) {
            return 0;
        }
    }
    if (ReadFlagWord(p->pi_PlayFlags) & PF_ONCE) {
        Playback().StopRequest.store(1);
        u->pu_BlockOffset = 0;
        ClearTrackBuffers(u, m);
        return 1;
    }
    const int32_t l = u->pu_LoopEnd - u->pu_LoopStart;
    if (l <= 0) {
        return 0;
    }
    MidiRangeWrap(p, u->pu_LoopEnd, l);
    const int32_t k = m / l;
    if (k > 0) {
        u->pu_BlockOffset = m - l;
        u->pu_PlayPosition = u->pu_LoopStart;
        QueueBlockPositions(u, u->pu_LoopEnd, m);
        if (!RenderTrackSegment(u, l)) {
            return 0;
        }
        CopyLoopBackward(u, m - l, l, 0);
        u->pu_PlayPosition = u->pu_LoopEnd + k * l - m;
    } else {
        u->pu_BlockOffset = 0;
        QueueBlockPositions(u, u->pu_LoopEnd, m);
        u->pu_PlayPosition = u->pu_LoopEnd - m;
        if (!RenderTrackSegment(u, m)) {
            return 0;
        }
        u->pu_PlayPosition = u->pu_LoopEnd - m;
    }
    return 1;
}

int MixOneBuffer(PlayUnit* u, int32_t intoOutput, int32_t index) {
    ProjektInfo* p = u->pu_Project;
    if (p == nullptr) {
        return 0;
    }
    if (u->pu_DeviceId == -1) {
        SettleAheadRender(u);
    }
    const int32_t blockStart = u->pu_PlayPosition;
    u->pu_BlockFrames = u->pu_FramesPerBuffer;
    u->pu_BlockOffset = 0;
    u->pu_BlockSegments = 0;
    if (++u->pu_CurrentBuffer >= std::clamp(u->pu_BufferCount, 1, kMaxPlayBuffers)) {
        u->pu_CurrentBuffer = 0;
    }
    const bool metering = index >= 0 && index < kTrackPeakSlots;
    u->pu_PeakSlot = metering ? index : -1;
    if (metering) {
        ForPlayedTracks(u, [&](SampleInfo* t, int32_t) {
            t->si_PeaksL[index] = 0;
            t->si_PeaksR[index] = 0;
            return true;
        });
    }
    ClearAuxBuses(p, u->pu_BlockFrames);
    std::fill(std::begin(u->pu_TrackActive), std::end(u->pu_TrackActive), uint8_t{1});
    const bool reverse = (ReadFlagWord(p->pi_PlayFlags) & PF_REVERSE) != 0;
    const int ok = reverse ? RenderTracksBackward(u) : RenderTracksForward(u);
    const int32_t position = reverse ? u->pu_PlayPosition : blockStart;
    const int32_t frames = u->pu_BlockFrames;
    RunTrackEqualisers(u, frames);
    ForPlayedTracks(u, [&](SampleInfo* t, int32_t i) {
        if (!u->pu_TrackActive[i] || u->pu_TrackBuffers[i] == nullptr) {
            return true;
        }
        int16_t* b = u->pu_TrackBuffers[i];
        if ((ReadFlagWord(t->si_TrackFlags) & TF_ENVELOPE_TARGET) &&
            t->si_EnvelopeTarget >= ENV_SWEEP_Q2 && t->si_EnvelopeTarget <= ENV_SOFT_CLIP) {
            ApplyTrackEffectChannel(t, b, frames, position);
        }
        if (ReadFlagWord(CurrentMixerBlock->mb_Flags) & (MB_BUS0_USED | MB_BUS1_USED)) {
            SendTrackToAuxBuses(t, b, frames, position);
        }
        return true;
    });
    ClearFlagBits(CurrentMixerBlock->mb_Flags, MB_BLOCK_MARK);
    if (metering && CurrentServices().IsMixerWindowOpen()) {
        ForPlayedTracks(u, [&](SampleInfo* t, int32_t i) {
            QueueTrackLevels(u, u->pu_TrackBuffers[i], 0,
                             u->pu_FramesPerBuffer / 2 * t->si_Channels, &t->si_PeaksL[index],
                             &t->si_PeaksR[index], i - u->pu_FirstTrack, 0, 1);
            return true;
        });
    }
    if (!ok) {
        return 0;
    }
    if (!intoOutput) {
        StartAheadRender(u);
        return 1;
    }
    MixTracks(u, p, MixShiftOf(p));
    auto* out = reinterpret_cast<int16_t*>(u->pu_OutBlocks[u->pu_CurrentBuffer]);
    if (out != nullptr) {
        const int32_t values = u->pu_BufferBytes / 2;
        if (reverse) {
            ReverseFrames(out, values, static_cast<int32_t>(u->pu_Channels));
        }
        if ((OptionFlags & OPT_MONO_OUTPUT) && u->pu_Channels == 2) {
            StereoToMono16(out, values);
        }
    }
    return 1;
}

void DropAheadRender(PlayUnit* unit) {
    if (gAhead[gFirst].unit.load(std::memory_order_relaxed) == unit ||
        gAhead[gFirst ^ 1].unit.load(std::memory_order_relaxed) == unit) {
        DropAheads();
    }
}

void FlagPlayDocumentChanged(ProjektInfo* projekt) {
    if (projekt != nullptr && Playback().PlayingFlag.load() &&
        Playback().PlayUnits[0].pu_Project == projekt) {
        Playback().PlayDocumentChanged.store(1);
    }
}

int ReservePlayEvents() {
    std::lock_guard<std::mutex> lock(PlayListLock());
    if (!gReserveReady) {
        NewList(&gReserve);
        gReserveCount = 0;
        gReserveReady = true;
    }
    const int32_t wanted =
        2 * kMaxPlayEvents - gAppState->as_PlayEventCount - gAppState->as_MeterEventCount;
    while (gReserveCount < wanted) {
        PlayListEntry* e = CreatePlayListEntry(kSource, __LINE__);
        if (e == nullptr) {
            return 0;
        }
        AddTail(&gReserve, &e->ple_Node);
        ++gReserveCount;
    }
    return 1;
}

void ClearPlayEvents() {
    std::lock_guard<std::mutex> lock(PlayListLock());
    if (!gReserveReady) {
        NewList(&gReserve);
        gReserveCount = 0;
        gReserveReady = true;
    }
    for (ListHead* list : {&gAppState->as_PlayEvents, &gAppState->as_MeterEvents}) {
        while (ListNode* n = RemHead(list)) {
            AddTail(&gReserve, n);
            ++gReserveCount;
        }
    }
    gAppState->as_PlayEventCount = 0;
    gAppState->as_MeterEventCount = 0;
}

void ReleasePlayEvents() {
    ClearPlayEvents();
    std::lock_guard<std::mutex> lock(PlayListLock());
    while (ListNode* n = RemHead(&gReserve)) {
        FreePlayListEntry(EntryOf(n));
    }
    gReserveCount = 0;
}

namespace {

PlayListEntry* TakePassed(ListHead* list, int32_t* count, int32_t time) {
    PlayListEntry* e = NodeRange<PlayListEntry>(list).front();
    if (e == nullptr || e->ple_SourceStart >= time) {
        return nullptr;
    }
    RemoveNode(&e->ple_Node);
    --*count;
    return e;
}

bool Append(ListHead* list, int32_t* count, const auto& fill) {
    if (*count >= kMaxPlayEvents) {
        return false;
    }
    ListNode* n = RemHead(&gReserve);
    if (n == nullptr) {
        return false;
    }
    --gReserveCount;
    fill(EntryOf(n));
    AddTail(list, n);
    ++*count;
    return true;
}

} // namespace

PlayListEntry* TakePassedPositionEvent(int32_t time) {
    return TakePassed(&gAppState->as_PlayEvents, &gAppState->as_PlayEventCount, time);
}

PlayListEntry* TakePassedMeterEvent(int32_t time) {
    return TakePassed(&gAppState->as_MeterEvents, &gAppState->as_MeterEventCount, time);
}

void RecyclePlayEvent(PlayListEntry* event) {
    AddTail(&gReserve, &event->ple_Node);
    ++gReserveCount;
}

int QueuePositionEvent(int32_t position) {
    std::lock_guard<std::mutex> lock(PlayListLock());
    if (!gReserveReady) {
        return 0;
    }
    const auto time = static_cast<int32_t>(gAppState->as_RenderClock);
    return Append(&gAppState->as_PlayEvents, &gAppState->as_PlayEventCount,
                  [&](PlayListEntry* e) {
                      e->ple_SourceStart = time;
                      e->ple_SourceEnd = position;
                  })
               ? 1
               : 0;
}

int QueueMeterEvent(PlayUnit*, int64_t time, int32_t left, int32_t right, int32_t channel) {
    std::lock_guard<std::mutex> lock(PlayListLock());
    if (!gReserveReady) {
        return 0;
    }
    return Append(&gAppState->as_MeterEvents, &gAppState->as_MeterEventCount,
                  [&](PlayListEntry* e) {
                      e->ple_SourceStart = static_cast<int32_t>(time);
                      e->ple_BottomValue = left;
                      e->ple_TopValue = right;
                      e->ple_EventChannel = channel;
                  })
               ? 1
               : 0;
}

void QueueBlockPositions(PlayUnit* u, int32_t position, int32_t frames) {
    if (u->pu_DeviceId == -1 || !EventsWanted(u)) {
        return;
    }
    const int32_t size = frames < 0 ? -frames : frames;
    if (size < 5) {
        return;
    }
    const int32_t steps = size < 100 ? 1 : 16;
    const int32_t step = size / steps;
    const bool reverse =
        u->pu_Project != nullptr && (ReadFlagWord(u->pu_Project->pi_PlayFlags) & PF_REVERSE);
    for (int32_t i = 0; i < steps; ++i) {
        position += reverse ? -step : step;
        {
            std::lock_guard<std::mutex> lock(PlayListLock());
            gAppState->as_RenderClock += step;
        }
        QueuePositionEvent(position);
    }
}

void QueueTrackLevels(PlayUnit* u, const int16_t* block, int32_t offset, int32_t pairs,
                      int32_t* peakL, int32_t* peakR, int32_t channel, int64_t timeOffset,
                      int32_t stride) {
    if (block == nullptr || !EventsWanted(u) || pairs < 5) {
        return;
    }
    const int32_t parts = pairs < 100 ? 1 : 16;
    const int32_t part = pairs / parts;
    int64_t time = u->pu_FramesRendered - timeOffset;
    for (int32_t i = 0; i < parts; ++i) {
        const int16_t* at = block;
        if (MixSampleFormat == 1) {
            at = block + offset * 2 + static_cast<int64_t>(i) * part * stride;
        }
        int32_t l = 0;
        int32_t r = 0;
        MeasurePeakLevels(at, part, &l, &r, 2);
        *peakL = std::max(*peakL, l);
        *peakR = std::max(*peakR, r);
        QueueMeterEvent(u, time, *peakL, *peakR, channel);
        time += part;
    }
}
