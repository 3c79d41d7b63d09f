#include "platform/mmio/mmio.h"

#include <gtest/gtest.h>

#include "platform/core/testing/test_name.h"
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace platform;

namespace {

class MmioTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("mmio_test_" + std::to_string(::getpid()) + "_" +
                                            platform::testing::TestFileName());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string Path(const std::string& name) const { return (dir_ / name).string(); }

    static std::vector<uint8_t> Bytes(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    fs::path dir_;
};

uint32_t Le32At(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t(b[at + 3]) << 24);
}

std::string Shell(const std::string& command) {
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p)
        return out;
    char buf[256];
    while (fgets(buf, sizeof buf, p))
        out += buf;
    ::pclose(p);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

void WriteWave(MmioFile* f, uint32_t rate, uint16_t channels, uint16_t bits, uint32_t frames) {
    MmioChunk riff;
    riff.formType = MakeFourCC('W', 'A', 'V', 'E');
    ASSERT_EQ(MmioCreateChunk(f, &riff, kMmioCreateRiff), kMmioOk);
    MmioChunk fmt;
    fmt.id = MakeFourCC('f', 'm', 't', ' ');
    fmt.size = 16;
    ASSERT_EQ(MmioCreateChunk(f, &fmt, 0), kMmioOk);
    uint16_t align = channels * (bits / 8);
    uint32_t perSecond = rate * align;
    uint8_t format[16] = {1, 0, uint8_t(channels), 0};
    for (int i = 0; i < 4; ++i) {
        format[4 + i] = uint8_t(rate >> (8 * i));
        format[8 + i] = uint8_t(perSecond >> (8 * i));
    }
    format[12] = uint8_t(align);
    format[14] = uint8_t(bits);
    ASSERT_EQ(MmioWrite(f, format, 16), 16);
    ASSERT_EQ(MmioAscend(f, &fmt, 0), kMmioOk);

    MmioChunk data;
    data.id = MakeFourCC('d', 'a', 't', 'a');
    ASSERT_EQ(MmioCreateChunk(f, &data, 0), kMmioOk);
    std::vector<uint8_t> samples(size_t(frames) * align);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = uint8_t(i * 7);
    ASSERT_EQ(MmioWrite(f, samples.data(), int32_t(samples.size())), int32_t(samples.size()));
    ASSERT_EQ(MmioAscend(f, &data, 0), kMmioOk);

    // An odd-sized INFO text after the data, so readers must honour the pad.
    MmioChunk info;
    info.formType = MakeFourCC('I', 'N', 'F', 'O');
    ASSERT_EQ(MmioCreateChunk(f, &info, kMmioCreateList), kMmioOk);
    MmioChunk name;
    name.id = MakeFourCC('I', 'N', 'A', 'M');
    ASSERT_EQ(MmioCreateChunk(f, &name, 0), kMmioOk);
    ASSERT_EQ(MmioWrite(f, "Take", 5), 5);
    ASSERT_EQ(MmioAscend(f, &name, 0), kMmioOk);
    ASSERT_EQ(MmioAscend(f, &info, 0), kMmioOk);
    ASSERT_EQ(MmioAscend(f, &riff, 0), kMmioOk);
}

TEST_F(MmioTest, AStoredWindowsPathIsNeverCreated) {
    for (const std::string& name : {Path("C:\\HDP\\take.wav"), Path("C:/HDP.wav"), Path("a\\b")}) {
        EXPECT_EQ(MmioOpen(name.c_str(), kMmioCreate | kMmioReadWrite), nullptr) << name;
    }
    EXPECT_TRUE(fs::is_empty(dir_));
    MmioFile* plain = MmioOpen(Path("take:1.wav").c_str(), kMmioCreate | kMmioReadWrite);
    EXPECT_NE(plain, nullptr);
    MmioClose(plain);
}

TEST_F(MmioTest, WaveWrittenThroughChunksIsReadBySoxi) {
    struct Case {
        uint32_t rate;
        uint16_t channels, bits;
        uint32_t frames;
    };
    const Case cases[] = {{44100, 2, 16, 44100}, {22050, 1, 8, 1001}, {48000, 1, 16, 777}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        std::string path = Path("take_" + std::to_string(c.rate) + ".wav");
        MmioFile* f = MmioOpen(path.c_str(), kMmioCreate | kMmioReadWrite);
        ASSERT_NE(f, nullptr);
        WriteWave(f, c.rate, c.channels, c.bits, c.frames);
        ASSERT_EQ(MmioClose(f), kMmioOk);

        auto bytes = Bytes(path);
        EXPECT_EQ(bytes.size() % 2, 0u);
        EXPECT_EQ(Le32At(bytes, 4), bytes.size() - 8);
        EXPECT_EQ(Shell("soxi -r '" + path + "'"), std::to_string(c.rate));
        EXPECT_EQ(Shell("soxi -c '" + path + "'"), std::to_string(c.channels));
        EXPECT_EQ(Shell("soxi -b '" + path + "'"), std::to_string(c.bits));
        EXPECT_EQ(Shell("soxi -s '" + path + "'"), std::to_string(c.frames));
    }
}

// A file of nested lists with odd sizes:
// RIFF 'TEST' { 'abcd'(3 bytes) LIST 'outr' { 'in1 '(1) LIST 'innr' { 'deep'(5) } } 'last'(2) }
class ChunkFileTest : public MmioTest {
protected:
    void SetUp() override {
        MmioTest::SetUp();
        path_ = Path("nested.riff");
        MmioFile* f = MmioOpen(path_.c_str(), kMmioCreate | kMmioWrite);
        ASSERT_NE(f, nullptr);
        MmioChunk riff{0, 0, MakeFourCC('T', 'E', 'S', 'T')};
        ASSERT_EQ(MmioCreateChunk(f, &riff, kMmioCreateRiff), kMmioOk);
        Leaf(f, "abcd", "xyz");
        MmioChunk outer{0, 0, MakeFourCC('o', 'u', 't', 'r')};
        ASSERT_EQ(MmioCreateChunk(f, &outer, kMmioCreateList), kMmioOk);
        Leaf(f, "in1 ", "q");
        MmioChunk inner{0, 0, MakeFourCC('i', 'n', 'n', 'r')};
        ASSERT_EQ(MmioCreateChunk(f, &inner, kMmioCreateList), kMmioOk);
        Leaf(f, "deep", "hello");
        ASSERT_EQ(MmioAscend(f, &inner, 0), kMmioOk);
        ASSERT_EQ(MmioAscend(f, &outer, 0), kMmioOk);
        Leaf(f, "last", "zz");
        ASSERT_EQ(MmioAscend(f, &riff, 0), kMmioOk);
        ASSERT_EQ(MmioClose(f), kMmioOk);
    }

    static void Leaf(MmioFile* f, const char* id, const std::string& text) {
        MmioChunk c;
        c.id = MakeFourCC(id[0], id[1], id[2], id[3]);
        ASSERT_EQ(MmioCreateChunk(f, &c, 0), kMmioOk);
        ASSERT_EQ(MmioWrite(f, text.data(), int32_t(text.size())), int32_t(text.size()));
        ASSERT_EQ(MmioAscend(f, &c, 0), kMmioOk);
        EXPECT_EQ(c.size, text.size());
    }

    std::string path_;
};

TEST_F(ChunkFileTest, LayoutHasSizesAndZeroPadBytes) {
    auto b = Bytes(path_);
    // RIFF(12) abcd(8+3+1) LIST outr(12) in1(8+1+1) LIST innr(12) deep(8+5+1) last(8+2)
    ASSERT_EQ(b.size(), 12u + 12 + 12 + 10 + 12 + 14 + 10);
    EXPECT_EQ(Le32At(b, 4), b.size() - 8);
    EXPECT_EQ(Le32At(b, 16), 3u);
    EXPECT_EQ(b[23], 0);                         // pad after "xyz"
    EXPECT_EQ(Le32At(b, 28), 4u + 10 + 12 + 14); // LIST outr
    EXPECT_EQ(Le32At(b, 50), 4u + 14);           // LIST innr
}

TEST_F(ChunkFileTest, DescendFindsByIdTypeAndParent) {
    MmioFile* f = MmioOpen(path_.c_str(), kMmioRead);
    ASSERT_NE(f, nullptr);
    MmioChunk riff{0, 0, MakeFourCC('T', 'E', 'S', 'T')};
    ASSERT_EQ(MmioDescend(f, &riff, nullptr, kMmioFindRiff), kMmioOk);
    EXPECT_EQ(riff.dataOffset, 8u);
    EXPECT_EQ(MmioSeek(f, 0, kMmioSeekCur), 12);

    // Finding the inner list skips "abcd" but must not find "innr" by id at
    // this level; the list is found by its list type inside "outr".
    MmioChunk outer{0, 0, MakeFourCC('o', 'u', 't', 'r')};
    ASSERT_EQ(MmioDescend(f, &outer, &riff, kMmioFindList), kMmioOk);
    MmioChunk inner{0, 0, MakeFourCC('i', 'n', 'n', 'r')};
    ASSERT_EQ(MmioDescend(f, &inner, &outer, kMmioFindList), kMmioOk);
    MmioChunk deep{MakeFourCC('d', 'e', 'e', 'p')};
    ASSERT_EQ(MmioDescend(f, &deep, &inner, kMmioFindChunk), kMmioOk);
    char text[8] = {};
    EXPECT_EQ(MmioRead(f, text, int32_t(deep.size)), 5);
    EXPECT_STREQ(text, "hello");
    ASSERT_EQ(MmioAscend(f, &deep, 0), kMmioOk);
    ASSERT_EQ(MmioAscend(f, &inner, 0), kMmioOk);
    ASSERT_EQ(MmioAscend(f, &outer, 0), kMmioOk);

    // "last" lies in the form but not inside "outr".
    MmioChunk last{MakeFourCC('l', 'a', 's', 't')};
    ASSERT_EQ(MmioSeek(f, outer.dataOffset + 4, kMmioSeekSet), outer.dataOffset + 4);
    EXPECT_EQ(MmioDescend(f, &last, &outer, kMmioFindChunk), kMmioErrChunkNotFound);
    ASSERT_EQ(MmioSeek(f, 12, kMmioSeekSet), 12);
    ASSERT_EQ(MmioDescend(f, &last, &riff, kMmioFindChunk), kMmioOk);
    EXPECT_EQ(last.size, 2u);
    MmioClose(f);
}

TEST_F(ChunkFileTest, SequentialDescendVisitsEachChunkOnce) {
    MmioFile* f = MmioOpen(path_.c_str(), kMmioRead);
    ASSERT_NE(f, nullptr);
    MmioChunk riff;
    ASSERT_EQ(MmioDescend(f, &riff, nullptr, 0), kMmioOk);
    EXPECT_EQ(riff.id, kFourCCRiff);
    EXPECT_EQ(riff.formType, MakeFourCC('T', 'E', 'S', 'T'));
    std::vector<FourCC> seen;
    MmioChunk c;
    while (MmioDescend(f, &c, &riff, 0) == kMmioOk) {
        seen.push_back(c.id == kFourCCList ? c.formType : c.id);
        ASSERT_EQ(MmioAscend(f, &c, 0), kMmioOk);
    }
    EXPECT_EQ(seen,
              (std::vector<FourCC>{MakeFourCC('a', 'b', 'c', 'd'), MakeFourCC('o', 'u', 't', 'r'),
                                   MakeFourCC('l', 'a', 's', 't')}));
    ASSERT_EQ(MmioAscend(f, &riff, 0), kMmioOk);
    EXPECT_EQ(MmioSeek(f, 0, kMmioSeekCur), MmioSeek(f, 0, kMmioSeekEnd));
    MmioClose(f);
}

TEST_F(MmioTest, DirtyChunkGetsItsSizeRewritten) {
    // The way a growing sample file is closed: data chunk created empty,
    // written later, then marked dirty and ascended together with its form.
    std::string path = Path("grow.wav");
    MmioFile* f = MmioOpen(path.c_str(), kMmioCreate | kMmioReadWrite);
    ASSERT_NE(f, nullptr);
    MmioChunk riff{0, 0, MakeFourCC('W', 'A', 'V', 'E')};
    ASSERT_EQ(MmioCreateChunk(f, &riff, kMmioCreateRiff), kMmioOk);
    MmioChunk data{MakeFourCC('d', 'a', 't', 'a')};
    ASSERT_EQ(MmioCreateChunk(f, &data, 0), kMmioOk);
    ASSERT_EQ(MmioAscend(f, &data, 0), kMmioOk);
    ASSERT_EQ(MmioAscend(f, &riff, 0), kMmioOk);
    EXPECT_EQ(data.size, 0u);

    std::vector<uint8_t> body(101, 0x55);
    ASSERT_EQ(MmioWriteAt(f, data.dataOffset, body.data(), 101), 101);
    data.flags |= kMmioChunkDirty;
    ASSERT_EQ(MmioAscend(f, &data, 0), kMmioOk);
    riff.flags |= kMmioChunkDirty;
    ASSERT_EQ(MmioAscend(f, &riff, 0), kMmioOk);
    MmioClose(f);

    auto b = Bytes(path);
    ASSERT_EQ(b.size(), 12u + 8 + 102);
    EXPECT_EQ(Le32At(b, 4), 4u + 8 + 102);
    EXPECT_EQ(Le32At(b, 16), 101u);
    EXPECT_EQ(b.back(), 0);
}

TEST_F(MmioTest, OpenModesAndErrors) {
    std::string path = Path("plain.bin");
    int error = 0;
    EXPECT_EQ(MmioOpen(path.c_str(), kMmioRead, &error), nullptr);
    EXPECT_EQ(error, kMmioErrFileNotFound);
    EXPECT_EQ(MmioOpen(path.c_str(), kMmioExist), nullptr);
    EXPECT_EQ(MmioOpen(dir_.c_str(), kMmioRead, &error), nullptr);
    EXPECT_EQ(error, kMmioErrCannotOpen);

    MmioFile* w = MmioOpen(path.c_str(), kMmioCreate | kMmioWrite | kMmioDenyNone);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(MmioWrite(w, "abcdef", 6), 6);
    // Another handle shares the file while the first is open.
    MmioFile* r = MmioOpen(path.c_str(), kMmioRead | kMmioDenyNone);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(MmioWrite(r, "x", 1), -1);
    char buf[8] = {};
    EXPECT_EQ(MmioRead(r, buf, 8), 6);
    EXPECT_EQ(MmioRead(r, buf, 8), 0);
    EXPECT_EQ(MmioSeek(r, -2, kMmioSeekEnd), 4);
    EXPECT_EQ(MmioSeek(r, -5, kMmioSeekSet), -1);
    EXPECT_EQ(MmioReadAt(r, 1, buf, 2), 2);
    EXPECT_EQ(std::string(buf, 2), "bc");
    EXPECT_EQ(MmioSeek(r, 0, kMmioSeekCur), 3);

    // Writing past the end fills the gap with zeros.
    EXPECT_EQ(MmioSeek(w, 10, kMmioSeekSet), 10);
    EXPECT_EQ(MmioWrite(w, "z", 1), 1);
    MmioClose(w);
    MmioClose(r);
    auto b = Bytes(path);
    EXPECT_EQ(b, (std::vector<uint8_t>{'a', 'b', 'c', 'd', 'e', 'f', 0, 0, 0, 0, 'z'}));

    EXPECT_EQ(MmioOpen(path.c_str(), kMmioExist), MmioExistMarker());
    EXPECT_EQ(MmioClose(MmioExistMarker()), kMmioOk);
    // Create cuts an existing file.
    MmioFile* c = MmioOpen(path.c_str(), kMmioCreate | kMmioReadWrite);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(MmioSeek(c, 0, kMmioSeekEnd), 0);
    MmioClose(c);
}

TEST_F(MmioTest, FileOperationsOnWindows1252Names) {
    // 0xB0 is the degree sign; it must reach the disk as UTF-8.
    std::string name = Path("Song.S0\xB0");
    MmioFile* f = MmioOpen(name.c_str(), kMmioCreate | kMmioWrite);
    ASSERT_NE(f, nullptr);
    MmioClose(f);
    EXPECT_TRUE(fs::exists(dir_ / "Song.S0\xC2\xB0"));
    EXPECT_TRUE(MmioFileExists(name.c_str()));

    EXPECT_TRUE(MmioSetFileLength(name.c_str(), 1000));
    EXPECT_EQ(fs::file_size(dir_ / "Song.S0\xC2\xB0"), 1000u);

    std::string other = Path("Other\x80.raw"); // the euro sign
    std::string third = Path("third.raw");
    std::ofstream(third) << "x";
    EXPECT_FALSE(MmioRename(name.c_str(), third.c_str())); // target exists
    EXPECT_TRUE(MmioRename(name.c_str(), other.c_str()));
    EXPECT_TRUE(fs::exists(dir_ / "Other\xE2\x82\xAC.raw"));

    ::chmod((dir_ / "Other\xE2\x82\xAC.raw").c_str(), 0444);
    EXPECT_TRUE(MmioClearReadOnly(other.c_str()));
    EXPECT_NE(fs::status(dir_ / "Other\xE2\x82\xAC.raw").permissions() & fs::perms::owner_write,
              fs::perms::none);

    EXPECT_TRUE(MmioDelete(other.c_str()));
    EXPECT_FALSE(MmioDelete(other.c_str()));
    EXPECT_FALSE(MmioFileExists(other.c_str()));
}

} // namespace
