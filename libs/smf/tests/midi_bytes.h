#pragma once

// Standard MIDI files built byte by byte, for tests that need exact bytes
// (damaged files, divisions the writer never makes, running status).

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

inline void AppendBE(Bytes& out, uint32_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) {
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
}

inline void AppendChunk(Bytes& out, const char* tag, const Bytes& data) {
    out.insert(out.end(), tag, tag + 4);
    AppendBE(out, static_cast<uint32_t>(data.size()), 4);
    out.insert(out.end(), data.begin(), data.end());
}

inline Bytes MidiHeader(uint16_t format, uint16_t tracks, uint16_t division) {
    Bytes data;
    AppendBE(data, format, 2);
    AppendBE(data, tracks, 2);
    AppendBE(data, division, 2);
    Bytes out;
    AppendChunk(out, "MThd", data);
    return out;
}

// A file of the given tracks (their data, End of Track included or not).
inline Bytes MidiBytes(uint16_t format, uint16_t division, const std::vector<Bytes>& tracks) {
    Bytes out = MidiHeader(format, static_cast<uint16_t>(tracks.size()), division);
    for (const Bytes& t : tracks) {
        AppendChunk(out, "MTrk", t);
    }
    return out;
}

inline Bytes WithEnd(Bytes track) {
    track.insert(track.end(), {0x00, 0xFF, 0x2F, 0x00});
    return track;
}

inline void WriteBytes(const std::string& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}
