/*
 * Builds WAVE files in memory from a WaveSpec and writes them to disk. Numbers are appended low
 * byte first, PutChunk wraps a finished body with its id and size, and WaveBytes nests the chunks
 * from the inside out.
 */
#pragma once

// Small WAVE files for the browser's tests: the format, a data chunk of
// silence, an optional INFO list and an optional private "briv" chunk with
// a tempo and a harmony text.

#include <cstdint>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

struct WaveSpec {
    uint32_t rate = 44100;
    uint16_t channels = 2;
    uint16_t blockAlign = 4;
    uint32_t dataBytes = 0;
    std::vector<std::pair<std::string, std::string>> info; // id, text
    int32_t tempo = -1;                                    // no briv chunk when negative
    std::string harmony;
};

inline void PutU32(std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        s += static_cast<char>((v >> (8 * i)) & 0xFF);
}

inline void PutU16(std::string& s, uint16_t v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>(v >> 8);
}

// The id must have four characters. The size leaves out the padding byte: a body of 3 bytes is
// stored as size 3 followed by 4 bytes.
inline void PutChunk(std::string& s, const char* id, const std::string& body) {
    s.append(id, 4);
    PutU32(s, static_cast<uint32_t>(body.size()));
    s += body;
    if (body.size() % 2)
        s += '\0';
}

inline std::string WaveBytes(const WaveSpec& w) {
    std::string fmt;
    PutU16(fmt, 1);
    PutU16(fmt, w.channels);
    PutU32(fmt, w.rate);
    PutU32(fmt, w.rate * w.blockAlign);
    PutU16(fmt, w.blockAlign);
    // Bits per sample: 8 * 4 / 2 = 16 for the defaults. Zero channels would divide by zero, so 16
    // is written instead.
    PutU16(fmt, w.channels ? static_cast<uint16_t>(8 * w.blockAlign / w.channels) : 16);
    std::string body = "WAVE";
    PutChunk(body, "fmt ", fmt);
    PutChunk(body, "data", std::string(w.dataBytes, '\0'));
    if (!w.info.empty()) {
        std::string list = "INFO";
        for (const auto& [id, text] : w.info)
            PutChunk(list, id.c_str(), text + '\0');
        PutChunk(body, "LIST", list);
    }
    if (w.tempo >= 0) {
        std::string briv(124, '\0');
        for (int i = 0; i < 4; ++i)
            briv[16 + i] = static_cast<char>((static_cast<uint32_t>(w.tempo) >> (8 * i)) & 0xFF);
        // Overwrites in place, so the chunk keeps its 124 bytes only while the text has at most 90
        // characters.
        briv.replace(34, w.harmony.size(), w.harmony);
        PutChunk(body, "briv", briv);
    }
    std::string riff;
    PutChunk(riff, "RIFF", body);
    return riff;
}

inline void WriteSpecWave(const std::string& path, const WaveSpec& w) {
    std::ofstream(path, std::ios::binary) << WaveBytes(w);
}
