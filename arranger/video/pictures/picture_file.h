#pragma once

// The whole of an open picture file in memory, read through the mmio
// wrappers, and bounded little- and big-endian reads over it.

#include <cstdint>
#include <vector>

#include "platform/mmio/mmio.h"

// Files larger than this are no pictures the readers take.
inline constexpr int64_t kMaxPictureFileBytes = 512ll << 20;

// Reads the file from its start; false when it cannot be read whole. Throws
// std::bad_alloc when memory runs out.
bool ReadWholePictureFile(platform::MmioFile* file, std::vector<uint8_t>& data);

// A cursor over bytes that never reads past their end: a read beyond it
// gives 0 and marks the cursor short.
class ByteCursor {
public:
    ByteCursor(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint8_t U8() {
        if (pos_ >= size_) {
            short_ = true;
            return 0;
        }
        return data_[pos_++];
    }
    uint16_t U16le() { return uint16_t(U8() | U8() << 8); }
    // Points at count bytes and steps over them; null when fewer remain.
    const uint8_t* Take(size_t count) {
        if (count > size_ - pos_) {
            short_ = true;
            pos_ = size_;
            return nullptr;
        }
        const uint8_t* p = data_ + pos_;
        pos_ += count;
        return p;
    }
    bool AtEnd() const { return pos_ >= size_; }
    bool Short() const { return short_; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
    bool short_ = false;
};
