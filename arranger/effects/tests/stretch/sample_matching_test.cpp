#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "arranger/effects/application/effect_application.h"
#include "arranger/effects/stretch/sample_matching.h"
#include "arranger/effects/tests/effects_fixture.h"
#include "arranger/model/core/program_settings.h"
#include "arranger/model/core/record_bytes.h"
#include "arranger/model/files/media/media_loader.h"
#include "arranger/model/files/media/wave_metadata.h"
#include "arranger/model/files/paths/file_search.h"
#include "arranger/model/project/arrangement/track_entries.h"
#include "arranger/model/project/document/model_start.h"
#include "arranger/model/testing/sox_tools.h"

namespace {

constexpr int32_t kFrames = 11025; // half a second at 22.05 kHz
constexpr float kSongTempo = 120.0f;
constexpr double kDown = 0.9438743076563968;

// A loop dropped on the arrangement and what its load makes of it.
using Effects = std::vector<std::pair<int32_t, float>>;
struct MatchCase {
    const char* what;
    int32_t tempo;      // of the private chunk, -1 none
    const char* key;    // of the sample
    const char* over;   // key of the object under the drop, "" none
    bool objects;       // the arrangement holds an object
    uint32_t options;   // of OptionFlags
    Effects effects;    // entered in the result's list; none: unchanged
    int32_t length;     // of the result
    int32_t savedTempo; // in the result's private block
};

// An arrangement with an optional object under the drop position, and
// samples written as WAVE files with a private chunk of a tempo and a key,
// loaded for the arrangement through the loader with the matcher installed.
class SampleMatching : public EffectsTest {
protected:
    void SetUp() override {
        EffectsTest::SetUp();
        InstallEffects();
        NewSong();
    }

    // A four-track arrangement whose last drag was at 2000.
    void NewSong() {
        NewProjektParams a = Arrangement("Song.VIP", 2, 4);
        song = CreateProjekt(&a);
        ASSERT_NE(song, nullptr);
        song->pi_DropPosition = 2000;
        harmony = nullptr;
    }

    // Every project of the case before closed, the settings as at start.
    void StartAgain() {
        FreeAppState();
        ASSERT_EQ(InitDefaults(), 1);
        std::snprintf(HDDirectory, sizeof HDDirectory, "%s", folder.c_str());
        InstallEffects();
        NewSong();
    }
    void TearDown() override {
        SampleArrangementMatcher = nullptr;
        ObjectEffectReplayer = nullptr;
        OptionFlags &= ~(OPT_NO_TEMPO_FIT | OPT_NO_KEY_FIT);
        ModelTest::TearDown();
    }

    // A sample of the key (one letter, or none) on track 0 over [0, 40000];
    // without a key it carries no variation and so gives no harmony.
    void PlaceHarmony(const char* key) {
        NewProjektParams r = Physical("harm.wav", MEM_RAM, 40000);
        ProjektInfo* h = CreateProjekt(&r);
        ASSERT_NE(h, nullptr);
        if (key[0] != 0) {
            h->pi_KeyLetter = key[0] - 'A';
            h->pi_KeyOffset = KeyOffset(key[0]);
            h->pi_Variation = 2;
            std::memset(h->pi_PrivateBlock, 0x5A, kPrivateBlockBytes);
            StoreI32(h->pi_PrivateBlock, 16, 90);
        }
        PlaceObject(TrackAt(song, 0), h, 0, 40000);
        harmony = h;
    }

    static int32_t KeyOffset(char letter) {
        switch (letter) {
        case 'A':
            return -3;
        case 'D':
            return 2;
        default:
            return 0;
        }
    }

    // Writes a 22.05 kHz mono tone with a private chunk (tempo, key text,
    // two colours); tempo < 0 writes a file without the chunk.
    std::string WriteLoop(const char* name, int32_t tempo, const char* key) {
        const std::string path = FilePath(name);
        if (tempo < 0) {
            CommandOutput("sox -D -n -r 22050 -b 16 -c 1 '" + path +
                          "' synth 0.5 sine 440 vol 0.25");
            return path;
        }
        NewProjektParams r = Physical(name, MEM_RAM, kFrames);
        ProjektInfo* p = CreateProjekt(&r);
        p->pi_Rate = 22050;
        FillTrack(TrackAt(p, 0), [](int32_t i) {
            return static_cast<int16_t>(8000.0 * std::sin(2.0 * M_PI * 440.0 * i / 22050));
        });
        StoreI32(p->pi_PrivateBlock, 4, 0x00123456);
        StoreI32(p->pi_PrivateBlock, 8, 0x00654321);
        StoreI32(p->pi_PrivateBlock, 16, tempo);
        std::snprintf(reinterpret_cast<char*>(p->pi_PrivateBlock + 34), 30, "%s", key);
        EXPECT_EQ(SaveWaveFile(path.c_str(), p), 1);
        DeleteProjekt(p);
        return path;
    }

    static int32_t Length(int32_t size, float factor) {
        return static_cast<int32_t>(std::trunc(size * static_cast<double>(factor) + 1.0));
    }

    void ExpectMatch(const MatchCase& c) {
        SCOPED_TRACE(c.what);
        StartAgain();
        if (c.objects)
            PlaceHarmony(c.over);
        OptionFlags = (OptionFlags & ~(OPT_NO_TEMPO_FIT | OPT_NO_KEY_FIT)) | c.options;
        const std::string path = WriteLoop("loop.wav", c.tempo, c.key);
        ProjektInfo* p = LoadMediaFile(path.c_str(), 0, song, kSongTempo, nullptr);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->pi_Size, c.length);
        EXPECT_EQ(std::strcmp(p->pi_Name, "loop.wav") == 0, c.effects.empty()) << p->pi_Name;
        size_t n = 0;
        while (n < kEffectListSlots && p->pi_EffectList[n].el_Command != 0)
            ++n;
        ASSERT_EQ(n, c.effects.size());
        for (size_t i = 0; i < n; ++i) {
            EXPECT_EQ(p->pi_EffectList[i].el_Command, c.effects[i].first);
            EXPECT_FLOAT_EQ(p->pi_EffectList[i].el_Parameter, c.effects[i].second);
        }
        if (c.tempo >= 0) {
            EXPECT_EQ(LoadI32(p->pi_PrivateBlock, 16), c.savedTempo);
        }
        if (!c.effects.empty() && c.over[0] != 0 && std::strcmp(c.key, c.over) != 0 &&
            !(c.options & OPT_NO_KEY_FIT)) {
            // The shifted sample takes the harmony's key and block, but keeps
            // its own colours.
            EXPECT_EQ(p->pi_KeyLetter, c.over[0] - 'A');
            EXPECT_EQ(p->pi_KeyOffset, harmony->pi_KeyOffset);
            EXPECT_EQ(p->pi_Variation, 2);
            EXPECT_EQ(p->pi_PrivateBlock[100], 0x5A);
            EXPECT_EQ(LoadI32(p->pi_PrivateBlock, 4), 0x00123456);
            EXPECT_EQ(LoadI32(p->pi_PrivateBlock, 8), 0x00654321);
        }
    }

    ProjektInfo* song = nullptr;
    ProjektInfo* harmony = nullptr;
};

TEST_F(SampleMatching, TempoAndKeyCases) {
    const auto d5 = static_cast<float>(std::pow(kDown, 5));
    const auto both = static_cast<float>(100.0 / 120.0 * std::pow(kDown, 5));
    const auto r = static_cast<float>(100.0 / 120.0);
    const float back = static_cast<float>(1.0 / std::pow(kDown, 5));
    const MatchCase cases[] = {
        {"100 BPM on 120",
         100,
         "",
         "",
         true,
         0,
         {{kEffectTimeStretch, r}},
         Length(kFrames, r),
         120},
        {"tempo fit off", 100, "", "", true, OPT_NO_TEMPO_FIT, {}, kFrames, 100},
        {"empty arrangement", 100, "D", "", false, 0, {}, kFrames, 100},
        {"no private chunk", -1, "", "", true, 0, {}, kFrames, 0},
        {"same tempo", 120, "", "", true, 0, {}, kFrames, 120},
        {"D over A",
         120,
         "D",
         "A",
         true,
         0,
         {{kEffectPitchShift, d5}},
         Length(Length(kFrames, d5), back),
         120},
        {"D over A at 100 BPM",
         100,
         "D",
         "A",
         true,
         0,
         {{kEffectTimeStretch, both}, {kEffectResample, back}},
         Length(Length(kFrames, both), back),
         120},
        {"same key letter",
         100,
         "D",
         "D",
         true,
         0,
         {{kEffectTimeStretch, r}},
         Length(kFrames, r),
         120},
        {"key fit off",
         100,
         "D",
         "A",
         true,
         OPT_NO_KEY_FIT,
         {{kEffectTimeStretch, r}},
         Length(kFrames, r),
         120},
        {"B over C", 100, "B", "C", true, 0, {}, kFrames, 100},
    };
    for (const MatchCase& c : cases)
        ExpectMatch(c);
}

TEST_F(SampleMatching, TheStretchedLoopLastsTheArrangementsBeats) {
    PlaceHarmony("");
    const std::string path = WriteLoop("beat.wav", 100, "");
    ProjektInfo* p = LoadMediaFile(path.c_str(), 0, song, kSongTempo, nullptr);
    ASSERT_NE(p, nullptr);
    const std::string out = FilePath("out.wav");
    ASSERT_EQ(SaveWaveFile(out.c_str(), p), 1);
    EXPECT_EQ(SoxiSamples(out), Length(kFrames, static_cast<float>(100.0 / 120.0)));
    EXPECT_NEAR(RoughFrequency(out), 440.0, 15.0);
}

TEST_F(SampleMatching, TheHarmonyIsTheFirstSoundingObjectWithAVariation) {
    NewProjektParams r = Physical("plain.wav", MEM_RAM, 100);
    ProjektInfo* plain = CreateProjekt(&r);
    r = Physical("keyed.wav", MEM_RAM, 100);
    ProjektInfo* keyed = CreateProjekt(&r);
    keyed->pi_Variation = 0;
    PlaceObject(TrackAt(song, 0), plain, 0, 1000);
    PlayListEntry* second = PlaceObject(TrackAt(song, 1), keyed, 500, 1000);
    PlayListEntry* third = PlaceObject(TrackAt(song, 2), keyed, 0, 400);
    const struct {
        int32_t at;
        PlayListEntry* found;
    } cases[] = {{0, third},    {400, third},   {401, nullptr},
                 {500, second}, {1000, second}, {1001, nullptr}};
    for (const auto& c : cases)
        EXPECT_EQ(FindHarmonyEntryAt(song, c.at), c.found) << c.at;
    EXPECT_EQ(FindHarmonyEntryAt(keyed, 0), nullptr);
}

} // namespace
