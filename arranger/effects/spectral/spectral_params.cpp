/*
 * Holds the shared state of the spectral filter and vocoder and moves it between memory, the
 * display's snapshot and a preset on disk. PrepareSpectralBuffers turns the Resolution in
 * gSpectralParams into a new curve store, and InstallStore swaps that in for the engine.
 * LoadSpectralPreset ties the parts together: it reads the keys, prepares the store, fills in the
 * stored gains, rebuilds the targets and then calls the editor's hooks. That order matters, since
 * the store's size and the number of gains read both come from Resolution.
 */
#include "arranger/effects/spectral/spectral_params.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>

#include "arranger/model/core/engine_lock.h"
#include "platform/profile/folders.h"
#include "platform/profile/profile.h"

SpectralParams gSpectralParams;
SpectralEngineSizes gSpectralSizes;
VocoderSettings gVocoderSettings;
SpectralSnapshot gSpectralSnapshot;
int32_t SpectralRunType = 1;

namespace {

constexpr const char* kSection = "Spektral-Filter-Parameter";
constexpr size_t kWorkBufferBytes = 524288;

SpectralParams gSavedParams;
SpectralEngineSizes gSavedSizes;
SpectralCurveStore* gStore = nullptr;
bool gReady = false;
// True until a store has been made. While it is set, PrepareSpectralBuffers builds flat curves
// instead of carrying old ones over, and FreeSpectralBuffers does nothing.
bool gFirstUse = true;
SpectralEditorHooks gNoHooks;
SpectralEditorHooks* gHooks = &gNoHooks;

// The store becomes the live one under the engine lock; the old one is
// freed after.
void InstallStore(SpectralCurveStore* next, bool ready) {
    SpectralCurveStore* old = nullptr;
    {
        // Pointer and flag change under one lock, so a reader that holds it sees a pair that
        // belongs together. The delete waits until the lock is released, which keeps the time the
        // engine may have to wait short.
        EngineEditLock lock;
        old = gStore;
        gStore = next;
        gReady = ready;
    }
    delete old;
}

std::string Ltoa(long v) {
    char text[32];
    std::snprintf(text, sizeof text, "%ld", v);
    return text;
}

// Writes the bytes lowest first whatever the host's order, so 1.0f (bits 3F800000) goes out as 00
// 00 80 3F. Entries past the end of v are written as 0.0, which keeps each slot's block at count
// values.
void PutFloats(std::ofstream& out, const std::vector<float>& v, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        const float f = i < static_cast<int32_t>(v.size()) ? v[static_cast<size_t>(i)] : 0.0f;
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        const char b[4] = {static_cast<char>(bits & 0xFF), static_cast<char>((bits >> 8) & 0xFF),
                           static_cast<char>((bits >> 16) & 0xFF),
                           static_cast<char>((bits >> 24) & 0xFF)};
        out.write(b, 4);
    }
}

// Reads up to count floats; a short file leaves the rest as it was.
void GetFloats(std::ifstream& in, std::vector<float>& v, int32_t count) {
    for (int32_t i = 0; i < count && i < static_cast<int32_t>(v.size()); ++i) {
        unsigned char b[4];
        if (!in.read(reinterpret_cast<char*>(b), 4))
            return;
        const uint32_t bits = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
                              static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
        float f;
        std::memcpy(&f, &bits, 4);
        v[static_cast<size_t>(i)] = f;
    }
}

// The field's present value is handed over as the default for a key that is absent.
template <typename T> void ReadKey(const std::string& path, const char* key, T& field) {
    field = static_cast<T>(platform::ProfileReadInt(path, kSection, key, static_cast<long>(field)));
}

template <typename T>
void ReadChecked(const std::string& path, const char* key, T& field, bool (*ok)(int32_t)) {
    const long v = platform::ProfileReadInt(path, kSection, key, static_cast<long>(field));
    // The second test matters where long has 64 bits: 4294968320 is cut to 1024 by the cast and
    // would pass ok, but it differs from the uncut value. A refused value leaves the field
    // unchanged.
    if (ok(static_cast<int32_t>(v)) && v == static_cast<int32_t>(v))
        field = static_cast<T>(v);
}

bool IsMode(int32_t v) {
    return v >= 1 && v <= 3;
}

} // namespace

SpectralCurveStore* SpectralCurves() {
    return gStore;
}

bool SpectralCurvesReady() {
    return gReady && gStore != nullptr;
}

void SetSpectralFirstUse(bool on) {
    gFirstUse = on;
}

// Only the pointer is kept: the caller owns the object and must install null, which brings back
// the do-nothing hooks, before destroying it.
void InstallSpectralEditorHooks(SpectralEditorHooks* hooks) {
    gHooks = hooks != nullptr ? hooks : &gNoHooks;
}

void SetSpectralDefaults(bool vocoder) {
    const float vol = gSpectralParams.Vol;
    gSpectralParams = SpectralParams{};
    gSpectralParams.Vol = vol;
    gSpectralSizes.Switches[0] = 1;
    gSpectralSizes.Switches[1] = 0;
    gSpectralSizes.Switches[2] = 1;
    gSpectralSizes.Switches[3] = 1;
    gSpectralSizes.Volold = 1.0f;
    gSpectralSizes.ResolutionIndex = 2;
    if (vocoder) {
        gSpectralParams.Resolution = 2048;
        gSpectralParams.Filter_Precision = 7;
        gSpectralParams.Filter_Precision_Realtime = 7;
        gSpectralParams.Morph_Mode = 1;
        gSpectralSizes.ResolutionIndex = 3;
        // The chosen second sample outlives the reset, so its name and pointer are copied before
        // the assignment overwrites them.
        const std::string name = gVocoderSettings.SecondSampleName;
        ProjektInfo* second = gVocoderSettings.SecondSample;
        gVocoderSettings = VocoderSettings{};
        gVocoderSettings.SecondSample = second;
        gVocoderSettings.SecondSampleName = name;
    }
    gSpectralSizes.FftSize = gSpectralParams.Resolution;
}

void SaveSpectralParams() {
    // The saved copy's own Mode is kept here, and the current Mode in RestoreSpectralParams, so a
    // restore never switches the mode.
    const int16_t mode = gSavedParams.Mode;
    gSavedParams = gSpectralParams;
    gSavedParams.Mode = mode;
    gSavedSizes = gSpectralSizes;
}

void RestoreSpectralParams() {
    const int16_t mode = gSpectralParams.Mode;
    gSpectralParams = gSavedParams;
    gSpectralParams.Mode = mode;
    gSpectralSizes = gSavedSizes;
}

// The fields here and in SpectralParamsChanged must stay the same set, or a change goes unnoticed.
// Filter_Precision_Realtime is in neither, so altering it alone doesn't count as a change.
void TakeSpectralSnapshot() {
    const SpectralParams& p = gSpectralParams;
    SpectralSnapshot& s = gSpectralSnapshot;
    s.Resolution = p.Resolution;
    s.Analyse_Precision = p.Analyse_Precision;
    s.Morph_Mode = p.Morph_Mode;
    s.Drawmode = p.Drawmode;
    s.Freq_lin_vs_log = p.Freq_lin_vs_log;
    s.dB_lin_vs_log = p.dB_lin_vs_log;
    s.Scrollx = static_cast<int32_t>(p.Scrollx);
    s.Scrolly = static_cast<int32_t>(p.Scrolly);
    s.Zoomx = p.Zoomx;
    s.Zoomy = p.Zoomy;
    s.Zoomy_Filter = p.Zoomy_Filter;
    s.Analyse_Accuracy = p.Analyse_Accuracy;
    s.Notes_vs_kHz = p.Notes_vs_kHz;
    s.Threshold = p.Threshold;
    s.Max_Range = p.Max_Range;
    s.Min_Range = p.Min_Range;
    s.Channels = p.Channels;
    s.Gitter = p.Gitter;
    s.Number_Figures = p.Number_Figures;
    s.Filter_Precision = p.Filter_Precision;
    if (p.Mode != 0)
        s.Anal_Frames = p.Anal_Frames;
    s.Mode = p.Mode;
    s.Vol = p.Vol;
    s.Edit_Mode = p.Edit_Mode;
}

int SpectralParamsChanged() {
    const SpectralParams& p = gSpectralParams;
    const SpectralSnapshot& s = gSpectralSnapshot;
    const bool same =
        s.Resolution == p.Resolution && s.Analyse_Precision == p.Analyse_Precision &&
        s.Morph_Mode == p.Morph_Mode && s.Drawmode == p.Drawmode &&
        s.Freq_lin_vs_log == p.Freq_lin_vs_log && s.dB_lin_vs_log == p.dB_lin_vs_log &&
        static_cast<float>(s.Scrollx) == p.Scrollx && static_cast<float>(s.Scrolly) == p.Scrolly &&
        s.Zoomx == p.Zoomx && s.Zoomy == p.Zoomy && s.Zoomy_Filter == p.Zoomy_Filter &&
        s.Analyse_Accuracy == p.Analyse_Accuracy && s.Notes_vs_kHz == p.Notes_vs_kHz &&
        s.Threshold == p.Threshold && s.Max_Range == p.Max_Range && s.Min_Range == p.Min_Range &&
        s.Channels == p.Channels && s.Gitter == p.Gitter && s.Number_Figures == p.Number_Figures &&
        s.Filter_Precision == p.Filter_Precision && s.Anal_Frames == p.Anal_Frames &&
        s.Mode == p.Mode && s.Vol == p.Vol && s.Edit_Mode == p.Edit_Mode;
    return same ? 0 : 1;
}

bool IsSpectralResolution(int32_t v) {
    // v & (v - 1) clears the lowest set bit, so it is 0 only for a power of two: 1024 & 1023 is 0,
    // while 1536 & 1535 leaves 1024. The range test ahead of it rules out 0 and negatives.
    return v >= 256 && v <= 131072 && (v & (v - 1)) == 0;
}

bool IsSpectralPrecision(int32_t v) {
    return (v >= 0 && v <= 5) || v == 7 || v == 8 || v == 10;
}

// Only newSize / 2 values are written, and to must already hold that many; its upper half stays as
// it was. Sizes are expected to be powers of two, which makes the divisions below exact.
void ResampleCurves(const std::vector<float>& from, int32_t oldSize, std::vector<float>& to,
                    int32_t newSize) {
    const int32_t half = newSize / 2;
    const int32_t oldHalf = std::min<int32_t>(oldSize / 2, static_cast<int32_t>(from.size()));
    if (oldHalf <= 0 || half <= 0)
        return;
    if (newSize > oldSize) {
        // Growing repeats each old value q times: from 1024 to 4096 q is 4, new bins 0 to 3 take
        // old bin 0, and bin 2047 takes old bin 511.
        const int32_t q = newSize / oldSize;
        for (int32_t i = 0; i < half; ++i)
            to[static_cast<size_t>(i)] = from[static_cast<size_t>(std::min(i / q, oldHalf - 1))];
    } else if (newSize < oldSize) {
        // Shrinking takes the mean of each group: from 4096 to 1024 group is 4, and new bin 511
        // averages old bins 2044 to 2047. The min repeats the last value when from is shorter than
        // oldSize / 2.
        const int32_t group = oldSize / newSize;
        for (int32_t i = 0; i < half; ++i) {
            double sum = 0.0;
            for (int32_t k = 0; k < group; ++k)
                sum += from[static_cast<size_t>(std::min(i * group + k, oldHalf - 1))];
            to[static_cast<size_t>(i)] = static_cast<float>(sum / group);
        }
    } else {
        for (int32_t i = 0; i < half; ++i)
            to[static_cast<size_t>(i)] = from[static_cast<size_t>(i)];
    }
}

int PrepareSpectralBuffers() {
    SpectralEngineSizes& z = gSpectralSizes;
    const int32_t r = gSpectralParams.Resolution;
    if (z.AllocatedSize == 0)
        z.AllocatedSize = r;
    SpectralCurveStore* old = gStore;
    if (!gFirstUse && old != nullptr && gReady && z.AllocatedSize == r)
        return 1;
    std::unique_ptr<SpectralCurveStore> next;
    try {
        next = std::make_unique<SpectralCurveStore>();
        next->size = r;
        for (SpectralSlot& s : next->slots) {
            s.AnalysisCurve.assign(static_cast<size_t>(r), 0.0f);
            s.FilterCurve.assign(static_cast<size_t>(r), 1.0f);
            s.TargetCurve.assign(static_cast<size_t>(r), 0.0f);
        }
        for (std::vector<float>& w : next->work)
            w.assign(static_cast<size_t>(r), 0.0f);
        for (int i = 0; i < 2; ++i)
            next->buffers[i].assign(kWorkBufferBytes, 0);
    } catch (const std::bad_alloc&) {
        // An allocation failure gives up the old store as well, so SpectralCurvesReady turns false
        // and the next call builds anew. The half-made store is freed by next.
        InstallStore(nullptr, false);
        return 0;
    }
    if (!gFirstUse && old != nullptr) {
        // Filter and target curves survive a size change, stretched or averaged by ResampleCurves.
        // The analysis isn't carried over; it starts at zero and has to be made again at the new
        // size.
        for (int k = 0; k < 3; ++k) {
            ResampleCurves(old->slots[k].FilterCurve, z.AllocatedSize, next->slots[k].FilterCurve,
                           r);
            ResampleCurves(old->slots[k].TargetCurve, z.AllocatedSize, next->slots[k].TargetCurve,
                           r);
        }
    }
    // release hands ownership to gStore, and old is deleted inside the call, so old mustn't be
    // used from here on. AllocatedSize changes only now because the resampling above needed the
    // previous size.
    InstallStore(next.release(), true);
    z.AllocatedSize = r;
    gFirstUse = false;
    return 1;
}

void FreeSpectralBuffers() {
    if (gFirstUse)
        return;
    InstallStore(nullptr, false);
    gSpectralSizes.AllocatedSize = 0;
}

void ApplySpectralVolume() {
    SpectralCurveStore* s = gStore;
    if (s == nullptr)
        return;
    const float g = std::pow(10.0f, gSpectralParams.Vol / 20.0f);
    const int32_t half = s->size / 2;
    EngineEditLock lock;
    // The old gain is divided out before the new one goes in, so repeated changes don't pile up. A
    // filter value of 0.5 becomes 0.05 at -20 dB, and going back to 0 dB computes 0.05 / 0.1 *
    // 1.0, which is 0.5 again.
    if (g != gSpectralSizes.Volold) {
        for (SpectralSlot& slot : s->slots)
            for (int32_t i = 0; i < half; ++i)
                slot.FilterCurve[static_cast<size_t>(i)] =
                    slot.FilterCurve[static_cast<size_t>(i)] / gSpectralSizes.Volold * g;
        gSpectralSizes.Volold = g;
    }
    for (SpectralSlot& slot : s->slots)
        for (int32_t i = 0; i < half; ++i)
            slot.TargetCurve[static_cast<size_t>(i)] = slot.AnalysisCurve[static_cast<size_t>(i)] *
                                                       slot.FilterCurve[static_cast<size_t>(i)];
}

std::string SpectralPresetBase(const std::string& folder) {
    const std::string dir =
        folder.empty() ? platform::DataFolder("Brivio") + "/fx-preset" : folder + "/fx-preset";
    return dir + "/fftfilt";
}

void SaveSpectralPreset(const std::string& folder) {
    const std::string base = SpectralPresetBase(folder);
    std::error_code ec;
    // The error code keeps this from throwing; if the folder can't be made, the writes below fail
    // and are handled there.
    std::filesystem::create_directories(std::filesystem::path(base).parent_path(), ec);
    const SpectralParams& p = gSpectralParams;
    if (SpectralCurveStore* s = gStore) {
        std::ofstream out(base + ".tfix", std::ios::binary | std::ios::trunc);
        if (out) {
            // The curve file has no header, just three blocks of Resolution / 2 gains, so 1024
            // gives 3 * 512 * 4 = 6144 bytes. A reader has to know Resolution from the .tfi first.
            for (const SpectralSlot& slot : s->slots)
                PutFloats(out, slot.FilterCurve, p.Resolution / 2);
        }
    }
    const std::string tfi = base + ".tfi";
    const struct {
        const char* key;
        long value;
    } keys[] = {
        {"Resolution", p.Resolution},
        {"Mode", p.Mode},
        {"Analyse_Precision", p.Analyse_Precision},
        {"Morph_Mode", p.Morph_Mode},
        {"Drawmode", p.Drawmode},
        {"Notes_vs_kHz", p.Notes_vs_kHz},
        {"Threshold", p.Threshold},
        {"Freq_lin_vs_log", p.Freq_lin_vs_log},
        {"dB_lin_vs_log", p.dB_lin_vs_log},
        {"Edit_Mode", p.Edit_Mode},
        {"Max_Range", p.Max_Range},
        {"Min_Range", p.Min_Range},
        {"Channels", p.Channels},
        {"Gitter", p.Gitter},
        {"Number_Figures", p.Number_Figures},
        {"Filter_Precision", p.Filter_Precision},
        {"Filter_Precision_Realtime", p.Filter_Precision_Realtime},
        {"Analyse_Accuracy", p.Analyse_Accuracy},
        {"Scrollx", static_cast<long>(p.Scrollx)},
        {"Scrolly", static_cast<long>(p.Scrolly)},
        {"Zoomx", p.Zoomx},
        {"Zoomy", p.Zoomy},
        {"Zoomy_Filter", static_cast<long>(p.Zoomy_Filter)},
        {"Anal_Frames", p.Anal_Frames},
        {"Vol", static_cast<long>(p.Vol)},
    };
    for (const auto& k : keys) {
        if (!platform::ProfileWriteString(tfi, kSection, k.key, Ltoa(k.value)))
            return;
    }
    char volold[64];
    // Written with decimals because it is a gain: -6 dB is about 0.501, which a whole number would
    // turn into 0.
    std::snprintf(volold, sizeof volold, "%lf", static_cast<double>(gSpectralSizes.Volold));
    (void)platform::ProfileWriteString(tfi, kSection, "Volold", volold);
}

void LoadSpectralPreset(const std::string& folder) {
    std::string base = SpectralPresetBase(folder);
    if (folder.empty() && !std::filesystem::exists(base + ".tfi")) {
        const std::string shipped = platform::ProgramFolder() + "/fx-preset/fftfilt";
        if (std::filesystem::exists(shipped + ".tfi"))
            base = shipped;
    }
    const std::string tfi = base + ".tfi";
    SpectralParams& p = gSpectralParams;
    // Makes a different Resolution in the preset count as a change in SpectralParamsChanged below,
    // whatever the last redraw recorded.
    gSpectralSnapshot.Resolution = p.Resolution;
    // Values that would size the arrays or choose a set-up are taken only
    // when the program has one for them.
    ReadChecked(tfi, "Resolution", p.Resolution, IsSpectralResolution);
    ReadKey(tfi, "Analyse_Precision", p.Analyse_Precision);
    ReadKey(tfi, "Morph_Mode", p.Morph_Mode);
    ReadKey(tfi, "Drawmode", p.Drawmode);
    ReadChecked(tfi, "Mode", p.Mode, IsMode);
    ReadKey(tfi, "Notes_vs_kHz", p.Notes_vs_kHz);
    ReadKey(tfi, "Threshold", p.Threshold);
    ReadKey(tfi, "Freq_lin_vs_log", p.Freq_lin_vs_log);
    ReadKey(tfi, "dB_lin_vs_log", p.dB_lin_vs_log);
    ReadKey(tfi, "Edit_Mode", p.Edit_Mode);
    ReadKey(tfi, "Max_Range", p.Max_Range);
    ReadKey(tfi, "Min_Range", p.Min_Range);
    ReadKey(tfi, "Channels", p.Channels);
    ReadKey(tfi, "Gitter", p.Gitter);
    ReadKey(tfi, "Number_Figures", p.Number_Figures);
    ReadChecked(tfi, "Filter_Precision", p.Filter_Precision, IsSpectralPrecision);
    ReadChecked(tfi, "Filter_Precision_Realtime", p.Filter_Precision_Realtime, IsSpectralPrecision);
    ReadKey(tfi, "Analyse_Accuracy", p.Analyse_Accuracy);
    ReadKey(tfi, "Zoomx", p.Zoomx);
    ReadKey(tfi, "Zoomy", p.Zoomy);
    p.Zoomy_Filter = static_cast<float>(
        platform::ProfileReadInt(tfi, kSection, "Zoomy_Filter", static_cast<long>(p.Zoomy_Filter)));
    p.Scrollx = static_cast<float>(
        platform::ProfileReadInt(tfi, kSection, "Scrollx", static_cast<long>(p.Scrollx)));
    p.Scrolly = static_cast<float>(
        platform::ProfileReadInt(tfi, kSection, "Scrolly", static_cast<long>(p.Scrolly)));
    ReadKey(tfi, "Anal_Frames", p.Anal_Frames);
    p.Vol = static_cast<float>(
        std::strtod(platform::ProfileReadString(tfi, kSection, "Vol", "0.0").c_str(), nullptr));
    gSpectralSizes.Volold = static_cast<float>(
        std::strtod(platform::ProfileReadString(tfi, kSection, "Volold", "1.0").c_str(), nullptr));
    int16_t index = 0;
    // Finds the list index of the size: 256 is 0, 1024 is 2, 131072 is 9.
    for (int32_t r = 256; r <= 131072; r *= 2, ++index) {
        if (r == p.Resolution)
            gSpectralSizes.ResolutionIndex = index;
    }
    gSpectralSizes.FftSize = p.Resolution;
    // Must follow the reading of Resolution and come before the gains are read, since it may
    // replace the store; gStore is fetched afterwards for that reason.
    PrepareSpectralBuffers();
    SpectralCurveStore* s = gStore;
    if (s != nullptr) {
        std::ifstream in(base + ".tfix", std::ios::binary);
        if (in) {
            for (SpectralSlot& slot : s->slots)
                GetFloats(in, slot.FilterCurve, p.Resolution / 2);
        }
        // The targets aren't in the preset; they are rebuilt from the current analysis and the
        // loaded gains.
        for (SpectralSlot& slot : s->slots)
            for (int32_t i = 0; i < p.Resolution / 2; ++i)
                slot.TargetCurve[static_cast<size_t>(i)] =
                    slot.AnalysisCurve[static_cast<size_t>(i)] *
                    slot.FilterCurve[static_cast<size_t>(i)];
    }
    if (p.Edit_Mode == 3) {
        const int16_t mode = p.Mode;
        // Mode is set to each value while its hook runs and then put back.
        for (int16_t m = 1; m <= 3; ++m) {
            p.Mode = m;
            gHooks->PreventClipping(m);
        }
        p.Mode = mode;
    }
    if (SpectralParamsChanged()) {
        gHooks->Reanalyse();
        gHooks->RebuildCurves();
        // Set again so that the redraw uses the preset's size whatever the hooks left here.
        gSpectralSizes.FftSize = p.Resolution;
        if (SpectralCurvesReady())
            gHooks->Redraw();
    }
    if (SpectralCurvesReady())
        gHooks->Redraw();
}
