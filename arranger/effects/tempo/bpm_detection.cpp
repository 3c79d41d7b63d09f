/*
 * Finds beat onsets by comparing the peak levels of neighbouring blocks of 50 values: a jump of at
 * least a third of the loudest value in a nearby window of up to a second marks an onset. The
 * forward and backward searches share that threshold and turn down a stronger jump when another
 * one came shortly before it. Tempo refinement and marker snapping build on the block position the
 * searches return. No state is kept between calls.
 */
#include "arranger/effects/tempo/bpm_detection.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "arranger/model/samples/sample_info.h"
#include "arranger/model/samples/sample_pages.h"

namespace {

constexpr const char* kSource = "FindBPM";
constexpr int32_t kBlock = 50;
constexpr int32_t kSteadyBlocks = 40;

// count values from position; positions before the start read as the first
// value, positions at or past the end as 0. false without a pointer.
bool ReadValues(const BeatSource& s, int32_t position, int32_t count, int16_t* out) {
    if (s.sample == nullptr || s.sample->si_BytesPerValue != 2)
        return false;
    const int32_t length = s.sample->si_Length;
    if (length <= 0)
        return false;
    int32_t i = 0;
    if (position < 0) {
        VPointer* first = CreateShortPointer(s.sample, 0, VP_READ, kSource, __LINE__);
        if (first == nullptr)
            return false;
        const int16_t v = CurrentShort(first);
        DeleteVPointer(first, kSource, __LINE__);
        for (; i < count && position + i < 0; ++i)
            out[i] = v;
    }
    if (i < count && position + i < length) {
        VPointer* w = CreateShortPointer(s.sample, position + i, VP_READ, kSource, __LINE__);
        if (w == nullptr)
            return false;
        for (; i < count && position + i < length; ++i)
            out[i] = static_cast<int16_t>(ReadSampleValue(w));
        DeleteVPointer(w, kSource, __LINE__);
    }
    for (; i < count; ++i)
        out[i] = 0;
    return true;
}

// Only positive values count, so a block without one has level 0. The strict comparison keeps the
// first of several equal maxima.
int32_t Level(const int16_t* v, int32_t n, int32_t* firstMax = nullptr) {
    int32_t level = 0;
    int32_t at = 0;
    for (int32_t i = 0; i < n; ++i) {
        if (v[i] > level) {
            level = v[i];
            at = i;
        }
    }
    if (firstMax != nullptr)
        *firstMax = at;
    return level;
}

} // namespace

int32_t BeatThreshold(const BeatSource& s, int32_t position) {
    int32_t w = s.rate;
    const int32_t l = s.length;
    int32_t start = 0;
    // Near the end the window moves back to stay one second long: with rate 44100, length 100000
    // and position 80000 it starts at 55900. A shorter object is measured whole.
    if (l - position >= w)
        start = position;
    else if (w < l)
        start = l - w;
    else
        w = l;
    if (w <= 0)
        return 0;
    std::vector<int16_t> v(static_cast<size_t>(w));
    if (!ReadValues(s, start, w, v.data()))
        return position;
    return Level(v.data(), w) / 3;
}

// Covers the 2000 values from position onward, so callers pass a point 2000 before the hit. The
// threshold is also measured from there rather than at the hit, and a failed read counts as quiet.
int IsQuietBefore(const BeatSource& s, int32_t position) {
    const int32_t theta = BeatThreshold(s, position);
    std::vector<int16_t> v(kBlock * kSteadyBlocks);
    if (!ReadValues(s, position, kBlock * kSteadyBlocks, v.data()))
        return 1;
    int32_t previous = Level(v.data(), kBlock);
    for (int32_t b = 1; b < kSteadyBlocks; ++b) {
        const int32_t level = Level(v.data() + b * kBlock, kBlock);
        if (level - previous > theta)
            return 0;
        previous = level;
    }
    return 1;
}

// The block at p + 50 only supplies the first level to compare with, so the earliest block that
// can be reported is p + 100. When no onset follows, both fields hold the length; a silent window
// hands p back.
BeatHit FindNextBeat(const BeatSource& s, int32_t p) {
    const int32_t l = s.length;
    const int32_t theta = BeatThreshold(s, p);
    if (p + 100 >= l)
        return {l, l};
    if (theta <= 0)
        return {p, p};
    int16_t v[kBlock];
    if (!ReadValues(s, p + 50, kBlock, v))
        return {0, 0};
    int32_t previous = Level(v, kBlock);
    int32_t i = p + 100;
    int32_t rise = 0;
    bool steady = true;
    BeatHit hit;
    while (rise < theta || !steady) {
        if (i + kBlock > l) {
            return {l, l};
        }
        if (!ReadValues(s, i, kBlock, v))
            return {0, 0};
        int32_t at = 0;
        const int32_t level = Level(v, kBlock, &at);
        hit = {i + at + 1, i};
        i += kBlock;
        rise = level - previous;
        previous = level;
        steady = true;
        // A hit at 5000 checks the values 3000 to 4999. Hits up to 2000 lack that much lead and
        // pass unchecked.
        if (rise > theta && hit.block >= 2001)
            steady = IsQuietBefore(s, hit.block - 2000) != 0;
    }
    return hit;
}

BeatHit FindPrevBeat(const BeatSource& s, int32_t p) {
    const int32_t theta = BeatThreshold(s, p);
    if (p < 50)
        return {0, 0};
    // At the length itself there is no value, so the search starts from the last one.
    if (p == s.length)
        --p;
    if (theta <= 0)
        return {p, p};
    int16_t v[kBlock];
    if (!ReadValues(s, p - 49, kBlock, v))
        return {0, 0};
    int32_t later = Level(v, kBlock);
    int32_t c = p;
    int32_t rise = 0;
    bool steady = true;
    BeatHit hit;
    while (rise < theta || !steady) {
        if (c - kBlock <= 0)
            return {0, 0};
        // The block read backward: c - 1 - 49 down to c - 50 - 49.
        if (!ReadValues(s, c - 99, kBlock, v))
            return {0, 0};
        int32_t level = 0;
        int32_t peak = c - 1;
        for (int32_t k = 0; k < kBlock; ++k) {
            const int16_t x = v[kBlock - 1 - k];
            if (x > level) {
                level = x;
                peak = c - 1 - k;
            }
        }
        // Going backward, a beat shows as a drop in level. From p = 5000 the blocks 4951 to 5000
        // and 4901 to 4950 are compared, c becomes 4950 and the reported block is 4900.
        c -= kBlock;
        hit = {peak, c - 50};
        rise = later - level;
        later = level;
        steady = true;
        if (rise > theta) {
            if (c <= 2050)
                return {0, 0};
            // The checked stretch ends right before the reported block: c = 4950 reads 2900 to
            // 4899. Where that does not fit, the search has already answered with the start.
            steady = IsQuietBefore(s, c - 2050) != 0;
        }
    }
    return hit;
}

double SetBpmFromSector(int32_t beats, double periodMs) {
    // The absolute value lets swapped markers still give a tempo. 4 beats over 2000 ms give 240000
    // / 2000 = 120.
    const double ms = std::max(std::fabs(periodMs), 0.1);
    return std::min(beats * 60000.0 / ms, 300.0);
}

double RefineBeatTempo(const BeatSource& s, int32_t start, int32_t end, int32_t beats,
                       int32_t* period) {
    int32_t c = end - start;
    int32_t b = end;
    for (int32_t i = 2; i <= 31; ++i) {
        b += c;
        if (b >= s.length)
            break;
        // The onset is sought around the predicted loop end and averaged over i loops, so its
        // error shrinks as i grows. With start 0, period 22050 and i = 2, an onset at 44120 gives
        // d = 22060, which is within 50 and becomes the new period. An onset further off is
        // ignored and the prediction simply runs on.
        const int32_t h = FindNextBeat(s, b - 500).block;
        const int32_t d = (h - start) / i;
        if (std::abs(c - d) < 50) {
            b = h;
            c = d;
        }
    }
    if (period != nullptr)
        *period = c;
    return SetBpmFromSector(beats, c * 1000.0 / s.rate);
}

int32_t SnapMarkerForward(const BeatSource& s, int32_t marker) {
    return FindNextBeat(s, marker).block;
}

int32_t SnapMarkerBackward(const BeatSource& s, int32_t marker) {
    return FindPrevBeat(s, marker).block;
}

int32_t SnapMarkerAfterTap(const BeatSource& s, int32_t marker) {
    const int32_t before = FindPrevBeat(s, marker).block;
    // The marker moves back only to an onset less than 25 ms earlier, 1102 values at 44100;
    // otherwise the tapped place stands.
    return marker - before < s.rate / 40 ? before : marker;
}
