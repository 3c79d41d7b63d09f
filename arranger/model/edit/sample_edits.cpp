/*
 * Edits the samples of physical projects in place: level changes, distortion, inversion, reversal,
 * rate changes, echo, reverb, filtering and mixing, plus the search for zero crossings. An edit
 * reads a run of values into an int32 buffer, computes on it and writes it back through a walker,
 * track by track. The project edits first turn down unsuitable projects, then make the undo clip
 * before the first write, and raise pi_Changes once the samples are done. Marks and pi_Size count
 * frames while track positions count values, so stereo tracks need the factor from Channels.
 * Overview levels are either changed by the same arithmetic as the track or rebuilt from the
 * finished values.
 */
#include "arranger/model/edit/sample_edits.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "arranger/model/core/engine_lock.h"
#include "arranger/model/core/error_report.h"
#include "arranger/model/core/program_settings.h"
#include "arranger/model/core/services.h"
#include "arranger/model/edit/edit_support.h"
#include "arranger/model/edit/range_edits.h"
#include "arranger/model/edit/resonator.h"
#include "arranger/model/files/media/track_data.h"
#include "arranger/model/project/arrangement/clip_projects.h"
#include "arranger/model/project/arrangement/records.h"
#include "arranger/model/project/arrangement/sample.h"
#include "arranger/model/project/document/ranges_cursors.h"
#include "arranger/model/project/view/view_geometry.h"
#include "arranger/model/samples/sample_memory.h"
#include "arranger/model/samples/sample_pages.h"

namespace {

constexpr const char* kSource = "GAD";
constexpr uint32_t kDelayTooLong = 1933;
constexpr uint32_t kCannotDouble = 1838;
// Counted in values, not frames; loops that need whole frames round it down to a multiple of the
// channel count.
constexpr int32_t kChunk = 8192;

// The kernels' progress texts.
constexpr uint32_t kReverbText = 1892;
constexpr uint32_t kFilterText = 1893;
constexpr uint32_t kMixText = 1903;
constexpr uint32_t kDistortText = 1904;
constexpr uint32_t kPeakText = 1905;
constexpr uint32_t kNormaliseText = 1906;
constexpr uint32_t kVolumeText = 1907;
constexpr uint32_t kInvertText = 1908;
constexpr uint32_t kReverseText = 1909;
constexpr uint32_t kHalveText = 1910;
constexpr uint32_t kDoubleText = 1911;
constexpr uint32_t kEchoText = 1912;

using Values = std::vector<int32_t>;

// Every size other than 1 comes out as 2, so KnownWidth has to turn down other sizes before a
// walker is opened with this.
int32_t Width(const SampleInfo* t) {
    return t->si_BytesPerValue == 1 ? 1 : 2;
}

bool KnownWidth(const SampleInfo* t) {
    return t->si_BytesPerValue == 1 || t->si_BytesPerValue == 2;
}

// Takes 64 bits so that callers can pass a sum or product that no longer fits the sample, or even
// 32 bits, and have it limited before it is narrowed.
int32_t Clamp(const SampleInfo* t, int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, t->si_MinValue, t->si_MaxValue));
}

// The result is 1 or 2 and never 0, so callers may divide by it.
int32_t Channels(const SampleInfo* t) {
    return t->si_Channels == 2 ? 2 : 1;
}

// count values from pos, through a walker, block run by block run.
bool ReadValues(SampleInfo* t, int32_t pos, int32_t count, int32_t* out) {
    if (count <= 0)
        return true;
    // A range that leaves the track is refused as a whole rather than shortened; callers trim
    // their counts first.
    if (pos < 0 || pos + count > t->si_Length || !KnownWidth(t))
        return false;
    VPointer* w = CreateVPointer(t, pos, VP_READ, Width(t), kSource, __LINE__);
    if (w == nullptr)
        return false;
    for (int32_t done = 0; done < count;) {
        // A walker offers only the values that lie together in its current block, so one request
        // may take several turns before count is reached.
        const int32_t n = std::min(SpanCount(w), count - done);
        const uint8_t* p = SpanData(w);
        if (Width(t) == 1) {
            for (int32_t i = 0; i < n; ++i)
                out[done + i] = static_cast<int8_t>(p[i]);
        } else {
            for (int32_t i = 0; i < n; ++i) {
                int16_t v;
                // The bytes are copied into an int16_t instead of being read through a cast
                // pointer, which keeps the read valid whatever the alignment of p.
                std::memcpy(&v, p + 2 * i, 2);
                out[done + i] = v;
            }
        }
        done += n;
        if (n <= 0)
            break;
        SpanOn(w, n);
    }
    FreeVPointer(w, kSource, __LINE__);
    return true;
}

// A RAM block may be playing in ring mode: each block run is written under
// the engine lock.
bool WriteValues(SampleInfo* t, int32_t pos, int32_t count, const int32_t* in) {
    // The values must already lie in the track's range: they are narrowed without a clamp, so
    // 40000 would wrap to a negative 16-bit value. An empty request succeeds without opening a
    // walker.
    if (count <= 0)
        return true;
    if (pos < 0 || pos + count > t->si_Length || !KnownWidth(t))
        return false;
    VPointer* w = CreateVPointer(t, pos, VP_WRITE, Width(t), kSource, __LINE__);
    if (w == nullptr)
        return false;
    for (int32_t done = 0; done < count;) {
        const int32_t n = std::min(SpanCount(w), count - done);
        if (n <= 0)
            break;
        uint8_t* p = SpanData(w);
        const bool ram = w->vp_Block != nullptr && (w->vp_Block->be_Flags & BE_RAM);
        auto put = [&] {
            if (Width(t) == 1) {
                for (int32_t i = 0; i < n; ++i)
                    p[i] = static_cast<uint8_t>(static_cast<int8_t>(in[done + i]));
            } else {
                for (int32_t i = 0; i < n; ++i) {
                    const int16_t v = static_cast<int16_t>(in[done + i]);
                    std::memcpy(p + 2 * i, &v, 2);
                }
            }
        };
        if (ram) {
            // The lock covers the copying of one run only and is released before the walker moves
            // on, so the engine is not held up for the whole request.
            EngineEditLock lock;
            put();
        } else {
            put();
        }
        WriteSpanOn(w, n);
        done += n;
    }
    FreeVPointer(w, kSource, __LINE__);
    return true;
}

// The status-bar progress of one kernel over one track: its text with the
// track among the tracks, and a bar over the kernel's range.
class Progress {
public:
    Progress(uint32_t textId, int32_t from, int32_t to, int32_t part, int32_t parts) {
        StartProgress(from, to, textId, part, parts);
    }
    // Ending the display in the destructor covers early returns from a kernel as well; copying is
    // ruled out so that one start is matched by one end.
    ~Progress() { EndProgress(); }
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;
    void At(int32_t position) { SetProgress(position); }
};

// v := f(v) over [pos, pos + count) in runs.
template <typename F>
void MapValues(SampleInfo* t, int32_t pos, int32_t count, F f, Progress* progress = nullptr) {
    // Trims the run to the end of the track. pos may be at most si_Length: beyond it count would
    // turn negative and reach the buffer size below. The extra element there keeps the buffer from
    // being empty when count is 0.
    count = std::min(count, t->si_Length - pos);
    Values buf(static_cast<size_t>(std::min(count, kChunk)) + 1);
    for (int32_t at = pos; at < pos + count; at += kChunk) {
        if (progress != nullptr)
            progress->At(at);
        const int32_t n = std::min(kChunk, pos + count - at);
        if (!ReadValues(t, at, n, buf.data()))
            return;
        // f is called once per value in ascending position, also across runs. FilterSample depends
        // on this, since its function carries history and a channel index from call to call.
        for (int32_t i = 0; i < n; ++i)
            buf[static_cast<size_t>(i)] = f(buf[static_cast<size_t>(i)]);
        WriteValues(t, at, n, buf.data());
    }
}

// The same over the track and its overview levels, positions divided by the
// overview factor per level; the bar runs over the track itself.
template <typename F>
void MapWithOverviews(SampleInfo* t, int32_t pos, int32_t count, F f, uint32_t textId, int32_t part,
                      int32_t parts) {
    Progress progress(textId, pos, pos + count, part, parts);
    // Suits functions that look at one value at a time, because the overview values go through the
    // same f instead of being recomputed from the track. pos and count shrink at each level, and
    // the walk ends when count reaches 0 or the levels run out.
    for (SampleInfo* s = t; s != nullptr && s->si_Length > 0 && count > 0;
         s = s->si_Overview, pos /= kOverviewFactor, count /= kOverviewFactor)
        MapValues(s, pos, count, f, s == t ? &progress : nullptr);
}

void RebuildOverviews(SampleInfo* t, int32_t pos, int32_t count) {
    UpdateOverview(t, pos, count);
    // Adding 1 to the divided count makes up for the remainder that the integer division drops.
    if (t->si_Overview != nullptr)
        UpdateOverview(t->si_Overview, pos / kOverviewFactor, count / kOverviewFactor + 1);
}

// f(track, part, parts): the track, its index and the track count.
template <typename F> void ForTracks(ProjektInfo* p, F f) {
    const int32_t parts = CountOf(Tracks(p));
    for (auto [track, part] : Indexed(Tracks(p)))
        f(track, part, parts);
}

// Accepts null and answers false, so this one test at the head of an edit also covers a missing
// project.
bool Physical(const ProjektInfo* p) {
    return p != nullptr && p->pi_Kind == KIND_PHYSICAL;
}

// The magnitude of the most negative value, one more than the largest positive one, so that
// dividing a magnitude by it gives at most 1.
int32_t FullScale(const SampleInfo* t) {
    return Width(t) == 1 ? 128 : 32768;
}

// Blends the magnitude with its square-root curve, c being the percentage of the curve; the sign
// is put back at the end. A 16-bit value of 8192 is a quarter of full scale, its root is a half,
// so s is 16384, and c = 50 gives (8192 * 50 + 16384 * 50) / 100 = 12288. Zero and full scale stay
// where they are, so quiet parts gain the most.
int32_t Distort(const SampleInfo* t, int32_t v, int32_t c) {
    const int64_t a = std::abs(v);
    const int64_t m = FullScale(t);
    const int64_t s = static_cast<int64_t>(std::sqrt(static_cast<double>(a) / m) * m);
    const int64_t y = (a * (100 - c) + s * c) / 100;
    return Clamp(t, v < 0 ? -y : y);
}

int32_t TrackPeak(SampleInfo* t, int32_t part, int32_t parts) {
    int32_t peak = 0;
    Values buf(kChunk);
    Progress progress(kPeakText, 0, t->si_Length, part, parts);
    // Stops as soon as si_MaxValue is reached, since a higher peak could not change what
    // normalising does with it.
    for (int32_t at = 0; at < t->si_Length && peak < t->si_MaxValue; at += kChunk) {
        progress.At(at);
        const int32_t n = std::min(kChunk, t->si_Length - at);
        if (!ReadValues(t, at, n, buf.data()))
            break;
        for (int32_t i = 0; i < n; ++i)
            peak = std::max(peak, std::abs(buf[static_cast<size_t>(i)]));
    }
    // On 16-bit tracks the magnitude may exceed si_MaxValue by one, which leaves room for -32768
    // when the maximum is 32767; on 8-bit tracks it is held to si_MaxValue.
    return std::min(peak, t->si_MaxValue + (Width(t) == 1 ? 0 : 1));
}

// The sorted marked range in values of a track with b values per frame.
void MarkedValues(const ProjektInfo* p, int32_t b, int32_t& start, int32_t& length) {
    // The marks may stand in either order and outside the project. Marks at 500 and 100 in a
    // project of 400 frames with b = 2 give start 200 and length (400 - 100) * 2 = 600. A length
    // of 0 means that nothing is marked, and the callers then return before making an undo clip.
    const int32_t s = std::min(p->pi_MarkedRange.mr_Start, p->pi_MarkedRange.mr_End);
    const int32_t e = std::max(p->pi_MarkedRange.mr_Start, p->pi_MarkedRange.mr_End);
    start = std::clamp(s, 0, p->pi_Size) * b;
    length = (std::clamp(e, 0, p->pi_Size) - std::clamp(s, 0, p->pi_Size)) * b;
}

} // namespace

void DistortSample(ProjektInfo* projekt, int32_t strength) {
    if (!Physical(projekt))
        return;
    MakeUndoClip(projekt);
    ForTracks(projekt, [&](SampleInfo* t, int32_t part, int32_t parts) {
        MapWithOverviews(
            t, 0, t->si_Length, [&](int32_t v) { return Distort(t, v, strength); }, kDistortText,
            part, parts);
    });
    ++projekt->pi_Changes;
    FlushPhysicalProject(projekt);
}

void NormalizeSample(ProjektInfo* projekt) {
    if (!Physical(projekt))
        return;
    // One peak is taken over all tracks and one gain derived from it, so the balance between the
    // tracks is kept. Once a track reaches its maximum, the remaining ones are not scanned.
    int32_t peak = 0;
    bool full = false;
    ForTracks(projekt, [&](SampleInfo* t, int32_t part, int32_t parts) {
        if (full)
            return;
        const int32_t p = TrackPeak(t, part, parts);
        peak = std::max(peak, p);
        full = p >= t->si_MaxValue;
    });
    // Silence has no gain to compute and would divide by zero below; leaving here also avoids an
    // undo clip for an edit that changes nothing.
    if (peak == 0)
        return;
    MakeUndoClip(projekt);
    const int64_t q = int64_t{NormalizeLevel} * 128 / 100;
    // The gain is a fixed-point number that the shift below brings back to the track's own scale.
    // With NormalizeLevel at 100, q is 128; a peak of 16256 gives g = 256, and at si_Bits 16 the
    // shift is 7, so the peak becomes 16256 * 256 >> 7 = 32512. At si_Bits 8 the shift is 15, and
    // a peak of 64 becomes 127.
    const int64_t g = q * 32512 / peak;
    ForTracks(projekt, [&](SampleInfo* t, int32_t part, int32_t parts) {
        const int shift = 23 - t->si_Bits;
        MapWithOverviews(
            t, 0, t->si_Length, [&](int32_t v) { return Clamp(t, (v * g) >> shift); },
            kNormaliseText, part, parts);
    });
    ++projekt->pi_Changes;
    FlushPhysicalProject(projekt);
    RefreshArrangementsUsing(projekt, 0);
}

void ScaleVolume(ProjektInfo* projekt, int32_t shift) {
    if (!Physical(projekt))
        return;
    // Each step of shift doubles or halves the level. Shifting right cannot leave the range and
    // needs no clamp, but it rounds downwards: -3 >> 1 is -2 while 3 >> 1 is 1. Shifting left is
    // done in 64 bits and clamped, so 20000 << 1 ends at the track's maximum instead of wrapping.
    MakeUndoClip(projekt);
    ForTracks(projekt, [&](SampleInfo* t, int32_t part, int32_t parts) {
        MapWithOverviews(
            t, 0, t->si_Length,
            [&](int32_t v) { return shift < 0 ? v >> -shift : Clamp(t, int64_t{v} << shift); },
            kVolumeText, part, parts);
    });
    ++projekt->pi_Changes;
    CurrentServices().RedrawArrangement(projekt);
    FlushPhysicalProject(projekt);
    RefreshArrangementsUsing(projekt, 0);
}

void SurroundSample(ProjektInfo* projekt) {
    if (!Physical(projekt) || projekt->pi_TrackCount != 2)
        return;
    SampleInfo* l = TrackAt(projekt, 0);
    SampleInfo* r = TrackAt(projekt, 1);
    const int32_t length = std::min(l->si_Length, r->si_Length);
    if (length <= 0)
        return;
    MakeUndoClip(projekt);
    Values a(kChunk), b(kChunk);
    for (int32_t at = 0; at < length; at += kChunk) {
        const int32_t n = std::min(kChunk, length - at);
        if (!ReadValues(l, at, n, a.data()) || !ReadValues(r, at, n, b.data()))
            break;
        for (size_t i = 0; i < static_cast<size_t>(n); ++i) {
            // Both tracks receive the average, the second with its sign turned: 100 and 50 become
            // 75 and -75. Only the negated side needs a limit, because an average of -32768 would
            // turn into 32768, one more than 16 bits hold.
            const int32_t m = (a[i] + b[i]) / 2;
            a[i] = m;
            b[i] = std::min(-m, l->si_MaxValue);
        }
        WriteValues(l, at, n, a.data());
        WriteValues(r, at, n, b.data());
    }
    UpdateProjektOverviews(projekt, 0, projekt->pi_Size);
    ++projekt->pi_Changes;
    CurrentServices().RedrawArrangement(projekt);
    FlushPhysicalProject(projekt);
    RefreshArrangementsUsing(projekt, 0);
}

void InvertSample(ProjektInfo* projekt) {
    if (!Physical(projekt))
        return;
    int32_t start, length;
    MarkedValues(projekt, 1, start, length);
    if (length <= 0)
        return;
    MakeUndoClip(projekt);
    ForTracks(projekt, [&](SampleInfo* t, int32_t part, int32_t parts) {
        if (start >= t->si_Length)
            return;
        Progress progress(kInvertText, start, start + length, part, parts);
        // Negated in 64 bits and clamped, because the most negative value has no positive
        // counterpart: -32768 becomes 32767 on a 16-bit track.
        MapValues(
            t, start, length, [&](int32_t v) { return Clamp(t, -int64_t{v}); }, &progress);
    });
    ++projekt->pi_Changes;
    CurrentServices().RedrawArrangement(projekt);
    FlushPhysicalProject(projekt);
}

namespace {

// Reverses the frames of [start, start + length) values of one level.
void ReverseValues(SampleInfo* t, int32_t start, int32_t length, int32_t b, Progress* progress) {
    // Only whole frames are reversed; a part frame at the end would shift the channels against
    // each other.
    length = std::min(length, t->si_Length - start) / b * b;
    const int32_t chunk = kChunk / b * b;
    Values front(static_cast<size_t>(chunk)), back(static_cast<size_t>(chunk));
    int32_t lo = start, hi = start + length;
    while (hi - lo > 0) {
        // Each window takes at most half of what is left, so the two never overlap. With five mono
        // values n is 2: the outer pairs change places, then one value remains, n becomes 0 and
        // the middle value stays where it is.
        const int32_t n = std::min(chunk, (hi - lo) / 2 / b * b);
        if (n <= 0)
            break;
        if (progress != nullptr)
            progress->At(lo);
        // Both windows are read before either is written, because each one is overwritten with the
        // other's frames. Reversing inside the windows and then exchanging them reverses the whole
        // range, with the channels inside a frame keeping their order.
        if (!ReadValues(t, lo, n, front.data()) || !ReadValues(t, hi - n, n, back.data()))
            return;
        auto reverseFrames = [b, n](Values& v) {
            for (int32_t i = 0, j = n - b; i < j; i += b, j -= b)
                for (int32_t c = 0; c < b; ++c)
                    std::swap(v[static_cast<size_t>(i + c)], v[static_cast<size_t>(j + c)]);
        };
        reverseFrames(front);
        reverseFrames(back);
        WriteValues(t, lo, n, back.data());
        WriteValues(t, hi - n, n, front.data());
        lo += n;
        hi -= n;
    }
}

} // namespace

void ReverseSample(ProjektInfo* projekt) {
    if (!Physical(projekt) || FirstTrack(projekt) == nullptr)
        return;
    const int32_t b = Channels(FirstTrack(projekt));
    int32_t start, length;
    MarkedValues(projekt, b, start, length);
    if (length <= 0)
        return;
    MakeUndoClip(projekt);
    ForTracks(projekt, [&](SampleInfo* t, int32_t part, int32_t parts) {
        // Working copies for each track: the loop divides them level by level, and the next track
        // has to begin with the full range again.
        int32_t pos = start, count = length;
        // Two walkers meet in the middle: the bar runs over the front half.
        Progress progress(kReverseText, start, start + length / 2, part, parts);
        for (SampleInfo* s = t; s != nullptr && s->si_Length > 0 && count > 0;
             s = s->si_Overview, pos /= kOverviewFactor, count /= kOverviewFactor)
            ReverseValues(s, pos, count, s == t ? b : 1, s == t ? &progress : nullptr);
    });
    ++projekt->pi_Changes;
    RefreshArrangementsUsing(projekt, 0);
    CurrentServices().RedrawArrangement(projekt);
    FlushPhysicalProject(projekt);
}

namespace {

// out[k] := (in[2k] + in[2k + 1]) / 2 per channel, in place, over frames
// frames of b values.
void HalveValues(SampleInfo* t, int32_t frames, int32_t b, Progress* progress) {
    // Two input frames make one output frame, so half a chunk of output frames fills the input
    // buffer exactly.
    const int32_t chunkFrames = kChunk / 2 / b;
    Values in(static_cast<size_t>(chunkFrames * 2 * b)), out(static_cast<size_t>(chunkFrames * b));
    // Going forwards in place works because output frame k never lies beyond input frame 2k, so a
    // write cannot reach input that is still to be read. Values 10, 20, 30, 41 become 15 and 35;
    // the last frame of an odd count has no partner and is left out.
    for (int32_t k = 0; k < frames / 2; k += chunkFrames) {
        const int32_t n = std::min(chunkFrames, frames / 2 - k);
        if (progress != nullptr)
            progress->At(k);
        if (!ReadValues(t, 2 * k * b, 2 * n * b, in.data()))
            return;
        for (int32_t i = 0; i < n; ++i)
            for (int32_t c = 0; c < b; ++c)
                out[static_cast<size_t>(i * b + c)] =
                    (in[static_cast<size_t>(2 * i * b + c)] +
                     in[static_cast<size_t>((2 * i + 1) * b + c)]) /
                    2;
        WriteValues(t, k * b, n * b, out.data());
    }
}

// From the end backwards: out[2k + 1] := in[k], out[2k] := (in[k - 1] +
// in[k]) / 2, the first value standing in for the one before it.
void DoubleValues(SampleInfo* t, int32_t frames, int32_t b, Progress* progress) {
    const int32_t chunkFrames = kChunk / 2 / b;
    Values in(static_cast<size_t>((chunkFrames + 1) * b)),
        out(static_cast<size_t>(chunkFrames * 2 * b));
    // The track must already have room for twice the frames. Output lands at 2 * k0 and beyond,
    // which is never below the frames just read, so working from the end keeps the earlier input
    // intact. Values 10 and 20 become 10, 10, 15, 20.
    for (int32_t k1 = frames; k1 > 0;) {
        const int32_t k0 = std::max(0, k1 - chunkFrames);
        const int32_t n = k1 - k0;
        // One frame before the run is read as well, since the first output of the run is
        // interpolated from it; only the run that starts at frame 0 has none.
        const int32_t from = std::max(0, k0 - 1);
        if (progress != nullptr)
            progress->At(frames - k1);
        if (!ReadValues(t, from * b, (k1 - from) * b, in.data()))
            return;
        const int32_t offset = k0 - from; // 1, or 0 at the first frame
        for (int32_t i = 0; i < n; ++i)
            for (int32_t c = 0; c < b; ++c) {
                const int32_t cur = in[static_cast<size_t>((i + offset) * b + c)];
                const int32_t prev =
                    i + offset > 0 ? in[static_cast<size_t>((i + offset - 1) * b + c)] : cur;
                out[static_cast<size_t>(2 * i * b + c)] = (prev + cur) / 2;
                out[static_cast<size_t>((2 * i + 1) * b + c)] = cur;
            }
        WriteValues(t, 2 * k0 * b, 2 * n * b, out.data());
        k1 = k0;
    }
}

} // namespace

void HalveSampleRate(ProjektInfo* projekt) {
    if (!Physical(projekt) || projekt->pi_Size <= 0)
        return;
    MakeUndoClip(projekt);
    const int32_t L = projekt->pi_Size;
    ForTracks(projekt, [&](SampleInfo* t, int32_t part, int32_t parts) {
        const int32_t b = Channels(t);
        {
            Progress progress(kHalveText, 0, t->si_Length / b / 2, part, parts);
            HalveValues(t, t->si_Length / b, b, &progress);
        }
        for (SampleInfo* o = t->si_Overview; o != nullptr && o->si_Length > 1; o = o->si_Overview)
            HalveValues(o, o->si_Length, 1, nullptr);
        // The size is cut only after halving, which needs the full old length as its input.
        SetSampleSize(t, t->si_Length / 2 / b * b + 2);
    });
    {
        EngineEditLock lock;
        projekt->pi_Size = L / 2;
    }
    SetSampleRate(projekt, GetSampleRate(projekt) / 2);
    ++projekt->pi_Changes;
    // Takes the old length L, since pi_Size has already been halved by now.
    AdjustViewsAndMarkers(projekt, L, 0, 0, kLengthHalved, 0.5);
    {
        EngineEditLock lock;
        projekt->pi_MarkedRange.mr_Start /= 2;
        projekt->pi_MarkedRange.mr_End /= 2;
    }
    CurrentServices().RedrawArrangement(projekt);
    FlushPhysicalProject(projekt);
}

void DoubleSampleRate(ProjektInfo* projekt) {
    if (!Physical(projekt) || projekt->pi_Size <= 0)
        return;
    if (ProjektSamplesLocked(projekt)) {
        MessageBoxId(kCannotDouble, kBoxOk);
        return;
    }
    MakeUndoClip(projekt);
    const int32_t L = projekt->pi_Size;
    bool ok = true;
    // All tracks are enlarged before any values are spread out. If one of them fails, the samples
    // still stand in their old places, and the project is set back to length L.
    ForTracks(projekt, [&](SampleInfo* t, int32_t, int32_t) {
        if (ok && !SetSampleSize(t, L * Channels(t) * 2))
            ok = false;
    });
    if (!ok) {
        SetProjectLength(projekt, L);
        return;
    }
    ForTracks(projekt, [&](SampleInfo* t, int32_t part, int32_t parts) {
        {
            Progress progress(kDoubleText, 0, L, part, parts);
            DoubleValues(t, L, Channels(t), &progress);
        }
        // The number of values the first overview level held for the old length. The loop below
        // goes on only while a level has room for twice as many, as DoubleValues requires.
        int32_t frames = L * Channels(t) / kOverviewFactor;
        for (SampleInfo* o = t->si_Overview;
             o != nullptr && frames > 0 && o->si_Length >= 2 * frames;
             o = o->si_Overview, frames /= kOverviewFactor)
            DoubleValues(o, frames, 1, nullptr);
    });
    {
        // The new size and marks are set together under the lock, after the stretched samples are
        // in place.
        EngineEditLock lock;
        projekt->pi_Size = L * 2;
        projekt->pi_MarkedRange.mr_Start *= 2;
        projekt->pi_MarkedRange.mr_End *= 2;
    }
    SetSampleRate(projekt, GetSampleRate(projekt) * 2);
    ++projekt->pi_Changes;
    AdjustViewsAndMarkers(projekt, L, 0, 0, kLengthDoubled, 2.0);
    CurrentServices().RedrawArrangement(projekt);
    FlushPhysicalProject(projekt);
}

void EchoSample(ProjektInfo* projekt, int32_t divisor, int32_t percent) {
    if (!Physical(projekt) || divisor <= 0)
        return;
    // The delay is a fraction of the project: 44100 frames with divisor 4 give 11025. A divisor of
    // 1 makes it as long as the project and one larger than pi_Size makes it 0; both are refused
    // before the undo clip.
    const int32_t delay = projekt->pi_Size / divisor;
    if (projekt->pi_Size <= delay || delay <= 0) {
        MessageBoxId(kDelayTooLong, kBoxOk);
        return;
    }
    MakeUndoClip(projekt);
    ForTracks(projekt, [&](SampleInfo* t, int32_t part, int32_t parts) {
        const int32_t b = Channels(t);
        const int32_t d = delay * b;
        const int32_t length = std::min(projekt->pi_Size * b, t->si_Length);
        Progress progress(kEchoText, 0, length - d, part, parts);
        // A run no longer than the delay reads only values written before it.
        const int32_t chunk = std::min(kChunk, d);
        Values src(static_cast<size_t>(chunk)), dst(static_cast<size_t>(chunk));
        for (int32_t i = 0; i < length - d; i += chunk) {
            progress.At(i);
            const int32_t n = std::min(chunk, length - d - i);
            // The source is read from the track being written, so echoes feed further echoes: at
            // 50 percent a lone value of 1000 returns as 500 after one delay and as 250 after two.
            if (!ReadValues(t, i, n, src.data()) || !ReadValues(t, d + i, n, dst.data()))
                break;
            for (size_t k = 0; k < static_cast<size_t>(n); ++k)
                dst[k] = Clamp(t, int64_t{dst[k]} + static_cast<int64_t>(percent) * src[k] / 100);
            WriteValues(t, d + i, n, dst.data());
        }
        // The first d values receive no echo, so the overviews are rebuilt from there on.
        RebuildOverviews(t, d, length - d);
    });
    ++projekt->pi_Changes;
    FlushPhysicalProject(projekt);
}

ReverbTaps ComputeReverbTaps(int32_t rate, int32_t ch, int32_t preset) {
    static constexpr int32_t kDecay[3] = {60, 70, 80};
    static constexpr int32_t kPreDelay[3] = {50, 100, 150};
    static constexpr int32_t kSpread[3] = {50, 150, 200};
    static constexpr double kSpacing[4] = {1.5, 1.9, 2.4, 3.3};
    static constexpr int32_t kGains[5] = {30000, -25000, 16000, -9000, 7000};
    preset = std::clamp(preset, 0, 2);
    // At rate 44100, one channel and preset 0, a is 2205 and x is 110250, so the first two delays
    // are 2205 and 1653. The first delay is therefore not always the shortest, and ReverbSample
    // has to search for it.
    const int64_t a = int64_t{rate} * kPreDelay[preset] / 1000;
    // In frames: the channel count enters each delay once, so a tap lies as
    // late in time on a stereo track as on a mono one.
    const int64_t x = a * kSpread[preset];
    ReverbTaps taps{};
    taps.delay[0] = static_cast<int32_t>(a * ch);
    // Truncated to whole frames before the channel count is applied; a tap on a stereo track thus
    // stays in its own channel.
    for (int k = 0; k < 4; ++k)
        taps.delay[k + 1] = ch * static_cast<int32_t>(static_cast<double>(x) * kSpacing[k] / 100);
    // Gains are in 65536ths, matching the shift by 16 in ReverbSample: 30000 at a decay of 60
    // gives 18000, a factor of about 0.27. Negative gains turn the tap's sign.
    for (int k = 0; k < 5; ++k)
        taps.gain[k] = kGains[k] * kDecay[preset] / 100;
    return taps;
}

void ReverbSample(ProjektInfo* projekt, int32_t preset) {
    if (!Physical(projekt))
        return;
    MakeUndoClip(projekt);
    ForTracks(projekt, [&](SampleInfo* t, int32_t part, int32_t parts) {
        if (Width(t) != 2)
            return;
        const ReverbTaps taps = ComputeReverbTaps(projekt->pi_Rate, Channels(t), preset);
        // The last ten values are neither taken as input nor given a tap.
        const int32_t end = t->si_Length - 10;
        const int32_t shortest = *std::min_element(taps.delay, taps.delay + 5);
        const int32_t longest = *std::max_element(taps.delay, taps.delay + 5);
        if (t->si_Length < longest || shortest <= 0) {
            MessageBoxId(kDelayTooLong, kBoxOk);
            return;
        }
        Progress progress(kReverbText, 0, end, part, parts);
        // A run of inputs no longer than the shortest delay reads only values
        // that earlier runs finished. The positions a run writes are read
        // into one window and receive their taps input by input, tap by tap,
        // so clamping happens in the order of a value-by-value walk.
        const int32_t chunk = std::min(kChunk, shortest);
        // The window must hold the latest tap of the run's last input. With delays from 1653 to
        // 3638, reach is 1985 and a run of 1653 inputs needs 3638 positions.
        const int32_t reach = longest - shortest;
        Values in(static_cast<size_t>(chunk)), out(static_cast<size_t>(chunk + reach));
        for (int32_t n0 = 0; n0 < end; n0 += chunk) {
            progress.At(n0);
            const int32_t n = std::min(chunk, end - n0);
            const int32_t base = n0 + shortest;
            const int32_t span = std::min(n + reach, end - base);
            if (span <= 0)
                break;
            if (!ReadValues(t, n0, n, in.data()) || !ReadValues(t, base, span, out.data()))
                break;
            for (int32_t i = 0; i < n; ++i)
                for (int k = 0; k < 5; ++k) {
                    const int32_t at = i + taps.delay[k] - shortest;
                    // Near the end the window is cut short, and taps that would fall behind it are
                    // dropped.
                    if (at >= span)
                        continue;
                    int32_t& v = out[static_cast<size_t>(at)];
                    v = Clamp(t, v + ((int64_t{in[static_cast<size_t>(i)]} * taps.gain[k]) >> 16));
                }
            // Written before the next run begins, because that run's window overlaps this one and
            // has to find the taps added so far.
            WriteValues(t, base, span, out.data());
        }
        RebuildOverviews(t, 0, t->si_Length);
    });
    ++projekt->pi_Changes;
}

void FilterSample(ProjektInfo* projekt, int32_t preset) {
    if (!Physical(projekt) || FirstTrack(projekt) == nullptr)
        return;
    static constexpr double kCentre[3] = {300, 1500, 10000};
    static constexpr double kBandwidth[3] = {300, 500, 2000};
    static constexpr double kGain[3] = {0.2, 0.5, 1.7};
    preset = std::clamp(preset, 0, 2);
    MakeUndoClip(projekt);
    const int32_t b = Channels(FirstTrack(projekt));
    ForTracks(projekt, [&](SampleInfo* t, int32_t part, int32_t parts) {
        // Two histories, one for each channel of an interleaved track, and fresh ones for each
        // track so that no sound carries over from one to the next.
        FilterState state[2] = {};
        for (FilterState& s : state) {
            InitResonatorCoeffs(&s, projekt->pi_Rate, kCentre[preset], kBandwidth[preset]);
            ResetFilterState(&s);
        }
        int32_t index = 0;
        Progress progress(kFilterText, 0, t->si_Length, part, parts);
        MapValues(
            t, 0, t->si_Length,
            [&](int32_t x) {
                // The parity of the index picks the channel, which holds because the map starts at
                // value 0 and skips none.
                FilterState& s = state[b == 2 ? index++ & 1 : 0];
                double y = s.fs_A0 * x - s.fs_B1 * s.fs_Y1 - s.fs_B2 * s.fs_Y2;
                // Stops the fading tail at zero before it sinks into subnormal doubles, which many
                // processors handle slowly.
                if (std::fabs(y) < 1e-200)
                    y = 0.0;
                // The older output has to be moved first, or it would be lost. The history keeps y
                // without gain or clamp, so neither one feeds back into the filter.
                s.fs_Y2 = s.fs_Y1;
                s.fs_Y1 = y;
                // Clamped before the conversion, which a far-out value would overflow.
                return static_cast<int32_t>(std::trunc(
                    std::clamp<double>(y * kGain[preset], t->si_MinValue, t->si_MaxValue)));
            },
            &progress);
        // The filter's output depends on earlier values, so the overviews cannot be filtered on
        // their own and are rebuilt from the result.
        RebuildOverviews(t, 0, t->si_Length);
    });
    ++projekt->pi_Changes;
}

namespace {

// Yields 0 when the position cannot be read.
int32_t ValueAt(SampleInfo* t, int32_t pos) {
    int32_t v = 0;
    ReadValues(t, pos, 1, &v);
    return v;
}

// Reaching zero is not yet a change when coming from a positive or negative value, only passing to
// the other side is; from zero any other value counts.
bool SignChanged(int32_t from, int32_t v) {
    if (from < 0)
        return v > 0;
    if (from > 0)
        return v < 0;
    return v != 0;
}

} // namespace

// Compares one channel, that of p, and returns the position one frame behind the first value of
// the other sign. For mono values 5, 3, -2, -4 and p = 0 the -2 at position 2 is found and 3
// returned. Without a change the result is si_Length.
int32_t NextZeroCrossing(SampleInfo* t, int32_t p) {
    const int32_t b = Channels(t);
    if (p < 0 || p >= t->si_Length)
        return t->si_Length;
    const int32_t sign = ValueAt(t, p);
    Values buf(kChunk);
    for (int32_t at = p + b; at < t->si_Length; at += kChunk / b * b) {
        const int32_t n = std::min(kChunk / b * b, t->si_Length - at);
        if (!ReadValues(t, at, n, buf.data()))
            break;
        for (int32_t i = 0; i < n; i += b)
            if (SignChanged(sign, buf[static_cast<size_t>(i)]))
                return at + i + b;
    }
    return t->si_Length;
}

// Starts from the frame before p and walks back, returning one frame before the value that
// differs. For 5, 3, -2, -4 and p = 4 it meets the 3 at position 1 and returns 0. A change found
// at the very first frame gives -b, so the result can be negative.
int32_t PrevZeroCrossing(SampleInfo* t, int32_t p) {
    const int32_t b = Channels(t);
    if (p - b < 0 || p > t->si_Length)
        return 0;
    const int32_t sign = ValueAt(t, p - b);
    for (int32_t at = p - 2 * b; at >= 0; at -= b)
        if (SignChanged(sign, ValueAt(t, at)))
            return at - b;
    return 0;
}

void SnapRangeToZeroCrossing(ProjektInfo* projekt, int32_t type) {
    if (!Physical(projekt) || projekt->pi_Size <= 0 || FirstTrack(projekt) == nullptr)
        return;
    SampleInfo* t = FirstTrack(projekt);
    const int32_t b = Channels(t);
    int32_t lo = std::min(projekt->pi_MarkedRange.mr_Start, projekt->pi_MarkedRange.mr_End) * b;
    int32_t hi = std::max(projekt->pi_MarkedRange.mr_Start, projekt->pi_MarkedRange.mr_End) * b;
    // The corrections bring both searches to the first frame of the new sign: in the example
    // values 5, 3, -2, -4 the forward result 3 - 1 and the backward result 0 + 2 both give
    // position 2. Even types move the end of the range, odd types its start; other types leave it
    // as it was.
    switch (type) {
    case 0:
        hi = NextZeroCrossing(t, hi) - b;
        break;
    case 1:
        lo = NextZeroCrossing(t, lo) - b;
        break;
    case 2:
        hi = PrevZeroCrossing(t, hi) + 2 * b;
        break;
    case 3:
        lo = PrevZeroCrossing(t, lo) + 2 * b;
        break;
    default:
        return;
    }
    // A moved edge may have passed the other one.
    if (lo > hi)
        std::swap(lo, hi);
    // Copied first so that the other fields of the range keep their contents, then handed over
    // through SetMarkedRange instead of being written directly.
    MarkedRange next = projekt->pi_MarkedRange;
    next.mr_Start = lo / b;
    next.mr_End = hi / b;
    SetMarkedRange(projekt, &projekt->pi_MarkedRange, &next);
}

namespace {

template <typename F>
void CombineTracks(SampleInfo* source, SampleInfo* target, int32_t sp, int32_t tp, int32_t length,
                   F f) {
    Progress progress(kMixText, tp, tp + length, 0, 1);
    const SampleInfo* track = target;
    // Source and target descend their overview levels together, and the mix stops at the level
    // where either has none left. Only the target is written; undo clip and change count are left
    // to the caller.
    for (; source != nullptr && target != nullptr && length > 0 && source->si_Length > 0 &&
           target->si_Length > 0;
         source = source->si_Overview, target = target->si_Overview, sp /= kOverviewFactor,
         tp /= kOverviewFactor, length /= kOverviewFactor) {
        // Limited by what remains of both tracks; a start beyond either end gives a negative n,
        // and the level is passed over.
        const int32_t n = std::min({length, source->si_Length - sp, target->si_Length - tp});
        Values a(kChunk), b(kChunk);
        for (int32_t i = 0; i < n; i += kChunk) {
            const int32_t m = std::min(kChunk, n - i);
            if (target == track)
                progress.At(tp + i);
            if (!ReadValues(source, sp + i, m, a.data()) ||
                !ReadValues(target, tp + i, m, b.data()))
                break;
            for (size_t k = 0; k < static_cast<size_t>(m); ++k)
                b[k] = f(target, a[k], b[k]);
            WriteValues(target, tp + i, m, b.data());
        }
    }
}

} // namespace

// The average of two values in range stays in range and needs no clamp. The shift rounds
// downwards, so -3 and 0 give -2.
void MixAverageTrack(SampleInfo* source, SampleInfo* target, int32_t position, int32_t length) {
    CombineTracks(source, target, position, position, length,
                  [](SampleInfo*, int32_t a, int32_t b) { return (a + b) >> 1; });
}

// Adds at full level, so loud passages are cut off at the target's limits: 20000 + 20000 ends at
// 32767 on a 16-bit track.
void MixTrackInto(SampleInfo* source, SampleInfo* target, int32_t sourcePosition,
                  int32_t targetPosition, int32_t length) {
    CombineTracks(source, target, sourcePosition, targetPosition, length,
                  [](SampleInfo* t, int32_t a, int32_t b) { return Clamp(t, int64_t{a} + b); });
}
