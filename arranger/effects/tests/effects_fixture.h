#pragma once

// Objects with known sample data for the effect tests: a tone with clicks
// or a click track written into a project's tracks, read back as values.

#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "arranger/effects/stretch/float_buffers.h"
#include "arranger/model/project/arrangement/records.h"
#include "arranger/model/samples/sample_pages.h"
#include "arranger/model/tests/model_fixture.h"

inline void FillTrack(SampleInfo* track, const std::function<int16_t(int32_t)>& value) {
    VPointer* w = CreateShortPointer(track, 0, VP_WRITE, "TEST", __LINE__);
    ASSERT_NE(w, nullptr);
    for (int32_t i = 0; i < track->si_Length; ++i)
        WriteSampleValue(w, value(i));
    DeleteVPointer(w, "TEST", __LINE__);
}

inline std::vector<int16_t> TrackValues(SampleInfo* track) {
    std::vector<int16_t> out;
    VPointer* w = CreateShortPointer(track, 0, VP_READ, "TEST", __LINE__);
    if (w == nullptr)
        return out;
    for (int32_t i = 0; i < track->si_Length; ++i)
        out.push_back(static_cast<int16_t>(ReadSampleValue(w)));
    DeleteVPointer(w, "TEST", __LINE__);
    return out;
}

// A 440 Hz tone at a quarter of full scale with a click of 40 values at
// every half second, for frame f of a rate.
inline int16_t ToneWithClicks(int32_t frame, int32_t rate) {
    const int32_t half = rate / 2;
    if (frame % half < 40)
        return 30000;
    return static_cast<int16_t>(8000.0 * std::sin(2.0 * M_PI * 440.0 * frame / rate));
}

// Upward zero crossings of one channel of interleaved values.
inline int32_t UpCrossings(const std::vector<int16_t>& v, int32_t channels, int32_t from,
                           int32_t to) {
    int32_t n = 0;
    for (int32_t f = from + 1; f < to; ++f) {
        const int16_t a = v[static_cast<size_t>((f - 1) * channels)];
        const int16_t b = v[static_cast<size_t>(f * channels)];
        if (a < 0 && b >= 0)
            ++n;
    }
    return n;
}

class EffectsTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        g_ContinueFlag = 1;
    }

    // A stereo object (one interleaved track) of frames at 44.1 kHz filled
    // with the tone and its clicks.
    ProjektInfo* MakeToneObject(const char* name, uint32_t memory, int32_t frames) {
        NewProjektParams r = Physical(name, memory | SI_STEREO, frames);
        ProjektInfo* p = CreateProjekt(&r);
        if (p == nullptr)
            return nullptr;
        std::snprintf(p->pi_SourcePath, kPathChars, "%s/%s", folder.c_str(), name);
        FillTrack(TrackAt(p, 0), [](int32_t i) { return ToneWithClicks(i / 2, 44100); });
        return p;
    }

    // A mono click track: a decaying 1 kHz burst of 30 ms on every beat,
    // the first after 0.25 s.
    ProjektInfo* MakeClickTrack(const char* name, double bpm, int32_t rate, int32_t seconds) {
        const int32_t frames = rate * seconds;
        NewProjektParams r = Physical(name, MEM_RAM, frames, 1);
        r.np_Rate = rate;
        ProjektInfo* p = CreateProjekt(&r);
        if (p == nullptr)
            return nullptr;
        const double period = rate * 60.0 / bpm;
        const int32_t lead = rate / 4;
        FillTrack(TrackAt(p, 0), [=](int32_t i) -> int16_t {
            if (i < lead)
                return 0;
            const double k = std::fmod(i - lead, period);
            if (k >= rate * 0.03)
                return 0;
            return static_cast<int16_t>(20000.0 * std::exp(-k / (rate * 0.008)) *
                                        std::sin(2.0 * M_PI * 1000.0 * k / rate));
        });
        return p;
    }
};
