#pragma once

// Reading a TOC text into an empty table of contents: lines, tokens, six
// passes (header, files, indexes, pauses, subindexes, merge) and the final
// fixes. Every problem is shown at once as a numbered CD-R message with the
// line number as its first argument.

#include <cstdint>
#include <string>

#include "studio/cd/toc/toc.h"

namespace studio {

// One token position inside one line, with the line's number for the
// messages.
struct TocCursor {
    const std::string& line;
    size_t position;
    uint16_t lineNumber;
};

inline constexpr uint32_t kTocBadValue = 0xFFFFFFFF;

// Delivers the next line of text from position on: blanks run together,
// CR dropped, empty lines and comment lines (';') skipped, at most 511
// characters kept. lineNumber counts every line end read. False at the end.
bool ReadTocLine(const std::string& text, size_t& position, std::string& line, int& lineNumber);
// Every line of the text into the store under its line number.
void ReadTocLines(const std::string& text, CTrackItemList& lines);

bool MatchTocKeyword(const char* keyword, TocCursor& c);
uint32_t ParseTocNumber(TocCursor& c);
// A plain number or mm:ss:ff (sectors, times 588 with samples). The byte
// position the caller makes of it (unitBytes per unit) must fit 32 bits.
uint32_t ParseTocAddress(TocCursor& c, bool samples, uint32_t unitBytes);
bool ReadTocWord(TocCursor& c, std::string& word, bool nonEmpty);
bool ReadTocQuoted(TocCursor& c, std::string& text, bool required);
// Only the end of the line or a comment may follow (8104 otherwise).
bool AtTocLineEnd(TocCursor& c);

// Fills an empty TOC from the line store, removing the lines it consumed.
bool ParseTocText(CToc& toc, CTrackItemList& lines, bool headerRequired);
// The document loader's reading: the text's lines into a store, then
// ParseTocText without a required header.
bool ReadTocDocument(const std::string& text, CToc& toc);

} // namespace studio
