/*
 * Keeps the tempo search for one selected audio entry: two named cursors, S and E, in the entry's
 * source project bound a sector of some number of beats, and the tempo either follows from its
 * length or sets it. OpenBpmSession comes first, since it fills the pointers, the rate and the tap
 * state the other functions work on. Tapping, stepping to an onset and a new beat count work out
 * the tempo, while the fader sets it directly. The tap functions run no playback or timers but
 * return a step that tells the caller what to do. The last functions carry the result to the
 * arrangement by moving, cutting or splitting the entry and its twin.
 */
#include "arranger/effects/tempo/bpm_session.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "arranger/audio/playback/play_unit.h"
#include "arranger/audio/record/record_takes.h"
#include "arranger/model/commands/tempo_grid.h"
#include "arranger/model/core/record_bytes.h"
#include "arranger/model/core/services.h"
#include "arranger/model/project/arrangement/entry_operations.h"
#include "arranger/model/project/arrangement/play_list_entry.h"
#include "arranger/model/project/arrangement/projekt_info.h"
#include "arranger/model/project/arrangement/records.h"
#include "arranger/model/project/arrangement/selected_audio.h"
#include "arranger/model/project/arrangement/track_entries.h"
#include "arranger/model/project/document/ranges_cursors.h"
#include "arranger/model/project/view/view_entry_points.h"
#include "arranger/model/project/view/view_geometry.h"
#include "arranger/model/project/view/view_zoom.h"

namespace {

constexpr int kBarsDisplay = 6; // bars and beats
// Place of the whole-number tempo in the project's private block; SourceTempoOf and TakeBpmTempo
// must agree on it, and 0 there reads as no stored tempo.
constexpr int kStoredTempoOffset = 16;
constexpr int32_t kPieceFade = 100;

PlayListEntry* Marker(const BpmSession& s, const char* name) {
    return s.source != nullptr ? FindCursorEntry(s.source, name) : nullptr;
}

// An existing cursor is returned where it stands; position matters only when a new one has to be
// made.
PlayListEntry* MarkerAt(ProjektInfo* p, const char* name, int32_t position) {
    if (PlayListEntry* c = FindCursorEntry(p, name))
        return c;
    return NewCursorEntry(p, CursorParams{position, name});
}

void PlaceCursor(ProjektInfo* p, PlayListEntry* c, int32_t position) {
    if (c != nullptr && c->ple_SourceStart != position)
        MoveCursor(p, c, position);
}

int32_t Length(const BpmSession& s) {
    return s.source != nullptr ? s.source->pi_Size : 0;
}

void SetMarkedRange(ProjektInfo* p, int32_t start, int32_t end) {
    p->pi_MarkedRange.mr_Start = start;
    p->pi_MarkedRange.mr_End = end;
}

SampleInfo* TrackOf(ProjektInfo* a, const PlayListEntry* entry) {
    for (auto [track, e] : Objects(a))
        if (e == entry)
            return track;
    return nullptr;
}

// The piece that a split of e at w left on e's track.
PlayListEntry* PieceAt(ProjektInfo* a, const PlayListEntry* e, int32_t w) {
    SampleInfo* track = e != nullptr ? TrackOf(a, e) : nullptr;
    if (track == nullptr)
        return nullptr;
    for (PlayListEntry* n : Entries(track))
        if (n != e && n->ple_Start == w && n->ple_Projekt == e->ple_Projekt)
            return n;
    return nullptr;
}

void RefreshTrackOf(ProjektInfo* a, const PlayListEntry* e) {
    if (SampleInfo* track = e != nullptr ? TrackOf(a, e) : nullptr)
        UpdateEntryAudibleRanges(a, track);
}

// The loop takes over the current source range, so callers must set that range first. A null entry
// is accepted because the twin or the next piece may not exist.
void FadePiece(PlayListEntry* e, int loop) {
    if (e == nullptr)
        return;
    e->ple_FadeIn = kPieceFade;
    e->ple_FadeOut = kPieceFade;
    if (loop != 0) {
        e->ple_LoopStart = e->ple_SourceStart;
        e->ple_LoopEnd = e->ple_SourceEnd;
        e->ple_Flags |= PLE_REDRAW_SECTION;
    }
}

// Moves the entry on the timeline only; the part of the source it plays stays the same.
void Shift(PlayListEntry* e, int32_t by) {
    if (e == nullptr)
        return;
    e->ple_Start += by;
    e->ple_End += by;
}

// by − (v mod by), nothing when v is a multiple already.
int32_t ToNextMultiple(int32_t v, int32_t by) {
    // A sector of length 0 gets no shift here instead of a division by zero. For example, 250 with
    // a step of 100 gives 50.
    if (by <= 0)
        return 0;
    const int32_t r = v % by;
    return r == 0 ? 0 : by - r;
}

// A leading number is enough, so "120 bpm" reads as 120. Text without one gives 0 and clears ok.
double ReadNumber(const char* text, bool& ok) {
    float v = 0.0f;
    ok = text != nullptr && std::sscanf(text, "%f", &v) == 1;
    return ok ? v : 0.0;
}

std::string OneDecimal(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", v);
    return text;
}

} // namespace

int32_t BpmStart(const BpmSession& s) {
    const PlayListEntry* c = Marker(s, "S");
    return c != nullptr ? c->ple_SourceStart : 0;
}

int32_t BpmEnd(const BpmSession& s) {
    const PlayListEntry* c = Marker(s, "E");
    return c != nullptr ? c->ple_SourceStart : 0;
}

// Both cursors must exist already, as a missing one is skipped and not created. They are looked up
// by name again after the moves, so the session does not rely on the old pointers surviving
// MoveCursor.
void SetBpmMarkers(BpmSession& s, int32_t start, int32_t end) {
    if (s.source == nullptr)
        return;
    PlaceCursor(s.source, Marker(s, "S"), start);
    PlaceCursor(s.source, Marker(s, "E"), end);
    s.markerS = Marker(s, "S");
    s.markerE = Marker(s, "E");
}

BeatSource BpmBeatSource(const BpmSession& s) {
    BeatSource b;
    b.sample = s.entry != nullptr ? s.entry->ple_Sample : nullptr;
    b.length = Length(s);
    b.rate = s.rate;
    return b;
}

void SetBpmTempo(BpmSession& s, int32_t beats, double periodMs) {
    s.tempo = SetBpmFromSector(beats, periodMs);
    if (s.source != nullptr && s.source->pi_Tempo > 0.0)
        s.source->pi_SamplesPerBeat = s.rate * 60.0 / s.source->pi_Tempo;
}

int32_t BpmSectorLength(const BpmSession& s, double beats) {
    // The floor of 1 BPM keeps the division defined for a tempo of 0. 4 beats at 120 BPM and rate
    // 44100 give 4 * 44100 * 60 / 120 = 88200 values.
    const double tempo = std::max(s.tempo, 1.0);
    return static_cast<int32_t>(beats * s.rate * 60.0 / tempo);
}

// All views of all tracks in the source get the same span, while the two readers below look only
// at the first view of the entry's sample.
void SetBpmView(BpmSession& s, int32_t first, int32_t last) {
    if (s.source == nullptr)
        return;
    for (SampleInfo* track : Tracks(s.source)) {
        for (ViewRect& v : track->si_Views) {
            v.vr_Start = first;
            v.vr_End = last;
        }
    }
}

int32_t BpmViewStart(const BpmSession& s) {
    const SampleInfo* t = s.entry != nullptr ? s.entry->ple_Sample : nullptr;
    return t != nullptr ? t->si_Views[0].vr_Start : 0;
}

int32_t BpmViewEnd(const BpmSession& s) {
    const SampleInfo* t = s.entry != nullptr ? s.entry->ple_Sample : nullptr;
    return t != nullptr ? t->si_Views[0].vr_End : 0;
}

// The session is cleared before the selection is checked, so a false return leaves it empty. An
// entry without a source project is refused, because the markers live in that project.
bool OpenBpmSession(BpmSession& s, ProjektInfo* a) {
    s = BpmSession{};
    PlayListEntry* e = FindFirstSelectedAudioEntry(a);
    if (e == nullptr || e->ple_Projekt == nullptr)
        return false;
    ProjektInfo* p = e->ple_Projekt;
    s.arrangement = a;
    s.entry = e;
    s.source = p;
    SetTimeGridMode(p, kBarsDisplay);
    s.twin = FindTwinEntry(a, e);
    const int32_t stored = SourceTempoOf(p);
    // A tempo stored in the source by an earlier TakeBpmTempo wins over the arrangement's tempo.
    s.tempo = stored != 0 ? stored : a->pi_Tempo;
    s.beats = 4;
    // Cursors left over from an earlier session keep their places, so the sector can differ from
    // the marked range set below, which follows the entry.
    s.markerS = MarkerAt(p, "S", e->ple_SourceStart);
    s.markerE = MarkerAt(p, "E", e->ple_SourceEnd);
    SetMarkedRange(p, e->ple_SourceStart, e->ple_SourceEnd);
    // -1 means that no tapping is under way; the next BpmTap then arms the count instead of
    // counting a tap.
    s.tapCount = -1;
    // Kept at 1 or more because later steps divide by it.
    s.rate = std::max(p->pi_Rate, 1);
    s.followWidth = 6 * s.rate;
    const int32_t start = BpmStart(s);
    const int32_t six = 6 * s.rate;
    // A long entry shows six seconds from the S marker. Otherwise the view runs to the end of the
    // source, and the E marker and the marked range are stretched to that end too.
    if (six < e->ple_SourceEnd - e->ple_SourceStart && six < p->pi_Size) {
        SetBpmView(s, start, start + six);
    } else {
        SetBpmView(s, start, p->pi_Size);
        SetBpmMarkers(s, start, p->pi_Size);
        p->pi_MarkedRange.mr_End = p->pi_Size;
    }
    return true;
}

int32_t SourceTempoOf(const ProjektInfo* p) {
    return LoadI32(p->pi_PrivateBlock, kStoredTempoOffset);
}

void TakeBpmTempo(BpmSession& s) {
    ProjektInfo* p = s.source;
    ProjektInfo* a = s.arrangement;
    if (p == nullptr || a == nullptr)
        return;
    // The stored copy loses its fraction: 127.8 is kept as 127, while pi_Tempo in the source keeps
    // the full value.
    StoreI32(p->pi_PrivateBlock, kStoredTempoOffset, static_cast<int32_t>(s.tempo));
    p->pi_Tempo = s.tempo;
    a->pi_Tempo = s.tempo < 1.0 ? 1.0 : s.tempo;
    a->pi_GridDivisions = std::max(a->pi_GridDivisions, 1);
    // The tempo and the divisions are raised to at least 1 above, before they are divided by here.
    // With 4 divisions at 120 BPM and rate 44100 this is 44100 * 240 / 480 = 22050.
    a->pi_SamplesPerBeat = a->pi_Rate * 240.0 / (a->pi_GridDivisions * a->pi_Tempo);
    UpdateTempoDisplay(a);
    CurrentServices().RedrawArrangement(a);
}

// The result lies within 20 to 300 for ordinary numbers, and replaced is filled only when the
// typed text was not used: "350" gives 300 and "300.0". An empty replaced means the text can stay
// as typed.
double ReadBpmTempoText(const char* text, std::string& replaced) {
    bool ok = false;
    double v = ReadNumber(text, ok);
    replaced.clear();
    if (!ok || v < 20.0) {
        v = 20.0;
        replaced = OneDecimal(v);
    } else if (v > 300.0) {
        v = 300.0;
        replaced = OneDecimal(v);
    }
    return v;
}

// Unlike the tempo there is no upper limit, and fractions pass: "2.5" is returned as 2.5.
double ReadBpmBeatsText(const char* text, std::string& replaced) {
    bool ok = false;
    double v = ReadNumber(text, ok);
    replaced.clear();
    if (!ok || v < 1.0) {
        v = 1.0;
        replaced = OneDecimal(v);
    }
    return v;
}

// The markers stay and the tempo adapts: a span of 88200 with 4 beats is 22050 values a beat, 120
// BPM at rate 44100. With an empty or reversed span only the beat count changes.
void SetBpmBeats(BpmSession& s, int32_t beats) {
    s.beats = std::max(beats, 1);
    const int32_t span = BpmEnd(s) - BpmStart(s);
    if (s.source == nullptr || span <= 0)
        return;
    s.source->pi_SamplesPerBeat = static_cast<double>(span) / s.beats;
    s.tempo = s.rate * 60.0 / s.source->pi_SamplesPerBeat;
}

// The first call arms the count, the following ones are the taps. now is a clock in milliseconds
// and must be the same clock for all calls, since only differences are used.
BpmTapStep BpmTap(BpmSession& s, int64_t now, bool playing) {
    BpmTapStep step;
    ProjektInfo* p = s.source;
    if (p == nullptr)
        return step;
    const int32_t n = std::max(s.beats, 1);
    const int32_t length = p->pi_Size;
    if (s.tapCount == -1) {
        s.tapCount = 0;
        step.prompt = BpmPrompt::kNeedTaps;
        // n beats are bounded by n + 1 taps, so 4 beats ask for 5.
        step.number = n + 1;
        p->pi_MarkedRange.mr_End = length;
        SetBpmView(s, BpmViewStart(s), length);
        if (!playing) {
            p->pi_PlayFlags &= ~PF_OUTSIDE;
            step.startPlay = true;
        }
        s.playStartPosition = BpmStart(s);
        // Playing time left from the S marker to the end of the source: 441000 values at rate
        // 44100 give 10000 ms.
        step.endTimerMs = static_cast<int64_t>(length - s.playStartPosition) * 1000 / s.rate;
        s.playStartMs = now;
        return step;
    }
    ++s.tapCount;
    step.setPauseTimer = true;
    // Further taps after the last needed one leave tempo and markers alone and only ask for the
    // pause timer again.
    if (s.tapCount > n + 1)
        return step;
    if (s.tapCount == 1) {
        if (playing) {
            step.killEndTimer = true;
            s.firstTapMs = now;
            // The place in the source is worked out from the time since play start: a tap 500 ms
            // after a start at 10000 lands on 32050 at rate 44100.
            s.firstTapPosition =
                static_cast<int32_t>((now - s.playStartMs) * s.rate / 1000 + s.playStartPosition);
            step.prompt = BpmPrompt::kTapNumber;
            step.number = 1;
        }
        return step;
    }
    const int64_t dt = now - s.firstTapMs;
    if (dt <= 0)
        return step;
    const int64_t reached = s.firstTapPosition + dt * s.rate / 1000;
    // A tap past the end of the source has no audio to mark, so the count is dropped and the next
    // call arms it afresh.
    if (reached >= length) {
        step.stopPlay = true;
        step.prompt = BpmPrompt::kStart;
        step.killPauseTimer = true;
        step.setPauseTimer = false;
        s.tapCount = -1;
        return step;
    }
    step.prompt = BpmPrompt::kTapNumber;
    step.number = s.tapCount;
    // tapCount taps span one beat fewer. The third tap 1000 ms after the first is 2 beats, so 120
    // BPM; the estimate is renewed with each tap.
    SetBpmTempo(s, s.tapCount - 1, static_cast<double>(dt));
    step.tempoChanged = true;
    if (s.tapCount == n + 1) {
        step.finished = true;
        if (playing) {
            step.stopPlay = true;
            const BeatSource src = BpmBeatSource(s);
            // Both ends may move back to a close onset, and the tempo is then taken again from the
            // distance between the markers, replacing the one measured by the clock.
            const int32_t start = SnapMarkerAfterTap(src, s.firstTapPosition);
            const int32_t end = SnapMarkerAfterTap(src, static_cast<int32_t>(reached));
            SetBpmMarkers(s, start, end);
            SetBpmTempo(s, n, static_cast<double>(end - start) * 1000.0 / s.rate);
            SetMarkedRange(p, start, end);
            const int32_t middle = start + (end - start) / 2;
            const int32_t three = 3 * s.rate;
            // Shows up to three seconds on either side of the sector's middle, cut off at the ends
            // of the source.
            SetBpmView(s, std::max(0, middle - three), std::min(length, middle + three));
        }
    }
    return step;
}

// Only the tap count is reset; a tempo already worked out from the taps stays in the session.
BpmTapStep EndBpmTapping(BpmSession& s) {
    BpmTapStep step;
    s.tapCount = -1;
    step.prompt = BpmPrompt::kStart;
    step.stopPlay = true;
    step.killEndTimer = true;
    step.killPauseTimer = true;
    return step;
}

// A nonzero marker means S, zero means E. When no onset is found, the searches answer with the
// start or the length of the source, and the marker goes there.
void StepMarkerToBeat(BpmSession& s, int marker, int forward, int keepLength) {
    if (s.source == nullptr)
        return;
    const BeatSource src = BpmBeatSource(s);
    const int32_t start = BpmStart(s);
    int32_t end = BpmEnd(s);
    const int32_t from = marker != 0 ? start : end;
    const int32_t to = forward != 0 ? FindNextBeat(src, from).block : FindPrevBeat(src, from).block;
    if (marker != 0) {
        if (keepLength != 0)
            end = std::min(end + (to - start), Length(s));
        SetBpmMarkers(s, to, end);
    } else {
        SetBpmMarkers(s, start, to);
    }
    // Has to follow the marker moves, as the marked range is read from the cursors.
    MarkedRangeFromCursors(s.source);
    SetBpmTempo(s, s.beats, static_cast<double>(BpmEnd(s) - BpmStart(s)) * 1000.0 / s.rate);
}

// The view is left alone while both markers are visible. Otherwise it is w wide and centred on a:
// a = 100000 and w = 60000 show 70000 to 130000, and near the ends it rests against them. True
// tells the caller that the view was set.
bool FollowBpmPosition(BpmSession& s, int32_t a, int32_t w) {
    const int32_t v0 = BpmViewStart(s), v1 = BpmViewEnd(s);
    const int32_t start = BpmStart(s), end = BpmEnd(s);
    if (start >= v0 && start <= v1 && end >= v0 && end <= v1)
        return false;
    const int32_t length = Length(s);
    if (a < w / 2)
        SetBpmView(s, 0, w);
    else if (a < length - w / 2)
        SetBpmView(s, a - w / 2, a + w / 2);
    else
        SetBpmView(s, length - w, length);
    return true;
}

bool BpmSectorColumns(const BpmSession& s, const ViewRect& v, int32_t& left, int32_t& right) {
    const int32_t start = BpmStart(s), end = BpmEnd(s);
    // With the view wholly inside the sector neither edge needs drawing, and left and right are
    // not set.
    if (v.vr_Start >= start && v.vr_End <= end)
        return false;
    left = SampleToPixelX(&v, start);
    right = SampleToPixelX(&v, end);
    // When the sector runs to or past the right side of the view, only its start is given, as a
    // strip one pixel wide. The next case does the same with the end when the start lies left of
    // the view.
    if (end >= v.vr_End)
        right = left + 1;
    if (start < v.vr_Start) {
        left = SampleToPixelX(&v, end);
        right = left + 1;
    }
    return true;
}

bool BpmSizeCursorAt(const BpmSession& s, int32_t x, int32_t y) {
    ProjektInfo* p = s.source;
    if (p == nullptr)
        return false;
    // A drag keeps the arrow while it moves an edge of the thumb; a marker
    // drag shows the plain cursor wherever it goes.
    if (ScrollDragBar >= 0)
        return ScrollDragKind != 0;
    if (MouseDragInProgress())
        return false;
    const int32_t bar = FindScrollBarAtPoint(p, x, y);
    if (bar < kMaxViews || HorizontalThumbShare(p, bar) < 8)
        return false;
    const auto side = [&](int32_t at) { return ScrollBarThumbSide(p, bar, at, y, 0); };
    // The two probes on either side of x make a grip a few pixels wide around each thumb edge,
    // reading -1 as before the thumb and 1 as behind it. If the left edge is at 100, x from 99 to
    // 102 counts.
    const bool atLeft = side(x + 1) != -1 && side(x - 3) == -1;
    const bool atRight = side(x + 3) == 1 && side(x - 1) != 1;
    return atLeft || atRight;
}

void BpmFaderMoved(BpmSession& s, int32_t position, bool moveEnd) {
    if (s.source == nullptr)
        return;
    // The fader counts hundredths of a BPM, so 12050 is 120.5.
    s.tempo = std::max(position * 0.01, 1.0);
    s.source->pi_SamplesPerBeat = s.rate * 60.0 / s.tempo;
    // S stays put and E follows the tempo, so a faster tempo shortens the sector. Without moveEnd
    // the markers and the marked range keep their places.
    if (moveEnd) {
        const int32_t start = BpmStart(s);
        const int32_t end = start + BpmSectorLength(s, s.beats);
        SetBpmMarkers(s, start, end);
        SetMarkedRange(s.source, start, end);
    }
}

void MoveBpmEntryToBeat(BpmSession& s) {
    if (s.entry == nullptr)
        return;
    // A sector shorter than one value would divide by zero below.
    const int32_t b = std::max(BpmSectorLength(s, s.beats), 1);
    // Positions are rounded up to a multiple of the sector length, counted from the arrangement's
    // zero: start 100000 and length 88200 move by 76400 to 176400. The twin gets the same shift,
    // not one of its own, so the pair stays in step.
    const int32_t by = ToNextMultiple(s.entry->ple_Start, b);
    Shift(s.entry, by);
    Shift(s.twin, by);
    RefreshTrackOf(s.arrangement, s.entry);
    RefreshTrackOf(s.arrangement, s.twin);
}

void CutBpmEntryToSector(BpmSession& s) {
    PlayListEntry* e = s.entry;
    if (e == nullptr)
        return;
    const int32_t start = BpmStart(s);
    // The end comes from tempo and beats, so an E marker placed elsewhere is moved to match.
    const int32_t end = start + BpmSectorLength(s, s.beats);
    SetBpmMarkers(s, start, end);
    const int32_t d = end - start;
    // Where S sounds on the timeline, then rounded up to a multiple of d. An entry at 50000 with
    // source start 10000 and S at 20000 gives 60000, and with d = 88200 it lands on 88200.
    int32_t f = e->ple_Start + (start - e->ple_SourceStart);
    f += ToNextMultiple(f, d);
    for (PlayListEntry* x : {e, s.twin}) {
        if (x == nullptr)
            continue;
        x->ple_SourceStart = start;
        x->ple_SourceEnd = end;
        x->ple_Start = f;
        x->ple_End = f + d;
        // Comes after the new source range, because the loop is copied from it.
        FadePiece(x, s.loopPieces);
        x->ple_Flags |= PLE_REDRAW_SECTION;
        RefreshTrackOf(s.arrangement, x);
    }
}

void SplitBpmEntryIntoPieces(BpmSession& s) {
    PlayListEntry* e = s.entry;
    ProjektInfo* a = s.arrangement;
    if (e == nullptr || a == nullptr || s.source == nullptr)
        return;
    const int32_t start = BpmStart(s);
    const int32_t end = start + BpmSectorLength(s, s.beats);
    SetBpmMarkers(s, start, end);
    const int32_t d = end - start;
    if (d <= 0)
        return;
    MarkEntriesForRedraw(a, 0, GetArrangementEnd(a));
    // The split works on selected entries, so both the entry and its twin must be selected before
    // the loop.
    e->ple_Flags = WithSelection(e->ple_Flags, true);
    if (s.twin != nullptr)
        s.twin->ple_Flags = WithSelection(s.twin->ple_Flags, true);
    const int32_t f = e->ple_Start;
    const int32_t g = start + f - e->ple_SourceStart;
    // Steps back from S in whole sectors to the first boundary within one sector of the entry's
    // start. With f = 50, d = 100 and S at 370 it passes 270 and 170 and stops at 70; a shift of
    // 30 then puts the entry at 80 and the first cut at 100.
    int32_t h = std::max(g, f);
    while (h > f + d)
        h -= d;
    const int32_t l = ToNextMultiple(h, d);
    Shift(e, l);
    Shift(s.twin, l);
    // When the boundary is the entry's own start, a cut there would split nothing off, so the
    // first one comes a sector later.
    int32_t w = h == f ? h + d + l : h + l;
    // Read after the shift and before the first cut, so the limit fits the moved entry and does
    // not depend on what splitting does to e. Audio past the end of the source is not counted.
    const int32_t last =
        e->ple_Start + (std::min(e->ple_SourceEnd, s.source->pi_Size) - e->ple_SourceStart);
    PlayListEntry* piece = e;
    PlayListEntry* twinPiece = s.twin;
    while (piece != nullptr && w < last) {
        if (SplitSelectedEntriesAt(a, w) == 0)
            break;
        RenumberCopiedGroupIds(a);
        // The part left of the cut is finished now; the walk then goes on with the part that
        // starts at w, for the entry and the twin separately.
        FadePiece(piece, s.loopPieces);
        FadePiece(twinPiece, s.loopPieces);
        piece = PieceAt(a, piece, w);
        twinPiece = PieceAt(a, twinPiece, w);
        w += d;
    }
    // The remainder after the last cut has not been faded in the loop.
    FadePiece(piece, s.loopPieces);
    FadePiece(twinPiece, s.loopPieces);
    RefreshTrackOf(a, e);
    RefreshTrackOf(a, s.twin);
}

// Percentage that brings the found tempo to the arrangement's: 130 against a found 100 gives 130.
// Without an arrangement the answer is 100, no change.
double BpmResamplePercent(const BpmSession& s) {
    const double detected = s.tempo > 0.0 ? s.tempo : 1.0;
    return s.arrangement != nullptr ? s.arrangement->pi_Tempo * 100.0 / detected : 100.0;
}
