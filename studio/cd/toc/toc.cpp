/*
 * Keeps a TOC as linked entries and turns it into text. The entries form a ring with the CToc
 * itself as its head, in the order their lines are written; indexes are also linked in a second
 * chain that starts at firstIndex. WriteTocText writes the TOC's own settings, then lets the
 * entries write themselves, and stops at the first line the writer refuses. Entry positions and
 * lengths are bytes, which the text shows as minutes, seconds and frames or as samples.
 * CTrackItemList is a separate ring of text lines sorted by number.
 */
#include "studio/cd/toc/toc.h"

#include <cstdio>
#include <cstring>

#include "studio/cd/toc/toc_text.h"

namespace studio {
namespace {

bool Line(CTocText& writer, const std::string& text) {
    return writer.Write(text + "\r\n");
}

std::string Msf(uint32_t sectors) {
    char text[9];
    FormatMsf(sectors, text);
    return text;
}

} // namespace

// A new entry is a ring of its own, so Unlink works on it before it has been inserted anywhere.
CTocEntry::CTocEntry(CToc* owner, int32_t kind)
    : prev(this), next(this), owner(owner), kind(kind) {}

CTocEntry::~CTocEntry() {
    Unlink();
}

// An entry type without a line of its own counts as written, so it does not stop WriteTocText.
bool CTocEntry::WriteLine(CTocText&) const {
    return true;
}

bool CTocEntry::ParseLine(const std::string&, uint16_t) {
    return false;
}

CTocEntry* CTocEntry::SplitAt(uint32_t) {
    return nullptr;
}

// Unlinking first lets an entry that is already in a ring be moved with the same call.
void CTocEntry::InsertAfter(CTocEntry* entry) {
    Unlink();
    prev = entry;
    next = entry->next;
    entry->next->prev = this;
    entry->next = this;
}

void CTocEntry::Unlink() {
    prev->next = next;
    next->prev = prev;
    // Pointing back to itself makes a second Unlink harmless, such as the one in the destructor.
    prev = next = this;
}

// Cuts the gap before an index in two at byte p, which must lie strictly inside it and on a sector
// boundary. A gap of 150 sectors from 0, cut at sector 75, leaves 75 here and gives a new entry 75
// sectors from sector 75. Title, ISRC and flags stay with the first part. The result is this
// entry, not the new one, which follows it in both lists.
CTocEntry* CTocIndex::SplitAt(uint32_t p) {
    if (p <= position || p >= position + length || p % kSectorBytes != 0)
        return nullptr;
    auto* second = new CTocIndex(owner);
    second->position = p;
    second->length = position + length - p;
    length = p - position;
    second->InsertAfter(this);
    second->ChainInsert(this);
    return this;
}

CTocEntry* CTocFile::SplitAt(uint32_t p) {
    if (p <= position || p >= position + length)
        return nullptr;
    auto* second = new CTocFile(owner);
    second->source = source;
    second->dataLength = dataLength;
    second->offset = offset;
    second->msbFirst = msbFirst;
    second->skip = skip;
    second->to = to;
    // The bytes before p, counted in samples, move the source position: with from 10 and p 400
    // bytes in, the first part ends at 110 and the second starts there. The second part must take
    // the old to and length before they are cut below.
    const uint32_t split = from + (p - position) / kSampleBytes;
    second->from = split;
    second->position = p;
    second->length = position + length - p;
    to = split;
    length = p - position;
    second->InsertAfter(this);
    return this;
}

CTocIndex::~CTocIndex() {
    ChainRemove();
}

// Puts the index behind after, or at the head of the chain when after is null. after must be
// another index, already in this TOC's chain, since this one is taken out first.
void CTocIndex::ChainInsert(CTocIndex* after) {
    ChainRemove();
    if (after == nullptr) {
        chainNext = owner->firstIndex;
        if (chainNext != nullptr)
            chainNext->chainPrev = this;
        owner->firstIndex = this;
        return;
    }
    chainPrev = after;
    chainNext = after->chainNext;
    if (chainNext != nullptr)
        chainNext->chainPrev = this;
    after->chainNext = this;
}

void CTocIndex::ChainRemove() {
    // The head moves on before the links are cleared. For an index in no chain, none of the three
    // tests applies.
    if (owner != nullptr && owner->firstIndex == this)
        owner->firstIndex = chainNext;
    if (chainPrev != nullptr)
        chainPrev->chainNext = chainNext;
    if (chainNext != nullptr)
        chainNext->chainPrev = chainPrev;
    chainPrev = chainNext = nullptr;
}

bool CTocIndex::WriteLine(CTocText& writer) const {
    if (length != 0 && !Line(writer, "PAUSE AT " + Msf(position / kSectorBytes)))
        return false;
    // The index starts where its gap ends. The sum is made in 64 bits because position plus length
    // can pass 32.
    std::string line =
        "INDEX AT " + Msf(static_cast<uint32_t>((uint64_t{position} + length) / kSectorBytes));
    if (copyProtected)
        line += " COPYPROT";
    if (copyGeneration)
        line += " COPYGEN";
    if (preEmphasis)
        line += " PREEMPHASIS";
    // The length is bounded because the field may be full, with no end mark.
    if (isrc[0] != 0)
        line += std::string(" ISRC ") + std::string(isrc, strnlen(isrc, sizeof isrc));
    if (!title.empty())
        line += " " + QuoteTocText(title);
    return Line(writer, line);
}

bool CTocSubIndex::WriteLine(CTocText& writer) const {
    std::string line = "SUBINDEX AT " + Msf(position / kSectorBytes);
    if (!title.empty())
        line += " " + QuoteTocText(title);
    return Line(writer, line);
}

bool CTocFile::WriteLine(CTocText& writer) const {
    // Bytes become samples here: position 352800 is written as AT 88200.
    std::string line =
        "FILE " + QuoteTocText(source) + " AT " + std::to_string(position / kSampleBytes);
    if (offset != 0)
        line += " OFFSET " + std::to_string(offset);
    // Every file reads from the program's own source, whose length only TO
    // gives: TO is always written.
    if (from != 0)
        line += " FROM " + std::to_string(from);
    line += " TO " + std::to_string(to);
    if (msbFirst)
        line += " MSBFIRST";
    return Line(writer, line);
}

CToc::~CToc() {
    ReleaseWrite();
    // Deleting an entry unlinks it, which moves next on to the following one until the ring holds
    // just the TOC.
    while (next != this) {
        CTocEntry* e = next;
        delete e;
    }
    firstIndex = nullptr;
}

// Moves entry and those after it; null or the TOC itself moves nothing. delta may be negative, and
// the sum must still fit 32 bits.
void CToc::ShiftFrom(CTocEntry* entry, int64_t delta) {
    for (CTocEntry* e = entry; e != nullptr && e != this; e = e->next)
        e->position = static_cast<uint32_t>(int64_t{e->position} + delta);
}

bool WriteTocText(const CToc& toc, CTocText& writer, bool withHeader) {
    if (withHeader && !(Line(writer, kTocHeaderLine) && Line(writer, kTocVendorLine)))
        return false;
    // A setting at its default gets no line: start index 1, session mode 0, last sector 0, an
    // empty catalog or title. Modes other than 0 and 1 are written as OPEN.
    if (toc.startIndex != 1 && !Line(writer, "STARTINDEX " + std::to_string(toc.startIndex)))
        return false;
    if (toc.lastSessionMode != 0 &&
        !Line(writer, toc.lastSessionMode == 1 ? "LASTSESSION FIXED" : "LASTSESSION OPEN"))
        return false;
    if (toc.lastSector != 0 && !Line(writer, "LASTSECTOR AT " + std::to_string(toc.lastSector)))
        return false;
    if (toc.catalog[0] != 0 &&
        !Line(writer, "CATALOG " + std::string(toc.catalog, strnlen(toc.catalog, 13))))
        return false;
    if (!toc.title.empty() && !Line(writer, "TITLE " + QuoteTocText(toc.title)))
        return false;
    for (const CTocEntry* e = toc.first(); e != nullptr; e = toc.after(e))
        if (!e->WriteLine(writer))
            return false;
    return true;
}

int FormatMsf(uint32_t sectors, char buffer[9]) {
    const uint32_t minutes = sectors / 4500;
    const uint32_t rest = sectors % 4500;
    // Minutes are cut to two digits so that the text keeps its 8 characters. 554400 sectors are
    // 123 minutes and 12 seconds: "23:12:00" first, then "+3:12:00".
    std::snprintf(buffer, 9, "%02u:%02u:%02u", minutes % 100, rest / 75, rest % 75);
    if (minutes > 99)
        buffer[0] = '+';
    return 8;
}

// A quote inside the text is doubled so that it does not end the text: a"b becomes "a""b".
std::string QuoteTocText(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        out += c;
        if (c == '"')
            out += '"';
    }
    return out + "\"";
}

CTrackItemList::CTrackItemList() {
    head_.prev = head_.next = &head_;
    head_.key = 0;
}

CTrackItemList::~CTrackItemList() {
    while (head_.next != &head_) {
        Item* i = head_.next;
        // Only the forward link is kept up, as nothing reads the backward ones any more.
        head_.next = i->next;
        delete i;
    }
}

int CTrackItemList::Insert(const std::string& text, uint16_t key) {
    if (key == 0)
        return 0;
    if (Item* same = Find(key)) {
        same->text = text;
        return 0;
    }
    // The search runs from the end, so lines that arrive in rising order find their place at once.
    Item* before = head_.prev;
    while (before != &head_ && before->key > key)
        before = before->prev;
    auto* item = new Item{text, before, before->next, key};
    before->next->prev = item;
    before->next = item;
    ++count_;
    return 1;
}

CTrackItemList::Item* CTrackItemList::Find(uint16_t key) const {
    for (Item* i = head_.next; i != &head_; i = i->next)
        if (i->key == key)
            return i;
    return nullptr;
}

int CTrackItemList::Remove(uint16_t key) {
    Item* item = Find(key);
    if (item == nullptr)
        return 0;
    // Stepping back keeps the walk valid. If the first line goes, the cursor rests on head_, and
    // Next then gives the new first line or, in an empty list, null.
    if (cursor_ == item)
        cursor_ = item->prev;
    item->prev->next = item->next;
    item->next->prev = item->prev;
    delete item;
    --count_;
    return 1;
}

CTrackItemList::Item* CTrackItemList::First() {
    cursor_ = head_.next != &head_ ? head_.next : nullptr;
    return cursor_;
}

CTrackItemList::Item* CTrackItemList::Next() {
    if (cursor_ == nullptr)
        return nullptr;
    cursor_ = cursor_->next;
    if (cursor_ == &head_) {
        // After the end, Next keeps returning null until First starts a new walk.
        cursor_ = nullptr;
        return nullptr;
    }
    return cursor_;
}

} // namespace studio
