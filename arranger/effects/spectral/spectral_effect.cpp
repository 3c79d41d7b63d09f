/*
 * Connects the spectral engine to objects of an arrangement. An object's tracks are first
 * described as a channel layout, BaseRun turns that and a frame range into a SpectralRun, and
 * RunSpectralFilter then analyses it, filters it in place or fills a preview block. The analysis,
 * the offline pass and the preview share gSpectralParams and the run globals, so SpectralRunType
 * has to hold its value before BaseRun reads it. The preview state is changed with running false
 * and is published under the engine lock, which the renderer needs for each block.
 */
#include "arranger/effects/spectral/spectral_effect.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "arranger/effects/spectral/filter_bank.h"
#include "arranger/effects/spectral/spectral_engine.h"
#include "arranger/effects/spectral/spectral_params.h"
#include "arranger/model/commands/document_commands.h"
#include "arranger/model/core/engine_lock.h"
#include "arranger/model/core/error_report.h"
#include "arranger/model/core/services.h"
#include "arranger/model/files/media/track_data.h"
#include "arranger/model/project/arrangement/play_list_entry.h"
#include "arranger/model/project/arrangement/projekt_info.h"
#include "arranger/model/project/arrangement/records.h"
#include "arranger/model/samples/sample_info.h"

namespace {

const char* const kTooShort = "Sample or Range not long enough! Please increase the lenght! ";

// The engine's view of an object's channels: one interleaved track or one
// or two tracks.
struct Layout {
    SampleInfo* first = nullptr;
    SampleInfo* second = nullptr;
    int32_t channels = 1;
    bool interleaved = false;
};

// A null first marks an object without a usable track. An interleaved track wins over a second
// track, which is looked at only when the first one is not stereo.
Layout LayoutOf(ProjektInfo* p) {
    Layout l;
    if (p == nullptr)
        return l;
    l.first = TrackAt(p, 0);
    if (l.first == nullptr)
        return l;
    if (IsStereo(l.first)) {
        l.channels = 2;
        l.interleaved = true;
    } else if (p->pi_TrackCount >= 2 && TrackAt(p, 1) != nullptr) {
        l.second = TrackAt(p, 1);
        l.channels = 2;
    }
    return l;
}

// Asks the filter bank whether it has a shape for this precision at the current Resolution, so the
// answer can change when Resolution does.
bool FilterBankPrecision(int32_t p) {
    return FilterBankShapeOf(p, gSpectralParams.Resolution).valid;
}

// Object must not be null; the callers test it first.
SpectralRun BaseRun(ProjektInfo* object, ProjektInfo* second, int32_t start, int32_t end) {
    const Layout l = LayoutOf(object);
    SpectralRun r;
    r.operation = 1;
    r.source = l.first;
    // Mono and interleaved objects get the first track here too, so second is null only when
    // source is.
    r.second = l.second != nullptr ? l.second : l.first;
    r.channels = l.channels;
    r.layout = l.interleaved ? 2 : 1;
    r.start = std::max(start, 0);
    // With start -100, end 500 and a size of 400 the run becomes start 0, length 400. A reversed
    // range or one wholly outside gives length 0.
    r.length = std::max(std::min(end, object->pi_Size) - r.start, 0);
    r.available = r.length;
    r.endBound = object->pi_Size;
    // Depends on the global run type, not on a parameter: with any other type second is ignored
    // and the run has no carrier.
    if (SpectralRunType == 4) {
        const Layout c = LayoutOf(second);
        r.carrier = c.first;
        r.carrierChannels = c.channels;
        r.carrierSecond = c.second;
        r.carrierStep = 1;
    }
    return r;
}

// One channel at a time for the frame path of the lower precisions.
SpectralRun ChannelRun(SpectralRun r, int c) {
    if (r.channels == 2) {
        if (r.layout == 2) {
            // The step stays 2, so only the offset picks the channel. For a pair the step is 1 and
            // the source track is exchanged instead.
            r.channelOffset = c;
        } else if (c == 1) {
            r.source = r.second;
        }
    }
    r.channels = 1;
    return r;
}

// The run points to preview, and preview points into block, so block must not be resized while
// running is true.
struct PreviewState {
    ProjektInfo* object = nullptr;
    SpectralRun run;
    SpectralPreview preview;
    std::vector<float> block;
    bool running = false;
};
PreviewState gPreview;

} // namespace

// Chooses the frame range from Mode, then runs the engine once per wanted channel. The curve ends
// up in the slot of that Mode.
int AnalyseSpectrum(ProjektInfo* project, float seconds, int32_t rate) {
    if (project == nullptr)
        return 0;
    ProjektInfo* source = project;
    int32_t s = 0, w = project->pi_Size;
    if (IsArrangement(project)) {
        PlayListEntry* e = FindFirstSelectedEntry(project);
        if (e == nullptr || e->ple_Projekt == nullptr)
            return 0;
        source = e->ple_Projekt;
        s = e->ple_SourceStart;
        w = e->ple_SourceEnd - e->ple_SourceStart;
    }
    const int32_t t = source->pi_Size;
    // Kept in 64 bits until the smaller of it and the span is taken, so a long time cannot
    // overflow the frame count. At 44100 frames per second 2 seconds want 88200; a span of 100000
    // gives 88200 in Mode 1 but 50000 in Mode 2.
    const int64_t want = static_cast<int64_t>(static_cast<double>(seconds) * rate);
    int32_t length = w, start = s;
    switch (gSpectralParams.Mode) {
    case 1:
        length = seconds == 0.0f ? w : static_cast<int32_t>(std::min<int64_t>(want, w));
        break;
    case 2:
        length = seconds == 0.0f ? w : static_cast<int32_t>(std::min<int64_t>(want, w / 2));
        break;
    default:
        length = static_cast<int32_t>(std::min<int64_t>(want, w / 2));
        start = t - length;
        break;
    }
    if (PrepareSpectralBuffers() == 0 || !SpectralCurvesReady())
        return 0;
    // A negative time or span is refused as a range too short, at any size.
    if (seconds < 0.0f || length <= 0) {
        // The slot is emptied as well, so a refused analysis does not leave the former curve
        // behind; Ratio then treats these bins as unchanged.
        SpectralSlot& slot = SpectralCurves()->slots[gSpectralParams.Mode - 1];
        {
            EngineEditLock lock;
            std::fill(slot.AnalysisCurve.begin(), slot.AnalysisCurve.end(), 0.0f);
        }
        MessageBoxStr(kTooShort);
        return 1;
    }
    SpectralRun run = BaseRun(source, nullptr, start, start + length);
    run.operation = 0;
    run.available = length;
    // Saved because a mono run sets it to 1 for a while. Left at 3, Analyse would take the run for
    // the left half of a pair and leave an undivided sum in the curve.
    const int16_t channels = gSpectralParams.Channels;
    int result = 1;
    if (run.channels == 1) {
        gSpectralParams.Channels = 1;
        result = RunSpectralFilter(ChannelRun(run, 0));
    } else {
        if (channels == 1 || channels == 3)
            result = RunSpectralFilter(ChannelRun(run, 0));
        if (result != 0 && (channels == 2 || channels == 3)) {
            SpectralRun right = ChannelRun(run, 1);
            right.channelOffset = 1; // tells the engine it is the second of two
            result = RunSpectralFilter(right);
        }
    }
    gSpectralParams.Channels = channels;
    return result;
}

// Filters the range in place. It does not set SpectralContinueFlag itself: with that at 0 the
// simple frame path writes nothing and still reports success.
int RunSpectralPass(ProjektInfo* object, ProjektInfo* second, int32_t start, int32_t end,
                    int32_t type) {
    if (object == nullptr || TrackAt(object, 0) == nullptr)
        return 0;
    // Must come before BaseRun, which adds the carrier only for type 4.
    SpectralRunType = type;
    if (type == 4 && second == nullptr)
        second = object;
    SpectralRealtime = 0;
    if (PrepareSpectralBuffers() == 0 || !SpectralCurvesReady())
        return 0;
    const SpectralRun run = BaseRun(object, second, start, end);
    int result = 1;
    // The filter bank takes both channels in one run. The simple frame path handles one source and
    // offset per run, so stereo needs two, and the second is skipped when the first fails.
    if (FilterBankPrecision(gSpectralParams.Filter_Precision) || run.channels == 1) {
        result = RunSpectralFilter(run.channels == 1 ? ChannelRun(run, 0) : run);
    } else {
        for (int c = 0; c < 2 && result != 0; ++c)
            result = RunSpectralFilter(ChannelRun(run, c));
    }
    // Done after a failure too, since frames written before it stay in the sample.
    UpdateProjektOverviews(object, run.start, run.length);
    CurrentServices().RedrawArrangement(object);
    return result != 0 ? 1 : 0;
}

int ApplySpectralEffect(ProjektInfo* object, int32_t start, int32_t end) {
    SpectralContinueFlag = 1;
    // Type 4 is kept; whatever else the global holds becomes the plain filter.
    const int32_t type = SpectralRunType == 4 ? 4 : 1;
    ProjektInfo* second = type == 4 ? gVocoderSettings.SecondSample : object;
    return RunSpectralPass(object, second, start, end, type);
}

int StartSpectralPreview(ProjektInfo* object, int32_t position, int32_t maxValues) {
    // Clears running under the lock first, so the renderer no longer uses block while it is
    // assigned below.
    StopSpectralPreview();
    if (object == nullptr || TrackAt(object, 0) == nullptr || maxValues <= 0)
        return 0;
    if (PrepareSpectralBuffers() == 0 || !SpectralCurvesReady())
        return 0;
    PreviewState& s = gPreview;
    try {
        s.block.assign(static_cast<size_t>(maxValues), 0.0f);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    ProjektInfo* second = SpectralRunType == 4 && gVocoderSettings.SecondSample != nullptr
                              ? gVocoderSettings.SecondSample
                              : object;
    SpectralContinueFlag = 1;
    s.object = object;
    s.run = BaseRun(object, second, 0, object->pi_Size);
    s.preview =
        SpectralPreview{std::clamp(position, 0, object->pi_Size), maxValues, s.block.data()};
    s.run.preview = &s.preview;
    if (FilterBankPrecision(gSpectralParams.Filter_Precision_Realtime) &&
        PrepareFilterBankPreview(s.run) == 0)
        return 0;
    // The simple path previews the first channel alone; the run then has one channel, so a value
    // counts as a frame.
    if (!FilterBankPrecision(gSpectralParams.Filter_Precision_Realtime))
        s.run = ChannelRun(s.run, 0);
    {
        // Last step: the renderer may use the state as soon as running is set, so everything else
        // has to be in place.
        EngineEditLock lock;
        s.running = true;
    }
    return 1;
}

// Taking the lock waits for a block in progress to end. Only then is the filter bank's preview
// ended, when no later block can enter it.
void StopSpectralPreview() {
    {
        EngineEditLock lock;
        gPreview.running = false;
    }
    EndFilterBankPreview();
}

bool SpectralPreviewRunning() {
    return gPreview.running;
}

void RenderSpectralPreview(ProjektInfo* object, int16_t* out, int32_t values, bool engineLocked) {
    // Written first, so each early return below leaves silence, as does the part of out beyond the
    // block's size.
    std::fill(out, out + std::max(values, 0), int16_t{0});
    std::unique_lock<std::mutex> hold;
    if (!engineLocked) {
        // Tries instead of waiting, so an editor holding the lock costs one silent block and does
        // not stall the renderer.
        hold = TryEngineLock();
        if (!hold.owns_lock())
            return;
    }
    PreviewState& s = gPreview;
    if (!s.running || s.object != object || values <= 0)
        return;
    const int32_t n = std::min(values, static_cast<int32_t>(s.block.size()));
    SpectralRealtime = 1;
    s.preview.blockLength = n;
    if (RunSpectralFilter(s.run) == 0)
        return;
    for (int32_t i = 0; i < n; ++i)
        out[i] =
            static_cast<int16_t>(std::clamp(s.block[static_cast<size_t>(i)], -32768.0f, 32767.0f));
    // Position counts frames: 1024 values of a two-channel run advance it by 512. A failed block
    // leaves it where it was.
    s.preview.position += s.run.channels > 0 ? n / s.run.channels : n;
}

void SetVocoderFader(int32_t id, int32_t position) {
    VocoderSettings& v = gVocoderSettings;
    // Fader positions 0 ... 40 (or 50) are dB + 40; the bottom is silence.
    const auto level = [position] {
        const float db = static_cast<float>(position - 40);
        // Position 40 gives 0 dB and gain 1, position 20 gives -20 dB and gain 0.1, and position 0
        // gives -100 dB, a gain of 0.00001.
        return db == -40.0f ? -100.0f : db;
    };
    switch (id) {
    case 700:
        v.Fader700 = position;
        v.Smoothing = static_cast<float>(position);
        break;
    case 701:
        v.Fader701 = position;
        v.NoiseLevelDb = level();
        v.NoiseGain = std::pow(10.0f, v.NoiseLevelDb / 20.0f);
        break;
    case 702:
        v.Fader702 = position;
        v.ImpulseLevelDb = level();
        v.ImpulseGain = std::pow(10.0f, v.ImpulseLevelDb / 20.0f);
        break;
    case 703:
        v.Fader703 = position;
        // The integer division makes steps of whole semitones: positions 1200 to 1299 all give 12,
        // an octave above 27.5, so 55 Hz.
        v.PitchHz = 27.5f * std::pow(2.0f, static_cast<float>(position / 100) / 12.0f);
        break;
    case 704:
        v.Fader704 = position;
        v.SampleLevelDb = level();
        v.SampleGain = std::pow(10.0f, v.SampleLevelDb / 20.0f);
        break;
    default:
        break;
    }
}
