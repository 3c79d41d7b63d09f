/*
 * Turns a stored step pattern and a set of parameters into 16-bit mono samples, one block per
 * Render call. Settings pass from the lock-guarded live copy to a snapshot at the start of each
 * block, and the sample loop reads only that snapshot. Each sample runs in a fixed order: step
 * clock, three envelopes, oscillator, filter and amplitude, optional distortion, output gain.
 * Oscillator phases, filter states and envelope levels stay in the voice between blocks, so
 * consecutive blocks join up. Rate, tempo and position have to be set in that order, because each
 * uses the result of the one before.
 */
#include "synth/synth_engine.h"

#include <climits>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace ravlin {

namespace {

double Clamp(double x, double lo, double hi) {
    return x < lo ? lo : (x > hi ? hi : x);
}

void SetNote(TSynthPattern& pattern, int step, const char* text) {
    std::memcpy(pattern.notes[step], text, 3);
}

TSynthVoice DefaultVoice(int32_t rate) {
    TSynthVoice v{};
    v.rate = rate;
    v.ampRelease = 0.994;
    v.accentAttack = 0.001;
    v.samplesPerStep = 3750;
    return v;
}

// Saw gives 0 and square 1; values outside the six known forms give -1.
int32_t WaveIndex(double waveform) {
    // The 0.5 with ties to even puts 0 on index 0, and 0.1 gives 1.3 and so index 1. The negated
    // range test below also sends NaN to -1 before the cast.
    const double index = Nearest(8.0 * waveform + 0.5);
    if (!(index >= 0.0 && index <= 5.0)) {
        return -1;
    }
    return static_cast<int32_t>(index);
}

// Attack aims at 1.1, not 1.0, so the level crosses 1.0 after a finite time: at 0.01 per sample
// from zero, about 239 samples. The sample that ends the attack already takes its first decay
// step. Hold leaves the level as it is.
void RunEnvelope(int32_t& state, double& level, double attack, double decay, double release) {
    if (state == kEnvAttack) {
        level += (1.1 - level) * attack;
        if (level >= 1.0) {
            state = kEnvDecay;
        }
    }
    if (state == kEnvDecay) {
        level -= level * decay;
    } else if (state == kEnvRelease) {
        level -= level * release;
    }
}

void StartStep(TSynthVoice& v, const TSynthPattern& pattern, double tuneSemitones) {
    const int s = v.step;
    const char* note = pattern.notes[s];
    v.targetFrequency = NoteFrequency(note[0], note[1], note[2], tuneSemitones);
    v.stepGate = pattern.gate[s];
    v.stepSlide = pattern.slide[s];
    v.stepAccent = pattern.accent[s];
    // After a slid step only the target pitch and the step flags change. The envelopes run on
    // without a new attack, and AdvanceStep moves the frequency towards the target.
    if (v.glide) {
        return;
    }
    v.ampState = v.filterState = v.stepGate ? kEnvAttack : kEnvHold;
    v.frequency = v.targetFrequency;
    v.ampAttack = 0.01;
    v.ampDecay = 0.0;
    v.ampRelease = 0.0025;
    // A filter attack setting of 0 gives 0.1 per sample and 0.5 gives 0.05, so larger settings
    // open the filter more slowly.
    v.filterAttackCoef = 1.0 - v.filterAttackFactor;
    if (!v.stepAccent) {
        v.filterDecay = v.filterDecayCoef;
    } else {
        // An accented step replaces the decay knob's rate with a fixed, much faster one; the
        // default knob gives about 0.000018 at 44,100 Hz.
        v.filterDecay = 0.0008;
        v.ampDecay = 0.00001;
        v.accentState = kEnvAttack;
    }
}

double WrapPhase(double phase) {
    return phase > 1.0 ? -1.0 : phase;
}

// Decaying envelopes and filter states sink into denormal numbers, which cost
// a hundred times more per operation. The block runs with denormals flushed
// to zero and gives the caller's floating-point mode back at the end.
class DenormalsFlushed {
public:
#if defined(__SSE2__)
    DenormalsFlushed() : saved_(_mm_getcsr()) {
        // 0x8000 flushes denormal results and 0x0040 reads denormal operands as zero. Or-ing them
        // in keeps the caller's rounding mode and exception masks.
        _mm_setcsr(saved_ | 0x8040);
    }
    ~DenormalsFlushed() {
        _mm_setcsr(saved_);
    }

private:
    unsigned saved_;
#endif
};

} // namespace

double Nearest(double x) {
    if (std::fabs(x - std::trunc(x)) == 0.5) {
        // Only exact halves come here: 2.5 becomes 1.25, rounds to 1 and gives 2, while 3.5
        // becomes 1.75, rounds to 2 and gives 4.
        return 2.0 * std::round(x / 2.0);
    }
    return std::round(x);
}

TSynthSettings DefaultSettings() {
    TSynthSettings s{};
    TSynthPattern& p = s.pattern;
    p.length = kPatternLength;
    // Steps past the played length keep zero bytes as their note text, which NoteFrequency answers
    // with 0.
    for (int i = 0; i < kPatternLength; ++i) {
        SetNote(p, i, "---");
        p.gate[i] = 1;
    }
    SetNote(p, 0, "c-2");
    SetNote(p, 4, "d#3");
    SetNote(p, 8, "f-3");
    SetNote(p, 12, "a-4");
    p.slide[1] = 1;
    p.slide[4] = 1;

    TSynthParameters& q = s.params;
    q.cutoff = 0.1;
    q.envelopeDepth = 0.05;
    q.resonance = 0.0;
    q.accentAmount = 0.2;
    q.filterAttack = 0.0;
    q.decayTime = 0.98;
    q.waveform = 0.0;
    q.tune = 0.0;
    q.distortionMix = 0.0;
    q.distortionDrive = 4.0;
    q.outputVolume = 0.93;
    return s;
}

void Initialise(TSynthEngine& engine) {
    WriteSettings(engine, DefaultSettings());
    // The first block may find the lock taken and play the snapshot, so it must already hold valid
    // settings.
    engine.snapshot = DefaultSettings();
    engine.voice = DefaultVoice(kDefaultRate);
    // Must follow the voice's set-up, whose rate it reads: 44100 x 240 / 120 is 88200 samples per
    // bar, and a sixteenth, 5512.5, rounds to 5512.
    SetTempo(engine, 120.0);
}

void CopySettingsFrom(TSynthEngine& engine, const TSynthEngine& source) {
    // The source's lock is released again before the target's is taken, so the two are never held
    // together and two copies in opposite directions cannot deadlock.
    const TSynthSettings settings = ReadSettings(source);
    Initialise(engine);
    WriteSettings(engine, settings);
    engine.snapshot = settings;
}

TSynthSettings ReadSettings(const TSynthEngine& engine) {
    std::lock_guard<std::mutex> guard(engine.settingsLock);
    return engine.settings;
}

void WriteSettings(TSynthEngine& engine, const TSynthSettings& settings) {
    std::lock_guard<std::mutex> guard(engine.settingsLock);
    engine.settings = settings;
}

void SetOutputRate(TSynthEngine& engine, uint32_t rate) {
    // The step length is not recomputed here, so a changed rate needs a SetTempo or SetStepLength
    // after it.
    engine.voice.rate = (rate == 0 || rate > INT32_MAX) ? kDefaultRate : static_cast<int32_t>(rate);
}

void SetStepLength(TSynthEngine& engine, double samplesPerBar) {
    const double length = Nearest(samplesPerBar / 16.0);
    // A step of 0 samples would divide by zero in SetPosition.
    if (!(length >= 1.0)) {
        engine.voice.samplesPerStep = 1;
    } else if (length > INT32_MAX) {
        engine.voice.samplesPerStep = INT32_MAX;
    } else {
        engine.voice.samplesPerStep = static_cast<int32_t>(length);
    }
}

void SetTempo(TSynthEngine& engine, double bpm) {
    if (!(bpm > 0.0)) {
        return;
    }
    // 240 is four beats of 60 seconds, so a bar is four beats long and a step is a sixteenth note.
    SetStepLength(engine, Nearest(engine.voice.rate * 240.0 / bpm));
}

void SetPosition(TSynthEngine& engine, int64_t position) {
    TSynthVoice& v = engine.voice;
    if (position < 0) {
        position = 0;
    }
    // With 5512 samples per step, position 100000 is step 18 at sample 784, which wraps to step 2
    // of 16. A position inside a step does not start that step's note; StartStep waits for the
    // next step boundary.
    v.sampleInStep = static_cast<int32_t>(position % v.samplesPerStep);
    v.step = static_cast<int32_t>((position / v.samplesPerStep) % engine.snapshot.pattern.length);
}

double NoteFrequency(char letter, char accidental, char octave, double tuneSemitones) {
    static constexpr char kNames[] = "c-c#d-d#e-f-f#g-g#a-a#b-";
    int index = -1;
    for (int i = 0; i < 12; ++i) {
        if (kNames[2 * i] == letter && kNames[2 * i + 1] == accidental) {
            index = i;
            break;
        }
    }
    // Note texts come unchecked from pattern files and saved states.
    if (index < 0 || octave < '0' || octave > '9') {
        return 0.0;
    }
    // "f-2" untuned gives e = 0 and 44 Hz; "f-3" gives 12 and 88 Hz.
    const double e = 12.0 * (octave - '0' - 2) + index + tuneSemitones - 5.0;
    return 44.0 * std::pow(2.0, e / 12.0);
}

namespace {

// The settings the block plays with: a copy of the live ones when the editor
// does not hold them, else the last copy. The decay is kept from zero.
void TakeSettings(TSynthEngine& engine) {
    // The lower limit is written back to the live settings too, so later reads of them see the
    // value played. Without it a decay time of 0 would divide by zero in Render.
    if (engine.settingsLock.try_lock()) {
        TSynthParameters& live = engine.settings.params;
        if (live.decayTime < 0.05) {
            live.decayTime = 0.05;
        }
        engine.snapshot = engine.settings;
        engine.settingsLock.unlock();
    } else if (engine.snapshot.params.decayTime < 0.05) {
        engine.snapshot.params.decayTime = 0.05;
    }
}

// One sample on in the pattern: a new step starts, a step's note is
// released past 60 % of it unless it slides, and a sliding note glides.
void AdvanceStep(TSynthVoice& v, const TSynthPattern& pattern, double tuneSemitones,
                 double releasePoint) {
    if (v.sampleInStep == 0) {
        StartStep(v, pattern, tuneSemitones);
    }
    // With 5512 samples per step the release begins at sample 3308. The accent envelope is not
    // released here and goes on decaying.
    if (v.sampleInStep >= releasePoint && !v.stepSlide) {
        v.ampState = v.filterState = kEnvRelease;
    }
    if (++v.sampleInStep >= v.samplesPerStep) {
        v.sampleInStep = 0;
        // Taken from the step that is ending, before StartStep overwrites stepSlide, so the slide
        // flag of one step governs the move into the next.
        v.glide = v.stepSlide;
        if (++v.step >= pattern.length) {
            v.step = 0;
        }
    }
    if (v.glide) {
        // Each sample closes 3 % of the remaining distance, which halves it in about 23 samples.
        v.frequency += (v.targetFrequency - v.frequency) * 0.03;
    }
}

// The oscillator's next sample of the voice's waveform, without its DC for
// the saw and square.
double Oscillate(TSynthVoice& v, double rate) {
    // The phase runs from -1 to 1, a span of 2, hence the factor: 441 Hz at 44,100 Hz moves 0.02
    // per sample.
    const double inc = 2.0 * v.frequency / rate;
    double s;
    switch (v.waveIndex) {
    case 0:
        v.phase = WrapPhase(v.phase + inc);
        s = Clamp(1.1 * v.phase, -1.0, 1.0);
        break;
    case 1:
        v.phase = WrapPhase(v.phase + inc);
        // The lagged phase swings around zero, and the gain of 160 clips it once it is beyond
        // 0.00625 either way, which leaves a square with rounded edges.
        v.squareSmooth += (v.phase - v.squareSmooth) * 0.01;
        s = Clamp(160.0 * v.squareSmooth, -1.0, 1.0);
        break;
    case 2:
    case 3:
    case 4: {
        static constexpr double kDetune[] = {2.004, 2.022, 1.01};
        v.phaseA = WrapPhase(v.phaseA + inc);
        // The factors compare with the 2.0 in inc: the first two run the second saw slightly
        // sharp, and 1.01 puts it nearly an octave below.
        v.phaseB = WrapPhase(v.phaseB + kDetune[v.waveIndex - 2] * v.frequency / rate);
        s = v.phaseA - v.phaseB;
        break;
    }
    case 5:
        v.phaseA = WrapPhase(v.phaseA + inc);
        // The threshold follows a sine with a period of four seconds, which sweeps the pulse
        // width. The 0.98 keeps it inside the phase range.
        s = 0.98 * std::sin(0.5 * v.elapsed * 3.1415926) >= v.phaseA ? -1.0 : 1.0;
        break;
    default:
        s = v.oscillator;
        break;
    }
    v.oscillator = s;

    s *= 0.7;
    if (v.waveIndex == 0 || v.waveIndex == 1) {
        v.dc += (s - v.dc) * 0.02;
        s -= v.dc;
    }
    return s;
}

// The resonant filter, opened by the filter envelope and the accent, and the
// amplitude.
double FilterSample(TSynthVoice& v, double s, double cutoff, double depth, double damping,
                    double accentAmount) {
    const double accent = v.accentLevel * accentAmount;
    const double amp = 7.0 * accent + v.ampLevel;
    // With cutoff 0.1, depth 0.05, a full envelope, no accent and 88 Hz this is 0.02 + 0.1 +
    // 0.016, about 0.136.
    const double f = Clamp((v.filterLevel + 2.0 * accent) * depth * (cutoff + 0.3) + cutoff +
                               (8.0 / 44100.0) * v.frequency,
                           0.0, 1.0);
    const double r = Clamp((1.0 - 0.8 * f) * damping, 0.0001, 0.9999);
    // The input gain falls from about 1 to 0.2 as the damping r falls, offsetting the resonance.
    // The order matters: high uses the last sample's band and low, then band and low take the new
    // values.
    v.high = (0.8 * r + 0.2) * s - r * v.band - v.low;
    v.band += f * v.high;
    v.low += f * v.band;
    v.smooth += (v.low - v.smooth) * f;
    s = v.smooth * amp;
    return s;
}

} // namespace

void Render(TSynthEngine& engine, int16_t* out, int32_t n) {
    if (n <= 0 || out == nullptr) {
        return;
    }
    TakeSettings(engine);

    const DenormalsFlushed flushed;
    TSynthVoice& v = engine.voice;
    const TSynthParameters& p = engine.snapshot.params;
    const TSynthPattern& pattern = engine.snapshot.pattern;
    const double rate = v.rate;

    v.cutoffTarget = p.cutoff;
    v.depthTarget = p.envelopeDepth;
    v.dampingTarget = 1.0 - p.resonance;
    v.accentTarget = p.accentAmount;
    v.filterAttackFactor = 0.1 * p.filterAttack + 0.9;
    // Gives a fall to a tenth in three times the decay time: 2.94 seconds for 0.98. StartStep
    // copies it, so a change is heard from the next step that starts without a glide.
    v.filterDecayCoef = -std::log(0.1) / (rate * 3.0 * p.decayTime);
    v.waveIndex = WaveIndex(p.waveform);

    // Parameter changes ramp linearly across the block from the last target.
    double cutoff = v.prevCutoff;
    double depth = v.prevDepth;
    double damping = v.prevDamping;
    double accentAmount = v.prevAccent;
    const double cutoffStep = (v.cutoffTarget - v.prevCutoff) / n;
    const double depthStep = (v.depthTarget - v.prevDepth) / n;
    const double dampingStep = (v.dampingTarget - v.prevDamping) / n;
    const double accentStep = (v.accentTarget - v.prevAccent) / n;
    // Storing the exact targets, not the ramped sums, keeps rounding errors from building up over
    // blocks.
    v.prevCutoff = v.cutoffTarget;
    v.prevDepth = v.depthTarget;
    v.prevDamping = v.dampingTarget;
    v.prevAccent = v.accentTarget;

    const bool distortion = p.distortionMix != 0.0;
    const double tuneSemitones = p.tune * 12.0;
    const double releasePoint = 0.6 * v.samplesPerStep;

    for (int32_t i = 0; i < n; ++i) {
        AdvanceStep(v, pattern, tuneSemitones, releasePoint);

        RunEnvelope(v.ampState, v.ampLevel, v.ampAttack, v.ampDecay, v.ampRelease);
        RunEnvelope(v.filterState, v.filterLevel, v.filterAttackCoef, v.filterDecay, v.filterDecay);
        // Follows the ramped damping: 0.01 per sample without resonance, down to 0.001 at full
        // resonance.
        v.accentAttack = damping * 0.009 + 0.001;
        RunEnvelope(v.accentState, v.accentLevel, v.accentAttack, 0.0004, 0.0);

        double s = Oscillate(v, rate);

        s = FilterSample(v, s, cutoff, depth, damping, accentAmount);

        if (distortion) {
            const double d = Clamp(s * p.distortionDrive, -1.0, 1.0);
            s = (1.0 - p.distortionMix) * s + p.distortionMix * d;
        }

        // Clamp lets NaN through, since both its comparisons are false, so the test below still
        // sees it. Full scale is 32000, inside the int16_t range.
        s = Clamp(s * p.outputVolume, -1.0, 1.0);
        // A filter driven into overflow gives NaN; it plays as silence.
        out[i] = std::isnan(s) ? 0 : static_cast<int16_t>(Nearest(s * 32000.0));

        cutoff += cutoffStep;
        depth += depthStep;
        damping += dampingStep;
        accentAmount += accentStep;
        v.elapsed += 1.0 / rate;
    }
}

} // namespace ravlin
