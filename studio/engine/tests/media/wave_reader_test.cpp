/*
 * Builds WAVE files in memory from a small description, writes them to the temporary folder and
 * checks what the wave reader and the free functions for wave files make of them. The files are
 * written under the host path "c/..." and opened as "C:/...", so each open also goes through the
 * fixture's drive table. The data bytes follow a known pattern, which lets a read be checked by
 * position alone. The tests cover recognising a file, reading at arbitrary positions, and the
 * length when the sizes in the headers are untrue.
 */
#include "studio/engine/media/wave_reader.h"
#include "studio/engine/tests/media_fixture.h"

#include <cstring>

namespace studio {
namespace {

using testing::FileBytes;
using testing::MediaTest;
using testing::RunTool;
using testing::WriteBytes;

// Low byte first, as RIFF stores numbers: 0x1234 becomes 34 12.
void Put16(std::vector<uint8_t>& b, uint16_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(std::vector<uint8_t>& b, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void PutId(std::vector<uint8_t>& b, const char* id) {
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<uint8_t>(id[i]));
}

// The defaults describe a valid 16-bit stereo PCM file of 250 frames (1000 bytes at 4 bytes each),
// so a test sets only the fields it wants to differ.
struct WaveSpec {
    const char* form = "WAVE";
    uint16_t tag = 1;
    uint16_t channels = 2;
    uint16_t blockAlign = 4;
    uint32_t fmtSize = 16;
    bool junkBeforeData = false;
    uint32_t dataBytes = 1000;
    uint32_t statedDataBytes = 0; // 0: the real size
};

// A RIFF file built byte by byte, with data bytes 0, 1, 2 ... (mod 251).
std::vector<uint8_t> MakeRiff(const WaveSpec& s) {
    std::vector<uint8_t> b;
    PutId(b, "RIFF");
    // The RIFF size is not known yet; these four bytes hold its place until the end of the
    // function.
    Put32(b, 0);
    PutId(b, s.form);
    PutId(b, "fmt ");
    Put32(b, s.fmtSize);
    Put16(b, s.tag);
    Put16(b, s.channels);
    Put32(b, 44100);
    Put32(b, 44100u * s.blockAlign);
    Put16(b, s.blockAlign);
    Put16(b, 16);
    // A size above 16 is padded with zeros. Below 16 nothing is taken away: with 14 all 16 bytes
    // are still there, so the chunk as stated ends two bytes early and the next header is looked
    // for in the wrong place.
    for (uint32_t i = 16; i < s.fmtSize; ++i)
        b.push_back(0);
    if (s.junkBeforeData) {
        PutId(b, "LIST");
        // Four letters and two zeros make 6, an even size, so no pad byte is needed before the
        // data chunk.
        Put32(b, 6);
        b.insert(b.end(), {'I', 'N', 'F', 'O', 0, 0});
    }
    PutId(b, "data");
    Put32(b, s.statedDataBytes ? s.statedDataBytes : s.dataBytes);
    // 251 is a prime below 256, so the pattern does not line up with powers of two and a read that
    // is off by 256 bytes shows.
    for (uint32_t i = 0; i < s.dataBytes; ++i)
        b.push_back(static_cast<uint8_t>(i % 251));
    // The RIFF size leaves out its own 8-byte header: with the defaults the file has 1044 bytes
    // and the field says 1036. The copy takes the host's byte order, which must be little-endian
    // to agree with Put32.
    const uint32_t riff = static_cast<uint32_t>(b.size() - 8);
    std::memcpy(b.data() + 4, &riff, 4);
    return b;
}

// Opening: the reader's error codes and those of OpenWaveFile, and the PCM
// test, leave nothing open whatever the file.
TEST_F(MediaTest, WaveFilesAreRecognised) {
    RunTool("sox -n -r 44100 -c 2 -b 16 " + Path("c/pcm.wav") + " synth 0.1 sine 440");
    RunTool("sox -n -r 44100 -c 2 -e floating-point -b 32 " + Path("c/float.wav") +
            " synth 0.1 sine 440");
    WaveSpec avi;
    avi.form = "AVI ";
    WaveSpec zero;
    zero.blockAlign = 0;
    WaveSpec shortFmt;
    shortFmt.fmtSize = 14;
    WriteBytes(Path("c/avi.wav"), MakeRiff(avi));
    WriteBytes(Path("c/zero.wav"), MakeRiff(zero));
    WriteBytes(Path("c/shortfmt.wav"), MakeRiff(shortFmt));
    WriteBytes(Path("c/empty.wav"), {});
    // One row per file, with what each of the three ways in must answer. The second row names the
    // first file again with other case and a backslash, and Q is a letter the fixture gives no
    // folder.
    const struct {
        const char* path;
        int32_t readerError; // 0: opens
        int32_t fileResult;
        int32_t pcm;
    } cases[] = {
        {"C:/pcm.wav", 0, 0, 1},
        {"c:\\PCM.WAV", 0, 0, 1},
        {"C:/float.wav", 0, 0, 0},
        {"C:/avi.wav", kWaveErrNotWave, kWaveFileErrNotWave, 0},
        {"C:/zero.wav", kWaveErrNotWave, kWaveFileErrNotWave, 0},
        {"C:/shortfmt.wav", kWaveErrNotWave, kWaveFileErrNotWave, 0},
        {"C:/empty.wav", kWaveErrFirstChunk, platform::kMmioErrChunkNotFound, 0},
        {"C:/missing.wav", kWaveErrOpen, kWaveFileErrOpen, 0},
        {"Q:/pcm.wav", kWaveErrOpen, kWaveFileErrOpen, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        CWaveReader reader(c.path, c.path);
        EXPECT_EQ(reader.Open(), c.readerError == 0 ? 1 : 0);
        EXPECT_EQ(reader.GetError(), c.readerError);
        EXPECT_EQ(reader.GetFormat() != nullptr, c.readerError == 0);
        // Both pointers start as null, so the checks below also prove that a failed open hands out
        // neither a file nor a format.
        platform::MmioFile* file = nullptr;
        WaveFormatEx* format = nullptr;
        platform::MmioChunk riff{};
        EXPECT_EQ(OpenWaveFile(c.path, &file, &format, &riff), c.fileResult);
        EXPECT_EQ(file != nullptr, c.fileResult == 0);
        EXPECT_EQ(format != nullptr, c.fileResult == 0);
        // Runs for the failed opens too, where both pointers are null.
        CloseWaveFile(&file, &format);
        EXPECT_EQ(IsPcmWaveFile(c.path), c.pcm);
    }
    CWaveReader floatReader("C:/float.wav", "C:/float.wav");
    ASSERT_EQ(floatReader.Open(), 1);
    EXPECT_NE(floatReader.GetFormat()->formatTag, 1);
}

// Reads: at any data position, cut at the end with the rest cleared, past
// the end untouched; a short read returns what it read with error 4; the
// stated block alignment 2 of 16-bit stereo is taken for 4.
TEST_F(MediaTest, WaveReaderReads) {
    WaveSpec spec;
    spec.blockAlign = 2;
    spec.junkBeforeData = true;
    WriteBytes(Path("c/a.wav"), MakeRiff(spec));
    WaveSpec cut;
    cut.statedDataBytes = 2000;
    WriteBytes(Path("c/cut.wav"), MakeRiff(cut));

    CWaveReader r("C:/a.wav", "C:/a.wav");
    ASSERT_EQ(r.Open(), 1);
    EXPECT_EQ(r.GetBlockAlign(), 4u);
    EXPECT_EQ(r.GetLength(), 1000u);
    // The rows share one reader, and going from 500 back to 100 shows that a read does not depend
    // on where the last one ended. At 990 only 1000 - 990 = 10 bytes are left.
    const struct {
        uint32_t position, bytes, result;
    } reads[] = {{0, 100, 100},   {500, 10, 10}, {100, 20, 20},
                 {990, 1000, 10}, {1000, 8, 0},  {2000, 8, 0}};
    for (const auto& c : reads) {
        // The fill value tells the two endings apart: cleared bytes become 0, untouched ones stay
        // 0xEE.
        std::vector<uint8_t> buffer(c.bytes, 0xEE);
        EXPECT_EQ(r.Read(c.position, c.bytes, buffer.data()), c.result) << c.position;
        for (uint32_t i = 0; i < c.result; ++i)
            ASSERT_EQ(buffer[i], (c.position + i) % 251) << c.position << "+" << i;
        const uint8_t rest = c.result > 0 ? 0 : 0xEE;
        for (uint32_t i = c.result; i < c.bytes; ++i)
            ASSERT_EQ(buffer[i], rest) << c.position << "+" << i;
    }
    EXPECT_EQ(r.GetError(), 0);

    // A file cut short ends where its data does: reading up to there is no
    // error.
    CWaveReader shortRead("C:/cut.wav", "C:/cut.wav");
    ASSERT_EQ(shortRead.Open(), 1);
    EXPECT_EQ(shortRead.GetLength(), 1000u);
    std::vector<uint8_t> buffer(600, 0xEE);
    // 700 + 600 passes the end at 1000, so 300 bytes come back and the buffer is zero from index
    // 300 on.
    EXPECT_EQ(shortRead.Read(700, 600, buffer.data()), 300u);
    EXPECT_EQ(shortRead.GetError(), 0);
    EXPECT_EQ(buffer[0], 700 % 251);
    EXPECT_EQ(buffer[299], 999 % 251);
    EXPECT_EQ(buffer[300], 0);
    // A closed reader answers 0 for length, alignment and reads instead of keeping the old values.
    shortRead.Close();
    EXPECT_EQ(shortRead.GetLength(), 0u);
    EXPECT_EQ(shortRead.GetBlockAlign(), 0u);
    EXPECT_EQ(shortRead.Read(0, 10, buffer.data()), 0u);
}

// The length is the data the file holds, in whole frames, however much the
// RIFF and data sizes claim.
TEST_F(MediaTest, WaveLengthIsClippedToTheFramesTheFileHolds) {
    // A frame is 4 bytes here, so 1002 bytes hold 250 whole frames, or 1000 bytes. In the 4 GB row
    // the data starts at offset 44, and 44 + 0xFFFFFFF0 wraps to 28 in 32 bits, so an end worked
    // out that way would lie before the start.
    struct Case {
        const char* what;
        uint32_t present, stated, riff; // riff 0: the real size
        uint32_t length;
    } cases[] = {
        {"true sizes", 1000, 0, 0, 1000},
        {"data and RIFF sizes of 4 GB", 176400, 0xFFFFFFF0, 0xFFFFFFF8, 176400},
        {"data size past the end", 1000, 2000, 0, 1000},
        {"half a frame at the end", 1002, 4000, 0, 1000},
        {"data size shorter than the file", 1000, 600, 0, 600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WaveSpec spec;
        spec.dataBytes = c.present;
        spec.statedDataBytes = c.stated;
        std::vector<uint8_t> bytes = MakeRiff(spec);
        // MakeRiff has filled in the true size at offset 4, so the false one must be written over
        // it afterwards.
        if (c.riff)
            std::memcpy(bytes.data() + 4, &c.riff, 4);
        WriteBytes(Path("c/claims.wav"), bytes);
        CWaveReader r("C:/claims.wav", "C:/claims.wav");
        ASSERT_EQ(r.Open(), 1);
        EXPECT_EQ(r.GetLength(), c.length);
        std::vector<uint8_t> buffer(8, 0xEE);
        // The length is also the first position with nothing to read, and asking there is not an
        // error.
        EXPECT_EQ(r.Read(c.length, 8, buffer.data()), 0u);
        EXPECT_EQ(r.GetError(), 0);
    }
}

} // namespace
} // namespace studio
