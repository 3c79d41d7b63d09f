/*
 * Stretches a sample project in time by cutting the source into overlapping pieces, called voices,
 * and adding them up at new output positions. RunStretchEffect picks the way: slices at beat
 * markers, regular segments, or the per-track kernels when the others do not apply or fail. The
 * first two share one global engine, which must be initialised with source and target before a
 * pass. The pass goes through the output in fixed windows; for each, a planner starts voices, the
 * mixer adds them into a block, and the block is written to the target. A voice that reaches past
 * its window stays alive for the next one.
 */
#include "arranger/effects/stretch/stretch_engine.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "arranger/effects/stretch/float_buffers.h"
#include "arranger/model/core/program_settings.h"
#include "arranger/model/edit/sample_kernels.h"
#include "arranger/model/files/media/track_data.h"
#include "arranger/model/project/arrangement/records.h"
#include "arranger/model/project/document/ranges_cursors.h"
#include "arranger/model/project/view/view_geometry.h"
#include "arranger/model/samples/sample_pages.h"
#include "platform/dsp/fft.h"

// A negative value switches this off. Otherwise AddVoice fails once the report counts that many
// splices, so 0 already fails the first voice.
int32_t StretchFailAfterVoices = -1;

namespace {

constexpr int32_t kStretchBlock = 16000;
// A window is judged in ten groups of 100 frames; the sub-peak arrays and the onset arithmetic
// depend on that split.
constexpr int32_t kBeatWindow = 1000;
constexpr int32_t kBeatListCapacity = 15000;
// When the ring is full, the oldest attack is overwritten.
constexpr int32_t kAttackRing = 100;
constexpr int32_t kAttackMargin = 100; // a splice moved for an attack ends this far before it
constexpr int32_t kMarkerSaveLimit = 100000;
constexpr uint32_t kProgressText = 1882;

StretchReport gReport;

// The channel layout of a pass: an interleaved track, a pair of mono tracks
// read as two channels, or one mono track.
struct Layout {
    SampleInfo* a = nullptr;
    SampleInfo* b = nullptr;
    int32_t channels = 1;
};

// An interleaved first track is used alone, whatever other tracks the project has. The second
// track is set only for a pair of mono tracks, and later code uses that to tell the two stereo
// forms apart. A project without tracks gives a null first track, which callers must test.
Layout LayoutOf(ProjektInfo* p) {
    Layout l;
    l.a = TrackAt(p, 0);
    if (l.a == nullptr)
        return l;
    if (l.a->si_Channels == 2) {
        l.channels = 2;
    } else if (p->pi_TrackCount >= 2) {
        l.b = TrackAt(p, 1);
        l.channels = l.b != nullptr ? 2 : 1;
    }
    return l;
}

// Reads frames [at, at + count) of the layout as floats (zeros outside).
void ReadFrames(const Layout& l, int32_t frames, int32_t at, int32_t count, float* out) {
    std::fill(out, out + static_cast<size_t>(count) * l.channels, 0.0f);
    if (count <= 0 || l.a == nullptr)
        return;
    float* into = out;
    int32_t first = 0;
    // For at = -3, first becomes 3 and the buffer pointer moves on three frames, so the frames
    // before the track keep the zeros filled in above.
    if (at < 0) {
        first = -at;
        into += static_cast<size_t>(first) * l.channels;
    }
    FloatTransfer t;
    t.buffer = into;
    t.trackA = l.a;
    t.trackB = l.b;
    t.limit = frames;
    t.first = first;
    t.end = count;
    t.position = at;
    t.oneChannel = l.channels == 1 ? 1 : 0;
    t.plain = &t; // positions before 0 were zeroed above
    ReadSamplesAsFloat(t);
}

// A piece of source, with its fades already applied, waiting to be added at outStart. Slot -999
// marks it free.
struct Voice {
    int32_t slot = -999;
    int32_t outStart = 0;
    int32_t srcStart = 0;
    int32_t length = 0;
    std::vector<float> data;
};

// The beat search over windows of 1000 frames, shared by the detection pass
// and the segment planner.
struct BeatScanner {
    int32_t threshold = 2500;
    int32_t minDistance = 2500;
    // Ring of the last ten window peaks; peakIndex is the place of the next one.
    float peaks[10] = {};
    int32_t peakIndex = 0;
    float previousSub[10] = {};
    // Far enough back for the first beat to pass the distance test, yet small enough for the
    // subtraction not to overflow.
    int32_t lastBeat = -1000000000;
    bool firstWindow = true;
    int32_t cleanCount = 0;
    // Set by the last Feed; cleanCount is raised by the caller, for markers it keeps.
    bool clean = false;

    void Reset(float sensitivity) {
        *this = BeatScanner{};
        // Higher sensitivity lowers the threshold: 50 gives 2500, 90 gives 500 and 100 gives 0.
        threshold = static_cast<int32_t>((10000.0f - sensitivity * 100.0f) * 0.5f);
        minDistance = MinDistance(threshold);
    }
    void ResetFixed(int32_t t) {
        *this = BeatScanner{};
        threshold = t;
        minDistance = MinDistance(t);
    }
    // A lower threshold lets weaker onsets through and therefore also allows beats closer
    // together.
    static int32_t MinDistance(int32_t t) {
        if (t >= 600)
            return 2500;
        if (t >= 400)
            return 1900;
        if (t >= 200)
            return 1600;
        if (t >= 100)
            return 1300;
        if (t >= 50)
            return 1000;
        if (t >= 10)
            return 750;
        return 450;
    }

    // One window of mono magnitudes; the onset position (before the zero
    // crossing snap) or -1.
    int32_t Feed(const float* mono, int32_t count, int32_t windowStart) {
        // A short last window fills only its first groups and leaves the others at zero: 250
        // frames give three sub-peaks.
        float sub[10] = {};
        float u = 0.0f;
        float running = 0.0f;
        for (int32_t i = 0; i < count; ++i) {
            const float v = std::fabs(mono[i]);
            running = std::max(running, v);
            u = std::max(u, v);
            if (i % 100 == 99 || i == count - 1) {
                sub[std::min<int32_t>(i / 100, 9)] = running;
                running = 0.0f;
            }
        }
        // The peaks of the two windows before this one, read before the current peak enters the
        // ring.
        const float p1 = peaks[(peakIndex + 9) % 10];
        const float p2 = peaks[(peakIndex + 8) % 10];
        peaks[peakIndex] = u;
        peakIndex = (peakIndex + 1) % 10;
        const int32_t distance = firstWindow ? 450 : minDistance;
        int32_t found = -1;
        clean = false;
        // The window must rise above both predecessors, so a beat that follows a single soft
        // window inside a loud passage is not reported.
        if (u - p1 > threshold && u - p2 > threshold) {
            const int32_t onset = OnsetIndex(sub);
            const int32_t at = windowStart + onset * 100;
            if (u > 200 && at - lastBeat > distance) {
                found = at;
                // An onset in the first window is returned but not remembered, so it does not hold
                // back a real beat shortly after the start.
                if (!firstWindow)
                    lastBeat = at;
            }
        }
        // Stored for windows without an onset too, because the next window's search may walk back
        // into them.
        std::memcpy(previousSub, sub, sizeof sub);
        firstWindow = false;
        return found;
    }

    // Finds the group in which the rise to the loudest sub-peak begins. With sub-peaks 20, 30, 40,
    // 600, 2600, 1000, 800 the loudest is group 4, and the walk down stops at group 3, since 40 is
    // below the floor of 50. The quiet run 40, 30, 20 confirms 3, so the onset lies 300 frames
    // into the window.
    int32_t OnsetIndex(const float* sub) {
        int32_t y = 0;
        for (int32_t i = 1; i < 10; ++i)
            if (sub[i] > sub[y])
                y = i;
        int32_t candidate = y;
        for (int32_t j = y; j > 0; --j) {
            const float before = sub[j - 1];
            // The foot of the rise is where the group before is no quieter or is nearly silent. A
            // group of 3000 or more is still part of the sound and never ends the walk.
            if ((before >= sub[j] || before <= 50.0f) && before < 3000.0f) {
                candidate = j;
                y = std::min(candidate + 2, 9);
                break;
            }
            candidate = j - 1;
        }
        // Walk back over the quiet sub-peaks before the rise, into the
        // previous window.
        int32_t quietRun = 0;
        int32_t remembered = candidate;
        const int32_t next = std::min(y + 1, 9);
        for (int32_t step = 0, j = next; step < 10; ++step, --j) {
            // Negative indexes read the previous window: -1 is its last group. With ten steps from
            // group 1 or later the index stays inside the array.
            const float v = j >= 0 ? sub[j] : previousSub[10 + j];
            // One of the first five groups below 4000 is enough to call the onset clean.
            if (step < 5 && v < 4000.0f)
                clean = true;
            if (v < 150.0f) {
                if (quietRun == 0)
                    remembered = std::max(j + 1, 0);
                // Three quiet groups in a row are needed, and a louder one starts the count again.
                // The end of the quiet run is used only when the group after the rise is still
                // above 500; otherwise the first estimate stands.
                if (++quietRun == 3)
                    return sub[next] > 500.0f ? std::min(remembered, 9) : candidate;
            } else {
                quietRun = 0;
            }
        }
        return candidate;
    }
};

// The first frame from at whose sign differs from its predecessor (mono) or
// whose channel sum changes sign and exceeds 50 (stereo).
int32_t SnapToZeroCrossing(const Layout& l, int32_t frames, int32_t at) {
    // One frame more than the span is read, because each comparison needs a predecessor. Without a
    // crossing in the span, the position comes back unchanged.
    const int32_t span = l.channels == 2 ? 200 : 400;
    std::vector<float> v(static_cast<size_t>(span + 1) * l.channels);
    ReadFrames(l, frames, at, span + 1, v.data());
    auto value = [&](int32_t i) {
        return l.channels == 2 ? v[2 * static_cast<size_t>(i)] + v[2 * static_cast<size_t>(i) + 1]
                               : v[static_cast<size_t>(i)];
    };
    for (int32_t i = 1; i <= span && at + i < frames; ++i) {
        const float a = value(i - 1), b = value(i);
        if (l.channels == 1) {
            if (b == 0.0f || (a < 0.0f) != (b < 0.0f))
                return at + i;
        } else if ((a < 0.0f) != (b < 0.0f) && std::fabs(b) > 50.0f) {
            return at + i;
        }
    }
    return at;
}

// The state of one pass over one source and target. Planning runs window after window and carries
// its position in the fields, so windows have to be processed in order, with ResetPass before the
// first.
class Engine {
public:
    ProjektInfo* source = nullptr;
    ProjektInfo* target = nullptr;
    int32_t srcStart = 0, srcEnd = 0, outStart = 0, outEnd = 0;
    double factor = 1.0;
    double pitch = 1.0;
    // 1 plans regular segments, any other value slices at the beat markers.
    int32_t planner = 1;
    // In segment planning this is the fade length, the search range for a splice, and the first
    // choice of segment length.
    int32_t u = 900;
    int32_t fadeOut = 0, fadeIn = 0;
    float sensitivity = 50.0f;
    int32_t blockLength = kStretchBlock;

    Voice voices[kStretchVoices];
    int32_t active = 0;
    int32_t started = 0;

    // Frames by which the last splice was moved for an attack. The next segment starts that much
    // later, or earlier if negative, in source and output alike.
    int32_t carried = 0;
    int32_t previousLag = 0;
    int32_t previousLength = 0;
    int32_t nextSegment = 0;
    int32_t nextBeat = 0;
    bool headDone = false;
    int32_t holdUntil = INT32_MIN; // the next voice may fade out from this source frame on

    BeatScanner scanner;
    int32_t attacks[kAttackRing] = {};
    int32_t attackIndex = 0;
    int32_t attackCount = 0;
    // Source frames before this one have been scanned for attacks.
    int32_t lookAheadEnd = 0;
    std::vector<int32_t> beats;

    std::vector<int32_t> savedMarkers;
    bool markersSaved = false;

    Layout layout;
    std::vector<float> block; // the output window [windowStart, windowEnd)
    int32_t windowStart = 0, windowEnd = 0;

    // Stores the two projects without taking ownership. The scanner is left alone; it is reset
    // where a pass or a detection begins.
    void Init(ProjektInfo* s, ProjektInfo* t) {
        source = s;
        target = t;
        factor = 1.0;
        pitch = 1.0;
        sensitivity = 50.0f;
        u = 900;
        FreeVoices();
        carried = previousLag = previousLength = 0;
    }

    void FreeVoices() {
        for (Voice& v : voices) {
            v.slot = -999;
            // Swapping with an empty vector gives the memory back, which clear() would not do.
            std::vector<float>().swap(v.data);
        }
        active = 0;
    }

    void FreeBuffers() {
        FreeVoices();
        std::vector<float>().swap(block);
    }

    void ResetPass(double f) {
        factor = f;
        blockLength = kStretchBlock;
        FreeVoices();
        std::fill(std::begin(attacks), std::end(attacks), 0);
        attackIndex = attackCount = 0;
        carried = previousLag = previousLength = 0;
        holdUntil = INT32_MIN;
        nextSegment = nextBeat = 0;
        headDone = false;
        lookAheadEnd = 0;
        started = 0;
        const bool identity = factor == 1.0 && pitch == 1.0;
        fadeOut = identity ? 0 : 600;
        fadeIn = identity ? 0 : 25;
        // Reads the target's cursors, so the markers to be used must be in place before the pass
        // starts.
        CollectBeatList();
    }

    // BeatFrom takes the first match, so the cursors have to come in ascending order. Negative
    // positions are dropped, and the list ends with the target's length even when there are no
    // cursors.
    void CollectBeatList() {
        beats.clear();
        const int32_t length = target->pi_Size;
        for (PlayListEntry* c : Cursors(target)) {
            if (static_cast<int32_t>(beats.size()) >= kBeatListCapacity)
                break;
            const int32_t at = c->ple_SourceStart;
            if (at < 0)
                continue;
            if (at >= length) {
                beats.push_back(length);
                return;
            }
            beats.push_back(at);
        }
        beats.push_back(length);
    }

    // false when the voice could not be started for lack of memory or size.
    bool AddVoice(int32_t s, int32_t t, int32_t length, int32_t fin, int32_t fout) {
        if (length <= 0)
            return true;
        // Voices that end inside the window have given it all they hold:
        // mixing them now frees their slots for the rest of the window.
        if (active >= kStretchVoices)
            MixFinishedVoices();
        if (active >= kStretchVoices)
            return true; // refused: no voice, not a failure
        if (length > kStretchBufferLimit)
            return false;
        if (StretchFailAfterVoices >= 0 && gReport.splices >= StretchFailAfterVoices)
            return false;
        Voice* v = nullptr;
        for (int32_t i = 0; i < kStretchVoices; ++i) {
            if (voices[i].slot == -999) {
                v = &voices[i];
                v->slot = i;
                break;
            }
        }
        // The slot was claimed before the allocation and must be released on failure, or it would
        // stay occupied without being counted in active.
        try {
            v->data.assign(static_cast<size_t>(length) * layout.channels, 0.0f);
        } catch (const std::bad_alloc&) {
            v->slot = -999;
            return false;
        }
        ReadFrames(layout, source->pi_Size, s, length, v->data.data());
        // The fades are cut to the voice's length, but may still overlap each other in a short
        // voice; both then apply to the same frames.
        fin = std::min(fin, length);
        fout = std::min(fout, length);
        const int32_t ch = layout.channels;
        // The fade-in runs from 0 to just under 1 and the fade-out from 1 down to 1/fout. With
        // equal lengths the two add up to 1 at each frame of the overlap, so matching material
        // keeps its level. A fade of 0 skips the loop and with it the division.
        for (int32_t k = 0; k < fin; ++k)
            for (int32_t c = 0; c < ch; ++c)
                v->data[static_cast<size_t>(k) * ch + c] *= static_cast<float>(k) / fin;
        for (int32_t j = length - fout; j < length; ++j)
            for (int32_t c = 0; c < ch; ++c)
                v->data[static_cast<size_t>(j) * ch + c] *= static_cast<float>(length - j) / fout;
        v->outStart = t;
        v->srcStart = s;
        v->length = length;
        ++active;
        ++started;
        ++gReport.splices;
        return true;
    }

    // Adds the voice's part of the window into the block and frees the voice
    // when nothing of it lies beyond the window.
    void MixVoice(Voice& v) {
        const int32_t ch = layout.channels;
        // A voice planned for a later window gives an empty range here and simply stays.
        const int32_t from = std::max(windowStart, v.outStart);
        const int32_t to = std::min(windowEnd, v.outStart + v.length);
        for (int32_t p = from; p < to; ++p)
            for (int32_t c = 0; c < ch; ++c)
                block[static_cast<size_t>(p - windowStart) * ch + c] +=
                    v.data[static_cast<size_t>(p - v.outStart) * ch + c];
        // Freeing at the window's end is also what keeps a voice mixed early from being added a
        // second time by Mix.
        if (v.outStart + v.length <= windowEnd) {
            v.slot = -999;
            std::vector<float>().swap(v.data);
            --active;
        }
    }

    void MixFinishedVoices() {
        for (Voice& v : voices)
            if (v.slot != -999 && v.outStart + v.length <= windowEnd)
                MixVoice(v);
    }

    void Mix() {
        for (Voice& v : voices)
            if (v.slot != -999)
                MixVoice(v);
    }

    void WriteBlock(int32_t v0, int32_t w0) {
        FloatTransfer t;
        t.buffer = block.data();
        t.trackA = TrackAt(target, 0);
        // Only a pair of mono tracks has a second track to write; an interleaved target goes
        // through the first alone.
        t.trackB = layout.b != nullptr ? TrackAt(target, 1) : nullptr;
        // The last window usually reaches past the end of the target, so the length goes along.
        t.limit = target->pi_Size;
        t.windowStart = v0;
        t.windowEnd = w0;
        t.first = 0;
        t.end = w0 - v0;
        t.position = v0;
        t.skipThreshold = -1;
        t.oneChannel = layout.channels == 1 ? 1 : 0;
        WriteFloatAsSamples(t);
    }

    // Scans source frames [from, to) for attacks into the ring.
    void ScanAttacks(int32_t from, int32_t to) {
        // Starting at lookAheadEnd keeps overlapping requests from feeding the same frames twice,
        // which would upset the scanner's peak history and enter attacks again.
        from = std::max(from, lookAheadEnd);
        to = std::min(to, srcEnd);
        if (to - from <= 0 || to - from > kStretchBufferLimit)
            return;
        std::vector<float> v(static_cast<size_t>(kBeatWindow) * layout.channels);
        std::vector<float> mono(kBeatWindow);
        for (int32_t w = from; w < to; w += kBeatWindow) {
            const int32_t n = std::min(kBeatWindow, to - w);
            ReadFrames(layout, source->pi_Size, w, n, v.data());
            ToMono(v.data(), n, mono.data());
            const int32_t at = scanner.Feed(mono.data(), n, w);
            if (at >= 0) {
                attacks[attackIndex] = SnapToZeroCrossing(layout, source->pi_Size, at);
                attackIndex = (attackIndex + 1) % kAttackRing;
                // Stops at the ring's size, so searches look at filled entries only.
                attackCount = std::min(attackCount + 1, kAttackRing);
            }
        }
        lookAheadEnd = to;
    }

    void ToMono(const float* v, int32_t n, float* mono) const {
        for (int32_t i = 0; i < n; ++i)
            mono[i] = layout.channels == 2 ? (v[2 * i] + v[2 * i + 1]) * 0.5f : v[i];
    }

    // The first attack at or after from, or -1.
    int32_t AttackFrom(int32_t from) const {
        // Once the ring has wrapped, its entries are no longer in order, so all of them are
        // compared.
        int32_t best = -1;
        for (int32_t i = 0; i < attackCount; ++i)
            if (attacks[i] >= from && (best < 0 || attacks[i] < best))
                best = attacks[i];
        return best;
    }

    int32_t BeatFrom(int32_t from) const {
        for (int32_t b : beats)
            if (b >= from)
                return b;
        return -1;
    }

    // The source distance between splices, which comes to length / |1 - f|. One fade length is
    // dropped or repeated per period: with 900 frames, f = 0.5 gives 1800 source frames for 900 of
    // output, and f = 1.5 gives 1800 for 2700. The closer f is to 1, the longer the period.
    double Period(double f, int32_t length) const {
        if (f == 1.0)
            return 8000.0;
        return f < 1.0 ? length * f / (1.0 - f) + length : -(length * f / (1.0 - f) + length);
    }

    void Mono(const float* v, int32_t n, std::vector<float>& out) const {
        out.resize(static_cast<size_t>(n));
        ToMono(v, n, out.data());
    }

    // The lag of the next segment's head against what the current voice
    // plays where the next one starts, one of 0..lags-1.
    int32_t SpliceLag(int32_t voiceSrc, int32_t voiceOut, int32_t nextSrc, int32_t nextOut,
                      int32_t lags) {
        // The upper bound is the one FindSpliceLag puts on its transform size.
        if (u <= 0 || u > 65536)
            return 0;
        const int32_t ch = layout.channels;
        std::vector<float> raw(static_cast<size_t>(2 * u) * ch);
        std::vector<float> a, b;
        ReadFrames(layout, source->pi_Size, voiceSrc + (nextOut - voiceOut), u, raw.data());
        Mono(raw.data(), u, a);
        // For a stretch the lag is later subtracted from the source position, so the search range
        // ends at nextSrc instead of starting there. A match at m = u - 1 is nextSrc itself and
        // returns lag 0.
        const int32_t base = factor > 1.0 ? nextSrc - (u - 1) : nextSrc;
        ReadFrames(layout, source->pi_Size, base, 2 * u, raw.data());
        Mono(raw.data(), 2 * u, b);
        for (float& x : b)
            x += 0.001f;
        const int32_t m = FindSpliceLag(a.data(), b.data(), u, lags);
        return factor > 1.0 ? u - 1 - m : m;
    }

    // Schedules the segments whose output starts before the end of the
    // window plus a margin; false on a failed voice.
    bool PlanSegments(int32_t v0, int32_t w0, bool firstWindow) {
        double f = factor;
        // Close to 1 the period would grow without useful limit. At these bounds and 900 frames it
        // is about 243000 and 214000. The changed factor is kept for the rest of the pass.
        if (f > 0.9963 && f < 1.0)
            f = 0.9963f;
        else if (f > 1.0 && f < 1.0042)
            f = 1.0042f;
        factor = f;
        int32_t length = u;
        const int32_t fade = u;
        double a = Period(f, length);
        // A shorter segment shortens the period in proportion: 900, 810, 729 and so on. The fade
        // keeps the full length u.
        while (a >= kStretchBufferLimit) {
            length = static_cast<int32_t>(length * 0.9);
            if (length == 0)
                length = 900;
            a = Period(f, length);
        }
        gReport.segmentLength = length;
        gReport.period = a;
        const int32_t x = srcStart;
        // The window's end in source frames. Attacks are needed beyond it because segments are
        // planned past the window's end.
        const int32_t srcW = x + static_cast<int32_t>((w0 - x) / f);
        // Attack protection over this window's and the next one's source.
        const int32_t srcNext = x + static_cast<int32_t>((w0 + blockLength - x) / f);
        // Later windows start at their own end, as the call before has already covered their
        // source.
        ScanAttacks(firstWindow ? x + static_cast<int32_t>((v0 - x) / f) : srcW, srcNext);
        // With u = 900 this is 3800 frames.
        const int32_t margin = 4 * fade + 200;
        while (true) {
            const int32_t k = nextSegment;
            // Computed from k and not by adding up the period, so rounding errors do not
            // accumulate.
            const int32_t s = x + static_cast<int32_t>(k * a);
            if (s >= srcEnd)
                return true;
            const int32_t t = x + static_cast<int32_t>(f * (s - x)) + carried;
            if (t >= w0 + margin)
                return true;
            // With f = 1.5 and a period of 1800, a voice lasts 1800 + 2 * 900 = 3600 output frames
            // while the next starts after 2700, which leaves 900 for the crossfade. With f = 0.5
            // it lasts 1800 and the next starts after 900: the same overlap, but the voice is then
            // nothing but fades.
            const int32_t segEnd = std::min<int32_t>(srcEnd, x + static_cast<int32_t>((k + 1) * a));
            int32_t g = segEnd - s;
            if (f > 1.0)
                g += 2 * fade;
            const bool last = segEnd >= srcEnd;
            int32_t change = 0;
            bool beforeAttack = false;
            const int32_t hold = holdUntil;
            // Cleared at once, so a hold reaches only the one voice after the attack.
            holdUntil = INT32_MIN;
            if (!last) {
                // The source range that this voice's fade-out can touch, depending on which lag it
                // was given. An attack in this range would be played while fading.
                const int32_t zs = f <= 1.0 ? segEnd - fade : segEnd;
                const int32_t ze = f <= 1.0 ? segEnd + fade : segEnd + 2 * fade;
                int32_t hit = AttackFrom(zs);
                // Without a detected attack a beat marker counts as one. The list always holds its
                // closing entry, so more than one entry is needed for a real marker.
                if (hit < 0 || hit > ze)
                    hit = beats.size() > 1 ? BeatFrom(zs) : -1;
                if (hit >= 0 && hit <= ze) {
                    // For f below 1, with segEnd 10000, fade 900 and an attack at 10500, ze is
                    // 10900 and change is -500. Even with the largest lag the voice then ends
                    // before 10400.
                    change = hit - ze - kAttackMargin;
                    // What the voice has left beyond its two fades.
                    const int32_t room = g - (carried + 2 * fade);
                    // A compression moves the splice before the attack even
                    // without room for both fades of the shortened voice:
                    // where every voice is all fade, the attack would sound
                    // only faded, or not at all.
                    if (-change > room && f >= 1.0)
                        change = -std::max(room, 0);
                    beforeAttack = f < 1.0;
                }
                // The voice that starts before an attack fades out only after
                // the attack's window.
                if (hold != INT32_MIN && hold + fade - segEnd > change) {
                    change = hold + fade - segEnd;
                    beforeAttack = false;
                }
                // A move larger than the segment itself would leave nothing to play, so the splice
                // stays where it was.
                if (-change > g) {
                    change = 0;
                    beforeAttack = false;
                }
                // The scanner places an attack up to a window before its rise.
                if (beforeAttack)
                    holdUntil = hit + kBeatWindow + kAttackMargin;
            }
            int32_t voiceSrc = s + carried;
            if (!firstWindow || k > 0)
                voiceSrc += f > 1.0 ? -previousLag : previousLag;
            // Source, output and length are shifted together: the voice still ends at s + g +
            // change, and the next one, moved by the same change, overlaps it by exactly one fade.
            int32_t voiceLen = g + change - carried;
            if (last)
                voiceLen = srcEnd - voiceSrc;
            // Only the voice that opens the output starts without a fade:
            // a later one without it would cut in over its predecessor.
            const int32_t fin = t <= outStart ? 0 : fade;
            const int32_t fout = last ? 0 : fade;
            if (!AddVoice(voiceSrc, t, voiceLen, fin, fout))
                return false;
            // Counted even when AddVoice refused the voice for want of a slot, so the plan moves
            // on.
            ++nextSegment;
            if (last)
                return true;
            const int32_t nextCarried = change;
            const int32_t nextS = x + static_cast<int32_t>((k + 1) * a);
            const int32_t nextT = x + static_cast<int32_t>(f * (nextS - x)) + nextCarried;
            // Before an attack the next voice starts at most the margin later:
            // a longer lag would slide the attack into its fade-in.
            previousLag = SpliceLag(voiceSrc, t, nextS + nextCarried, nextT,
                                    beforeAttack ? kAttackMargin + 1 : u);
            previousLength = voiceLen;
            carried = nextCarried;
        }
    }

    // Plays the slices between beat markers unchanged and moves only their starts. At factor 1.5,
    // beats at 10000 and 14000 go to 15000 and 21000, the first slice keeping its 4000 frames and
    // leaving a gap. At 0.5 they go to 5000 and 7000, and the slices overlap.
    bool PlanBeats(int32_t v0, int32_t w0, bool firstWindow) {
        fadeOut = 600;
        fadeIn = 25;
        const int32_t x = srcStart;
        const double f = factor;
        if (firstWindow && !headDone) {
            headDone = true;
            // The stretch before the first beat has no marker of its own. It starts the output
            // without a fade-in, and a beat at or before that position is skipped below so that it
            // does not sound twice.
            const int32_t first = BeatFrom(v0 + 1);
            const int32_t end = first < 0 ? srcEnd : std::min(first, srcEnd);
            if (!AddVoice(v0, v0, end - v0, 0, fadeOut))
                return false;
        }
        const int32_t n = static_cast<int32_t>(beats.size());
        while (nextBeat < n) {
            const int32_t p = beats[static_cast<size_t>(nextBeat)];
            if (p >= srcEnd)
                return true;
            const int32_t m = static_cast<int32_t>(x + f * (p - x));
            if (m >= w0)
                return true;
            // Advanced before the voice is made, so nextBeat already names the marker that ends
            // this slice.
            ++nextBeat;
            if (m < v0 || (firstWindow && m <= v0))
                continue;
            const int32_t next = nextBeat < n ? beats[static_cast<size_t>(nextBeat)] : srcEnd;
            if (!AddVoice(p, m, std::min(srcEnd, next) - p, fadeIn, fadeOut))
                return false;
        }
        return true;
    }

    bool RunPass() {
        const int32_t n = kStretchBlock;
        try {
            block.assign(static_cast<size_t>(n) * layout.channels, 0.0f);
        } catch (const std::bad_alloc&) {
            return false;
        }
        // Only an estimate for the progress display; the loop ends at outEnd. 160000 source frames
        // at factor 2 give 160000 / 8001 + 1 = 20.
        const int32_t blocks = (srcEnd - srcStart) / static_cast<int32_t>(n / factor + 1) + 1;
        StartProgress(0, blocks, kProgressText);
        bool ok = true;
        // A cleared g_ContinueFlag stops the pass between windows and leaves ok as it is, so a
        // stopped pass is not reported as a failure.
        for (int32_t k = 0; g_ContinueFlag; ++k) {
            const int32_t v0 = outStart + k * n;
            if (v0 >= outEnd && k >= blocks)
                break;
            if (v0 >= outEnd)
                break;
            const int32_t w0 = v0 + n;
            windowStart = v0;
            windowEnd = w0;
            std::fill(block.begin(), block.end(), 0.0f);
            const bool planned =
                planner == 1 ? PlanSegments(v0, w0, k == 0) : PlanBeats(v0, w0, k == 0);
            // A failed plan does not end the pass: the voices already started are still mixed and
            // written. The result then makes RunStretchEffect turn to another method.
            if (!planned) {
                ok = false;
                ++gReport.failedSteps;
            }
            Mix();
            WriteBlock(v0, w0);
            SetProgress(k);
        }
        StopProgress();
        return ok;
    }
};

// One engine serves the whole program, so two stretches cannot run at the same time.
Engine gEngine;

// InitStretchEngine must have been called with the same two projects, because ResetPass reads the
// target from the engine and not from the parameters. Returns 0 when either project has no track
// or a voice failed.
int Stretch(ProjektInfo* source, ProjektInfo* target, double factor, int32_t planner) {
    g_ContinueFlag = 1;
    Engine& e = gEngine;
    e.layout = LayoutOf(source);
    if (e.layout.a == nullptr || TrackAt(target, 0) == nullptr)
        return 0;
    e.planner = planner;
    gReport.planner = planner == 1 ? 1 : 0;
    e.ResetPass(factor);
    // Also clears the clean count of a detection, so CheckBeatMarkers has to judge detected
    // markers before this.
    e.scanner.ResetFixed(1250);
    e.srcStart = 0;
    e.srcEnd = source->pi_Size;
    e.outStart = 0;
    e.outEnd = target->pi_Size;
    const bool ok = e.RunPass();
    UpdateProjektOverviews(target, 0, target->pi_Size);
    target->pi_Changes = source->pi_Changes + 1;
    target->pi_Saved = 0;
    e.FreeBuffers();
    return ok ? 1 : 0;
}

// Markers at 0 and at the end do not count, since they cut nothing.
bool HasUsableBeatMarkers(ProjektInfo* target) {
    int32_t inside = 0;
    for (PlayListEntry* c : Cursors(target))
        if (c->ple_SourceStart > 0 && c->ple_SourceStart < target->pi_Size)
            ++inside;
    return inside > 0;
}

// Runs the plain kernels track by track, each source track into the target track at the same
// position. A stretch above kMaxStretchFactor and sample widths other than one or two bytes run no
// kernel.
void FallbackKernels(ProjektInfo* source, ProjektInfo* target, const EffectRequest* request,
                     double f) {
    const bool stretch = request->command == kEffectTimeStretch;
    const int32_t parts = target->pi_TrackCount;
    int32_t i = 0;
    SampleInfo* s = TrackAt(source, 0);
    for (SampleInfo* t : Tracks(target)) {
        if (s == nullptr)
            break;
        if (stretch) {
            if (f <= kMaxStretchFactor) {
                if (s->si_BytesPerValue == 1)
                    StretchChannel8(s, t, i, parts, f);
                else if (s->si_BytesPerValue == 2)
                    StretchChannel16(s, t, i, parts, f);
            }
        } else if (s->si_BytesPerValue == 1) {
            ResampleChannel8(s, t, i, parts, f);
        } else if (s->si_BytesPerValue == 2) {
            ResampleChannel16(s, t, i, parts, f);
        }
        if (t->si_Overview != nullptr)
            UpdateOverview(t, 0, t->si_Length);
        s = TrackAt(source, ++i);
    }
    target->pi_Saved = 0;
    target->pi_Changes = source->pi_Changes + 1;
}

} // namespace

const StretchReport& LastStretchReport() {
    return gReport;
}

int32_t FindSpliceLag(const float* a, const float* b, int32_t u, int32_t lags) {
    // The transform is at least 2 * u long, so no product of a and b wraps round: 900 frames use n
    // = 2048 for a largest index of 1798. b must hold 2 * u values.
    int32_t i = 2;
    while (i < u && i < 65536)
        i *= 2;
    const int32_t n = 2 * i;
    // Two extra floats, because the spectrum has n/2 + 1 complex pairs.
    std::vector<float> fa(static_cast<size_t>(n) + 2, 0.0f), fb(static_cast<size_t>(n) + 2, 0.0f);
    std::copy(a, a + std::min(u, n), fa.begin());
    std::copy(b, b + std::min(2 * u, n), fb.begin());
    if (!platform::RealFft(fa.data(), n) || !platform::RealFft(fb.data(), n))
        return 0;
    // conj(A) x B gives r[m] = sum a[j] b[j + m].
    for (int32_t k = 0; k <= n / 2; ++k) {
        const float ar = fa[2 * static_cast<size_t>(k)], ai = fa[2 * static_cast<size_t>(k) + 1];
        const float br = fb[2 * static_cast<size_t>(k)], bi = fb[2 * static_cast<size_t>(k) + 1];
        fb[2 * static_cast<size_t>(k)] = ar * br + ai * bi;
        fb[2 * static_cast<size_t>(k) + 1] = ar * bi - ai * br;
    }
    platform::CcsFft(fb.data(), n);
    int32_t best = 0;
    // The strict comparison keeps the smallest lag among equal matches.
    for (int32_t m = 1; m < std::min(u, lags); ++m)
        if (fb[static_cast<size_t>(m)] > fb[static_cast<size_t>(best)])
            best = m;
    // A weak best match, as in near silence, is not worth a shift.
    return fb[static_cast<size_t>(best)] > 10.0f ? best : 0;
}

void InitStretchEngine(ProjektInfo* source, ProjektInfo* target) {
    gEngine.Init(source, target);
}

int StretchBySegments(ProjektInfo* source, ProjektInfo* target, double factor) {
    return Stretch(source, target, factor, 1);
}

int StretchAtBeatMarkers(ProjektInfo* source, ProjektInfo* target, double factor) {
    if (!HasUsableBeatMarkers(target))
        return 0;
    return Stretch(source, target, factor, 0);
}

// Replaces the target's markers with those found in the source. InitStretchEngine must have set
// the target and the sensitivity; at its default of 50 the threshold is 2500. Markers at 0 and at
// the end frame the list, and the checks leave them out of their counts.
void DetectBeatMarkers(ProjektInfo* source) {
    ProjektInfo* target = gEngine.target;
    if (target == nullptr || source == nullptr)
        return;
    DeleteCursorsInRange(target, 0, source->pi_Size, nullptr);
    NewCursorEntry(target, {0, "Beat"});
    NewCursorEntry(target, {source->pi_Size, "Beat"});
    const Layout l = LayoutOf(source);
    if (l.a == nullptr)
        return;
    BeatScanner& scan = gEngine.scanner;
    scan.Reset(gEngine.sensitivity);
    std::vector<float> v(static_cast<size_t>(kBeatWindow) * l.channels);
    std::vector<float> mono(kBeatWindow);
    const int32_t frames = source->pi_Size;
    for (int32_t w = 0; w < frames && g_ContinueFlag; w += kBeatWindow) {
        const int32_t n = std::min(kBeatWindow, frames - w);
        ReadFrames(l, frames, w, n, v.data());
        for (int32_t i = 0; i < n; ++i)
            mono[static_cast<size_t>(i)] =
                l.channels == 2
                    ? (v[2 * static_cast<size_t>(i)] + v[2 * static_cast<size_t>(i) + 1]) * 0.5f
                    : v[static_cast<size_t>(i)];
        const int32_t at = scan.Feed(mono.data(), n, w);
        if (at < 0)
            continue;
        const int32_t snapped = SnapToZeroCrossing(l, frames, at);
        // Positions at either end are dropped, since markers stand there already.
        if (snapped > 0 && snapped < frames) {
            if (scan.clean)
                ++scan.cleanCount;
            NewCursorEntry(target, {snapped, "Beat"});
        }
    }
}

// Decides whether the markers are dense and regular enough to cut at. Gaps over 100000 frames are
// refused, and each block checked must hold 2 to 15 markers. Only blocks followed by more material
// are checked: with 250000 frames those at 0 and 100000, and none in a sample of up to 100000.
int CheckBeatMarkers(ProjektInfo* source, ProjektInfo* target, int afterDetection) {
    if (source == nullptr || target == nullptr || target->pi_CursorCount == 0)
        return 0;
    const int32_t length = source->pi_Size;
    if (length >= 264600001)
        return 0;
    std::vector<int32_t> at;
    for (PlayListEntry* c : Cursors(target))
        if (c->ple_SourceStart > 0 && c->ple_SourceStart < length)
            at.push_back(c->ple_SourceStart);
    if (at.empty())
        return 0;
    std::sort(at.begin(), at.end());
    int32_t previous = 0;
    for (int32_t p : at) {
        if (p - previous >= 100001)
            return 0;
        previous = p;
    }
    for (int32_t k = 0; k < length - 100000; k += 100000) {
        const auto inside =
            std::count_if(at.begin(), at.end(), [&](int32_t p) { return p > k && p < k + 100000; });
        if (inside < 2 || inside > 15)
            return 0;
    }
    // After a detection, nine in ten must be clean: of 20 markers, 18.
    if (afterDetection &&
        0.9 * static_cast<double>(at.size()) > static_cast<double>(gEngine.scanner.cleanCount))
        return 0;
    return 1;
}

// Keeps positions only. A result of 0 means there were no markers or too many, and nothing will be
// restored.
int SaveBeatMarkers() {
    Engine& e = gEngine;
    e.savedMarkers.clear();
    e.markersSaved = false;
    if (e.target == nullptr || e.target->pi_CursorCount == 0 ||
        e.target->pi_CursorCount > kMarkerSaveLimit)
        return 0;
    for (PlayListEntry* c : Cursors(e.target))
        e.savedMarkers.push_back(c->ple_SourceStart);
    e.markersSaved = true;
    return 1;
}

void RestoreBeatMarkers() {
    Engine& e = gEngine;
    if (!e.markersSaved || e.target == nullptr)
        return;
    // The full integer range also catches markers outside the sample. The restored ones are all
    // named Beat.
    DeleteCursorsInRange(e.target, INT32_MIN, INT32_MAX, nullptr);
    for (int32_t p : e.savedMarkers)
        NewCursorEntry(e.target, {p, "Beat"});
    e.markersSaved = false;
}

void ScaleMarkersToBeats(ProjektInfo* target, double factor) {
    if (target == nullptr)
        return;
    // The positions are copied out first, because the entries they come from are about to be
    // deleted.
    std::vector<int32_t> at;
    for (PlayListEntry* c : Cursors(target))
        at.push_back(c->ple_SourceStart);
    DeleteCursorsInRange(target, 0, target->pi_Size, nullptr);
    for (int32_t p : at) {
        if (p < 0)
            continue;
        const int32_t scaled = static_cast<int32_t>(factor * p);
        NewCursorEntry(target, {scaled, "Beat"});
        // The first marker past the end is still entered; the ones after it are left out.
        if (scaled > target->pi_Size)
            break;
    }
}

void RunStretchEffect(ProjektInfo* source, ProjektInfo* target, EffectRequest* request) {
    if (source == nullptr || target == nullptr || request == nullptr)
        return;
    // AddVoice compares the splice count in this report with its failure limit, so the count must
    // start at zero here.
    gReport = StretchReport{};
    const double f = request->parameter;
    request->mode = 0;
    const bool stretch = request->command == kEffectTimeStretch;
    if (OptionFlags2 & (kFlags2UseBeatMarkers | kFlags2DetectBeatMarkers))
        request->mode = 2;
    SampleInfo* first = TrackAt(source, 0);
    // Cutting at beats is tried for 16-bit samples only, first with the markers that are already
    // there and then, if the options allow it, with detected ones.
    if (stretch && request->mode == 2 && first != nullptr && first->si_BytesPerValue == 2) {
        InitStretchEngine(source, target);
        const int saved = SaveBeatMarkers();
        int done = 0;
        if (saved && (OptionFlags2 & kFlags2UseBeatMarkers) && CheckBeatMarkers(source, target, 0))
            done = StretchAtBeatMarkers(source, target, f);
        if (!done && (OptionFlags2 & kFlags2DetectBeatMarkers)) {
            DetectBeatMarkers(source);
            if (CheckBeatMarkers(source, target, 1))
                done = StretchAtBeatMarkers(source, target, f);
        }
        // Done before scaling, so that the markers the target came with are moved to the new
        // positions and not the detected ones.
        if (saved)
            RestoreBeatMarkers();
        gEngine.FreeBuffers();
        if (done) {
            ScaleMarkersToBeats(target, f);
            return;
        }
    }
    if (stretch) {
        InitStretchEngine(source, target);
        int done = 0;
        // Factors between these bounds go to the kernels, since PlanSegments would round them away
        // from 1.
        if (f <= 0.9963 || f >= 1.0042)
            done = StretchBySegments(source, target, f);
        gEngine.FreeBuffers();
        if (done) {
            ScaleMarkersToBeats(target, f);
            return;
        }
    }
    // 2 reports the kernels, where 1 stands for segments and 0 for beats. Commands other than the
    // time stretch come straight here.
    gReport.planner = 2;
    FallbackKernels(source, target, request, f);
    ScaleMarkersToBeats(target, f);
}
