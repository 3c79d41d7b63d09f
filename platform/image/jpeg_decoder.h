#pragma once

// JPEG decoding for the picture readers: the library stays behind this
// layer. Colour files come out in full colour, blue first as the pictures
// keep them, greyscale files as they are.

#include <cstddef>
#include <cstdint>

namespace platform {

struct JpegInfo {
    int width = 0;
    int height = 0;
    int components = 0; // 1 (grey) or 3
    bool grey = false;
    int densityUnit = 0; // 1 per inch, 2 per centimetre
    int xDensity = 0;
    int yDensity = 0;
};

// What the decoder asks of its caller.
class JpegSink {
public:
    virtual ~JpegSink() = default;
    // Every message of the library, warnings and fatal errors alike.
    virtual void Message(const char* text) = 0;
    // Once, from the header alone (size and components, no colour map yet),
    // before the library sets up anything for the picture. False (no memory)
    // ends the decode.
    virtual bool Accept(const JpegInfo& info) = 0;
    // Once, before the first line; false (no memory) ends the decode.
    virtual bool Begin(const JpegInfo& info) = 0;
    // Where line y (0 is the top) goes: width x components bytes, blue first.
    virtual uint8_t* Line(int y) = 0;
};

enum class JpegResult {
    kOk,
    kFatal,    // the library gave up; its message was shown
    kNoMemory, // Accept or Begin refused
};

// Decodes a whole file held in memory. trace level: warnings after the first
// are shown above 2, trace messages up to that level.
JpegResult DecodeJpeg(const uint8_t* data, size_t size, JpegSink& sink, int traceLevel = 0);

// The most comment bytes the decoder keeps.
inline constexpr size_t kJpegCommentBytes = 256;

} // namespace platform
