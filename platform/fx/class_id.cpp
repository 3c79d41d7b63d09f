/*
 * A URI becomes a 16-byte id by hashing a fixed 16-byte prefix followed by the URI's bytes,
 * keeping the front of the digest and stamping the version and variant bits. The last step
 * reorders the leading fields. Ids are compared byte for byte, so a change to any step changes the
 * id of every plug-in.
 */
#include "platform/fx/class_id.h"

#include <algorithm>
#include <vector>

namespace platform::fx {

namespace {

// The count n must be 1 to 31: 0 would shift right by 32, which is undefined for a 32-bit value.
uint32_t Rotl(uint32_t v, int n) {
    return (v << n) | (v >> (32 - n));
}

std::array<uint8_t, 20> Sha1(const std::vector<uint8_t>& message) {
    uint32_t h[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    std::vector<uint8_t> m = message;
    const uint64_t bits = uint64_t{m.size()} * 8;
    // The bit length was taken before padding starts. A 56-byte message is 57 bytes after the
    // marker, so zeros run to 120 and the length ends it at 128, two chunks.
    m.push_back(0x80);
    while (m.size() % 64 != 56)
        m.push_back(0);
    for (int i = 7; i >= 0; --i)
        m.push_back(static_cast<uint8_t>(bits >> (i * 8)));
    for (size_t chunk = 0; chunk < m.size(); chunk += 64) {
        uint32_t w[80];
        for (int i = 0; i < 16; ++i) {
            const uint8_t* p = &m[chunk + size_t(i) * 4];
            w[i] = uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
        }
        for (int i = 16; i < 80; ++i)
            w[i] = Rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
        uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
        for (int i = 0; i < 80; ++i) {
            uint32_t f, k;
            if (i < 20) {
                f = (b & c) | (~b & d);
                k = 0x5A827999;
            } else if (i < 40) {
                f = b ^ c ^ d;
                k = 0x6ED9EBA1;
            } else if (i < 60) {
                f = (b & c) | (b & d) | (c & d);
                k = 0x8F1BBCDC;
            } else {
                f = b ^ c ^ d;
                k = 0xCA62C1D6;
            }
            const uint32_t t = Rotl(a, 5) + f + e + k + w[i];
            // The shift runs from e back to a so that each variable is read before it is
            // overwritten.
            e = d;
            d = c;
            c = Rotl(b, 30);
            b = a;
            a = t;
        }
        h[0] += a;
        h[1] += b;
        h[2] += c;
        h[3] += d;
        h[4] += e;
    }
    std::array<uint8_t, 20> out{};
    for (size_t i = 0; i < 20; ++i)
        out[i] = static_cast<uint8_t>(h[i / 4] >> (24 - 8 * (i % 4)));
    return out;
}

} // namespace

std::array<uint8_t, 16> ClassIdOfUri(std::string_view uri) {
    // The URL namespace, 6ba7b811-9dad-11d1-80b4-00c04fd430c8, in network order.
    std::vector<uint8_t> message{0x6b, 0xa7, 0xb8, 0x11, 0x9d, 0xad, 0x11, 0xd1,
                                 0x80, 0xb4, 0x00, 0xc0, 0x4f, 0xd4, 0x30, 0xc8};
    message.insert(message.end(), uri.begin(), uri.end());
    const auto hash = Sha1(message);
    std::array<uint8_t, 16> id{};
    std::copy_n(hash.begin(), 16, id.begin());
    // The bits are set while the bytes are still in network order; after the swaps below, the
    // version nibble is in id[7].
    id[6] = static_cast<uint8_t>((id[6] & 0x0f) | 0x50);
    id[8] = static_cast<uint8_t>((id[8] & 0x3f) | 0x80);
    std::reverse(id.begin(), id.begin() + 4);
    std::reverse(id.begin() + 4, id.begin() + 6);
    std::reverse(id.begin() + 6, id.begin() + 8);
    return id;
}

} // namespace platform::fx
