/*
 * Converts file entries and medium identities to and from fixed-size byte records. A Writer or
 * Reader walks the record with a cursor, so the order and width of the calls are the layout: the
 * encode and decode functions must change together. Neither class checks bounds; callers supply
 * buffers of the full record size.
 */
#include "studio/engine/media/file_entry.h"

#include <algorithm>
#include <cstring>

namespace studio {

namespace {

class Writer {
public:
    explicit Writer(uint8_t* out) : out_(out) {}
    void Bytes(const void* data, size_t n) {
        std::memcpy(out_ + at_, data, n);
        at_ += n;
    }
    // Bytes are placed one by one, low byte first, so the record does not depend on the host's
    // byte order: 0x1234 becomes 34 12.
    void U16(uint16_t v) {
        for (int i = 0; i < 2; ++i)
            out_[at_++] = static_cast<uint8_t>(v >> (8 * i));
    }
    void U32(uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out_[at_++] = static_cast<uint8_t>(v >> (8 * i));
    }
    void Zero(size_t n) {
        std::memset(out_ + at_, 0, n);
        at_ += n;
    }
    void Skip(size_t n) { at_ += n; }
    // A text field of n bytes: the text, cut to n - 1, then zeros.
    void Text(const std::string& text, size_t n) {
        // The cut leaves room for at least one zero: a text of 300 bytes in a field of 260 keeps
        // 259.
        const size_t length = std::min(text.size(), n - 1);
        Bytes(text.data(), length);
        Zero(n - length);
    }

private:
    uint8_t* out_;
    size_t at_ = 0;
};

class Reader {
public:
    explicit Reader(const uint8_t* in) : in_(in) {}
    void Bytes(void* data, size_t n) {
        std::memcpy(data, in_ + at_, n);
        at_ += n;
    }
    // A text field, always terminated.
    void Text(char* text, size_t n) {
        Bytes(text, n);
        text[n - 1] = 0;
    }
    // A text field up to its first zero, at most n - 1 bytes.
    void Text(std::string* text, size_t n) {
        const char* p = reinterpret_cast<const char*>(in_ + at_);
        // The search stops inside the field even when no zero is stored, and the cursor then moves
        // by the full width, not by the text's length.
        text->assign(p, strnlen(p, n - 1));
        at_ += n;
    }
    uint16_t U16() {
        uint16_t v = static_cast<uint16_t>(in_[at_] | (in_[at_ + 1] << 8));
        at_ += 2;
        return v;
    }
    uint32_t U32() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v |= static_cast<uint32_t>(in_[at_ + i]) << (8 * i);
        at_ += 4;
        return v;
    }
    void Skip(size_t n) { at_ += n; }

private:
    const uint8_t* in_;
    size_t at_ = 0;
};

} // namespace

// The fields take 32 + 4 + 16 + 8 = 60 bytes. Both texts are copied as they stand; only decoding
// forces a zero into their last byte.
void EncodeMediumId(const MediumId& id, uint8_t out[kMediumIdBytes]) {
    Writer w(out);
    w.Bytes(id.label, sizeof id.label);
    w.U32(id.serial);
    w.Bytes(id.discData, sizeof id.discData);
    w.Bytes(id.fileSystem, sizeof id.fileSystem);
}

void DecodeMediumId(const uint8_t in[kMediumIdBytes], MediumId* id) {
    Reader r(in);
    r.Text(id->label, sizeof id->label);
    id->serial = r.U32();
    r.Bytes(id->discData, sizeof id->discData);
    r.Text(id->fileSystem, sizeof id->fileSystem);
}

void EncodeFileEntry(const FileEntry& e, uint8_t out[kFileEntryBytes]) {
    Writer w(out);
    w.Text(e.name, kEntryTextChars + 1);
    w.Text(e.path, kEntryTextChars + 1);
    // Name and path take 260 bytes each, which puts the medium at 520. It is written through a
    // Writer of its own, so this one has to skip those 60 bytes.
    EncodeMediumId(e.medium, out + 520);
    w.Skip(kMediumIdBytes);
    w.U32(static_cast<uint32_t>(e.fileType));
    w.Text(e.title, kEntryTextChars + 1);
    w.U32(e.playTime);
    // These arrays go out at full size, including whatever follows their terminators.
    w.Bytes(e.songTitle, sizeof e.songTitle);
    w.Bytes(e.artist, sizeof e.artist);
    w.Bytes(e.album, sizeof e.album);
    w.Bytes(e.year, sizeof e.year);
    w.Bytes(e.comment, sizeof e.comment);
    // One filler byte at offset 977 puts the genre at 978. The three fields after it end the
    // record at 988.
    w.Zero(1);
    w.U16(static_cast<uint16_t>(e.genre));
    w.U32(static_cast<uint32_t>(e.played));
    w.U32(static_cast<uint32_t>(e.tagsLocked));
}

// Reads in the exact order of EncodeFileEntry, including the skips over the medium and the filler
// byte.
void DecodeFileEntry(const uint8_t in[kFileEntryBytes], FileEntry* e) {
    Reader r(in);
    r.Text(&e->name, kEntryTextChars + 1);
    r.Text(&e->path, kEntryTextChars + 1);
    DecodeMediumId(in + 520, &e->medium);
    r.Skip(kMediumIdBytes);
    e->fileType = static_cast<int32_t>(r.U32());
    r.Text(&e->title, kEntryTextChars + 1);
    e->playTime = r.U32();
    r.Text(e->songTitle, sizeof e->songTitle);
    r.Text(e->artist, sizeof e->artist);
    r.Text(e->album, sizeof e->album);
    r.Text(e->year, sizeof e->year);
    r.Text(e->comment, sizeof e->comment);
    r.Skip(1);
    // The cast brings back the sign: a stored 0xFFFF is genre -1.
    e->genre = static_cast<int16_t>(r.U16());
    e->played = static_cast<int32_t>(r.U32());
    e->tagsLocked = static_cast<int32_t>(r.U32());
}

void ClearFileEntry(FileEntry* entry) {
    *entry = FileEntry{};
    // The default of 0 is a real genre number, so "none" has to be set explicitly.
    entry->genre = -1;
}

} // namespace studio
