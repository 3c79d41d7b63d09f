#pragma once

// Writing and reading the chunks of a RIFF file with every failure counted:
// a writer stops at the first failed create, write or ascend (reported once),
// a reader refuses chunks that claim more bytes than their parent holds.

#include <cstdint>
#include <vector>

#include "platform/mmio/mmio.h"

class ChunkWriter {
public:
    ChunkWriter(platform::MmioFile* file, const char* path) : file_(file), path_(path) {}

    bool BeginForm(platform::FourCC type);
    bool BeginList(platform::FourCC type);
    // provisional is the size written in the header until End fixes it.
    bool Begin(platform::FourCC id, uint32_t provisional = 0);
    [[nodiscard]] bool Write(const void* data, int32_t count);
    bool End();
    // A whole chunk with its data.
    bool Chunk(platform::FourCC id, const void* data, int32_t count);

    bool ok() const { return ok_; }
    platform::MmioFile* file() const { return file_; }
    const char* path() const { return path_; }

private:
    [[nodiscard]] bool Create(platform::MmioChunk ck, uint32_t flags);

    platform::MmioFile* file_;
    const char* path_;
    std::vector<platform::MmioChunk> open_;
    bool ok_ = true;
};

class ChunkReader {
public:
    ChunkReader(platform::MmioFile* file, const char* path) : file_(file), path_(path) {}

    // Descends into the next chunk inside parent (from the current
    // position); false at the end, or when the chunk's size runs past the
    // parent (damaged() then says so).
    bool Next(const platform::MmioChunk& parent, platform::MmioChunk* chunk);
    // Moves past the chunk; false when the file cannot be positioned.
    bool Leave(platform::MmioChunk* chunk);
    // Reads min(chunk size, n) bytes at the chunk's data over buffer, whose
    // n bytes hold the defaults; false on a short read (reported).
    bool Record(const platform::MmioChunk& chunk, uint8_t* buffer, int32_t n);
    // The chunk's whole data when it is at most max bytes.
    bool Data(const platform::MmioChunk& chunk, std::vector<uint8_t>* out, uint32_t max);

    bool damaged() const { return damaged_; }
    void MarkDamaged() { damaged_ = true; }

    // Inside the lists of an arrangement's tracks and objects a chunk that
    // cannot be read is passed over instead of ending the load: while
    // tolerant, a chunk running past its parent passes over the rest of the
    // parent. What is passed over is counted (track and object chunks found
    // in its bytes) and the load is partial.
    void SetTolerant(bool tolerant) { tolerant_ = tolerant; }
    void PassOver(int64_t from, int64_t to);
    void PassOver(const platform::MmioChunk& chunk);
    // Counts objects that could not be read without passing over bytes.
    void LoseObjects(int32_t count) {
        lostObjects_ += count;
        partial_ = true;
    }
    bool partial() const { return partial_; }
    int32_t lostTracks() const { return lostTracks_; }
    int32_t lostObjects() const { return lostObjects_; }
    // The form holds a file list (an arrangement, an online track file), and
    // it was read: objects whose file cannot be matched are only lost when a
    // list that the form holds was not read.
    void SetFilesExpected() { filesExpected_ = true; }
    void SetFilesRead() { filesRead_ = true; }
    bool filesLost() const { return filesExpected_ && !filesRead_; }
    platform::MmioFile* file() const { return file_; }
    const char* path() const { return path_; }

private:
    platform::MmioFile* file_;
    const char* path_;
    bool damaged_ = false;
    bool tolerant_ = false;
    bool partial_ = false;
    bool filesExpected_ = false;
    bool filesRead_ = false;
    int32_t lostTracks_ = 0;
    int32_t lostObjects_ = 0;
};
