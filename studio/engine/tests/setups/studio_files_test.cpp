/*
 * Checks the helpers that word file errors, take paths apart, read and write INI integers, open
 * and fill render files, and print a play time. Files are made under Path("c/...") and reached as
 * "C:/..." names, both leading to the same folder. Helpers that change a path do so in the
 * caller's buffer, so those tests compare the buffer as well as the result. Messages meant for the
 * user are collected in shell_.texts.
 */
#include "studio/engine/media/media_io.h"
#include "studio/engine/media/studio_files.h"
#include "studio/engine/tests/media_fixture.h"

#include <cstring>

namespace studio {
namespace {

using testing::MediaTest;

TEST_F(MediaTest, MmioErrorTexts) {
    // Codes 257 to 266 have texts of their own; 256 and 0 stand for the rest, which get UNKNOWN.
    // The comparison is exact, including the space in the text for 262 where the others have a
    // tab.
    const struct {
        int code;
        const char* text;
    } cases[] = {
        {257, "MIOERROR:\tFILENOTFOUND"},  {258, "MIOERROR:\tOUTOFMEMORY"},
        {259, "MIOERROR:\tCANNOTOPEN"},    {260, "MIOERROR:\tCANNOTCLOSE"},
        {261, "MIOERROR:\tCANNOTREAD"},    {262, "MIOERROR: CANNOTWRITE"},
        {263, "MIOERROR:\tCANNOTSEEK"},    {264, "MIOERROR:\tCANNOTEXPAND"},
        {265, "MIOERROR:\tCHUNKNOTFOUND"}, {266, "MIOERROR:\tUNBUFFERED"},
        {256, "MIOERROR:\tUNKNOWN"},       {0, "MIOERROR:\tUNKNOWN"},
    };
    for (const auto& c : cases) {
        // Emptied for each code, so the size of 1 below counts this call's message alone.
        shell_.texts.clear();
        EXPECT_EQ(ShowMmioError(c.code), 0);
        ASSERT_EQ(shell_.texts.size(), 1u);
        EXPECT_EQ(shell_.texts[0], c.text) << c.code;
    }
}

TEST_F(MediaTest, PathHelpers) {
    const struct {
        // Lambdas without captures convert to this pointer type, which lets ReplaceExtension with
        // its second argument share the table with the helpers that take only a path.
        void (*op)(char*);
        const char* path;
        const char* result;
    } inPlace[] = {
        {[](char* p) { ReplaceExtension(p, "mid"); }, "C:\\Songs\\take.tvs", "C:\\Songs\\take.mid"},
        {[](char* p) { ReplaceExtension(p, "wav"); }, "C:/a/b", "C:/a/b.wav"},
        {GetFolderOfPath, "C:/a/b.wav", "C:/a/"},
        {GetFileNameOfPath, "C:\\a\\b.wav", "b.wav"},
        {GetFileNameOfPath, "b.wav", "b.wav"},
    };
    for (const auto& c : inPlace) {
        // The helpers write into their argument, so each literal is copied to a buffer with room
        // to grow: "C:/a/b" gains four characters and becomes "C:/a/b.wav".
        char path[260];
        std::strcpy(path, c.path);
        c.op(path);
        EXPECT_STREQ(path, c.result) << c.path;
    }
    // In both full paths the name starts at index 5, counted from 0, with either kind of slash. A
    // bare name gives 1, not 0.
    EXPECT_EQ(GetFileNameOffset("C:\\a\\b.wav"), 5);
    EXPECT_EQ(GetFileNameOffset("C:/a/b.wav"), 5);
    EXPECT_EQ(GetFileNameOffset("b.wav"), 1);
    // Drives count from A as 0, so D is 3, and the letter's case does not matter.
    EXPECT_EQ(GetPathDriveNumber("a:/x"), 0);
    EXPECT_EQ(GetPathDriveNumber("D:/x"), 3);
    // The drive is set as 'E' and asked for as "e:", so the letter's case is ignored here too. A
    // path without a drive letter is no CD path.
    drives_.setDrive('E', Folder("e"), platform::DriveType::CdRom);
    EXPECT_TRUE(IsCdromPath("e:\\x.wav"));
    EXPECT_FALSE(IsCdromPath("C:\\x.wav"));
    EXPECT_FALSE(IsCdromPath("x.wav"));
}

TEST_F(MediaTest, PrivateProfileIntegers) {
    const std::string ini = Path("c/test.ini");
    // Leading digits are enough, so "12abc" reads as 12. A value without any, like "abc", gives
    // the default 7 just as a missing key does.
    std::ofstream(ini) << "[S]\ntext=12abc\nword=abc\n";
    const struct {
        const char* key;
        long expected;
    } cases[] = {{"text", 12}, {"word", 7}, {"missing", 7}};
    for (const auto& c : cases)
        EXPECT_EQ(ReadPrivateProfileInt("S", c.key, 7, ini.c_str()), c.expected) << c.key;
    // Written through the drive name and read back through the real path, which shows that both
    // reach one file and that the minus sign survives.
    EXPECT_TRUE(WritePrivateProfileInt("S", "n", -42, "C:\\test.ini"));
    EXPECT_EQ(ReadPrivateProfileInt("S", "n", 0, ini.c_str()), -42);
    EXPECT_EQ(ReadPrivateProfileInt("S", "n", 5, "Q:\\none.ini"), 5);
}

// The degree-sign names are tried; a failed open for writing never becomes
// a read-only handle.
TEST_F(MediaTest, RenderFileOpens) {
    // On disk the degree sign is the two UTF-8 bytes C2 B0, while the name handed back below holds
    // the single byte B0.
    std::ofstream(Path("c/take.h0\xC2\xB0")) << "x"; // the degree sign on disk
    char name[260];
    // The name must be a writable buffer with room for one more character, because the open stores
    // the name that worked in it.
    std::snprintf(name, sizeof name, "C:/take.h0");
    platform::MmioFile* f = OpenRenderFile(name, platform::kMmioRead);
    ASSERT_NE(f, nullptr);
    EXPECT_STREQ(name, "C:/take.h0\xB0");
    platform::MmioClose(f);

    std::ofstream(Path("c/loop")) << "x";
    // No file is called loopx, so the open succeeds with the last character dropped and shortens
    // the caller's name to match.
    std::snprintf(name, sizeof name, "C:/loopx");
    f = OpenRenderFile(name, platform::kMmioRead);
    ASSERT_NE(f, nullptr);
    EXPECT_STREQ(name, "C:/loop");
    platform::MmioClose(f);

    // A folder opens for reading but not for writing.
    Folder("c/render.wav");
    std::snprintf(name, sizeof name, "C:/render.wav");
    EXPECT_EQ(OpenRenderFile(name, platform::kMmioWrite | platform::kMmioCreate), nullptr);
}

TEST_F(MediaTest, RenderedWaveFilesInModes1And4) {
    const struct {
        uint32_t mode, rate;
        const char* channels;
    } cases[] = {{1, 44100, "2"}, {4, 22050, "1"}};
    for (const auto& c : cases) {
        char name[260];
        std::snprintf(name, sizeof name, "%s",
                      Path("c/mode" + std::to_string(c.mode) + ".wav").c_str());
        platform::MmioFile* f = OpenRenderFile(name, platform::kMmioWrite | platform::kMmioCreate);
        ASSERT_NE(f, nullptr);
        ASSERT_TRUE(BeginWaveFile(f, c.mode, c.rate));
        // Bytes for one sample of all channels at 16 bits: 4 in stereo, 2 in mono. One second is
        // then 44100 * 4 = 176400 bytes in mode 1 and 22050 * 2 = 44100 in mode 4, which is why
        // soxi's sample count must equal the rate.
        const uint32_t block = c.mode == 4 ? 2 : 4;
        std::vector<uint8_t> second(c.rate * block, 0x11);
        ASSERT_EQ(WriteChunkData(f, second.data(), static_cast<int32_t>(second.size())),
                  static_cast<int32_t>(second.size()));
        ASSERT_TRUE(FinishWaveFile(f));
        EXPECT_EQ(testing::ToolOutput(std::string("soxi -r ") + name), std::to_string(c.rate));
        EXPECT_EQ(testing::ToolOutput(std::string("soxi -c ") + name), c.channels);
        EXPECT_EQ(testing::ToolOutput(std::string("soxi -b ") + name), "16");
        EXPECT_EQ(testing::ToolOutput(std::string("soxi -s ") + name), std::to_string(c.rate));
    }
    EXPECT_TRUE(shell_.texts.empty());
    // A null handle is refused with false, so the result of a failed open can be passed on.
    EXPECT_FALSE(BeginWaveFile(nullptr, 1, 44100));
}

TEST_F(MediaTest, PlayTimeText) {
    // 75.5 seconds print as 01:15: the half second is dropped, not rounded up. A file that is not
    // there prints as zero time.
    testing::RunTool("sox -n -r 44100 -c 2 -b 16 " + Path("c/long.wav") + " synth 75.5 sine 440");
    CMediaIO io(false);
    SetMediaIO(&io);
    char text[16];
    FormatEntryPlayTime("C:/long.wav", text);
    EXPECT_STREQ(text, "\t01:15");
    FormatEntryPlayTime("C:/none.wav", text);
    EXPECT_STREQ(text, "\t00:00");
    SetMediaIO(nullptr);
}

} // namespace
} // namespace studio
