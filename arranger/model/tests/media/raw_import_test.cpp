/*
 * Tests the import of sample files without a header, where the user names the format in a dialog.
 * AcceptRawFormat prepares one answer of format, stereo and RAM, and a dialog without a prepared
 * answer counts as cancelled. RunRawFormatDlg packs a confirmed answer into the global
 * RawFormatWord and proposes it the next time. LoadMediaFile runs the same dialog and turns the
 * bytes into tracks, which Values reads back for comparison.
 */
#include "arranger/model/files/media/raw_format.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "arranger/model/files/media/media_kind.h"
#include "arranger/model/files/media/media_loader.h"
#include "arranger/model/samples/sample_info.h"
#include "arranger/model/samples/sample_pages.h"
#include "arranger/model/tests/project_file_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

class RawImport : public ProjectFileTest {
protected:
    void SetUp() override {
        ProjectFileTest::SetUp();
        // The word is global and outlives a test, so without this the first proposal would depend
        // on the test that ran before.
        RawFormatWord = 0;
    }

    // The proposal the dialog was opened with, as format, stereo, RAM.
    std::vector<int64_t> LastProposal() const {
        const std::vector<RecordingServices::Call> calls = services.Calls();
        // Searches from the newest call back, since several dialogs may have been recorded. The
        // result is empty if none was opened.
        for (auto it = calls.rbegin(); it != calls.rend(); ++it)
            if (it->what == "RunRawFormatDialog")
                return it->args;
        return {};
    }

    // The values of one track in order, as the project holds them.
    static std::vector<int> Values(ProjektInfo* p, int track) {
        SampleInfo* t = TrackAt(p, track);
        std::vector<int> out;
        // The sample width decides the kind of pointer: 16-bit tracks are read as shorts, others
        // as bytes. Both give signed values.
        VPointer* w = t->si_Bits == 16 ? CreateShortPointer(t, 0, VP_READ, "T", 1)
                                       : CreateBytePointer(t, 0, VP_READ, "T", 1);
        for (int i = 0; i < t->si_Length; ++i) {
            out.push_back(t->si_Bits == 16 ? CurrentShort(w) : CurrentByte(w));
            StepOn(w);
        }
        FreeVPointer(w, "T", 1);
        return out;
    }
};

TEST_F(RawImport, TheWordRemembersTheConfirmedChoiceAndACancelKeepsIt) {
    services.AcceptRawFormat(kRaw8Signed, 1, 1);
    // The low bits hold the format, here 3, and the two top bits of the lower half, 0x4000 and
    // 0x8000, are set because stereo and RAM were both chosen.
    EXPECT_EQ(RunRawFormatDlg(), 0xC003);
    EXPECT_EQ(LastProposal(), (std::vector<int64_t>{0, 0, 0}))
        << "the first import proposes 16-bit little endian, mono, HD";
    EXPECT_EQ(RawFormatWord, 0xC003);

    // The prepared answer was used up by the first call, so this one is a cancel and returns -1.
    EXPECT_EQ(RunRawFormatDlg(), -1) << "cancelled";
    EXPECT_EQ(LastProposal(), (std::vector<int64_t>{kRaw8Signed, 1, 1}));
    EXPECT_EQ(RawFormatWord, 0xC003) << "a cancel keeps the previous choice";

    services.AcceptRawFormat(kRaw16Big, 0, 0);
    // Format 1 with neither stereo nor RAM. The old flag bits must be cleared and not just joined
    // with the new ones.
    EXPECT_EQ(RunRawFormatDlg(), 0x0001);
    EXPECT_EQ(LastProposal(), (std::vector<int64_t>{kRaw8Signed, 1, 1}));

    // Only the lower half belongs to the dialog. The stereo bit and the old format disappear from
    // it, while 0x1234 above stays.
    RawFormatWord = 0x12340000 | kRawStereoBit | kRaw8Unsigned;
    services.AcceptRawFormat(kRaw16Little, 0, 1);
    EXPECT_EQ(RunRawFormatDlg(), 0x12340000 | kRawRamBit) << "the upper bits are carried";
    EXPECT_EQ(LastProposal(), (std::vector<int64_t>{kRaw8Unsigned, 1, 0}));
}

TEST_F(RawImport, EachFormatReadsTheWholeFileAsItsSamples) {
    // Eight bytes: 10 00 FF 7F 80 01 00 80.
    const Bytes data = {0x10, 0x00, 0xFF, 0x7F, 0x80, 0x01, 0x00, 0x80};
    struct Case {
        int32_t format, stereo;
        int32_t bits;
        // The expected values by track. Bytes FF 7F give 0x7FFF in little endian but 0xFF7F, which
        // is -129, in big endian. Unsigned bytes are shifted by 128, so 0x10 becomes -112. In
        // stereo the samples go to the two tracks in turn.
        std::vector<std::vector<int>> tracks;
    } cases[] = {
        {kRaw16Little, 0, 16, {{0x0010, 0x7FFF, 0x0180, -32768}}},
        {kRaw16Big, 0, 16, {{0x1000, -129, -32767, 0x0080}}},
        {kRaw8Unsigned, 0, 8, {{16 - 128, -128, 127, -1, 0, 1 - 128, -128, 0}}},
        {kRaw8Signed, 0, 8, {{16, 0, -1, 127, -128, 1, 0, -128}}},
        {kRaw16Little, 1, 16, {{0x0010, 0x0180}, {0x7FFF, -32768}}},
        {kRaw16Big, 1, 16, {{0x1000, -32767}, {-129, 0x0080}}},
        {kRaw8Unsigned, 1, 8, {{16 - 128, 127, 0, -128}, {-128, -1, 1 - 128, 0}}},
        {kRaw8Signed, 1, 8, {{16, -1, -128, 0}, {0, 127, 1, -128}}},
    };
    const std::string path = Path("take.raw");
    WriteBytes(path, data);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << c.format << " stereo " << c.stereo);
        services.Clear();
        services.AcceptRawFormat(c.format, c.stereo, 1);
        ProjektInfo* p = LoadMediaFile(path.c_str(), 0, nullptr, 0.0f, nullptr);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(services.Count("MessageBox"), 0);
        // A raw file carries no rate, so the project gets 22050.
        EXPECT_EQ(p->pi_Rate, 22050);
        EXPECT_TRUE(p->pi_Flags & MEM_RAM);
        // The loop below asks the project for as many tracks as expected, so a wrong count has to
        // end the test here.
        ASSERT_EQ(p->pi_TrackCount, static_cast<int32_t>(c.tracks.size()));
        for (size_t t = 0; t < c.tracks.size(); ++t) {
            EXPECT_EQ(TrackAt(p, static_cast<int>(t))->si_Bits, c.bits);
            EXPECT_EQ(Values(p, static_cast<int>(t)), c.tracks[t]) << "track " << t;
        }
        CloseProjekt(p);
    }
}

TEST_F(RawImport, HdStorageWritesAnHdProjectAndCancelLoadsNothing) {
    const std::string path = Path("loop.001");
    WriteBytes(path, {1, 0, 2, 0, 3, 0, 0xFE, 0xFF});
    // The last 0 chooses storage on disk, so the load also writes a project file. Its name joins
    // the parts of loop.001 without the dot.
    services.AcceptRawFormat(kRaw16Little, 0, 0);
    ProjektInfo* p = LoadMediaFile(path.c_str(), 0, nullptr, 0.0f, nullptr);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(p->pi_Flags & MEM_DISK);
    EXPECT_EQ(services.Count("MessageDlg"), 0) << "the dialog already chose the storage";
    EXPECT_TRUE(std::filesystem::exists(folder / "hdp" / "loop001.HDP"));
    // The last two bytes, FE FF, are 0xFFFE in little endian, which is -2.
    EXPECT_EQ(Values(p, 0), (std::vector<int>{1, 2, 3, -2}));
    CloseProjekt(p);

    services.Clear();
    // No answer was prepared for this load, so the dialog is cancelled and the load ends with null
    // and without a message.
    EXPECT_EQ(LoadMediaFile(path.c_str(), 0, nullptr, 0.0f, nullptr), nullptr);
    EXPECT_EQ(services.Count("RunRawFormatDialog"), 1);
    EXPECT_EQ(services.Count("MessageBox"), 0) << "a cancel is no failure";
}

} // namespace
