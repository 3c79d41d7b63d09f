#pragma once

// The MD5 message digest of RFC 1321, which checks the TOC files.

#include <array>
#include <cstddef>
#include <cstdint>

namespace studio {

struct Md5Context {
    uint32_t state[4];
    uint64_t bits;      // message length so far
    uint8_t buffer[64]; // the block being filled
};

void Md5Init(Md5Context& c);
// One 64-byte block into the state.
void Md5Transform(uint32_t state[4], const uint8_t block[64]);
void Md5Update(Md5Context& c, const uint8_t* data, size_t length);
std::array<uint8_t, 16> Md5Final(Md5Context& c);

std::array<uint8_t, 16> Md5(const uint8_t* data, size_t length);

} // namespace studio
