#pragma once

// The spectral filter's and vocoder's shared parameters, curve store and
// preset pair. One instance of each record exists in the program; the
// editor writes them, the spectral engine reads them. A real-time run reads
// the curve store through one pointer, which PrepareSpectralBuffers swaps
// under the engine lock with a store made before and freed after.

#include <cstdint>
#include <string>
#include <vector>

struct ProjektInfo;

struct SpectralParams {
    int32_t Resolution = 1024;
    int16_t Analyse_Precision = 0;
    int16_t Drawmode = 1;
    int16_t Freq_lin_vs_log = 2;
    int16_t dB_lin_vs_log = 2;
    float Scrollx = 1.0f;
    float Scrolly = 600.0f;
    float Zoomy_Filter = 500.0f;
    int16_t Zoomx = 0;
    int16_t Zoomy = 600;
    int16_t Notes_vs_kHz = 1;
    int16_t Threshold = -120;
    int16_t Edit_Mode = 2;
    int16_t Max_Range = 30;
    int16_t Min_Range = -114;
    int16_t Channels = 3;
    int16_t Gitter = 2;
    int16_t Number_Figures = 2;
    int32_t Filter_Precision = 3;
    int32_t Filter_Precision_Realtime = 3;
    int16_t Analyse_Accuracy = 1;
    int16_t Anal_Frames = 1;
    int16_t Mode = 1;
    int16_t Morph_Mode = 2;
    float Vol = 0.0f;
};

struct SpectralEngineSizes {
    int32_t AllocatedSize = 0;
    int32_t FftSize = 1024;
    int16_t Switches[4] = {1, 0, 1, 1};
    int16_t ResolutionIndex = 2;
    float Volold = 1.0f;
};

struct SpectralSlot {
    std::vector<float> AnalysisCurve;
    std::vector<float> FilterCurve;
    std::vector<float> TargetCurve;
};

// The curves of the three modes (slot k - 1 for Mode k), the engine's four
// work arrays and its two work buffers.
struct SpectralCurveStore {
    int32_t size = 0; // entries of every array
    SpectralSlot slots[3];
    std::vector<float> work[4];
    std::vector<uint8_t> buffers[2];
};

struct VocoderSettings {
    ProjektInfo* SecondSample = nullptr;
    std::string SecondSampleName;
    char Code[5] = {'0', '0', '0', '0', '\0'};
    float Smoothing = 10.0f;
    float NoiseLevelDb = -100.0f;
    float NoiseGain = 0.0f;
    float ImpulseLevelDb = -100.0f;
    float ImpulseGain = 0.0f;
    float SampleLevelDb = 0.0f;
    float SampleGain = 1.0f;
    float PitchHz = 55.0f;
    int32_t Fader700 = 10, Fader701 = 0, Fader702 = 0, Fader703 = 1200, Fader704 = 40;
    int32_t Semitones = -12;
};

// The values of the last redraw of the display.
struct SpectralSnapshot {
    int32_t Resolution = 0;
    int16_t Analyse_Precision = 0, Morph_Mode = 0, Drawmode = 0, Freq_lin_vs_log = 0,
            dB_lin_vs_log = 0;
    int32_t Scrollx = 0, Scrolly = 0;
    int16_t Zoomx = 0, Zoomy = 0;
    float Zoomy_Filter = 0.0f;
    int16_t Analyse_Accuracy = 0, Notes_vs_kHz = 0, Threshold = 0, Max_Range = 0, Min_Range = 0,
            Channels = 0, Gitter = 0, Number_Figures = 0;
    int32_t Filter_Precision = 0;
    int16_t Anal_Frames = 0, Mode = 0;
    float Vol = 0.0f;
    int16_t Edit_Mode = 0;
};

// What the editor does when a preset load changes the parameters; the
// editor installs its own, the default does nothing.
class SpectralEditorHooks {
public:
    virtual ~SpectralEditorHooks() = default;
    virtual void Reanalyse() {}
    virtual void RebuildCurves() {}
    virtual void Redraw() {}
    virtual void PreventClipping(int16_t /*mode*/) {}
};

extern SpectralParams gSpectralParams;
extern SpectralEngineSizes gSpectralSizes;
extern VocoderSettings gVocoderSettings;
extern SpectralSnapshot gSpectralSnapshot;
extern int32_t SpectralRunType; // 1 spectral filter, 4 vocoder

// The live store, null before the first allocation. The engine reads it
// (under the engine lock on the audio thread).
SpectralCurveStore* SpectralCurves();
bool SpectralCurvesReady();
void SetSpectralFirstUse(bool on);
void InstallSpectralEditorHooks(SpectralEditorHooks* hooks);

// The defaults of every opening of the editor (all fields but Vol).
void SetSpectralDefaults(bool vocoder);
void SaveSpectralParams();
void RestoreSpectralParams();
void TakeSpectralSnapshot();
int SpectralParamsChanged();

// Whether a preset value may be taken: a power of two from 256 to 131072,
// and the precisions that have a set-up (0 to 5, 7, 8, 10).
bool IsSpectralResolution(int32_t value);
bool IsSpectralPrecision(int32_t value);

// 0 after an allocation failure (the store stays not ready), else 1.
int PrepareSpectralBuffers();
void FreeSpectralBuffers();
// One slot's filter and target curves from oldSize to newSize values.
void ResampleCurves(const std::vector<float>& from, int32_t oldSize, std::vector<float>& to,
                    int32_t newSize);
// Vol applied to the filter curves, the target curves rebuilt.
void ApplySpectralVolume();

// The pair "fftfilt.tfi" and "fftfilt.tfix" in the folder "fx-preset" of
// the data folder (written there; read there first, then in the program
// folder). The folder is given for tests, empty for the program's.
std::string SpectralPresetBase(const std::string& folder = {});
void SaveSpectralPreset(const std::string& folder = {});
void LoadSpectralPreset(const std::string& folder = {});
