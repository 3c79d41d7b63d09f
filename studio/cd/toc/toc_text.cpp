/*
 * Converts TOC text between Windows-1252 in memory and the scrambled, digest-protected UTF-16
 * file. CTocText loads and decodes a whole file in its constructor, or collects text through Write
 * and stores it in Close. Encoding takes the digest of the plain text first and derives the
 * keystream seed from it; decoding reads the stored digest, unscrambles with the same seed and
 * compares a fresh digest. The digest itself stays unscrambled, since the seed must be readable
 * before anything else.
 */
#include "studio/cd/toc/toc_text.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/core/codepage.h"
#include "studio/cd/toc/md5.h"

namespace studio {
namespace {

// x^15 + x^14 + 1, a register of maximal period; eight steps a byte. The
// seed is the digest's first two bytes; a seed of 0 would stay 0, so it
// takes a fixed value then.
constexpr int kStepsPerByte = 8;
constexpr uint16_t kFallbackSeed = 0x4A5D;

// Only 15 bits are kept, so digest bytes 0x00 and 0x80 also give 0 and take the fallback.
uint16_t SeedFrom(const uint8_t digest[16]) {
    const uint16_t seed = static_cast<uint16_t>((digest[0] | digest[1] << 8) & 0x7FFF);
    return seed != 0 ? seed : kFallbackSeed;
}

// XOR with the same stream undoes itself, so one routine serves both directions. The register
// moves on before each byte, the first included.
void Scramble(uint8_t* data, size_t length, uint16_t reg) {
    for (size_t i = 0; i < length; ++i) {
        for (int s = 0; s < kStepsPerByte; ++s)
            reg = StepTocKeystream(reg);
        data[i] ^= static_cast<uint8_t>(reg & 0xFF);
    }
}

// Three bytes reach 0xFFFF, enough for the single UTF-16 units passed in: 0x20AC becomes E2 82 AC.
void AppendUtf8(std::string& out, uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | c >> 6);
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | c >> 12);
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

} // namespace

// The new low bit is bit 14 XOR bit 13: 0x4000 steps to 0x0001, and 0x6000 to 0x4000.
uint16_t StepTocKeystream(uint16_t reg) {
    const uint16_t bit = ((reg >> 14) ^ (reg >> 13)) & 1;
    return static_cast<uint16_t>(((reg << 1) | bit) & 0x7FFF);
}

void EncodeTocText(uint8_t* data, size_t length) {
    if (length < 16)
        return;
    const size_t textBytes = length - 16;
    const std::array<uint8_t, 16> digest = Md5(data, textBytes);
    for (int i = 0; i < 16; ++i)
        data[length - 1 - i] = digest[i];
    Scramble(data, textBytes, SeedFrom(digest.data()));
}

// The text is altered in place even when the result is false, so the caller must then discard it.
bool DecodeTocText(uint8_t* data, size_t fileLength) {
    if (fileLength < 16)
        return false;
    const size_t textBytes = fileLength - 16;
    uint8_t digest[16];
    for (int i = 0; i < 16; ++i)
        digest[i] = data[fileLength - 1 - i];
    Scramble(data, textBytes, SeedFrom(digest));
    const std::array<uint8_t, 16> check = Md5(data, textBytes);
    return std::equal(check.begin(), check.end(), digest);
}

// Handles sequences of up to three bytes, which cover all of Windows-1252: C3 A9 becomes 0x00E9.
std::u16string TocTextToUtf16(const std::string& text) {
    const std::string utf8 = platform::Utf8FromCp1252(text);
    std::u16string out;
    for (size_t i = 0; i < utf8.size();) {
        const auto b = static_cast<uint8_t>(utf8[i]);
        uint32_t c = b;
        int extra = 0;
        if (b >= 0xE0) {
            c = b & 0x0F;
            extra = 2;
        } else if (b >= 0xC0) {
            c = b & 0x1F;
            extra = 1;
        }
        for (int k = 1; k <= extra && i + k < utf8.size(); ++k)
            c = c << 6 | (static_cast<uint8_t>(utf8[i + k]) & 0x3F);
        i += 1 + extra;
        out += static_cast<char16_t>(c);
    }
    return out;
}

std::string TocTextFromUtf16(const std::u16string& text) {
    std::string utf8;
    for (char16_t c : text)
        AppendUtf8(utf8, c);
    return platform::Cp1252FromUtf8(utf8);
}

CTocText::CTocText(std::string path, Mode mode) : path_(std::move(path)), mode_(mode) {
    if (mode_ != Mode::Load)
        return;
    std::ifstream in(path_, std::ios::binary);
    std::vector<uint8_t> bytes;
    if (in) {
        // A full text takes 65520 * 2 + 16 = 131056 bytes and fits these 131072. A longer file is
        // cut here, so its last 16 bytes read are not its digest.
        bytes.resize(2 * kTocTextCapacity);
        in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        bytes.resize(static_cast<size_t>(in.gcount()));
    }
    if (bytes.size() < 16 || !DecodeTocText(bytes.data(), bytes.size()))
        return;
    std::u16string units((bytes.size() - 16) / 2, u'\0');
    for (size_t i = 0; i < units.size(); ++i)
        units[i] = static_cast<char16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
    text_ = TocTextFromUtf16(units);
}

// The result is lost here; a caller that must know whether the file was stored calls Close itself.
CTocText::~CTocText() {
    if (mode_ == Mode::Store && !closed_)
        (void)Close();
}

size_t CTocText::Read(char* buffer, size_t count) {
    if (mode_ != Mode::Load || position_ >= text_.size())
        return 0;
    const size_t n = std::min(count, text_.size() - position_);
    std::copy_n(text_.data() + position_, n, buffer);
    position_ += n;
    return n;
}

bool CTocText::Write(const char* bytes, size_t count) {
    if (mode_ != Mode::Store || closed_)
        return false;
    // The flag stays set: with 65510 characters held, a write of 20 is refused, and so is a later
    // one of 5 that would fit.
    if (overflowed_ || text_.size() + count > kTocTextLimit) {
        overflowed_ = true;
        return false;
    }
    text_.append(bytes, count);
    return true;
}

bool CTocText::Close() {
    if (mode_ != Mode::Store || closed_)
        return false;
    // Set before the checks, so after a failure neither a second Close nor the destructor tries
    // again.
    closed_ = true;
    if (overflowed_ || text_.empty())
        return false;
    const std::u16string units = TocTextToUtf16(text_);
    std::vector<uint8_t> file(units.size() * 2 + 16);
    for (size_t i = 0; i < units.size(); ++i) {
        file[2 * i] = static_cast<uint8_t>(units[i] & 0xFF);
        file[2 * i + 1] = static_cast<uint8_t>(units[i] >> 8);
    }
    EncodeTocText(file.data(), file.size());
    // Through a temporary, so a failed write leaves the earlier file.
    const std::string temporary = path_ + ".tmp" + std::to_string(::getpid());
    bool ok = false;
    if (std::FILE* f = std::fopen(temporary.c_str(), "wb")) {
        ok = std::fwrite(file.data(), 1, file.size(), f) == file.size();
        // Buffered bytes may fail only on closing, so fclose counts too; it stands first so that
        // it runs after a short write.
        ok = std::fclose(f) == 0 && ok;
    }
    std::error_code ec;
    if (ok)
        std::filesystem::rename(temporary, path_, ec);
    if (!ok || ec) {
        std::filesystem::remove(temporary, ec);
        return false;
    }
    return true;
}

} // namespace studio
