/*
 * Writes and reads nested RIFF chunks over an open mmio file. When writing, a stack of open chunks
 * pairs a create with the ascend that closes it, and one sticky flag stops later steps once
 * something has failed. When reading, a caller descends into a chunk, copies its data and leaves
 * it again. A chunk's end is compared with its parent's before the caller gets it, and in tolerant
 * mode the unreadable rest is scanned for lost tracks and objects.
 */
#include "arranger/model/files/project/chunk_io.h"

#include <algorithm>

#include "arranger/model/samples/mmio_file.h"
#include "arranger/model/samples/sample_memory.h"

bool ChunkWriter::Create(platform::MmioChunk ck, uint32_t flags) {
    if (!ok_)
        return false;
    if (int err = platform::MmioCreateChunk(file_, &ck, flags)) {
        ReportMmioError(err, path_);
        ok_ = false;
        return false;
    }
    // Pushed only after the create call has filled the record in, because End hands this same
    // record to the ascend; chunks therefore close in reverse order of opening.
    open_.push_back(ck);
    return true;
}

bool ChunkWriter::BeginForm(platform::FourCC type) {
    platform::MmioChunk ck{};
    ck.formType = type;
    return Create(ck, platform::kMmioCreateRiff);
}

bool ChunkWriter::BeginList(platform::FourCC type) {
    platform::MmioChunk ck{};
    ck.formType = type;
    return Create(ck, platform::kMmioCreateList);
}

bool ChunkWriter::Begin(platform::FourCC id, uint32_t provisional) {
    platform::MmioChunk ck{};
    ck.id = id;
    ck.size = provisional;
    return Create(ck, 0);
}

bool ChunkWriter::Write(const void* data, int32_t count) {
    if (!ok_)
        return false;
    if (count > 0 && WriteMmioFile(file_, data, count, path_, 1) != count)
        ok_ = false;
    return ok_;
}

// Closes the innermost open chunk. A call with nothing open also sets the failure, so unbalanced
// calls spoil the whole write.
bool ChunkWriter::End() {
    if (!ok_ || open_.empty())
        return ok_ = false;
    platform::MmioChunk ck = open_.back();
    open_.pop_back();
    if (int err = platform::MmioAscend(file_, &ck, 0)) {
        ReportMmioError(err, path_);
        ok_ = false;
    }
    return ok_;
}

bool ChunkWriter::Chunk(platform::FourCC id, const void* data, int32_t count) {
    return Begin(id) && Write(data, count) && End();
}

bool ChunkReader::Next(const platform::MmioChunk& parent, platform::MmioChunk* chunk) {
    *chunk = {};
    if (platform::MmioDescend(file_, chunk, &parent, 0) != 0)
        return false;
    // Summed in 64 bits, as offset plus size can pass 32 bits in a damaged file. A parent with
    // data at 12 and size 100 ends at 112; a child at 20 with size 200 would end at 220 and is
    // refused.
    const uint64_t parentEnd = static_cast<uint64_t>(parent.dataOffset) + parent.size;
    const uint64_t end = static_cast<uint64_t>(chunk->dataOffset) + chunk->size;
    const bool typed = chunk->id == platform::kFourCCRiff || chunk->id == platform::kFourCCList;
    if (end > parentEnd || (typed && chunk->size < 4)) {
        if (tolerant_) {
            PassOver(static_cast<int64_t>(chunk->dataOffset) - 8, static_cast<int64_t>(parentEnd));
            return false;
        }
        damaged_ = true;
        return false;
    }
    return true;
}

void ChunkReader::PassOver(int64_t from, int64_t to) {
    partial_ = true;
    const int64_t here = platform::MmioSeek(file_, 0, platform::kMmioSeekCur);
    const int64_t length = platform::MmioSeek(file_, 0, platform::kMmioSeekEnd);
    from = std::max<int64_t>(from, 0);
    to = std::min(to, length);
    // The chunk ids of tracks and objects, searched in the raw bytes.
    constexpr uint8_t kTrack[4] = {'t', 'r', 'c', 'i'};
    constexpr uint8_t kObject[4] = {'o', 'b', 'j', 'c'};
    std::vector<uint8_t> bytes(static_cast<size_t>(std::max<int64_t>(to - from, 0)));
    if (!bytes.empty() &&
        platform::MmioReadAt(file_, from, bytes.data(), static_cast<int32_t>(bytes.size())) ==
            static_cast<int32_t>(bytes.size())) {
        // Each offset is tried, because a broken size leaves no chunk boundaries to step along.
        for (size_t i = 0; i + 4 <= bytes.size(); ++i) {
            if (std::equal(kTrack, kTrack + 4, &bytes[i]))
                ++lostTracks_;
            else if (std::equal(kObject, kObject + 4, &bytes[i]))
                ++lostObjects_;
        }
    }
    platform::MmioSeek(file_, here, platform::kMmioSeekSet);
}

void ChunkReader::PassOver(const platform::MmioChunk& chunk) {
    // From the chunk's own header, whose id may be the object's.
    PassOver(static_cast<int64_t>(chunk.dataOffset) - 8,
             static_cast<int64_t>(chunk.dataOffset) + chunk.size);
}

bool ChunkReader::Leave(platform::MmioChunk* chunk) {
    return platform::MmioAscend(file_, chunk, 0) == 0;
}

bool ChunkReader::Record(const platform::MmioChunk& chunk, uint8_t* buffer, int32_t n) {
    const int32_t want = static_cast<int32_t>(std::min<uint32_t>(chunk.size, n));
    platform::MmioSeek(file_, chunk.dataOffset, platform::kMmioSeekSet);
    return want == 0 || ReadMmioFile(file_, buffer, want, path_, 1) == want;
}

bool ChunkReader::Data(const platform::MmioChunk& chunk, std::vector<uint8_t>* out, uint32_t max) {
    // Checked before the resize, so a size from the file cannot force a huge allocation.
    if (chunk.size > max) {
        damaged_ = true;
        return false;
    }
    out->resize(chunk.size);
    return Record(chunk, out->data(), static_cast<int32_t>(chunk.size));
}
