#pragma once

// What the BPM detector does to the model, without its window: the markers
// "S" and "E" in the object's source, the tempo they and the beat count
// give, tapping against a clock the caller reads, and the four ways of
// leaving with a result (take the tempo, cut, split into pieces, the
// factors of stretching and resampling).

#include <cstdint>
#include <string>

#include "arranger/effects/tempo/bpm_detection.h"

struct ProjektInfo;
struct PlayListEntry;
struct ViewRect;

struct BpmSession {
    ProjektInfo* arrangement = nullptr;
    PlayListEntry* entry = nullptr;
    PlayListEntry* twin = nullptr; // on the partner track of a stereo pair
    ProjektInfo* source = nullptr; // the entry's object, shown in the view
    PlayListEntry* markerS = nullptr;
    PlayListEntry* markerE = nullptr;
    double tempo = 120.0;
    int32_t beats = 4;
    int32_t tapCount = -1; // -1: no tapping under way
    int32_t followWidth = 0;
    int32_t rate = 44100;
    int32_t loopPieces = 0;
    int64_t playStartMs = 0;
    int32_t playStartPosition = 0;
    int64_t firstTapMs = 0;
    int32_t firstTapPosition = 0;
};

// The first selected audio entry of the arrangement with its markers, tempo
// and view set up; false (the session empty) when there is none.
bool OpenBpmSession(BpmSession& s, ProjektInfo* arrangement);
// The dialog ended with a result: the object's and the arrangement's tempo
// and grid take the session's tempo.
void TakeBpmTempo(BpmSession& s);

int32_t BpmStart(const BpmSession& s);
int32_t BpmEnd(const BpmSession& s);
void SetBpmMarkers(BpmSession& s, int32_t start, int32_t end);
BeatSource BpmBeatSource(const BpmSession& s);
// The tempo of beats over a period, with the source's grid step following.
void SetBpmTempo(BpmSession& s, int32_t beats, double periodMs);
// The beats typed: the grid step and the tempo from the sector.
void SetBpmBeats(BpmSession& s, int32_t beats);
// The object's own whole-number tempo (0: none).
int32_t SourceTempoOf(const ProjektInfo* p);
// E − S as the beats at the tempo would span it (tempo at least 1).
int32_t BpmSectorLength(const BpmSession& s, double beats);

// The view range of the source's sample (and of the twin's).
void SetBpmView(BpmSession& s, int32_t first, int32_t last);
int32_t BpmViewStart(const BpmSession& s);
int32_t BpmViewEnd(const BpmSession& s);

// The typed texts read with "%f": the value in its limits, and the text the
// field shows when it was replaced (empty when it stands).
double ReadBpmTempoText(const char* text, std::string& replaced);
double ReadBpmBeatsText(const char* text, std::string& replaced);

// What a tap or a tap timer asks of the window.
enum class BpmPrompt { kKeep, kStart, kNeedTaps, kTapNumber };
struct BpmTapStep {
    BpmPrompt prompt = BpmPrompt::kKeep;
    int32_t number = 0; // taps needed, or taps so far
    bool startPlay = false;
    bool stopPlay = false;
    int64_t endTimerMs = -1; // timer 101 to set
    bool killEndTimer = false;
    bool setPauseTimer = false; // timer 100, 2000 ms
    bool killPauseTimer = false;
    bool tempoChanged = false;
    bool finished = false; // markers and tempo set: redraw everything
};
inline constexpr int kBpmPauseTimer = 100;
inline constexpr int kBpmEndTimer = 101;
inline constexpr int64_t kBpmPauseMs = 2000;

BpmTapStep BpmTap(BpmSession& s, int64_t nowMs, bool playing);
// Timer 100 or 101, Play/Stop and a paint end the tapping.
BpmTapStep EndBpmTapping(BpmSession& s);

// "<S" ">S" "<E" ">E" (keep 0) and "<R" ">R" (S with keep 1): the marker to
// the onset before or after it, E following S by the same distance with
// keep; the tempo follows the sector.
void StepMarkerToBeat(BpmSession& s, int marker, int forward, int keepLength);
// The view over [a − w/2, a + w/2] inside the source unless S and E both
// lie in it; true when it moved.
bool FollowBpmPosition(BpmSession& s, int32_t position, int32_t width);
// The columns [left, right) of the sector in a view: false when the view
// lies wholly inside it. A marker outside the view leaves the one-pixel
// column at the other.
bool BpmSectorColumns(const BpmSession& s, const ViewRect& view, int32_t& left, int32_t& right);
// Whether the point lies on an edge of a horizontal scroll bar's thumb of
// the source (1 pixel outside to 2 inside) whose view's share is 8 pixels
// or more, or a thumb-edge drag runs: the left-right size arrow shows there.
// Not during a drag of the markers.
bool BpmSizeCursorAt(const BpmSession& s, int32_t x, int32_t y);
// The fader at a position: the tempo, and E after S by the beats at it
// when moveEnd.
void BpmFaderMoved(BpmSession& s, int32_t position, bool moveEnd);

// OK: the entry (and the twin) moved to the next whole sector.
void MoveBpmEntryToBeat(BpmSession& s);
// "Couper": the entry plays only the sector, placed on a whole sector.
void CutBpmEntryToSector(BpmSession& s);
// "Démonter": the entry split into pieces a sector long.
void SplitBpmEntryIntoPieces(BpmSession& s);
// The resampling percentage offered and the stretch factor sent.
double BpmResamplePercent(const BpmSession& s);
