#pragma once

// The playback fixture with the synthesizer host installed: plug-in objects
// from the test programs' Synth folder, synthesizer entries placed as the
// project reader places them, and the plug-in's state written from code.

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "arranger/audio/synth_host.h"
#include "arranger/audio/tests/playback_fixture.h"
#include "arranger/model/project/entry_operations.h"
#include "arranger/model/project/records.h"
#include "arranger/model/project/synth_instance.h"
#include "platform/mmio/mmio.h"
#include "platform/profile/folders.h"
#include "platform/ui/core/document_template.h"
#include "synth/synth_engine.h"
#include "synth/synth_state.h"

inline std::string SynthPath(const std::string& name) {
    return platform::ProgramFolder() + "/Synth/" + name;
}

class SynthHostTest : public PlaybackTest {
protected:
    void SetUp() override {
        PlaybackTest::SetUp();
        SetDocumentTemplate(&docTemplate);
        previousHooks = CurrentSynthInstanceHooks();
        InstallSynthHost();
    }

    void TearDown() override {
        // Closing the documents may close the projects they used; what is
        // still open goes, arrangements first: their entries hold the
        // objects' tracks.
        docTemplate.closeAllDocuments();
        SetDocumentTemplate(nullptr);
        std::vector<ProjektInfo*> objects;
        for (ProjektInfo* p : projects) {
            if (!StillOpen(p)) {
                continue;
            }
            if (p->pi_Kind == KIND_ARRANGEMENT) {
                DeleteProjekt(p);
            } else {
                objects.push_back(p);
            }
        }
        projects = objects;
        PlaybackTest::TearDown();
        InstallSynthInstanceHooks(previousHooks);
    }

    static bool StillOpen(ProjektInfo* p) {
        return IndexOf(PhysicalProjects(), p) >= 0 || IndexOf(Arrangements(), p) >= 0;
    }

    ProjektInfo* Object(const char* file, ProjektInfo* current) {
        ProjektInfo* p = CreateSynthObject(SynthPath(file).c_str(), current);
        if (p != nullptr) {
            projects.push_back(p);
        }
        return p;
    }

    ProjektInfo* Song(int32_t tracks, int32_t rate) {
        NewProjektParams r = ArrangementRecord("Song", tracks > 2 ? 2 : 1, tracks);
        r.np_Rate = rate;
        ProjektInfo* p = CreateProjekt(&r);
        EXPECT_NE(p, nullptr);
        projects.push_back(p);
        p->pi_FormatCode = 0;
        return p;
    }

    void Forget(ProjektInfo* p) {
        projects.erase(std::remove(projects.begin(), projects.end(), p), projects.end());
        DeleteProjekt(p);
    }

    // A synthesizer object's track placed for length frames; the first
    // track opens the instance, another shares its stereo partner's.
    PlayListEntry* PlaceSynth(ProjektInfo* song, int track, ProjektInfo* object, int objectTrack,
                              int32_t start, int32_t length) {
        EXPECT_LT(objectTrack, object->pi_TrackCount);
        PlayListEntry* e = Place(song, track, object, start, 0, length);
        UnLockSample(e->ple_Sample);
        e->ple_Sample = LockSample(TrackAt(object, objectTrack));
        e->ple_LoopEnd = 2080000000;
        if (objectTrack == 0) {
            EXPECT_EQ(OpenSynthInstance(e), 1);
        } else {
            EXPECT_EQ(ShareSynthInstance(e, FindSynthStereoPartner(song, e)), 1);
        }
        return e;
    }

    // Message 5 with the bytes in an open file.
    int LoadState(PlayListEntry* e, const std::vector<uint8_t>& bytes) {
        const std::string path = (folder / "state.bin").string();
        std::FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        platform::MmioFile* file = platform::MmioOpen(path.c_str(), platform::kMmioRead);
        const int ok = LoadSynthState(e, file, static_cast<int32_t>(bytes.size()));
        platform::MmioClose(file);
        return ok;
    }

    // A pattern of four plain notes on steps 0, 4, 8 and 12, rests between.
    static std::vector<uint8_t> QuarterNotes() {
        ravlin::TSynthSettings s = ravlin::DefaultSettings();
        for (int i = 0; i < ravlin::kPatternSteps; ++i) {
            std::memcpy(s.pattern.notes[i], i % 4 == 0 && i < 16 ? "a-2" : "---", 3);
            s.pattern.gate[i] = 1;
            s.pattern.slide[i] = 0;
            s.pattern.accent[i] = 0;
        }
        ravlin::TSynthStateRecord record{};
        ravlin::PackState(s, record);
        return std::vector<uint8_t>(record.bytes, record.bytes + kSynthStateSize);
    }

    // The data of the first chunk of that id in a RIFF file.
    static std::vector<uint8_t> ChunkData(const std::string& path, const char* id) {
        std::vector<uint8_t> bytes;
        if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
            int c;
            while ((c = std::fgetc(f)) != EOF) {
                bytes.push_back(static_cast<uint8_t>(c));
            }
            std::fclose(f);
        }
        for (size_t i = 12; i + 8 <= bytes.size(); ++i) {
            if (std::memcmp(&bytes[i], id, 4) == 0) {
                uint32_t size = 0;
                std::memcpy(&size, &bytes[i + 4], 4);
                if (i + 8 + size <= bytes.size()) {
                    return std::vector<uint8_t>(bytes.begin() + static_cast<long>(i) + 8,
                                                bytes.begin() + static_cast<long>(i + 8 + size));
                }
            }
        }
        return {};
    }

    SynthInstanceHooks previousHooks;
    platform::HeadlessFrameFactory frames;
    CQavMultiDocTemplate docTemplate{1, &frames};
};
