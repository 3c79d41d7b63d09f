#pragma once

// Import of compressed and container media: the audio of MP3, WMA, ASF,
// MPEG, AVI and other files decoded into a new physical sample project (in
// RAM, or an HD project when long), and video containers re-encoded into an
// AVI file in the HD folder for the video objects. The readers here also
// feed the stream preview. GUI thread only.

#include <cstdint>
#include <vector>

#include "platform/audio/audio_format.h"
#include "platform/media/audio_stream_reader.h"
#include "platform/media/video_reader.h"

struct ProjektInfo;

namespace platform {
struct VideoCompressor;
}

// The PCM format a stream delivers, whether it has a clock and its duration
// in 100 ns units (0 when it cannot tell).
struct StreamFormat {
    platform::WaveFormat sf_Format;
    int32_t sf_HasClock;
    int64_t sf_Duration;
};

// Time formats of the readers' seeking.
inline constexpr int32_t kTimeFormatFrame = 1;
inline constexpr int32_t kTimeFormatSample = 2;

// Bytes of one transfer block of the import, and the largest project it
// grows to.
inline constexpr int32_t kStreamBlockBytes = 5000;
inline constexpr double kMaxObjectBytes = 2140000000.0;

class CAudioStreamReader {
public:
    // 0 on success, 1 when the file has no decodable audio.
    int Open(const char* path);
    // 0, 1 without a record.
    int GetFormat(StreamFormat* format) const;
    // The caller's buffer of size bytes becomes the block that ReadBlock
    // fills; 0 on success, 1 on failure.
    int CreateAudioSample(int32_t size, void* buffer, const platform::WaveFormat* format);
    // 0 with the valid bytes of the block (its tail zeroed), 1 with 0 bytes
    // at the end of the stream or on an error.
    int ReadBlock(int32_t* bytes);
    // Frames and samples are the same unit for audio; 0 when the format is
    // known.
    int SetTimeFormat(int32_t format);
    // The next block starts at the position in the time format in force.
    int SetPosition(int64_t position);
    void Close();

private:
    platform::AudioStreamReader reader_;
    platform::WaveFormat format_{};
    int64_t duration_ = 0;
    int32_t noDuration_ = 1;
    int32_t hasClock_ = 0;
    uint8_t* buffer_ = nullptr;
    int32_t bufferSize_ = 0;
    int32_t timeFormat_ = kTimeFormatFrame;
};

// The six-slot media reader of the video services.
class CMediaReader {
public:
    virtual int Open(const char* path) = 0;
    virtual int ConvertToAvi(char* path, int32_t pathSize) = 0;
    virtual int DrawFrame() = 0;
    virtual int ReadFrameAt(int32_t position) = 0;
    virtual int SeekFrame(int32_t position) = 0;
    virtual ~CMediaReader() = default;
};

class CVideoImportReader : public CMediaReader {
public:
    // 0 on success, 1 when the file has no decodable video.
    int Open(const char* path) override;
    // Writes the frames from the current one on into an AVI file in the HD
    // folder named after path, which then holds the new file's name: NAME.AVI,
    // or NAME_2.AVI, NAME_3.AVI ... when that holds another source's frames;
    // a file made from the same source is taken as it is. 0, or 1 when the
    // file could not be made (path then only gets ".AVI").
    int ConvertToAvi(char* path, int32_t pathSize) override;
    // Esc ended the last conversion; the file holds the frames so far.
    bool Escaped() const { return escaped_; }
    // Reads the next frame and hands it to the video preview; 0 when a
    // frame was read.
    int DrawFrame() override;
    int ReadFrameAt(int32_t position) override;
    int SeekFrame(int32_t position) override;
    ~CVideoImportReader() override;

    // The write side; 0 when ready.
    int PrepareVideoWrite();
    int Width() const { return width_; }
    int Height() const { return height_; }
    int32_t StopPosition() const { return stop_; }
    const uint32_t* Frame() const { return frame_.data(); }

private:
    platform::VideoReader reader_;
    std::vector<uint32_t> frame_;
    int width_ = 0;
    int height_ = 0;
    int32_t rect_[4] = {0, 0, 0, 0};
    int32_t current_ = 0;
    int32_t stop_ = 0;
    int32_t lastRead_ = -1;
    bool writeReady_ = false;
    bool escaped_ = false;
    char source_[260] = "";
};

// The first of folder/base + extension, folder/base_2 + extension, ... that
// is free or that made(candidate) says was made from the same source; reuse
// tells which. False when no name fits size.
bool ConvertedFileName(const char* folder, const char* base, const char* extension,
                       bool (*made)(const char* candidate, const char* source), const char* source,
                       char* out, size_t size, bool* reuse);
// After Esc: asks whether to keep the part written so far; without it the
// file is deleted. True when it is kept.
bool KeepInterruptedPart(const char* path);
// Converts the opened, prepared reader's video into the AVI named in
// working (its name is set to the file written) and deletes the reader;
// true when that AVI is to be loaded: converted whole, or interrupted and
// kept by the user.
bool ConvertToKeptAvi(CVideoImportReader* reader, char* working, size_t size);

// What the import needs of the video services: the video object of an AVI
// file, the preview window and the choice of a compressor (the dialog).
// Null entries are the absent services: no video object, no preview, no
// compressor (uncompressed).
struct VideoImportSeams {
    ProjektInfo* (*createVideoProject)(const char* path, ProjektInfo* arrangement, float tempo,
                                       void* context) = nullptr;
    bool (*isVideoPreviewOpen)() = nullptr;
    void (*openVideoPreview)(int32_t close) = nullptr;
    void (*setVideoSize)(int32_t left, int32_t top, int32_t right, int32_t bottom) = nullptr;
    // The window's screen rectangle and the four margins of its picture area.
    void (*getVideoRect)(int32_t* window, int32_t* margins) = nullptr;
    void (*drawFrame)(const uint32_t* rgb, int32_t width, int32_t height) = nullptr;
    // The compressor chosen when no preferred one exists; null for none.
    const platform::VideoCompressor* (*chooseCompressor)() = nullptr;
};
VideoImportSeams InstallVideoImportSeams(const VideoImportSeams& seams);
const VideoImportSeams& CurrentVideoImportSeams();

bool IsVideoContainer(const char* path);
bool IsQmpFile(const char* path);
// Shows message 2209 for a ".wma" file when no WMA decoder exists.
bool IsDirectShowAudioFile(const char* path);
// IsDirectShowFile, the detection by extension, is the media kind probe's.
ProjektInfo* ImportDirectShowFile(const char* path, int32_t* length, int32_t* channels,
                                  ProjektInfo* arrangement, float arrangementTempo, void* context);
ProjektInfo* ImportStreamFile(const char* path, int32_t* length, int32_t* channels,
                              int32_t forceHd);
// 1 when every track now has n frames, 0 when refused.
int GrowObjectSamples(ProjektInfo* projekt, int32_t frames);

// The new project of a decoded file: the estimate's length, 16 bits, one
// track or two, in the HD folder under the file's name with ".HDP" when
// forced or above MaxWaveLen bytes, else in RAM beside the file. Null after
// a failure.
ProjektInfo* CreateStreamProject(const char* path, int32_t frames, int32_t channels, int32_t rate,
                                 int32_t forceHd);
// Stores frames of interleaved 16-bit values (one or two channels) at a
// frame position of the project's tracks.
void WriteStreamFrames(ProjektInfo* projekt, int32_t position, const int16_t* values,
                       int32_t frames, int32_t channels);
// The end of an import: overviews over the whole length, the project saved.
void FinishStreamProject(ProjektInfo* projekt, const char* path);

// The arranger's stream importer for the media loader.
void InstallStreamImporter();
