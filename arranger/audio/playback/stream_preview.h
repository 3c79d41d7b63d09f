#pragma once

// The stream preview: a media file played straight from its stream readers
// without importing it. Audio fills the first play unit as its source kind
// 9, one output buffer at a time (on the GUI thread in wave-out mode, on the
// output timer thread in ring mode); video is drawn frame by frame into the
// video preview, paced by the file list's timer. At most one preview exists,
// CurrentStreamPreview, which is linked and unlinked under the engine lock.

#include <atomic>
#include <cstdint>

#include "arranger/audio/import/stream_import.h"

struct PlayUnit;

class CStreamPreview {
public:
    // Takes the readers (either may be null); the format may be null.
    CStreamPreview(CAudioStreamReader* audio, CMediaReader* video, const StreamFormat* format,
                   const char* path);
    ~CStreamPreview();
    CStreamPreview(const CStreamPreview&) = delete;
    CStreamPreview& operator=(const CStreamPreview&) = delete;

    void Start();
    void Stop();
    void GetFileName(char* buffer, int32_t size) const;
    int CreateSample(int32_t size, void* buffer);
    bool HasVideo() const { return video_ != nullptr; }
    // 0 while the preview is not active. Otherwise reads the next block
    // into the sample (audio) or draws the next frame (video); 1 at the end.
    int IsEnded();
    // The valid bytes of the last audio block read.
    int32_t LastValidBytes() const { return lastValid_; }
    // Set when an audio stream's end was reached by the refill.
    std::atomic<bool> ended{false};

private:
    CAudioStreamReader* audio_;
    CMediaReader* video_;
    platform::WaveFormat format_{};
    char fileName_[260];
    std::atomic<int32_t> active_{0};
    int32_t lastValid_ = 0;
};

// Starts the preview of a file, or stops it when it shows that file.
void StartStreamPreview(const char* path, void* holder = nullptr);
void CloseStreamPreview();
// Makes the preview the current one (linked under the engine lock).
void SetCurrentStreamPreview(CStreamPreview* preview);
// Fills an output block of the unit from the preview: 1 while it goes on, 0
// at the end (the block is silent from the end of the data on and the stop
// request is set) or without a preview. In ring mode it only tries the
// engine lock and writes silence when it cannot have it.
int RefillStreamPreview(PlayUnit* unit, uint8_t* block, int32_t bytes);
// The file list's timer: closes a preview whose stream has ended and
// draws the next frame of a video preview while the program is in front.
void CheckStreamPreviewEnd();

// The video preview window, for the video services.
void OpenVideoPreviewAt(int32_t left, int32_t top, int32_t right, int32_t bottom);
void EnsureVideoPreview();
int GetVideoPreviewRect(int32_t* window, int32_t* margins);
