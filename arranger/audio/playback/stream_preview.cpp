/*
 * Previews a media file by feeding its sound to the play unit block by block, or by drawing its
 * frames when it is a video. StartStreamPreview opens a reader and publishes the preview in
 * CurrentStreamPreview; RefillStreamPreview then pulls blocks from it and marks the end, and
 * CheckStreamPreviewEnd closes it later. The shared pointer is changed under EngineEditLock
 * because refills may run on the timer thread. The last functions pass requests to optional video
 * window callbacks.
 */
#include "arranger/audio/playback/stream_preview.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "arranger/audio/engine_state.h"
#include "arranger/audio/playback/play_unit.h"
#include "arranger/model/core/engine_lock.h"
#include "arranger/model/core/services.h"
#include "arranger/model/files/media/media_kind.h"

// Takes ownership of both readers, which the destructor deletes; either may be null. A null path
// is kept as an empty name.
CStreamPreview::CStreamPreview(CAudioStreamReader* audio, CMediaReader* video,
                               const StreamFormat* format, const char* path)
    : audio_(audio), video_(video) {
    if (audio_ != nullptr)
        audio_->SetTimeFormat(kTimeFormatSample);
    if (video_ != nullptr)
        video_->SeekFrame(0);
    if (format != nullptr)
        format_ = format->sf_Format;
    std::snprintf(fileName_, sizeof fileName_, "%s", path != nullptr ? path : "");
}

CStreamPreview::~CStreamPreview() {
    if (audio_ != nullptr) {
        audio_->Close();
        delete audio_;
    }
    delete video_;
}

void CStreamPreview::Start() {
    active_.store(1);
}

void CStreamPreview::Stop() {
    active_.store(0);
}

void CStreamPreview::GetFileName(char* buffer, int32_t size) const {
    if (buffer != nullptr && size > 0)
        std::snprintf(buffer, static_cast<size_t>(size), "%s", fileName_);
}

int CStreamPreview::CreateSample(int32_t size, void* buffer) {
    if (audio_ == nullptr)
        return 1;
    return audio_->CreateAudioSample(size, buffer, &format_);
}

// More than a query: it draws a video frame or reads the next audio block and stores its valid
// byte count in lastValid_. For audio it therefore belongs after CreateSample, once per block. An
// inactive preview reads nothing and returns 0.
int CStreamPreview::IsEnded() {
    if (active_.load() == 0)
        return 0;
    if (video_ != nullptr)
        return video_->DrawFrame() != 0 ? 1 : 0;
    if (audio_ == nullptr)
        return 1;
    lastValid_ = 0;
    return audio_->ReadBlock(&lastValid_) != 0 ? 1 : 0;
}

// The pointer is taken out under the lock and the object deleted after it, so a refill finds
// either the whole preview or none.
void CloseStreamPreview() {
    StopPreviewPlay();
    Playback().PlayState.store(0);
    CStreamPreview* gone = nullptr;
    {
        // The ring's refill reads the preview on the timer thread.
        EngineEditLock lock;
        gone = Playback().CurrentStreamPreview;
        Playback().CurrentStreamPreview = nullptr;
    }
    if (gone != nullptr) {
        gone->Stop();
        delete gone;
    }
}

void SetCurrentStreamPreview(CStreamPreview* preview) {
    EngineEditLock lock;
    Playback().CurrentStreamPreview = preview;
}

void StartStreamPreview(const char* path, void* holder) {
    (void)holder;
    if (path == nullptr)
        return;
    // Starting the file that is already in preview only closes it, so the same call works as a
    // toggle.
    if (Playback().CurrentStreamPreview != nullptr) {
        char name[260];
        Playback().CurrentStreamPreview->GetFileName(name, sizeof name);
        CloseStreamPreview();
        if (std::strcmp(name, path) == 0)
            return;
    }
    // A container that can't be opened as video is still tried as an audio stream below.
    if (IsVideoContainer(path)) {
        auto* video = new CVideoImportReader;
        if (video->Open(path) == 0) {
            auto* preview = new CStreamPreview(nullptr, video, nullptr, path);
            {
                EngineEditLock lock;
                Playback().CurrentStreamPreview = preview;
            }
            preview->Start();
            return;
        }
        CloseStreamPreview();
        delete video;
    }
    auto* audio = new CAudioStreamReader;
    StreamFormat format{};
    if (audio->Open(path) != 0 || audio->GetFormat(&format) != 0) {
        CloseStreamPreview();
        delete audio;
        return;
    }
    auto* preview = new CStreamPreview(audio, nullptr, &format, path);
    {
        EngineEditLock lock;
        Playback().CurrentStreamPreview = preview;
    }
    const platform::WaveFormat& f = format.sf_Format;
    // The duration counts ten-millionths of a second: 25000000 at 44100 gives 110250 frames,
    // multiplied in 64 bits to avoid overflow. Without a duration, 16-bit stereo gets 40000 / 16 /
    // 2 = 1250.
    const int64_t frames = format.sf_Duration > 0 ? static_cast<int64_t>(f.samplesPerSec) *
                                                        format.sf_Duration / 10000000
                                                  : 40000 / f.bitsPerSample / f.channels;
    CurrentFileFormat.kind = FK_STREAM;
    CurrentFileFormat.bits = f.bitsPerSample;
    CurrentFileFormat.bytesPerValue = f.bitsPerSample / 8;
    CurrentFileFormat.channels = f.channels;
    CurrentFileFormat.length = static_cast<int32_t>(std::min<int64_t>(frames, INT32_MAX));
    CurrentFileFormat.rate = static_cast<int32_t>(f.samplesPerSec);
    CurrentFileFormat.formatFlags = 0;
    // Activated before the play starts, since IsEnded reads no block from an inactive preview.
    preview->Start();
    if (!StartPreviewPlay(nullptr, CurrentPlaybackEnvironment().mainFrame, SRC_STREAM, f.channels,
                          f.bitsPerSample, nullptr, 0, static_cast<int32_t>(f.samplesPerSec), 0))
        CloseStreamPreview();
}

namespace {

int FillFromPreview(CStreamPreview* preview, PlayUnit* u, uint8_t* block, int32_t bytes) {
    if (preview == nullptr || preview->ended.load()) {
        std::memset(block, 0, static_cast<size_t>(bytes));
        Playback().StopRequest.store(1);
        return 0;
    }
    // A failed request and an ended stream are treated alike: the block is silenced, and ended
    // makes later calls return silence without touching the reader.
    if (preview->CreateSample(bytes, block) != 0 || preview->IsEnded()) {
        std::memset(block, 0, static_cast<size_t>(bytes));
        preview->ended.store(true);
        Playback().StopRequest.store(1);
        return 0;
    }
    // The position advances by valid frames only: 4096 valid bytes in stereo are 1024 frames.
    u->pu_PlayPosition += preview->LastValidBytes() / static_cast<int32_t>(u->pu_Channels * 2);
    if (preview->LastValidBytes() < bytes) {
        // The stream ended inside this block: its tail is already silent.
        preview->ended.store(true);
        // The block still returns 1 because its start is sound; the stop request lets
        // RenderOutputBlock set the end position behind it.
        Playback().StopRequest.store(1);
    }
    return 1;
}

} // namespace

int RefillStreamPreview(PlayUnit* u, uint8_t* block, int32_t bytes) {
    if (u == nullptr || block == nullptr || bytes <= 0)
        return 0;
    // In ring mode the output timer calls this under the engine lock, which
    // it only tries: a refill that cannot have it is skipped, and the
    // preview is never deleted under a refill.
    return FillFromPreview(Playback().CurrentStreamPreview, u, block, bytes);
}

// For video each call in the foreground also draws a frame through IsEnded, so the preview
// advances only as often as this is called.
void CheckStreamPreviewEnd() {
    if (!CurrentServices().IsAppInForeground())
        return;
    CStreamPreview* preview = Playback().CurrentStreamPreview;
    if (preview == nullptr)
        return;
    if (!preview->HasVideo()) {
        // An audio stream that has ended is closed once its play stopped.
        if (preview->ended.load() && Playback().PlayingFlag.load() == 0)
            CloseStreamPreview();
        return;
    }
    if (preview->IsEnded())
        CloseStreamPreview();
}

void EnsureVideoPreview() {
    const VideoImportSeams& s = CurrentVideoImportSeams();
    if (s.openVideoPreview != nullptr &&
        (s.isVideoPreviewOpen == nullptr || !s.isVideoPreviewOpen()))
        s.openVideoPreview(0);
}

void OpenVideoPreviewAt(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    const VideoImportSeams& s = CurrentVideoImportSeams();
    if (s.isVideoPreviewOpen != nullptr && s.isVideoPreviewOpen())
        return;
    EnsureVideoPreview();
    if (s.setVideoSize != nullptr)
        s.setVideoSize(left, top, right, bottom);
}

// Both arrays hold four values and are zeroed first, so without a getVideoRect callback the caller
// gets zeros, and still a result of 1.
int GetVideoPreviewRect(int32_t* window, int32_t* margins) {
    EnsureVideoPreview();
    const VideoImportSeams& s = CurrentVideoImportSeams();
    if (window != nullptr)
        std::memset(window, 0, 4 * sizeof(int32_t));
    if (margins != nullptr)
        std::memset(margins, 0, 4 * sizeof(int32_t));
    if (s.getVideoRect != nullptr)
        s.getVideoRect(window, margins);
    return 1;
}
