/*
 * Reads and writes the 128-byte ID3v1 tag at the end of a file, merges it with the tags the media
 * layer finds, and works out the playing time of an MPEG audio file. Parsing and building a tag
 * both run over the kFields table, which ties positions in the tag to members of FileEntry.
 * ReadFileTags applies the ID3v1 tag first and lays the richer texts over it. GetMp3PlayTime looks
 * for the first believable frame header, then uses a stored frame count or, failing that, the bit
 * rate.
 */
#include "studio/engine/media/id3_tag.h"

#include "platform/core/codepage.h"
#include "platform/media/media_tags.h"
#include "studio/engine/media/audio_source.h"
#include "studio/engine/media/media_io.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace studio {

namespace {

// The position in this table is the genre number stored in a tag, for example 0 for Blues and 17
// for Rock. Inserting or reordering names would change the meaning of existing tags.
constexpr const char* kGenres[kId3GenreCount] = {"Blues",
                                                 "Classic Rock",
                                                 "Country",
                                                 "Dance",
                                                 "Disco",
                                                 "Funk",
                                                 "Grunge",
                                                 "Hip-Hop",
                                                 "Jazz",
                                                 "Metal",
                                                 "New Age",
                                                 "Oldies",
                                                 "Other",
                                                 "Pop",
                                                 "R&B",
                                                 "Rap",
                                                 "Reggae",
                                                 "Rock",
                                                 "Techno",
                                                 "Industrial",
                                                 "Alternative",
                                                 "Ska",
                                                 "Death Metal",
                                                 "Pranks",
                                                 "Soundtrack",
                                                 "Euro-Techno",
                                                 "Ambient",
                                                 "Trip-Hop",
                                                 "Vocal",
                                                 "Jazz+Funk",
                                                 "Fusion",
                                                 "Trance",
                                                 "Classical",
                                                 "Instrumental",
                                                 "Acid",
                                                 "House",
                                                 "Game",
                                                 "Sound Clip",
                                                 "Gospel",
                                                 "Noise",
                                                 "AlternRock",
                                                 "Bass",
                                                 "Soul",
                                                 "Punk",
                                                 "Space",
                                                 "Meditative",
                                                 "Instrumental Pop",
                                                 "Instrumental Rock",
                                                 "Ethnic",
                                                 "Gothic",
                                                 "Darkwave",
                                                 "Techno-Industrial",
                                                 "Electronic",
                                                 "Pop-Folk",
                                                 "Eurodance",
                                                 "Dream",
                                                 "Southern Rock",
                                                 "Comedy",
                                                 "Cult",
                                                 "Gangsta",
                                                 "Top 40",
                                                 "Christian Rap",
                                                 "Pop/Funk",
                                                 "Jungle",
                                                 "Native American",
                                                 "Cabaret",
                                                 "New Wave",
                                                 "Psychadelic",
                                                 "Rave",
                                                 "Showtunes",
                                                 "Trailer",
                                                 "Lo-Fi",
                                                 "Tribal",
                                                 "Acid Punk",
                                                 "Acid Jazz",
                                                 "Polka",
                                                 "Retro",
                                                 "Musical",
                                                 "Rock & Roll",
                                                 "Hard Rock",
                                                 "Folk",
                                                 "Folk-Rock",
                                                 "National Folk",
                                                 "Swing",
                                                 "Fast Fusion",
                                                 "Bebob",
                                                 "Latin",
                                                 "Revival",
                                                 "Celtic",
                                                 "Bluegrass",
                                                 "Avantgarde",
                                                 "Gothic Rock",
                                                 "Progressive Rock",
                                                 "Psychedelic Rock",
                                                 "Symphonic Rock",
                                                 "Slow Rock",
                                                 "Big Band",
                                                 "Chorus",
                                                 "Easy Listening",
                                                 "Acoustic",
                                                 "Humour",
                                                 "Speech",
                                                 "Chanson",
                                                 "Opera",
                                                 "Chamber Music",
                                                 "Sonata",
                                                 "Symphony",
                                                 "Booty Bass",
                                                 "Primus",
                                                 "Porn Groove",
                                                 "Satire",
                                                 "Slow Jam",
                                                 "Club",
                                                 "Tango",
                                                 "Samba",
                                                 "Folklore",
                                                 "Ballad",
                                                 "Power Ballad",
                                                 "Rhythmic Soul",
                                                 "Freestyle",
                                                 "Duet",
                                                 "Punk Rock",
                                                 "Drum Solo",
                                                 "Acapella",
                                                 "Euro-House",
                                                 "Dance Hall"};

// kbit/s by bit-rate index, for MPEG-1 Layer I, II, III and MPEG-2 Layer I,
// II, III.
constexpr int kBitRates[15][6] = {{0, 0, 0, 0, 0, 0},
                                  {32, 32, 32, 32, 8, 8},
                                  {64, 48, 40, 48, 16, 16},
                                  {96, 56, 48, 56, 24, 24},
                                  {128, 64, 56, 64, 32, 32},
                                  {160, 80, 64, 80, 40, 40},
                                  {192, 96, 80, 96, 48, 48},
                                  {224, 112, 96, 112, 56, 56},
                                  {256, 128, 112, 128, 64, 64},
                                  {288, 160, 128, 144, 80, 80},
                                  {320, 192, 160, 160, 96, 96},
                                  {352, 224, 192, 176, 112, 112},
                                  {384, 256, 224, 192, 128, 128},
                                  {416, 320, 256, 224, 144, 144},
                                  {448, 384, 320, 256, 160, 160}};

// The first row is MPEG-2, the second MPEG-1. The column is the header's two-bit rate code;
// ParseHeader refuses code 3, so three columns are enough.
constexpr int kSampleRates[2][3] = {{22050, 24000, 16000}, {44100, 48000, 32000}};

// Links one text field of the tag to the character array in FileEntry that holds it.
struct TagField {
    int offset;
    // Width in the tag, where a full field has no terminator. The array in the entry must be at
    // least one byte longer.
    int width;
    size_t entryOffset;
};
// The fields fill bytes 3 to 126 without gaps, between the "TAG" mark and the genre in byte 127.
// The entry arrays have 31 or 5 bytes for widths of 30 or 4, which leaves space for the closing
// zero.
constexpr TagField kFields[] = {{3, 30, offsetof(FileEntry, songTitle)},
                                {33, 30, offsetof(FileEntry, artist)},
                                {63, 30, offsetof(FileEntry, album)},
                                {93, 4, offsetof(FileEntry, year)},
                                {97, 30, offsetof(FileEntry, comment)}};

// Finds the member by its byte offset, so one loop can serve all the fields. It is valid only for
// offsets of char arrays, as kFields has them.
char* FieldOf(FileEntry* entry, const TagField& f) {
    return reinterpret_cast<char*>(entry) + f.entryOffset;
}
const char* FieldOf(const FileEntry* entry, const TagField& f) {
    return reinterpret_cast<const char*>(entry) + f.entryOffset;
}

// The Linux file of a studio path; a path the drive table does not know is
// taken as it is.
// A tag text cut to the entry's field; an empty one keeps the field.
void CopyTagText(char* field, size_t size, const std::string& text) {
    if (text.empty())
        return;
    // One byte is kept for the terminator: a title of 40 bytes in a 31-byte field keeps 30.
    const size_t n = std::min(text.size(), size - 1);
    std::memcpy(field, text.data(), n);
    field[n] = 0;
}

// Gives a UTF-8 name in both cases, ready for fopen. The path must not be null, as strings are
// built from it.
std::string LocalFile(const char* path) {
    std::string file = SystemFilePath(path);
    return file.empty() ? platform::Utf8FromCp1252(path) : file;
}

// The decoded parts of a four-byte MPEG audio frame header. The methods index tables and divide by
// sampleRate, so they may be called only after ParseHeader has succeeded.
struct FrameHeader {
    bool mpeg1 = false;
    int layer = 0; // 1, 2, 3
    // From 0 to 14; 0 is free format, which states no bit rate.
    int bitRateIndex = 0;
    int sampleRate = 0;
    bool padding = false;
    bool mono = false;

    int kbps() const { return kBitRates[bitRateIndex][(mpeg1 ? 0 : 3) + layer - 1]; }
    // Samples per channel in one frame. Layer III has half as many in MPEG-2 as in MPEG-1.
    int samples() const { return layer == 1 ? 384 : (layer == 3 && !mpeg1 ? 576 : 1152); }
    // Bytes of the frame; 0 for free format.
    int length() const {
        const int bits = kbps() * 1000;
        if (!bits)
            return 0;
        if (layer == 1)
            return (12 * bits / sampleRate + (padding ? 1 : 0)) * 4;
        // MPEG-1 Layer III at 128 kbit/s and 44100 Hz gives 144 * 128000 / 44100 = 417 bytes, or
        // 418 with padding.
        return samples() / 8 * bits / sampleRate + (padding ? 1 : 0);
    }
};

// Needs four readable bytes at b. The header is filled in only when all tests pass; until then h
// is untouched.
bool ParseHeader(const uint8_t* b, FrameHeader* h) {
    // Twelve set bits are required, so MPEG-2.5 headers, which clear the last of them, are not
    // accepted.
    if (b[0] != 0xFF || (b[1] & 0xF0) != 0xF0)
        return false;
    // Keeps the version bit (0x08) and the two layer bits (0x06). The values 0 and 8 are the ones
    // whose layer bits are both zero, a reserved combination.
    const int code = b[1] & 0x0E;
    if (code == 0 || code == 8)
        return false;
    const int bitRateIndex = b[2] >> 4;
    // Bit-rate index 15 and sample-rate code 3 have no entry in the tables. Refusing them here
    // keeps the later lookups in range and sampleRate above zero.
    if (bitRateIndex == 15 || (b[2] & 0x0C) == 0x0C)
        return false;
    h->mpeg1 = (code & 0x08) != 0;
    // The layer is coded backwards: bits 3, 2, 1 mean layers I, II, III. A second byte of 0xFB
    // gives code 0x0A, whose layer bits are 1, so the layer is 3.
    h->layer = 4 - ((code >> 1) & 3);
    h->bitRateIndex = bitRateIndex;
    h->sampleRate = kSampleRates[h->mpeg1 ? 1 : 0][(b[2] >> 2) & 3];
    h->padding = (b[2] & 0x02) != 0;
    // Channel mode 3 is a single channel, which matters for the position of the Xing header.
    h->mono = (b[3] >> 6) == 3;
    return true;
}

// Each byte is widened before its shift, since a high byte shifted by 24 would not fit a signed
// int.
uint32_t BigEndian32(const uint8_t* b) {
    return (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
}

// Succeeds only when all n bytes came, so a read that crosses the end of the file counts as a
// failure. It seeks from the start each time, so callers need not keep track of the file position.
bool ReadAt(FILE* f, long offset, void* out, size_t n) {
    return std::fseek(f, offset, SEEK_SET) == 0 && std::fread(out, 1, n, f) == n;
}

// The frame count of a Xing, Info or VBRI frame, or 0.
uint32_t VbrFrameCount(FILE* f, long at, const FrameHeader& h) {
    if (h.layer != 3)
        return 0;
    // The Xing or Info header follows the four header bytes and the side information, whose size
    // depends on version and channels: offset 36 for MPEG-1 stereo, 21 for mono.
    const int sideInfo = h.mpeg1 ? (h.mono ? 17 : 32) : (h.mono ? 9 : 17);
    uint8_t x[12];
    // The name is followed by a word of flags, then the fields those flags announce. Bit 0 says
    // that the frame count is present and comes first.
    if (ReadAt(f, at + 4 + sideInfo, x, sizeof x) &&
        (std::memcmp(x, "Xing", 4) == 0 || std::memcmp(x, "Info", 4) == 0) &&
        (BigEndian32(x + 4) & 1))
        return BigEndian32(x + 8);
    uint8_t v[18];
    // A VBRI header sits 32 bytes after the frame header whatever the version and channels, with
    // its frame count at byte 14.
    if (ReadAt(f, at + 4 + 32, v, sizeof v) && std::memcmp(v, "VBRI", 4) == 0)
        return BigEndian32(v + 14);
    return 0;
}

} // namespace

// Numbers past the table give null, which callers must expect. The names are constants and must
// not be freed.
const char* GetId3GenreName(uint8_t genre) {
    return genre < kId3GenreCount ? kGenres[genre] : nullptr;
}

// Without the "TAG" mark the entry is left unchanged; with it, all five texts and the genre are
// replaced, even by empty ones.
bool ParseId3v1Tag(const uint8_t tag[kId3v1Bytes], FileEntry* entry) {
    if (std::memcmp(tag, "TAG", 3) != 0)
        return false;
    // Trimming writes zeros into the fields, so it works on a copy and leaves the caller's tag
    // alone.
    uint8_t t[kId3v1Bytes];
    std::memcpy(t, tag, sizeof t);
    for (const TagField& f : kFields) {
        // Strips spaces from the end of the field back to the first other byte. A field that ends
        // in zeros is not trimmed: spaces before its first zero stay in the text.
        for (int i = f.offset + f.width - 1; i >= f.offset && t[i] == ' '; --i)
            t[i] = 0;
        char* out = FieldOf(entry, f);
        const auto* from = reinterpret_cast<const char*>(t + f.offset);
        // A text that fills its field has no zero in the tag, so the width limits the search.
        const size_t n = strnlen(from, static_cast<size_t>(f.width));
        std::memcpy(out, from, n);
        out[n] = 0;
    }
    // The byte is taken as signed, so a stored 255 becomes -1, the entry's value for no genre.
    entry->genre = static_cast<int16_t>(static_cast<int8_t>(t[127]));
    return true;
}

// Writes all 128 bytes, whatever the buffer held before.
void MakeId3v1Tag(const FileEntry& entry, uint8_t tag[kId3v1Bytes]) {
    std::memset(tag, ' ', kId3v1Bytes);
    std::memcpy(tag, "TAG", 3);
    for (const TagField& f : kFields) {
        const char* text = FieldOf(&entry, f);
        const size_t n = strnlen(text, static_cast<size_t>(f.width));
        std::memcpy(tag + f.offset, text, n);
        std::memset(tag + f.offset + n, 0, static_cast<size_t>(f.width) - n);
        // A text shorter than its field is followed by one space and then zeros: "Abc" is stored
        // as those letters, a space and 26 zeros in a field of 30. A text of full width gets
        // neither.
        if (n < static_cast<size_t>(f.width))
            tag[f.offset + n] = ' ';
    }
    // An entry without a genre is stored with number 3, Dance in kGenres, so reading the tag back
    // does not give -1.
    tag[127] = entry.genre == -1 ? 3 : static_cast<uint8_t>(entry.genre & 0xFF);
}

int ReadId3v1Tag(FileEntry* entry) {
    if (!entry)
        return 0;
    FILE* f = std::fopen(LocalFile(entry->path.c_str()).c_str(), "rb");
    if (!f)
        return 0;
    uint8_t tag[kId3v1Bytes];
    // Reads the last 128 bytes. In a shorter file the seek would land before the start and fails,
    // which counts as having no tag.
    const bool read = std::fseek(f, -kId3v1Bytes, SEEK_END) == 0 &&
                      std::fread(tag, 1, sizeof tag, f) == sizeof tag;
    std::fclose(f);
    if (!read || !ParseId3v1Tag(tag, entry))
        return 0;
    return CleanUpTagText(entry);
}

int ReadFileTags(FileEntry* entry) {
    // Other file types are left unchanged, and only MPEG files are searched for an ID3v1 tag.
    if (!entry || (entry->fileType != kFileTypeMpeg && entry->fileType != kFileTypeMedia))
        return 0;
    // ID3v1 first: its genre, year and comment stay, and its texts where
    // the richer tags have none.
    const int v1 = entry->fileType == kFileTypeMpeg ? ReadId3v1Tag(entry) : 0;
    platform::MediaTags tags;
    // The media layer takes code page names, so this is StudioFilePath and not the UTF-8 name that
    // LocalFile gives to fopen.
    const std::string file = StudioFilePath(entry->path);
    // When the file cannot be found or has no readable media tags, the result of the ID3v1 pass
    // stands.
    if (file.empty() || !platform::ReadMediaTags(file, &tags))
        return v1;
    CopyTagText(entry->songTitle, sizeof entry->songTitle, tags.title);
    CopyTagText(entry->artist, sizeof entry->artist, tags.artist);
    CopyTagText(entry->album, sizeof entry->album, tags.album);
    return CleanUpTagText(entry);
}

int WriteId3v1Tag(const FileEntry* entry) {
    if (!entry)
        return 0;
    // An entry with no genre and five empty texts has nothing to store: the file is not opened and
    // the result is 0.
    bool empty = entry->genre == -1;
    for (const TagField& f : kFields)
        empty = empty && !*FieldOf(entry, f);
    if (empty)
        return 0;
    uint8_t tag[kId3v1Bytes];
    MakeId3v1Tag(*entry, tag);
    // Opens an existing file for update; this mode neither creates a file nor cuts its contents.
    FILE* f = std::fopen(LocalFile(entry->path.c_str()).c_str(), "r+b");
    if (!f)
        return 0;
    const bool ok =
        std::fseek(f, 0, SEEK_END) == 0 && std::fwrite(tag, 1, sizeof tag, f) == sizeof tag;
    // The write is buffered and may fail only when the file is closed, so the result of fclose
    // counts too. It is called first so that the file is closed even when ok is false.
    return (std::fclose(f) == 0 && ok) ? 1 : 0;
}

// Returns 1 when a frame was found and sets *ms; on 0, *ms is not touched.
int GetMp3PlayTime(const char* path, uint64_t* ms) {
    if (!path || !ms)
        return 0;
    FILE* f = std::fopen(LocalFile(path).c_str(), "rb");
    if (!f)
        return 0;
    int result = 0;
    // Stays -1 if the seek fails, and the tests below then skip both the tag and the frame search.
    long size = -1;
    if (std::fseek(f, 0, SEEK_END) == 0)
        size = std::ftell(f);
    // An ID3v2 tag is skipped by its size (synchsafe, plus a footer).
    long start = 0;
    uint8_t id3[10];
    // A synchsafe size has the top bit of each byte clear. If one is set, the ten bytes are not
    // taken as a tag and the search starts at 0.
    if (size >= 10 && ReadAt(f, 0, id3, sizeof id3) && std::memcmp(id3, "ID3", 3) == 0 &&
        !((id3[6] | id3[7] | id3[8] | id3[9]) & 0x80)) {
        // Each size byte carries seven bits, and the ten header bytes are not included. Size bytes
        // 0, 0, 2, 1 mean 2 * 128 + 1 = 257, so the audio starts at 267.
        start = 10 + ((long{id3[6]} << 21) | (long{id3[7]} << 14) | (long{id3[8]} << 7) | id3[9]);
        if (id3[5] & 0x10)
            start += 10;
    }
    // The first frame must begin within 1024 bytes after the tag. A tag size that points past the
    // end of the file gives an empty buffer rather than a negative length.
    std::vector<uint8_t> buffer(static_cast<size_t>(std::min(std::max(size - start, 0L), 1024L)));
    if (size > start && ReadAt(f, start, buffer.data(), buffer.size())) {
        const long count = static_cast<long>(buffer.size());
        // The limit leaves ParseHeader its four bytes at each position.
        for (long i = 0; i < count - 4 && !result; ++i) {
            FrameHeader h;
            if (!ParseHeader(buffer.data() + i, &h))
                continue;
            const long at = start + i;
            const int length = h.length();
            if (length) {
                uint8_t next[4];
                FrameHeader n;
                // The following header would run past the end of the file, so there is nothing to
                // compare with and this frame is accepted alone.
                const bool last = at + length + 4 > size;
                // Audio data can look like a header by chance, so a matching one must stand
                // exactly one frame length further on. Version, layer and sample rate have to
                // agree; the bit rate may differ, as it does in variable-rate files.
                if (!last &&
                    !(ReadAt(f, at + length, next, 4) && ParseHeader(next, &n) &&
                      n.mpeg1 == h.mpeg1 && n.layer == h.layer && n.sampleRate == h.sampleRate))
                    continue;
            }
            result = 1;
            // Free format gives no rate to calculate with, so the time is 0, meaning unknown. A
            // stored count of 1000 frames of 1152 samples at 44100 Hz gives 26122 ms. Otherwise
            // the rest of the file is divided by the bit rate; kbit/s equals bits per millisecond,
            // so 4000000 bytes at 128 give 250000 ms.
            if (!length) {
                *ms = 0;
            } else if (const uint32_t frames = VbrFrameCount(f, at, h)) {
                *ms = uint64_t{frames} * static_cast<uint64_t>(h.samples()) * 1000 /
                      static_cast<uint64_t>(h.sampleRate);
            } else {
                *ms = static_cast<uint64_t>(size - at) * 8 / static_cast<uint64_t>(h.kbps());
            }
        }
    }
    std::fclose(f);
    return result;
}

} // namespace studio
