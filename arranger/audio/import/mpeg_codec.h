#pragma once

// MPEG audio (".qmp" files: MP3 from our encoder, any MPEG audio stream on
// import) and Windows Media Audio export, with the WMA format table of the
// "MS Audio Codec" dialog. GUI thread only; ContinueFlag ends a loop early.

#include <array>
#include <cstdint>

#include "libs/wma_formats/wma_formats.h"

struct ProjektInfo;

// The MPEG encoder's parameter word, stream record and the channel code of
// each block, as the project's rate and channels give them.
uint32_t MpegParameterWord(int32_t rate, int32_t channels);
std::array<uint8_t, 6> MpegStreamRecord(int32_t channels);
int32_t MpegChannelCode(const std::array<uint8_t, 6>& record);
// The rates the MPEG encoder takes.
bool IsMpegEncoderRate(int32_t rate);
// The bit rate of our MP3 files, in kbit/s.
inline constexpr uint32_t kMpegKbps = 128;

ProjektInfo* DecodeMpegFile(const char* path, int32_t* length, int32_t* channels, int32_t forceHd);
// 1 when written; 0 on failure, an encoder error or a stop, with no file left.
int EncodeMpegFile(ProjektInfo* projekt, const char* path);
// 1 when written; 0 on failure with no file left.
int WriteWmaFile(ProjektInfo* projekt, const char* path);
// path holds up to 260 characters; on success it gets the new name.
int EncodeCompressedFile(ProjektInfo* projekt, char* path);

// The channels and the values of the project as the encoders read them:
// two tracks interleaved, else the first track's channels; 8-bit values
// widened to 16 bits. Frames from frame on, up to count; the frames given.
int32_t ProjectChannels(const ProjektInfo* projekt);
int32_t ReadProjectFrames(ProjektInfo* projekt, int32_t frame, int32_t count, int16_t* out);
