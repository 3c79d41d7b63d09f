#pragma once

// Little-endian field access into the bytes of a fixed-size file record.
// Records are encoded field by field, never copied from memory.

#include <cstddef>
#include <cstdint>
#include <cstring>

inline void StoreU16(uint8_t* b, int off, uint16_t v) {
    b[off] = static_cast<uint8_t>(v);
    b[off + 1] = static_cast<uint8_t>(v >> 8);
}
inline void StoreU32(uint8_t* b, int off, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[off + i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void StoreI32(uint8_t* b, int off, int32_t v) {
    StoreU32(b, off, static_cast<uint32_t>(v));
}
inline void StoreI16(uint8_t* b, int off, int16_t v) {
    StoreU16(b, off, static_cast<uint16_t>(v));
}
// A 64-bit field holding a 32-bit value: the upper half is its sign.
inline void StoreI64(uint8_t* b, int off, int32_t v) {
    StoreI32(b, off, v);
    StoreI32(b, off + 4, v < 0 ? -1 : 0);
}
inline void StoreU64(uint8_t* b, int off, uint64_t v) {
    StoreU32(b, off, static_cast<uint32_t>(v));
    StoreU32(b, off + 4, static_cast<uint32_t>(v >> 32));
}
inline void StoreF32(uint8_t* b, int off, float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    StoreU32(b, off, bits);
}
inline void StoreF64(uint8_t* b, int off, double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    StoreU64(b, off, bits);
}

inline uint16_t LoadU16(const uint8_t* b, int off) {
    return static_cast<uint16_t>(b[off] | (b[off + 1] << 8));
}
inline uint32_t LoadU32(const uint8_t* b, int off) {
    return b[off] | (static_cast<uint32_t>(b[off + 1]) << 8) |
           (static_cast<uint32_t>(b[off + 2]) << 16) | (static_cast<uint32_t>(b[off + 3]) << 24);
}
inline int32_t LoadI32(const uint8_t* b, int off) {
    return static_cast<int32_t>(LoadU32(b, off));
}
inline int16_t LoadI16(const uint8_t* b, int off) {
    return static_cast<int16_t>(LoadU16(b, off));
}
// Only the lower half of a 64-bit position is used.
inline int32_t LoadI64Low(const uint8_t* b, int off) {
    return LoadI32(b, off);
}
inline uint64_t LoadU64(const uint8_t* b, int off) {
    return LoadU32(b, off) | (static_cast<uint64_t>(LoadU32(b, off + 4)) << 32);
}
inline float LoadF32(const uint8_t* b, int off) {
    uint32_t bits = LoadU32(b, off);
    float v;
    std::memcpy(&v, &bits, 4);
    return v;
}
inline double LoadF64(const uint8_t* b, int off) {
    uint64_t bits = LoadU64(b, off);
    double v;
    std::memcpy(&v, &bits, 8);
    return v;
}

// Writes text zero-terminated into a zeroed field of width bytes. Returns
// false when the text needs the whole field or more; it is then cut so that
// the field still ends in a zero.
inline bool StoreText(uint8_t* b, int off, int width, const char* text) {
    std::memset(b + off, 0, static_cast<size_t>(width));
    size_t n = text ? std::strlen(text) : 0;
    bool fits = n < static_cast<size_t>(width);
    if (!fits)
        n = static_cast<size_t>(width) - 1;
    if (n)
        std::memcpy(b + off, text, n);
    return fits;
}

// Copies the text of a field of width bytes into out (outSize bytes), ending
// at the first zero, at the field's end or where out is full.
inline void LoadText(const uint8_t* b, int off, int width, char* out, size_t outSize) {
    if (outSize == 0)
        return;
    size_t n = 0;
    while (n < static_cast<size_t>(width) && n + 1 < outSize && b[off + n] != 0)
        ++n;
    std::memcpy(out, b + off, n);
    out[n] = 0;
}
template <size_t N> void LoadText(const uint8_t* b, int off, int width, char (&out)[N]) {
    LoadText(b, off, width, out, N);
}
