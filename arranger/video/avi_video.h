#pragma once

// Video objects: a project of kind 1 with one video track that stands for an
// AVI file, with its streams (at most two), one frame decoder per video
// stream and a cache of 20 quarter-size thumbnails.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/media/avi_file.h"

struct ProjektInfo;

inline constexpr int kAviMaxStreams = 2;
inline constexpr int kVideoThumbnails = 20;

struct VideoThumbnail {
    int32_t bytes = 0;          // header and pixels
    std::vector<uint8_t> frame; // a packed 24-bit DIB; empty until made
    int32_t height = 0;
    int32_t width = 0;
    int32_t timeMs = 0;
};

class AviFrameDecoder;

struct AviVideoBlock {
    AviVideoBlock();
    ~AviVideoBlock();
    int32_t streamCount = 0;
    std::shared_ptr<const platform::AviStream> streams[kAviMaxStreams];
    std::unique_ptr<AviFrameDecoder> decoders[kAviMaxStreams];
    platform::AviStreamInfo info[kAviMaxStreams];
    int32_t firstVideoStream = -1;
    int32_t frameWidth = 0;
    int32_t frameHeight = 0;
    VideoThumbnail thumbnails[kVideoThumbnails];
    float thumbnailScale = 4.0f;
};

// Decodes the frames of one video stream into packed DIBs (bottom-up, the
// source's own size). Uncompressed streams (8 bits with their colour
// table, 16, 24 and 32 bits) give their own depth, read straight from the
// file; compressed ones are decoded to 32 bits from the nearest key frame.
class AviFrameDecoder {
public:
    // Null when the stream cannot be decoded.
    static std::unique_ptr<AviFrameDecoder> Open(const std::string& path,
                                                 std::shared_ptr<const platform::AviStream> stream);
    ~AviFrameDecoder();
    // Frame n counted from the stream's first frame; null when there is
    // none. The frame stays valid until the next call.
    const uint8_t* Frame(int64_t n);
    int Width() const;
    int Height() const;

private:
    AviFrameDecoder();
    struct State;
    std::unique_ptr<State> s_;
};

// Lets the media loader make video objects of AVI files.
void InstallVideoObjects();
// Whether the file has a sound stream.
int AviFileHasAudio(const char* path);
// Milliseconds to the end of the first video stream, or -1.
int32_t GetAviVideoLength(const char* path);
// The video object of a file, at the arrangement's rate; null after a
// message.
ProjektInfo* CreateVideoProject(const char* path, ProjektInfo* arrangement);
// 1, or 0 after "LoadError" (a project keeps at most two streams: a third
// is released after "Too many Streams!").
int OpenAviStreams(ProjektInfo* project, const char* path);
void ReleaseAviStreams(ProjektInfo* project);
void CloseAviFrames(ProjektInfo* project);
void FreeVideoThumbnails(ProjektInfo* project);

// Thumbnail k lies at k x (end / 19) milliseconds.
void SetThumbnailTimes(ProjektInfo* project);
// Makes thumbnail k of stream s when it is not made yet; null without a
// frame.
const VideoThumbnail* MakeThumbnail(ProjektInfo* project, int k);
// Replaces a time by that of a made thumbnail showing the same frame; 1
// when it did.
int SnapThumbnailTime(ProjektInfo* project, int32_t& timeMs);
// The frame to draw at a time: a thumbnail (made when needed) or, without
// thumbnails, the exact frame converted to 24 bits.
const uint8_t* FrameForDrawing(ProjektInfo* project, int32_t timeMs, bool useThumbnails);
// The exact frame of the first video stream at a time, as decoded.
const uint8_t* ExactFrame(ProjektInfo* project, int32_t timeMs);
