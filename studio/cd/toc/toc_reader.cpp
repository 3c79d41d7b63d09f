/*
 * Turns TOC text into the linked entries of a CToc. The text is first cut into cleaned lines
 * stored by line number, then a series of passes takes out the lines it understands: header
 * settings, files, indexes, pauses and sub-indexes, followed by a merge of entries that meet at
 * one position. The order matters: an index splits files already placed, a pause needs the index
 * behind it, and the pause walk deletes what is neither file nor index, so sub-indexes come later.
 * The line parsers share a cursor that the token helpers move forward. A failure stops the read
 * and leaves the entries linked so far in the CToc.
 */
#include "studio/cd/toc/toc_reader.h"

#include <cctype>
#include <cstring>

#include "resources/studio/cdr_ids.h"
#include "studio/cd/cdr/messages.h"

namespace studio {
namespace {

constexpr uint32_t kErrorBox = 0x10;  // OK, error icon
constexpr uint32_t kNoticeBox = 0x40; // OK, information icon
constexpr size_t kMaxLine = 511;

// The line number is always the first message argument and the token, when given, the second, so a
// text that names a token must only be used by callers that pass one.
void Report(int textId, uint16_t line, const char* token = nullptr) {
    MsgArgs args{MsgArg::Num(line)};
    if (token != nullptr)
        args.push_back(MsgArg::Str(token));
    MsgBoxRes(kErrorBox, IDS_CDR_ERROR, textId, 2, args);
}

void ReportVersion() {
    MsgBoxRes(kNoticeBox, IDS_CDR_NOTICE, IDS_TOC_BAD_VERSION, 1);
}

void SkipBlanks(TocCursor& c) {
    while (c.position < c.line.size() && (c.line[c.position] == ' ' || c.line[c.position] == '\t'))
        ++c.position;
}

// The cast to unsigned char is needed because isdigit is undefined for negative values, which a
// plain char above 127 can have.
bool Digit(const TocCursor& c) {
    return c.position < c.line.size() &&
           std::isdigit(static_cast<unsigned char>(c.line[c.position]));
}

// Returns 0 at the end of the line, so callers can compare with ':' or '"' without checking the
// bounds first.
char Peek(const TocCursor& c) {
    return c.position < c.line.size() ? c.line[c.position] : 0;
}

// Digits into a 64-bit value; false past 32 bits.
bool Digits(TocCursor& c, uint64_t& value) {
    value = 0;
    while (Digit(c)) {
        value = value * 10 + static_cast<uint64_t>(c.line[c.position++] - '0');
        // The check after each digit keeps the value small enough that the next multiplication by
        // ten cannot overflow 64 bits, however many digits follow.
        if (value > 0xFFFFFFFFull)
            return false;
    }
    return true;
}

// Walks back from the tail, so among several entries at the same position it finds the last one.
// The list head is returned when no entry starts at or before p, and inserting after the head then
// makes the new entry the first.
CTocEntry* LastAtOrBefore(CToc& toc, uint32_t p) {
    CTocEntry* e = toc.prev;
    while (e != &toc && e->position > p)
        e = e->prev;
    return e;
}

// Links an entry so that positions stay ascending. A position strictly inside another entry's span
// splits that entry, and the new one goes between the halves.
bool Place(CToc& toc, CTocEntry* entry, uint16_t line) {
    const uint32_t p = entry->position;
    CTocEntry* e = LastAtOrBefore(toc, p);
    if (e != &toc && e->position < p && uint64_t{e->position} + e->length > p) {
        CTocEntry* after = e->SplitAt(p);
        if (after == nullptr)
            return false;
        entry->InsertAfter(after);
    } else if (e != &toc && e->position == p) {
        // At an equal position the new entry goes in front of the one found, so an index at the
        // start of a file precedes that file. With an index and a file both at p, a new sub-index
        // lands between them.
        entry->InsertAfter(e->prev);
    } else {
        entry->InsertAfter(e);
    }
    (void)line;
    return true;
}

// "AT" and an address whose byte position fits 32 bits; the bytes.
bool AtAddress(TocCursor& c, bool samples, uint32_t unitBytes, uint32_t& bytes) {
    if (!MatchTocKeyword("AT", c)) {
        Report(IDS_TOC_MISSING_TOKEN, c.lineNumber, "AT");
        return false;
    }
    const uint32_t value = ParseTocAddress(c, samples, unitBytes);
    if (value == kTocBadValue) {
        Report(IDS_TOC_BAD_FRAME, c.lineNumber, "AT");
        return false;
    }
    // The product fits 32 bits because ParseTocAddress has already refused addresses whose byte
    // position does not.
    bytes = value * unitBytes;
    return true;
}

bool StartsWith(const std::string& line, const char* keyword) {
    std::string copy = line;
    TocCursor c{copy, 0, 0};
    return MatchTocKeyword(keyword, c);
}

} // namespace

// Cuts the next usable line out of the text: carriage returns vanish, leading blanks are dropped
// and inner runs of blanks and control characters shrink to one space, inside quotes too. Returns
// false when the text or its part before a zero byte is used up.
bool ReadTocLine(const std::string& text, size_t& position, std::string& line, int& lineNumber) {
    while (position < text.size() && text[position] != 0) {
        line.clear();
        bool blank = false;
        bool ended = false;
        while (position < text.size()) {
            const auto c = static_cast<unsigned char>(text[position++]);
            if (c == 0) {
                // A zero byte ends the whole text, so the position jumps to the end and the next
                // call finds nothing more.
                position = text.size();
                break;
            }
            if (c == '\r')
                continue;
            if (c == '\n') {
                ++lineNumber;
                ended = true;
                break;
            }
            if (c < 33) {
                // Blanks are only remembered here and written as one space before the next
                // character. While the line is still empty nothing is remembered, which is how
                // leading blanks disappear.
                blank = !line.empty();
                continue;
            }
            if (blank) {
                line += ' ';
                blank = false;
            }
            line += static_cast<char>(c);
            if (line.size() > kMaxLine) {
                // The rest of a long line is skipped up to its end.
                while (position < text.size() && text[position] != '\n' && text[position] != 0)
                    ++position;
                if (position < text.size() && text[position] == '\n') {
                    ++position;
                    ++lineNumber;
                    ended = true;
                }
                line.resize(kMaxLine);
                blank = false;
                break;
            }
        }
        // A last line without a newline still counts, while a line that met its newline was
        // counted there already.
        if (!ended)
            ++lineNumber;
        if (blank && line.size() < kMaxLine)
            line += ' ';
        // Empty lines and lines starting with ';' are skipped but were counted, so the numbers in
        // messages match the lines of the text.
        if (!line.empty() && line[0] != ';')
            return true;
    }
    return false;
}

void ReadTocLines(const std::string& text, CTrackItemList& lines) {
    size_t position = 0;
    // Counting from 0 gives the first line the number 1. The line store does not accept key 0.
    int lineNumber = 0;
    std::string line;
    while (ReadTocLine(text, position, line, lineNumber))
        lines.Insert(line, static_cast<uint16_t>(lineNumber));
}

// Compares without regard to case and moves past the keyword and the blanks after it. When there
// is no match only leading blanks are passed, so callers can try one keyword after another. No
// word boundary is required: a longer keyword must be tried before one that is its beginning.
bool MatchTocKeyword(const char* keyword, TocCursor& c) {
    SkipBlanks(c);
    const size_t n = std::strlen(keyword);
    if (c.line.size() - c.position < n)
        return false;
    for (size_t i = 0; i < n; ++i)
        if (std::toupper(static_cast<unsigned char>(c.line[c.position + i])) !=
            std::toupper(static_cast<unsigned char>(keyword[i])))
            return false;
    c.position += n;
    SkipBlanks(c);
    return true;
}

uint32_t ParseTocNumber(TocCursor& c) {
    SkipBlanks(c);
    if (!Digit(c)) {
        Report(IDS_TOC_BAD_NUMBER, c.lineNumber);
        return kTocBadValue;
    }
    uint64_t value = 0;
    if (!Digits(c, value)) {
        Report(IDS_TOC_NUMBER_TOO_LARGE, c.lineNumber);
        return kTocBadValue;
    }
    SkipBlanks(c);
    // A digit here means a second number after a blank, as in "12 34", which is refused instead of
    // being read as 12.
    if (Digit(c)) {
        Report(IDS_TOC_BAD_NUMBER, c.lineNumber);
        return kTocBadValue;
    }
    return static_cast<uint32_t>(value);
}

// Reads either a plain count of units or mm:ss:ff. A plain number is taken as sectors or samples
// as the caller asked; two parts are ambiguous and refused. The result is in units, not bytes, and
// unitBytes serves only the range check.
uint32_t ParseTocAddress(TocCursor& c, bool samples, uint32_t unitBytes) {
    SkipBlanks(c);
    if (!Digit(c)) {
        Report(IDS_TOC_BAD_NUMBER, c.lineNumber);
        return kTocBadValue;
    }
    uint64_t parts[3] = {};
    int count = 0;
    while (true) {
        if (!Digits(c, parts[count])) {
            Report(IDS_TOC_NUMBER_TOO_LARGE, c.lineNumber);
            return kTocBadValue;
        }
        ++count;
        SkipBlanks(c);
        if (Peek(c) != ':')
            break;
        // Refuses a third colon before a fourth part could be stored past the end of the array.
        if (count == 3) {
            Report(IDS_TOC_BAD_NUMBER, c.lineNumber);
            return kTocBadValue;
        }
        ++c.position;
        SkipBlanks(c);
        if (!Digit(c)) {
            Report(IDS_TOC_BAD_NUMBER, c.lineNumber);
            return kTocBadValue;
        }
    }
    if (count == 2 || Digit(c)) {
        Report(IDS_TOC_BAD_NUMBER, c.lineNumber);
        return kTocBadValue;
    }
    uint64_t value = parts[0];
    if (count == 3) {
        if (parts[0] > 65535 || parts[1] > 59 || parts[2] > 74) {
            Report(IDS_TOC_NUMBER_TOO_LARGE, c.lineNumber);
            return kTocBadValue;
        }
        // 75 sectors make a second, so 01:02:03 is (1 * 60 + 2) * 75 + 3 = 4653 sectors. A sector
        // holds 588 samples of four bytes, which makes the same address 2735964 samples.
        value = (parts[0] * 60 + parts[1]) * 75 + parts[2];
        if (samples)
            value *= 588;
    }
    // The byte position is what the entries hold: it must fit 32 bits.
    if (value * unitBytes > 0xFFFFFFFFull || value >= kTocBadValue) {
        Report(IDS_TOC_NUMBER_TOO_LARGE, c.lineNumber);
        return kTocBadValue;
    }
    return static_cast<uint32_t>(value);
}

bool ReadTocWord(TocCursor& c, std::string& word, bool nonEmpty) {
    SkipBlanks(c);
    word.clear();
    while (c.position < c.line.size() && c.line[c.position] != ' ' && c.line[c.position] != '\t') {
        if (word.size() == 512)
            return false;
        word += c.line[c.position++];
    }
    SkipBlanks(c);
    return !(nonEmpty && word.empty());
}

// Reads a text between quotes, where a doubled quote stands for one: "a ""b"" c" gives a "b" c.
// When the text is optional and no quote follows, the result is true and the caller's string stays
// as it was. It is also left alone on failure, since the text is collected separately.
bool ReadTocQuoted(TocCursor& c, std::string& text, bool required) {
    SkipBlanks(c);
    if (Peek(c) != '"') {
        if (required) {
            Report(IDS_TOC_QUOTE_EXPECTED, c.lineNumber);
            return false;
        }
        return true;
    }
    ++c.position;
    std::string out;
    while (true) {
        if (c.position >= c.line.size()) {
            Report(IDS_TOC_QUOTE_EXPECTED, c.lineNumber);
            return false;
        }
        const char ch = c.line[c.position++];
        if (ch == '"') {
            if (Peek(c) != '"')
                break;
            ++c.position;
        }
        if (out.size() == kMaxLine) {
            Report(IDS_TOC_QUOTE_EXPECTED, c.lineNumber);
            return false;
        }
        out += ch;
    }
    SkipBlanks(c);
    text = out;
    return true;
}

bool AtTocLineEnd(TocCursor& c) {
    SkipBlanks(c);
    // A ';' after the last token starts a comment, so the rest of the line is ignored.
    if (c.position >= c.line.size() || c.line[c.position] == ';')
        return true;
    Report(IDS_TOC_BAD_TOKENS, c.lineNumber);
    return false;
}

bool CTocFile::ParseLine(const std::string& line, uint16_t lineNumber) {
    TocCursor c{line, 0, lineNumber};
    // FILENAME has to be tried first, because FILE would also match its beginning and leave NAME
    // to be read as the file's name.
    if (!MatchTocKeyword("FILENAME", c) && !MatchTocKeyword("FILE", c))
        return false;
    SkipBlanks(c);
    bool named = false;
    if (Peek(c) == '"') {
        named = ReadTocQuoted(c, source, true) && !source.empty();
    } else {
        named = ReadTocWord(c, source, true);
    }
    if (!named) {
        Report(IDS_TOC_NO_FILE_NAME, lineNumber, "FILE");
        return false;
    }
    CToc& toc = *owner;
    if (MatchTocKeyword("AT", c)) {
        const uint32_t at = ParseTocAddress(c, true, kSampleBytes);
        if (at == kTocBadValue) {
            Report(IDS_TOC_BAD_FRAME, lineNumber, "AT");
            return false;
        }
        position = at * kSampleBytes;
    } else {
        // Without AT the file follows directly on the last entry, or starts at 0 in an empty list.
        // File lines therefore depend on being read in line order.
        const CTocEntry* last = toc.prev;
        position = last == &toc ? 0 : last->position + last->length;
    }
    if (MatchTocKeyword("OFFSET", c)) {
        offset = ParseTocNumber(c);
        if (offset == kTocBadValue)
            return false;
    }
    // Every file reads from the program's own source, whose length is known
    // only from TO: before it FROM can only be 0.
    dataLength = 0;
    if (MatchTocKeyword("FROM", c)) {
        const uint32_t value = ParseTocAddress(c, true, kSampleBytes);
        if (value == kTocBadValue || uint64_t{value} * kSampleBytes > dataLength) {
            Report(IDS_TOC_BAD_FRAME, lineNumber, "FROM");
            return false;
        }
        from = value;
    }
    if (MatchTocKeyword("TO", c)) {
        const uint32_t value = ParseTocAddress(c, true, kSampleBytes);
        if (value == kTocBadValue) {
            Report(IDS_TOC_BAD_FRAME, lineNumber, "TO");
            return false;
        }
        dataLength = value * kSampleBytes;
        if (value < from || uint64_t{offset} + uint64_t{value} * kSampleBytes > dataLength) {
            Report(IDS_TOC_BAD_FRAME, lineNumber, "TO");
            return false;
        }
        to = value;
    } else {
        to = dataLength >= offset ? (dataLength - offset) / kSampleBytes : 0;
    }
    if (MatchTocKeyword("MSBFIRST", c))
        msbFirst = 1;
    if (!AtTocLineEnd(c))
        return false;
    // FROM and TO count samples while spans are kept in bytes: from 0 to 1000 gives a length of
    // 4000.
    length = (to - from) * kSampleBytes;

    // An overlap is not an error: the user is told and the new file is trimmed, while the entries
    // already placed keep their spans.
    CTocEntry* e = LastAtOrBefore(toc, position);
    const MsgArgs overlap{MsgArg::Num(lineNumber), MsgArg::Str(source)};
    if (e->next != &toc && e->next->position < uint64_t{position} + length) {
        MsgBoxRes(kNoticeBox, IDS_CDR_NOTICE, IDS_TOC_FILE_OVERLAPS, 2, overlap);
        // The end is cut back to where the next entry starts, and the sample range shrinks with it
        // so that length stays (to - from) * 4.
        length = e->next->position - position;
        to = from + length / kSampleBytes;
    }
    if (e != &toc && uint64_t{e->position} + e->length > position) {
        MsgBoxRes(kNoticeBox, IDS_CDR_NOTICE, IDS_TOC_FILE_OVERLAPS, 2, overlap);
        // The front is cut by what the earlier entry still covers. With that entry at 0 to 4000
        // and a new file at 3000 of 2000 bytes, cut is 1000: from grows by 250 samples, length
        // becomes 1000 and position 4000.
        const uint32_t cut = e->position + e->length - position;
        if (cut < length) {
            from += cut / kSampleBytes;
            length -= cut;
        } else {
            // Nothing is left of a file that the earlier entry covers completely. It stays in the
            // list with length 0, placed at that entry's end.
            length = from = to = 0;
        }
        position += cut;
    }
    InsertAfter(e);
    return true;
}

// The index starts without a pause; a PAUSE line may later extend it backwards. The options may
// come in any order, and the loop ends at the first token that is none of them, which the line end
// check then judges.
bool CTocIndex::ParseLine(const std::string& line, uint16_t lineNumber) {
    TocCursor c{line, 0, lineNumber};
    if (!MatchTocKeyword("INDEX", c))
        return false;
    if (!AtAddress(c, false, kSectorBytes, position))
        return false;
    length = 0;
    while (true) {
        if (MatchTocKeyword("COPYPROT", c)) {
            copyProtected = 1;
        } else if (MatchTocKeyword("COPYGEN", c)) {
            copyGeneration = 1;
        } else if (MatchTocKeyword("PREEMPHASIS", c)) {
            preEmphasis = 1;
        } else if (MatchTocKeyword("ISRC", c)) {
            std::string code;
            while (c.position < line.size() &&
                   (std::isdigit(static_cast<unsigned char>(line[c.position])) ||
                    (line[c.position] >= 'A' && line[c.position] <= 'Z')))
                code += line[c.position++];
            bool ok = code.size() == 12;
            // The first five characters may be capital letters or digits, the last seven must be
            // digits.
            for (size_t i = 5; ok && i < 12; ++i)
                ok = std::isdigit(static_cast<unsigned char>(code[i])) != 0;
            if (!ok) {
                Report(IDS_TOC_BAD_ISRC, lineNumber);
                return false;
            }
            std::memcpy(isrc, code.data(), 12);
            isrc[12] = 0;
            SkipBlanks(c);
        } else if (Peek(c) == '"') {
            std::string quoted;
            if (!ReadTocQuoted(c, quoted, true))
                return false;
            if (quoted.empty())
                break;
            title = quoted;
        } else {
            break;
        }
    }
    if (!AtTocLineEnd(c))
        return false;
    if (!Place(*owner, this, lineNumber))
        return false;
    // The index chain is kept in ascending position beside the main list: the new index goes
    // behind the last one that starts before it.
    CToc& toc = *owner;
    if (toc.firstIndex == nullptr || toc.firstIndex->position >= position) {
        ChainInsert(nullptr);
    } else {
        CTocIndex* before = toc.firstIndex;
        while (before->chainNext != nullptr && before->chainNext->position < position)
            before = before->chainNext;
        ChainInsert(before);
    }
    return true;
}

// This object only carries the line and is never linked. The pause starts at the given address and
// runs to the next index, which is stretched back to cover it while its end stays in place.
bool CTocIndex::ParsePauseLine(const std::string& line, uint16_t lineNumber) {
    TocCursor c{line, 0, lineNumber};
    if (!MatchTocKeyword("PAUSE", c))
        return false;
    uint32_t q = 0;
    if (!AtAddress(c, false, kSectorBytes, q))
        return false;
    if (!AtTocLineEnd(c)) {
        Report(IDS_TOC_BAD_PAUSE, lineNumber, "PAUSE");
        return false;
    }
    CToc& toc = *owner;
    CTocEntry* e = LastAtOrBefore(toc, q);
    if (e != &toc && e->position < q && uint64_t{e->position} + e->length > q) {
        // A pause inside another pause changes nothing.
        if (e->kind == kIndex)
            return true;
        // A file that spans the start of the pause is split, so that only its second part falls
        // inside.
        e = e->SplitAt(q);
        if (e == nullptr) {
            Report(IDS_TOC_BAD_PAUSE, lineNumber, "PAUSE");
            return false;
        }
    } else if (e != &toc && e->position == q) {
        // An entry starting exactly at the pause belongs to it, so the walk has to begin one entry
        // earlier.
        e = e->prev;
    }
    CTocEntry* firstFile = nullptr;
    CTocEntry* x = e->next;
    while (x != &toc && x->kind != kIndex) {
        // Taken before the entry may be deleted, since its links are gone afterwards.
        CTocEntry* following = x->next;
        if (x->kind == kFile) {
            if (firstFile == nullptr)
                firstFile = x;
        } else {
            delete x;
        }
        x = following;
    }
    if (x == &toc) {
        Report(IDS_TOC_BAD_PAUSE, lineNumber, "PAUSE");
        return false;
    }
    auto* index = static_cast<CTocIndex*>(x);
    // The length must be worked out before the position changes. For an index at sector 150
    // without a pause and q = 0 it is 150 * 2352 = 352800 bytes.
    index->length = index->position + index->length - q;
    index->position = q;
    if (firstFile != nullptr) {
        index->pauseHoldsAudio = 1;
        // With files inside the pause the index moves in front of the first of them, because its
        // position is now q and the list must stay ascending.
        index->InsertAfter(firstFile->prev);
    }
    return true;
}

bool CTocSubIndex::ParseLine(const std::string& line, uint16_t lineNumber) {
    TocCursor c{line, 0, lineNumber};
    if (!MatchTocKeyword("SUB-INDEX", c) && !MatchTocKeyword("SUBINDEX", c))
        return false;
    if (!AtAddress(c, false, kSectorBytes, position))
        return false;
    if (!ReadTocQuoted(c, title, false) || !AtTocLineEnd(c))
        return false;
    return Place(*owner, this, lineNumber);
}

namespace {

// One pass: every line that starts with one of the keywords is read by a
// new entry of type T; the line goes when it was read.
template <typename T, typename Read>
bool EntryPass(CToc& toc, CTrackItemList& lines, std::initializer_list<const char*> keywords,
               Read read) {
    // Lines are removed during the walk, so Next has to keep working after the current item is
    // gone. The item's text and key must not be used after Remove.
    for (auto* item = lines.First(); item != nullptr; item = lines.Next()) {
        bool match = false;
        for (const char* k : keywords)
            match = match || StartsWith(item->text, k);
        if (!match)
            continue;
        // A successful read links the entry into the list, and the CToc then owns it. After a
        // failure it is deleted here, and its destructor unlinks it if it was linked already.
        auto* entry = new T(&toc);
        if (!read(*entry, item->text, item->key)) {
            delete entry;
            ReportVersion();
            return false;
        }
        lines.Remove(item->key);
    }
    return true;
}

// Takes the lines that describe the disc as a whole. Lines it does not know stay in the store for
// the later passes.
bool HeaderPass(CToc& toc, CTrackItemList& lines, bool& seen) {
    for (auto* item = lines.First(); item != nullptr; item = lines.Next()) {
        const std::string& line = item->text;
        TocCursor c{line, 0, item->key};
        bool consumed = true;
        if (MatchTocKeyword("STARTINDEX", c)) {
            const uint32_t n = ParseTocNumber(c);
            if (n == kTocBadValue)
                return false;
            toc.startIndex = static_cast<uint16_t>(n);
        } else if (MatchTocKeyword("CATALOG", c)) {
            std::string digits;
            while (Digit(c))
                digits += line[c.position++];
            if (digits.empty() || digits.size() > 13) {
                Report(IDS_TOC_BAD_CATALOG, item->key);
                return false;
            }
            if (!AtTocLineEnd(c))
                return false;
            // Shorter numbers are filled with zeros on the left to 13 digits: 12345 becomes
            // 0000000012345.
            std::memset(toc.catalog, '0', 13);
            std::memcpy(toc.catalog + 13 - digits.size(), digits.data(), digits.size());
            toc.catalog[13] = 0;
        } else if (MatchTocKeyword(kTocHeaderLine, c) || MatchTocKeyword(kTocVendorLine, c)) {
            seen = true;
        } else if (MatchTocKeyword("LASTSESSION", c)) {
            if (MatchTocKeyword("OPEN", c)) {
                toc.lastSessionMode = 2;
            } else if (MatchTocKeyword("FIXED", c)) {
                toc.lastSessionMode = 1;
            } else if (MatchTocKeyword("FINALISED", c)) {
                toc.lastSessionMode = 0;
            } else {
                Report(IDS_TOC_BAD_TOKENS, item->key);
                return false;
            }
        } else if (MatchTocKeyword("LASTSECTOR", c)) {
            if (!MatchTocKeyword("AT", c)) {
                Report(IDS_TOC_MISSING_TOKEN, item->key, "AT");
                return false;
            }
            const uint32_t at = ParseTocAddress(c, false, kSectorBytes);
            if (at == kTocBadValue) {
                Report(IDS_TOC_BAD_FRAME, item->key, "AT");
                return false;
            }
            // Kept as a sector number, unlike the entries' positions, which are bytes.
            toc.lastSector = at;
        } else if (MatchTocKeyword("TITLE", c)) {
            std::string title;
            if (!ReadTocQuoted(c, title, false) || title.empty())
                return true;
            toc.title = title;
        } else {
            consumed = false;
        }
        if (consumed)
            lines.Remove(item->key);
    }
    return true;
}

// Removes entries that mark nothing of their own once all lines are placed. The next entry is
// fetched anew on each round, because a deletion may bring another candidate up behind the same
// entry.
void MergePass(CToc& toc) {
    CTocEntry* x = toc.first();
    while (x != nullptr && x != &toc) {
        CTocEntry* n = x->next;
        if (x->kind == CTocEntry::kIndex) {
            const uint64_t end = uint64_t{x->position} + x->length;
            if (n == &toc) {
                // An index at the end of the list has no audio behind it and is dropped.
                delete x;
                break;
            }
            if (n->kind == CTocEntry::kIndex && n->position == end) {
                // The second index starts where the first one's pause ends. The first takes over
                // its length and keeps its own title and flags.
                x->length += n->length;
                delete n;
                continue;
            }
            if (n->kind == CTocEntry::kSubIndex && n->position == end) {
                // The end of the pause is the index's own start, so a sub-index there would mark
                // the same point twice.
                delete n;
                continue;
            }
        } else if (x->kind == CTocEntry::kSubIndex) {
            // The head counts as an entry at position 0.
            const uint32_t next = n == &toc ? 0 : n->position;
            if ((n == &toc || n->kind == CTocEntry::kIndex) && next == x->position) {
                delete x;
                x = n;
                continue;
            }
            if (n->kind == CTocEntry::kSubIndex && n->position == x->position) {
                x->length += n->length;
                // Of two sub-indexes at one position the first stays, with its own title.
                delete n;
                continue;
            }
        }
        x = n;
    }
}

} // namespace

// Runs the passes in their required order. Lines that no pass recognises remain in the store and
// do not make the read fail.
bool ParseTocText(CToc& toc, CTrackItemList& lines, bool headerRequired) {
    bool seen = false;
    if (!HeaderPass(toc, lines, seen) || (headerRequired && !seen)) {
        ReportVersion();
        return false;
    }
    if (!EntryPass<CTocFile>(
            toc, lines, {"FILENAME", "FILE"},
            [](CTocFile& f, const std::string& l, uint16_t n) { return f.ParseLine(l, n); }) ||
        !EntryPass<CTocIndex>(
            toc, lines, {"INDEX"},
            [](CTocIndex& i, const std::string& l, uint16_t n) { return i.ParseLine(l, n); }))
        return false;
    // A pause line is read by an index that only carries it.
    for (auto* item = lines.First(); item != nullptr; item = lines.Next()) {
        if (!StartsWith(item->text, "PAUSE"))
            continue;
        CTocIndex carrier(&toc);
        if (!carrier.ParsePauseLine(item->text, item->key)) {
            ReportVersion();
            return false;
        }
        lines.Remove(item->key);
    }
    if (!EntryPass<CTocSubIndex>(
            toc, lines, {"SUBINDEX", "SUB-INDEX"},
            [](CTocSubIndex& s, const std::string& l, uint16_t n) { return s.ParseLine(l, n); }))
        return false;
    MergePass(toc);

    // This is checked after the merge, which may have deleted the last index. A TOC without one
    // gets an index in front of its first entry.
    if (toc.firstIndex == nullptr) {
        auto* index = new CTocIndex(&toc);
        const CTocEntry* first = toc.first();
        // Rounded down to a whole sector, since indexes lie on sector boundaries: a file at byte
        // 5000 gives 5000 / 2352 = 2 sectors, so 4704.
        index->position = first != nullptr ? first->position / kSectorBytes * kSectorBytes : 0;
        index->InsertAfter(&toc);
        index->ChainInsert(nullptr);
    } else if (toc.first()->kind != CTocEntry::kIndex) {
        MsgBoxRes(kErrorBox, IDS_CDR_ERROR, IDS_TOC_NO_FIRST_INDEX, 1);
        ReportVersion();
        return false;
    }
    // The first entry is an index by now. Its pause is stretched back to byte 0 so that the list
    // covers the program area from its start, while the end of the pause does not move: an index
    // at 4704 without a pause becomes position 0 with length 4704.
    CTocEntry* first = toc.first();
    first->length += first->position;
    first->position = 0;
    return true;
}

// The header lines are optional on this way in. The line store lives only for this call, while the
// entries stay with the caller's CToc.
bool ReadTocDocument(const std::string& text, CToc& toc) {
    CTrackItemList lines;
    ReadTocLines(text, lines);
    return ParseTocText(toc, lines, false);
}

} // namespace studio
