/*
 * Turns the chunk tree of a RIFF AVI file into streams that each carry a flat list of sample
 * offsets, sizes and key flags. AviFile::Open walks the top level once, noting where the movie
 * data and the old index lie while the header list fills the streams. The indexes come after that
 * walk, since their entries are sorted into streams that must exist by then. Reader does the
 * bounds checks, so a chunk is accepted only inside its parent. Afterwards a stream works from its
 * own path and sample list: it maps times to samples, finds key frames and reopens the file to
 * read a sample.
 */
#include "platform/media/avi_file.h"

#include <algorithm>
#include <cstring>

#include "platform/mmio/mmio.h"

namespace platform {

namespace {

constexpr FourCC kAvi = MakeFourCC('A', 'V', 'I', ' ');
constexpr FourCC kAviX = MakeFourCC('A', 'V', 'I', 'X');
constexpr FourCC kHdrl = MakeFourCC('h', 'd', 'r', 'l');
constexpr FourCC kAvih = MakeFourCC('a', 'v', 'i', 'h');
constexpr FourCC kStrl = MakeFourCC('s', 't', 'r', 'l');
constexpr FourCC kStrh = MakeFourCC('s', 't', 'r', 'h');
constexpr FourCC kStrf = MakeFourCC('s', 't', 'r', 'f');
constexpr FourCC kIndx = MakeFourCC('i', 'n', 'd', 'x');
constexpr FourCC kMovi = MakeFourCC('m', 'o', 'v', 'i');
constexpr FourCC kIdx1 = MakeFourCC('i', 'd', 'x', '1');
constexpr FourCC kRec = MakeFourCC('r', 'e', 'c', ' ');
constexpr uint32_t kKeyFrame = 0x10;
// No real header or index comes near this; larger sizes are damage.
constexpr uint32_t kMaxHeaderBytes = 1u << 20;
// At 16 bytes an entry this leaves idx1 room for 16777216 entries, and the value still fits the
// int32_t that Reader::Read passes on.
constexpr uint32_t kMaxIndexBytes = 256u << 20;
// A sample is read whole into memory; no frame or sound chunk comes near this.
constexpr uint32_t kMaxSampleBytes = 256u << 20;

// The bytes are joined low first whatever the host's order, one at a time, so p needs no
// alignment. Callers check the length beforehand.
uint16_t U16(const uint8_t* p) {
    return uint16_t(p[0] | (p[1] << 8));
}
uint32_t U32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
uint64_t U64(const uint8_t* p) {
    return uint64_t(U32(p)) | (uint64_t(U32(p + 4)) << 32);
}

// A chunk header as found in the file. For RIFF and LIST chunks data is moved past the four type
// bytes while size still counts them, so end - data, not size, is the length left to walk.
struct Chunk {
    FourCC id = 0;
    uint32_t size = 0;
    FourCC type = 0;  // of RIFF and LIST chunks
    int64_t data = 0; // first data byte (after the type of a list)
    int64_t end = 0;  // after the data, before any pad byte
};

// Lets unique_ptr close the handle on every way out, the early returns of AviFile::Open included.
struct Closer {
    void operator()(MmioFile* f) const { MmioClose(f); }
};

// Borrows an open handle and closes nothing, so the handle must outlive it.
class Reader {
public:
    Reader(MmioFile* f, int64_t size) : f_(f), size_(size) {}
    int64_t Size() const { return size_; }

    bool Read(int64_t at, void* out, uint32_t n) const {
        // The sum is taken in 64 bits, so a large n cannot wrap past the check.
        if (at < 0 || at + int64_t(n) > size_)
            return false;
        // A short read counts as a failure. The casts hold because callers cap n far below 2^31.
        return MmioReadAt(f_, at, out, int32_t(n)) == int32_t(n);
    }

    // The chunk at a position that must lie inside [at, limit).
    bool ChunkAt(int64_t at, int64_t limit, Chunk& c) const {
        uint8_t h[12];
        // The eight header bytes must fit below limit before they are read. A LIST of size 100 at
        // 12 first gets data 20 and end 120; once its type is read, data is 24.
        if (at + 8 > limit || !Read(at, h, 8))
            return false;
        c.id = U32(h);
        c.size = U32(h + 4);
        c.data = at + 8;
        c.end = c.data + c.size;
        c.type = 0;
        // A child may not reach past its parent. As end is at least at + 8, every step of the
        // walking loops also moves forward, so they finish.
        if (c.end > limit)
            return false;
        if (c.id == kFourCCRiff || c.id == kFourCCList) {
            if (c.size < 4 || !Read(at + 8, h + 8, 4))
                return false;
            c.type = U32(h + 8);
            c.data += 4;
        }
        return true;
    }

    // Copies a chunk's contents, less a list's type, into out. The length is tested against max
    // before the resize, so a damaged size field cannot ask for a huge allocation. An empty chunk
    // succeeds and leaves out empty.
    bool Bytes(const Chunk& c, std::vector<uint8_t>& out, uint32_t max) const {
        const int64_t n = c.end - c.data;
        if (n < 0 || n > max)
            return false;
        out.resize(std::size_t(n));
        return n == 0 || Read(c.data, out.data(), uint32_t(n));
    }

private:
    MmioFile* f_;
    int64_t size_;
};

// An odd size is followed by one pad byte that size does not count: data at 100 with size 5 ends
// at 105, and the next chunk starts at 106.
int64_t Next(const Chunk& c) {
    return c.end + (c.size & 1);
}

// The first two characters of a data chunk's id are the stream number in decimal, and the first
// character is the low byte: "01wb" gives a = 0, b = 1 and so stream 1. The result is -1 when
// either is not a digit.
int StreamOfChunkId(FourCC id) {
    const int a = int(id & 0xFF) - '0', b = int((id >> 8) & 0xFF) - '0';
    if (a < 0 || a > 9 || b < 0 || b > 9)
        return -1;
    return a * 10 + b;
}

// Fills s from its header and format chunks and hands the super index out raw, to be read once the
// whole header list is known. Other chunks are stepped over. Only strh is required here, so the
// format may stay empty; VideoStreamFits refuses that later for video.
bool ParseStreamList(const Reader& r, const Chunk& list, AviStream& s, std::vector<uint8_t>& indx) {
    bool haveHeader = false;
    std::vector<uint8_t> buf;
    for (int64_t at = list.data; at + 8 <= list.end;) {
        Chunk c;
        if (!r.ChunkAt(at, list.end, c))
            return false;
        if (c.id == kStrh) {
            if (c.size < 48 || !r.Bytes(c, buf, kMaxHeaderBytes))
                return false;
            // Info() and Format() return const references, but s itself is not const, so writing
            // through the cast is well defined. Only AviFile is a friend of the stream; this
            // helper is not.
            AviStreamInfo& i = const_cast<AviStreamInfo&>(s.Info());
            const uint8_t* p = buf.data();
            i.type = U32(p);
            i.handler = U32(p + 4);
            i.flags = U32(p + 8);
            i.priority = U16(p + 12);
            i.language = U16(p + 14);
            i.initialFrames = U32(p + 16);
            i.scale = U32(p + 20);
            i.rate = U32(p + 24);
            i.start = U32(p + 28);
            i.length = U32(p + 32);
            i.suggestedBufferSize = U32(p + 36);
            i.quality = int32_t(U32(p + 40));
            i.sampleSize = U32(p + 44);
            // The frame rectangle takes the last 8 of 56 bytes; a 48-byte header leaves it at
            // zero.
            if (buf.size() >= 56) {
                i.frameLeft = int16_t(U16(p + 48));
                i.frameTop = int16_t(U16(p + 50));
                i.frameRight = int16_t(U16(p + 52));
                i.frameBottom = int16_t(U16(p + 54));
            }
            haveHeader = true;
        } else if (c.id == kStrf) {
            if (!r.Bytes(c, const_cast<std::vector<uint8_t>&>(s.Format()), kMaxHeaderBytes))
                return false;
        } else if (c.id == kIndx) {
            if (!r.Bytes(c, indx, kMaxHeaderBytes))
                return false;
        }
        at = Next(c);
    }
    return haveHeader;
}

// The main header "avih"; false when it is short or cannot be read.
bool ReadMainHeader(const Reader& r, const Chunk& k, AviMainHeader& m) {
    std::vector<uint8_t> buf;
    // Ten 32-bit fields are taken, hence at least 40 bytes; further ones are ignored.
    if (k.size < 40 || !r.Bytes(k, buf, kMaxHeaderBytes))
        return false;
    const uint8_t* p = buf.data();
    m.microSecPerFrame = U32(p);
    m.maxBytesPerSec = U32(p + 4);
    m.paddingGranularity = U32(p + 8);
    m.flags = U32(p + 12);
    m.totalFrames = U32(p + 16);
    m.initialFrames = U32(p + 20);
    m.streams = U32(p + 24);
    m.suggestedBufferSize = U32(p + 28);
    m.width = U32(p + 32);
    m.height = U32(p + 36);
    return true;
}

// The "hdrl" list: its main header (haveMain set) and each stream list, the
// stream added with its OpenDML super index (empty without one).
bool ReadHeaderList(const Reader& r, const Chunk& c, AviMainHeader& m, bool& haveMain,
                    std::vector<std::shared_ptr<AviStream>>& streams,
                    std::vector<std::vector<uint8_t>>& superIndexes) {
    for (int64_t in = c.data; in + 8 <= c.end;) {
        Chunk k;
        if (!r.ChunkAt(in, c.end, k))
            return false;
        if (k.id == kAvih) {
            if (!ReadMainHeader(r, k, m))
                return false;
            haveMain = true;
        } else if (k.id == kFourCCList && k.type == kStrl) {
            // Chunk ids have two digits for the stream, so no more than 100 streams, 0 to 99, can
            // be addressed.
            if (streams.size() >= 100)
                return false;
            auto s = std::make_shared<AviStream>();
            std::vector<uint8_t> indx;
            if (!ParseStreamList(r, k, *s, indx))
                return false;
            // Both vectors grow together: superIndexes[n] belongs to streams[n], and Open relies
            // on it.
            streams.push_back(std::move(s));
            superIndexes.push_back(std::move(indx));
        }
        in = Next(k);
    }
    return true;
}

// A video stream has a bitmap format of sides the decoders take and a rate.
bool VideoStreamFits(const AviStream& s) {
    const AviStreamInfo& i = s.Info();
    const std::vector<uint8_t>& fmt = s.Format();
    if (fmt.size() < 40)
        return false;
    const int32_t w = int32_t(U32(fmt.data() + 4)), hgt = int32_t(U32(fmt.data() + 8));
    // A negative height marks rows stored top first. It is negated in 64 bits because the lowest
    // int32_t has no positive counterpart.
    const int64_t ah = hgt < 0 ? -int64_t(hgt) : hgt;
    if (w <= 0 || w > kAviMaxSide || ah == 0 || ah > kAviMaxSide)
        return false;
    if (i.frameRight - i.frameLeft > kAviMaxSide || i.frameBottom - i.frameTop > kAviMaxSide)
        return false;
    // Each is a divisor in one of the time conversions: rate in TimeOfSample, scale in
    // SampleAtTime.
    return i.scale != 0 && i.rate != 0;
}

// The standard index chunks a stream's OpenDML super index points at, read
// into samples; false on any entry outside the file.
bool ReadStandardIndexes(const Reader& r, int64_t size, const std::vector<uint8_t>& sup,
                         std::vector<AviSample>& samples) {
    // The later tests subtract this fixed head of 24 bytes from an unsigned size, so it has to be
    // there first.
    if (sup.size() < 24)
        return false;
    const uint16_t longs = U16(sup.data());
    const uint8_t type = sup[3];
    const uint32_t used = U32(sup.data() + 4);
    // Type 0 with four longs an entry is an index of indexes. The product is widened so that a
    // huge count cannot wrap; 56 bytes hold at most (56 - 24) / 16 = 2 entries.
    if (type != 0 || longs != 4 || uint64_t(used) * 16 > sup.size() - 24)
        return false;
    std::vector<uint8_t> buf;
    for (uint32_t e = 0; e < used; ++e) {
        const uint8_t* p = sup.data() + 24 + e * 16;
        const int64_t at = int64_t(U64(p));
        const uint32_t bytes = U32(p + 8);
        Chunk ix;
        // An entry's byte count covers the chunk header while the chunk's own size does not, hence
        // the 8: an entry of 1032 bytes must meet a size of 1024. The position is tested before
        // ChunkAt adds to it.
        if (at < 0 || at >= size || !r.ChunkAt(at, size, ix) || ix.size != bytes - 8)
            return false;
        if (!r.Bytes(ix, buf, kMaxIndexBytes) || buf.size() < 24)
            return false;
        const uint16_t l2 = U16(buf.data());
        const uint32_t count = U32(buf.data() + 4);
        const int64_t base = int64_t(U64(buf.data() + 12));
        // Type 1 with two longs an entry lists the data itself: an offset from base, then a size.
        if (buf[3] != 1 || l2 != 2 || uint64_t(count) * 8 > buf.size() - 24)
            return false;
        for (uint32_t k = 0; k < count; ++k) {
            const uint8_t* q = buf.data() + 24 + k * 8;
            AviSample a;
            // These offsets lead straight to the data, so no chunk header is skipped as it is for
            // idx1. The top bit of the size marks a picture that is not a key frame: 0x80000400 is
            // 1024 bytes with key false.
            a.offset = base + U32(q);
            a.size = U32(q + 4) & 0x7FFFFFFF;
            a.key = (U32(q + 4) & 0x80000000u) == 0;
            // Data may also lie in the later RIFF "AVIX" parts.
            if (a.offset < 0 || a.size > kMaxSampleBytes || a.offset + int64_t(a.size) > size)
                return false;
            samples.push_back(a);
        }
    }
    return true;
}

// The "idx1" index, each entry added to the samples of its stream; false on
// an entry of no stream or outside "movi".
bool ReadOldIndex(const Reader& r, const Chunk& idx1, const Chunk& movi,
                  const std::vector<std::vector<AviSample>*>& samples) {
    std::vector<uint8_t> buf;
    if (!r.Bytes(idx1, buf, kMaxIndexBytes) || buf.size() % 16 != 0)
        return false;
    const std::size_t entries = buf.size() / 16;
    // Offsets count from the "movi" type or, in some writers' files, from
    // the file start; the first entry tells which.
    int64_t base = movi.data - 4;
    for (std::size_t e = 0; e < entries; ++e) {
        const uint8_t* p = buf.data() + e * 16;
        if (U32(p) == kRec || StreamOfChunkId(U32(p)) < 0)
            continue;
        // With the type at 2048, a first offset of 4 is taken as relative and base stays 2048,
        // while 2052 is taken as counted from the file start and base becomes 0. Both put the
        // first data at 2060.
        if (int64_t(U32(p + 8)) >= movi.data - 4)
            base = 0;
        break;
    }
    const auto inMovi = [&](int64_t offset, int64_t bytes) {
        return offset >= movi.data && offset + bytes <= movi.end;
    };
    for (std::size_t e = 0; e < entries; ++e) {
        const uint8_t* p = buf.data() + e * 16;
        const FourCC id = U32(p);
        // A "rec " entry names a list that groups chunks, not a sample.
        if (id == kRec)
            continue;
        const int stream = StreamOfChunkId(id);
        if (stream < 0 || stream >= int(samples.size()))
            return false;
        AviSample a;
        a.offset = base + int64_t(U32(p + 8)) + 8;
        a.size = U32(p + 12);
        a.key = (U32(p + 4) & kKeyFrame) != 0;
        // The entry points at the chunk header, so its 8 bytes are tested together with the data.
        if (a.size > kMaxSampleBytes || !inMovi(a.offset - 8, int64_t(a.size) + 8))
            return false;
        // Index order becomes sample order. Entries of size 0 are kept too, so the frames after an
        // empty one keep their numbers.
        samples[std::size_t(stream)]->push_back(a);
    }
    return true;
}

} // namespace

int64_t AviStream::TimeOfSample(int64_t s) const {
    if (info_.rate == 0)
        return 0;
    // The product is formed in 128 bits, as it can pass 64. At scale 1001 and rate 30000 sample 1
    // begins at 33.37 ms and gives 34; SampleAtTime(34) is 1 again, SampleAtTime(33) still 0.
    const __int128 num = __int128(s) * info_.scale * 1000;
    // Ceiling for positive times, so the time lies inside the sample.
    const __int128 q = num >= 0 ? (num + info_.rate - 1) / info_.rate : num / info_.rate;
    return int64_t(q);
}

int64_t AviStream::SampleAtTime(int64_t t) const {
    if (info_.scale == 0)
        return 0;
    const __int128 num = __int128(t) * info_.rate;
    const __int128 den = __int128(info_.scale) * 1000;
    __int128 q = num / den;
    // Division rounds toward zero, so a negative time needs one step down to reach the floor: at
    // scale 1 and rate 25, t = -1 gives -25 / 1000 = 0 and then -1.
    if (num < 0 && q * den != num)
        --q;
    return int64_t(q);
}

int64_t AviStream::KeyFrameAtOrBefore(int64_t s) const {
    if (samples_.empty())
        return 0;
    // Positions past either end count as the first or last sample. The search back is linear, so
    // it costs as many steps as the key frame is distant.
    s = std::clamp<int64_t>(s, 0, int64_t(samples_.size()) - 1);
    for (int64_t k = s; k >= 0; --k)
        if (samples_[std::size_t(k)].key)
            return k;
    return 0;
}

bool AviStream::ReadSample(int64_t s, std::vector<uint8_t>& data) const {
    if (s < 0 || s >= int64_t(samples_.size()))
        return false;
    const AviSample& a = samples_[std::size_t(s)];
    data.resize(a.size);
    if (a.size == 0)
        return true;
    // The handle lives for this one read, so a stream keeps no file open but needs path_ to go on
    // naming the same file. When the read fails, data has already been resized and its contents
    // mean nothing.
    std::unique_ptr<MmioFile, Closer> f(MmioOpen(path_.c_str(), kMmioRead));
    return f && MmioReadAt(f.get(), a.offset, data.data(), int32_t(a.size)) == int32_t(a.size);
}

int AviFile::FindStream(uint32_t type) const {
    for (std::size_t i = 0; i < streams_.size(); ++i)
        if (streams_[i]->Info().type == type)
            return int(i);
    return -1;
}

// Keeps a fixed order: top-level walk, stream checks, indexes, last corrections. The object stays
// local until the end, so a failure at any step drops the half-filled streams with it.
std::unique_ptr<AviFile> AviFile::Open(const std::string& path, uint32_t* error) {
    const auto fail = [&](uint32_t code) {
        if (error)
            *error = code;
        return std::unique_ptr<AviFile>();
    };
    int openError = 0;
    std::unique_ptr<MmioFile, Closer> f(MmioOpen(path.c_str(), kMmioRead, &openError));
    if (!f)
        return fail(kAviErrFileOpen);
    const int64_t size = MmioSeek(f.get(), 0, kMmioSeekEnd);
    if (size < 12)
        return fail(kAviErrFileRead);
    Reader r(f.get(), size);
    Chunk riff;
    // A file cut short keeps what it has: its RIFF size may pass the end.
    uint8_t h[12];
    if (!r.Read(0, h, 12) || U32(h) != kFourCCRiff || U32(h + 8) != kAvi)
        return fail(kAviErrBadFormat);
    // The outermost chunk is built by hand because ChunkAt would refuse a size that passes the end
    // of the file. Later RIFF parts lie beyond riff.end and are not walked; only OpenDML index
    // entries lead there.
    riff.data = 12;
    riff.end = std::min<int64_t>(size, 8 + int64_t(U32(h + 4)));

    auto file = std::make_unique<AviFile>();
    std::vector<std::vector<uint8_t>> superIndexes;
    Chunk movi, idx1;
    bool haveHdrl = false, haveMovi = false, haveIdx1 = false;
    for (int64_t at = riff.data; at + 8 <= riff.end;) {
        Chunk c;
        if (!r.ChunkAt(at, riff.end, c)) {
            // A last chunk cut off by the end of the file is left out.
            if (haveHdrl && haveMovi)
                break;
            return fail(kAviErrBadFormat);
        }
        if (c.id == kFourCCList && c.type == kHdrl) {
            if (!ReadHeaderList(r, c, file->main_, haveHdrl, file->streams_, superIndexes))
                return fail(kAviErrBadFormat);
        } else if (c.id == kFourCCList && c.type == kMovi && !haveMovi) {
            // The first list of this kind counts, and it is only noted, not walked, because the
            // indexes give the sample positions.
            movi = c;
            haveMovi = true;
        } else if (c.id == kIdx1 && !haveIdx1) {
            idx1 = c;
            haveIdx1 = true;
        }
        at = Next(c);
    }
    if (!haveHdrl || !haveMovi || file->streams_.empty())
        return fail(kAviErrBadFormat);
    for (std::size_t n = 0; n < file->streams_.size(); ++n) {
        file->streams_[n]->index_ = int(n);
        file->streams_[n]->path_ = path;
    }
    for (const auto& s : file->streams_)
        if (s->Info().type == kAviStreamVideo && !VideoStreamFits(*s))
            return fail(kAviErrBadFormat);
    // OpenDML: super indexes of each stream point at standard index chunks.
    bool anyOpenDml = false;
    for (std::size_t n = 0; n < superIndexes.size(); ++n) {
        if (superIndexes[n].empty())
            continue;
        // One super index is enough to set idx1 aside for the whole file; a stream without its own
        // then has no samples.
        anyOpenDml = true;
        if (!ReadStandardIndexes(r, size, superIndexes[n], file->streams_[n]->samples_))
            return fail(kAviErrBadFormat);
    }
    if (!anyOpenDml) {
        std::vector<std::vector<AviSample>*> samples;
        for (const auto& s : file->streams_)
            samples.push_back(&s->samples_);
        if (!haveIdx1 || !ReadOldIndex(r, idx1, movi, samples))
            return fail(kAviErrBadFormat);
    }
    (void)kAviX;
    for (const auto& s : file->streams_) {
        AviStreamInfo& i = s->info_;
        // A video stream's length is its frame count; trust the index.
        if (i.type == kAviStreamVideo)
            i.length = uint32_t(s->samples_.size());
        // Decoding needs a place to start: with this mark KeyFrameAtOrBefore finds a key frame in
        // every video stream that has samples.
        if (!s->samples_.empty() && i.type == kAviStreamVideo)
            s->samples_.front().key = true;
    }
    if (error)
        *error = kAviOk;
    return file;
}

} // namespace platform
