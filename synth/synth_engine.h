#pragma once

// The bass voice and its 16-step sequencer: one monophonic voice per
// instance, a saw or rounded square into a resonant state-variable low-pass
// with amplitude, filter and accent envelopes, glide between slid steps, a DC
// blocker, an optional soft distortion and a fixed output gain, locked to the
// host's playing position and tempo.

#include <cstdint>
#include <mutex>

namespace ravlin {

inline constexpr int kPatternSteps = 64;  // steps stored and saved
inline constexpr int kPatternLength = 16; // steps played
inline constexpr int32_t kDefaultRate = 44100;

struct TSynthPattern {
    int32_t length;
    // Note letter "c" to "b", "-" or "#", octave digit; "---" is a rest.
    char notes[kPatternSteps][3];
    int32_t gate[kPatternSteps];
    int32_t slide[kPatternSteps];
    int32_t accent[kPatternSteps];
};

struct TSynthParameters {
    double cutoff;
    double envelopeDepth; // the Decay knob
    double resonance;
    double accentAmount;
    double filterAttack; // setting, 0 to 1
    double decayTime;    // filter decay in seconds
    double waveform;     // 0 saw, 0.1 square
    double tune;         // octaves, -1 to +1
    double distortionMix;
    double distortionDrive;
    double outputVolume;
};

// What the editor edits and the saved state holds.
struct TSynthSettings {
    TSynthPattern pattern;
    TSynthParameters params;
};

enum TEnvelopeState : int32_t { kEnvAttack = 0, kEnvDecay = 1, kEnvRelease = 2, kEnvHold = 3 };

// Playback state, touched only by the rendering thread (and by the set-up
// before the first render).
struct TSynthVoice {
    int32_t rate;

    double cutoffTarget;
    double depthTarget;
    double dampingTarget;
    double accentTarget;
    double filterAttackFactor;
    double filterDecayCoef;
    double ampRelease;
    double targetFrequency;
    double prevCutoff;
    double prevDepth;
    double prevDamping;
    double prevAccent;
    double accentAttack;
    double elapsed; // seconds
    int32_t waveIndex;

    double phaseA; // waveforms 2 to 5
    double phaseB;

    int32_t step;
    int32_t samplesPerStep;
    int32_t sampleInStep;
    int32_t stepSlide;
    int32_t glide; // the previous step was slid
    int32_t stepAccent;
    int32_t stepGate;

    double frequency;

    int32_t ampState;
    int32_t filterState;
    int32_t accentState;
    double ampLevel;
    double filterLevel;
    double accentLevel;
    double filterAttackCoef;
    double filterDecay;
    double ampAttack;
    double ampDecay;

    double phase; // waveforms 0 and 1
    double low;
    double band;
    double high;
    double smooth;
    double dc;
    double squareSmooth;
    double oscillator; // the last oscillator value, held by unknown waveforms
};

// Threads: Render runs on the host's rendering thread (possibly its audio
// timer thread); everything that changes `settings` runs on the GUI thread and
// holds settingsLock while it writes. Render only tries the lock: when the GUI
// holds it, the block plays the previous block's snapshot, so the audio thread
// never waits and never sees a half-written pattern.
struct TSynthEngine {
    mutable std::mutex settingsLock;
    TSynthSettings settings; // guarded by settingsLock
    TSynthSettings snapshot; // the copy the current block plays
    TSynthVoice voice;
};

// The settings of a new instance.
TSynthSettings DefaultSettings();

// Sets the defaults: settings, snapshot and a silent voice at 44,100 Hz and
// 120 beats per minute.
void Initialise(TSynthEngine& engine);

// Initialises an instance with another's parameters and pattern. The source
// may be rendering at the same time, so its voice is not copied: the new
// voice starts from the defaults.
void CopySettingsFrom(TSynthEngine& engine, const TSynthEngine& source);

// Reads or replaces the settings under the lock (GUI thread).
TSynthSettings ReadSettings(const TSynthEngine& engine);
void WriteSettings(TSynthEngine& engine, const TSynthSettings& settings);

// Rendering thread, before each Render: the output rate (0 gives 44,100),
// the tempo and the playing position.
void SetOutputRate(TSynthEngine& engine, uint32_t rate);
// Samples per step := nearest(samplesPerBar / 16), at least 1.
void SetStepLength(TSynthEngine& engine, double samplesPerBar);
// Tempos of 0 or less leave the step length as it is.
void SetTempo(TSynthEngine& engine, double bpm);
// Positions before 0 count as 0.
void SetPosition(TSynthEngine& engine, int64_t position);

// Hz of a note text at a tune in semitones: 44 x 2^(e/12) with
// e = 12 x (octave - 2) + index + tune - 5; 0 for a rest, an unknown name or
// an octave that is not a digit.
double NoteFrequency(char letter, char accidental, char octave, double tuneSemitones);

// Integer nearest to x, ties to even, whatever the rounding mode.
double Nearest(double x);

// Writes n signed 16-bit mono samples. Allocates nothing and never waits.
void Render(TSynthEngine& engine, int16_t* out, int32_t n);

} // namespace ravlin
