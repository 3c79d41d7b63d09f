/*
 * Tests the MD5 routine, the CTocText file format and the keystream step beneath the TOC tests.
 * Stored files are read back through CTocText and also examined as raw bytes, with the digest
 * recomputed by iconv and Python so that the check does not lean on the code under test. Further
 * tests change, shorten or omit the file and push a text past its size limit. Each CTocText test
 * works in a folder of its own, made before and removed after it.
 */
#include "studio/cd/toc/toc_text.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/core/testing/test_name.h"
#include "studio/cd/toc/md5.h"

namespace {

namespace fs = std::filesystem;

// Runs a shell command and returns what it prints, errors included, so a missing tool shows up in
// the failed comparison. If popen fails the result is empty.
std::string Output(const std::string& command) {
    std::string out;
    if (FILE* p = popen((command + " 2>&1").c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, p) != nullptr)
            out += buffer;
        pclose(p);
    }
    return out;
}

std::string Hex(const uint8_t* bytes, size_t n) {
    std::string out;
    // Two hex digits and the terminating zero that snprintf writes.
    char two[3];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(two, sizeof two, "%02x", bytes[i]);
        out += two;
    }
    return out;
}

class TocTextTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = fs::temp_directory_path() / ("toc-text-" + std::to_string(::getpid()) + "-" +
                                              platform::testing::TestFileName());
        // A folder left by an earlier run with the same process id would otherwise bring old files
        // into the test.
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }

    std::string Path(const char* name) const { return (folder / name).string(); }

    static std::vector<uint8_t> Bytes(const std::string& path) {
        // A file that cannot be opened gives an empty vector, so callers check the size before
        // they index from the end.
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    static void Put(const std::string& path, const std::vector<uint8_t>& bytes) {
        // The temporary stream closes at the end of the statement, so the bytes are in the file
        // when Put returns. Existing content is replaced.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    }
    static bool CTocTextStore(const std::string& path, const std::string& text) {
        studio::CTocText out(path, studio::CTocText::Mode::Store);
        // Close runs only if Write accepted the text, and the result is true only if both succeed.
        return out.Write(text) && out.Close();
    }

    fs::path folder;
};

TEST_F(TocTextTest, TheRfcVectors) {
    // The lengths matter: 62 bytes leave no room for padding and length in one 64-byte block, and
    // 80 bytes run into a second block.
    const struct {
        const char* text;
        const char* digest;
    } vectors[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"1234567890123456789012345678901234567890123456789012345678901234567890123456789"
         "0",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& v : vectors) {
        const std::string text = v.text;
        const auto digest = studio::Md5(reinterpret_cast<const uint8_t*>(text.data()), text.size());
        EXPECT_EQ(Hex(digest.data(), 16), v.digest) << v.text;
        // Fed in pieces, the same.
        studio::Md5Context c;
        studio::Md5Init(c);
        // One byte at a time makes the context gather partial blocks across calls, which the
        // single call above does not exercise.
        for (char ch : text)
            studio::Md5Update(c, reinterpret_cast<const uint8_t*>(&ch), 1);
        const auto pieces = studio::Md5Final(c);
        EXPECT_EQ(Hex(pieces.data(), 16), v.digest) << v.text;
    }
}

TEST_F(TocTextTest, TextsComeBackAndTheDigestIsTheTextsOwn) {
    const std::string texts[] = {
        "TITLE \"Caf\xE9\"\r\n",
        "TITLE \"Stra\xDF\x65 25\xB0\"\r\nINDEX AT 00:02:00\r\n",
        std::string(5000, 'x') + "\xE9",
    };
    for (const std::string& text : texts) {
        const std::string path = Path("disc.toc");
        ASSERT_TRUE(CTocTextStore(path, text));
        EXPECT_EQ(studio::CTocText(path, studio::CTocText::Mode::Load).text(), text);

        // The file's last 16 bytes, reversed, are the MD5 of the text as
        // UTF-16LE, as outside tools compute it.
        const std::string plain = Path("plain.txt");
        // The stream is a temporary and closes here, so iconv finds the complete file.
        std::ofstream(plain, std::ios::binary) << text;
        const std::string want = Output("iconv -f WINDOWS-1252 -t UTF-16LE '" + plain +
                                        "' | python3 -c 'import hashlib,sys; "
                                        "print(hashlib.md5(sys.stdin.buffer.read()).hexdigest())'");
        const std::vector<uint8_t> file = Bytes(path);
        ASSERT_GE(file.size(), 16u);
        std::vector<uint8_t> tail(file.end() - 16, file.end());
        std::reverse(tail.begin(), tail.end());
        // Python's print ends with a line feed, so one is added to the computed side.
        EXPECT_EQ(Hex(tail.data(), 16) + "\n", want);
        // Each character takes two bytes and the digest 16 more: the last text has 5001 characters
        // and makes a file of 10018 bytes.
        EXPECT_EQ(file.size(), 2 * (text.size()) + 16);
    }
}

TEST_F(TocTextTest, ADamagedOrShortFileReadsEmpty) {
    const std::string path = Path("disc.toc");
    ASSERT_TRUE(CTocTextStore(path, "STARTINDEX 3\r\n"));
    const std::vector<uint8_t> good = Bytes(path);
    for (size_t i = 0; i < good.size(); ++i) {
        std::vector<uint8_t> bad = good;
        // Flipping one bit in each byte in turn covers both the text and the digest behind it; the
        // 14 characters give 28 + 16 = 44 files to try.
        bad[i] ^= 0x01;
        Put(path, bad);
        EXPECT_EQ(studio::CTocText(path, studio::CTocText::Mode::Load).text(), "") << i;
    }
    // Fifteen bytes are one too few to hold even the digest.
    Put(path, std::vector<uint8_t>(good.begin(), good.begin() + 15));
    EXPECT_EQ(studio::CTocText(path, studio::CTocText::Mode::Load).text(), "");
    EXPECT_EQ(studio::CTocText(Path("missing.toc"), studio::CTocText::Mode::Load).text(), "");
}

TEST_F(TocTextTest, ATextPastTheLimitIsRefusedAndStoresNothing) {
    const std::string path = Path("disc.toc");
    ASSERT_TRUE(CTocTextStore(path, "KEEP\r\n"));
    const std::vector<uint8_t> before = Bytes(path);
    studio::CTocText out(path, studio::CTocText::Mode::Store);
    EXPECT_TRUE(out.Write(std::string(studio::kTocTextLimit - 10, 'a')));
    // Together the two writes would make 70000 characters, more than the limit.
    EXPECT_FALSE(out.Write(std::string(70000 - (studio::kTocTextLimit - 10), 'b')));
    EXPECT_TRUE(out.overflowed());
    // One character would still fit in the ten left over, so this shows that the refusal lasts and
    // is not judged afresh for each write.
    EXPECT_FALSE(out.Write("c", 1)) << "a refused text stays refused";
    EXPECT_FALSE(out.Close());
    // The earlier file must remain byte for byte, so nothing may reach it before the text is known
    // to fit.
    EXPECT_EQ(Bytes(path), before);

    studio::CTocText full(Path("full.toc"), studio::CTocText::Mode::Store);
    // The limit itself is still allowed; only a longer text is refused.
    EXPECT_TRUE(full.Write(std::string(studio::kTocTextLimit, 'z')));
    EXPECT_TRUE(full.Close());
    EXPECT_EQ(studio::CTocText(Path("full.toc"), studio::CTocText::Mode::Load).text().size(),
              studio::kTocTextLimit);
}

TEST_F(TocTextTest, TheKeystreamRunsItsWholePeriod) {
    uint16_t reg = 1;
    int period = 0;
    // The step comes before the test because the register starts at the value that ends the loop.
    // The cap of 40000 stops a sequence that never returns to 1.
    do {
        reg = studio::StepTocKeystream(reg);
        ++period;
    } while (reg != 1 && period < 40000);
    // 32767 is 2^15 - 1, the number of nonzero 15-bit values; a shorter cycle would make the
    // stream repeat sooner.
    EXPECT_EQ(period, 32767);
}

} // namespace
