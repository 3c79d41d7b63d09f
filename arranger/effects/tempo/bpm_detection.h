#pragma once

// Beat onsets of a 16-bit object and the tempo of a marked stretch of
// beats: the searches that snap the BPM detector's markers to the nearest
// onset, the refinement of a beat period over the following loops and the
// tempo of a period. Positions are value indices of one channel.

#include <cstdint>

struct SampleInfo;

struct BeatSource {
    SampleInfo* sample = nullptr;
    int32_t length = 0; // of the object's source project
    int32_t rate = 44100;
};

struct BeatHit {
    int32_t peak = 0;
    int32_t block = 0;
};

int32_t BeatThreshold(const BeatSource& s, int32_t position);
int IsQuietBefore(const BeatSource& s, int32_t position);
BeatHit FindNextBeat(const BeatSource& s, int32_t position);
BeatHit FindPrevBeat(const BeatSource& s, int32_t position);

// beats x 60000 / period, the period at least 0.1 ms, capped at 300 BPM.
double SetBpmFromSector(int32_t beats, double periodMs);
// The beat-group period from start to end refined over up to 31 loops;
// the tempo of beats over it.
double RefineBeatTempo(const BeatSource& s, int32_t start, int32_t end, int32_t beats,
                       int32_t* period = nullptr);

// The marker rules of the dialog.
int32_t SnapMarkerForward(const BeatSource& s, int32_t marker);
int32_t SnapMarkerBackward(const BeatSource& s, int32_t marker);
int32_t SnapMarkerAfterTap(const BeatSource& s, int32_t marker);
