#pragma once

// The envelope of every TOC file the studio writes: the text as UTF-16
// little-endian, scrambled by a keystream, then the MD5 digest of the plain
// UTF-16 bytes in reverse byte order. A damaged or foreign file reads as an
// empty text.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace studio {

// The text buffer's size and the most text one file holds (16 bytes go to
// the digest).
inline constexpr size_t kTocTextCapacity = 65536;
inline constexpr size_t kTocTextLimit = kTocTextCapacity - 16;

// One step of the 15-bit keystream register.
uint16_t StepTocKeystream(uint16_t reg);
// data holds length - 16 bytes of UTF-16 text and room for the digest
// behind them: the digest is stored and the text scrambled.
void EncodeTocText(uint8_t* data, size_t length);
// Unscrambles the text in place; true when the digest of the last 16 bytes
// matches it.
bool DecodeTocText(uint8_t* data, size_t fileLength);

// Windows-1252 bytes to UTF-16 code units and back.
std::u16string TocTextToUtf16(const std::string& text);
std::string TocTextFromUtf16(const std::u16string& text);

class CTocText {
public:
    enum class Mode { Load, Store };

    // Loading reads and decodes the whole file at once; storing collects the
    // text until Close.
    CTocText(std::string path, Mode mode);
    ~CTocText();
    CTocText(const CTocText&) = delete;
    CTocText& operator=(const CTocText&) = delete;

    // Copies up to count bytes of the loaded text on from the last read; 0
    // when storing or at the end.
    size_t Read(char* buffer, size_t count);
    // Appends text; false, keeping nothing of it, when it would pass the
    // limit (the whole file then fails) or when loading.
    bool Write(const char* bytes, size_t count);
    bool Write(const std::string& text) { return Write(text.data(), text.size()); }
    // Stores the collected text: true when the file was written whole. Text
    // past the limit, an empty text or a failed write store nothing and
    // leave an earlier file as it was.
    bool Close();

    const std::string& text() const { return text_; }
    bool overflowed() const { return overflowed_; }

private:
    std::string path_;
    Mode mode_;
    std::string text_; // Windows-1252
    size_t position_ = 0;
    bool overflowed_ = false;
    bool closed_ = false;
};

} // namespace studio
