// A song part inserted before an object moves the object's sound by the
// part's length, as a play through the file device hears it; undo takes it
// back.

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>

#include "arranger/audio/tests/playback_fixture.h"
#include "arranger/model/edit/song_parts.h"
#include "arranger/model/project/document/ranges_cursors.h"
#include "arranger/model/project/document/undo.h"
#include "platform/ui/core/documents/document_template.h"

namespace {

constexpr int32_t kSecond = 44100;
constexpr int32_t kObjectStart = 11025;
// Four loops of one bar at 120 BPM.
constexpr int32_t kPart = 4 * 88200;

int16_t Tone(int32_t f, int32_t) {
    return static_cast<int16_t>(8000.0 * std::sin(2.0 * M_PI * 550.0 * f / kSecond));
}

class SongPartRender : public PlaybackTest {
protected:
    void SetUp() override {
        PlaybackTest::SetUp();
        std::snprintf(VipDirectory, sizeof VipDirectory, "%s", folder.c_str());
        UndoSwitches = UNDO_ARRANGEMENTS;
        UndoDepth = 20;
        SetDocumentTemplate(&docTemplate);
    }
    void TearDown() override {
        StopPlayback();
        CloseAllPlayUnits();
        docTemplate.closeAllDocuments();
        SetDocumentTemplate(nullptr);
        PlaybackTest::TearDown();
    }
    // Plays the whole arrangement once into a file of its own.
    std::string Render(ProjektInfo* song, const char* name) {
        PlayWholeOnce(song);
        const std::vector<int16_t> values = RenderToFile(song, song->pi_Size);
        const std::string path = (folder / name).string();
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(values.data()),
                   static_cast<std::streamsize>(values.size() * sizeof(int16_t)));
        return path;
    }

    platform::HeadlessFrameFactory frames;
    CQavMultiDocTemplate docTemplate{1, &frames};
};

TEST_F(SongPartRender, AnInsertedPartMovesTheSoundByItsLengthAndUndoTakesItBack) {
    ProjektInfo* tone = Source("Tone", kSecond, 1, Tone);
    ProjektInfo* song = Arrangement(0, 1, kObjectStart + kSecond + 11025);
    song->pi_Rate = 44100;
    song->pi_Tempo = 120.0;
    song->pi_GridDivisions = 4;
    song->pi_SamplesPerBeat = 22050.0;
    Place(song, 0, tone, kObjectStart, 0, kSecond);
    CreateUndoProjekt(song);
    const std::string before = Render(song, "before.raw");

    song->pi_MarkedRange.mr_Start = 0;
    song->pi_MarkedRange.mr_End = 0;
    std::string name;
    PlayListEntry* part = AddSongPart(song, "Intro", 4, 1, true, &name);
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(name, "Intro");
    EXPECT_EQ(part->ple_SourceEnd - part->ple_SourceStart, kPart);
    const std::string after = Render(song, "after.raw");

    // One step takes the part back.
    EXPECT_EQ(song->pi_UndoCount, 2);
    UndoProjekt(song);
    EXPECT_EQ(song->pi_RangeCount, 0);
    const std::string undone = Render(song, "undone.raw");

    // Sample for sample: the later render is the earlier one behind the
    // part's silence, and the undone one the earlier one again.
    const std::string check =
        "/usr/bin/python3 -c \"import numpy as n,sys\n"
        "a,b,c=(n.fromfile(f,dtype='<i2') for f in sys.argv[1:4]);p=int(sys.argv[4])\n"
        "ok=a.any() and len(b)>=p+len(a) and not b[:p].any() and (b[p:p+len(a)]==a).all()"
        " and not b[p+len(a):].any() and (c[:len(a)]==a).all() and not c[len(a):].any()\n"
        "sys.exit(0 if ok else 1)\" '" +
        before + "' '" + after + "' '" + undone + "' " + std::to_string(kPart);
    EXPECT_EQ(std::system(check.c_str()), 0);
}

} // namespace
