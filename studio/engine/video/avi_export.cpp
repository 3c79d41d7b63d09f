/*
 * Writes an AVI file from rendered pictures and 16-bit sound, with one shared writer holding the
 * state between calls. Beginning an export allocates the frame buffers, renders a first picture
 * for the compressor dialog, opens the video and then adds the sound stream. Each later call
 * renders and compresses a picture unless it is marked as a repeat, then appends its sound. A
 * failed write or the size limit closes the file at once and marks the writer stopped, so
 * finishing only has the follow-up program to start and the buffers to free. An adapter class
 * feeds the offline render through the same steps.
 */
#include "studio/engine/video/avi_export.h"

#include "platform/core/start_program.h"
#include "platform/media/avi_export_file.h"
#include "resources/studio/resource.h"
#include "studio/engine/output/sound_engine.h"
#include "studio/engine/program/studio_memory.h"
#include "studio/engine/program/studio_shell.h"
#include "studio/engine/program/studio_strings.h"
#include "studio/engine/setups/setup_bank.h"
#include "studio/engine/video/frame_pixels.h"
#include "studio/engine/video/video_slots.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace studio {

namespace {

constexpr int32_t kExportMemory = 6, kInputMemory = 7;
constexpr uint32_t kDefaultLimit = 0x7FE00000u;

struct Writer {
    platform::AviExportFile file;
    CSetupBank* bank = nullptr;
    uint8_t* a = nullptr;
    uint8_t* b = nullptr;
    uint8_t* input = nullptr;
    // Size of a, b and input alike, frame header included. It must keep its value until they are
    // freed, because freeing passes it back.
    uint32_t bufferSize = 0;
    int32_t width = 0, height = 0;
    // -1 makes the next picture a key frame; after that it counts the pictures written since the
    // last key frame, that one included.
    int32_t keyCounter = -1;
    uint32_t byteCounter = 0;
    bool stopped = false; // the file was finished early, its message shown
    std::string path;
};

Writer gWriter;
AviExportSettings gSettings;
CompressorChoice gChoice;
CompressorDialog gDialog;
const uint8_t* gPreview = nullptr;
std::function<void(const uint8_t*)> gEcho;
uint32_t gLimit = kDefaultLimit;

// Takes the pointer by reference and nulls it, so freeing the same buffer again does nothing.
void FreeBuffer(uint8_t*& p, uint32_t size, int32_t type) {
    if (p)
        MyFreeGlobalPtr(p, static_cast<int32_t>(size), type);
    p = nullptr;
}

uint8_t* NewFrame(uint32_t size, int32_t type, int32_t w, int32_t h) {
    auto* p = static_cast<uint8_t*>(MyAllocGlobalPtr(static_cast<int32_t>(size), type));
    if (p) {
        WriteFrameHeader(p, w, h);
        const uint32_t image = LayerBytes(w, h);
        std::memcpy(p + 20, &image, 4);
    }
    return p;
}

// The file ends early: finished as it stands, one message says why.
void StopEarly(int stringId) {
    if (gWriter.stopped)
        return;
    // Set before the message is shown, so a further failure returns at the top and the user sees
    // one message only.
    gWriter.stopped = true;
    (void)gWriter.file.Close();
    MessageBoxId(stringId);
}

} // namespace

AviExportSettings& GetAviExportSettings() {
    return gSettings;
}
CompressorChoice& GetCompressorChoice() {
    return gChoice;
}
void SetCompressorDialog(CompressorDialog dialog) {
    gDialog = std::move(dialog);
}
void SetAviMonitorEcho(std::function<void(const uint8_t*)> echo) {
    gEcho = std::move(echo);
}
const uint8_t* AviPreviewFrame() {
    return gPreview;
}

void SetAviByteLimit(uint32_t bytes) {
    gLimit = bytes ? bytes : kDefaultLimit;
}

std::vector<std::string> RecorderArguments(const std::string& command, const std::string& file) {
    return platform::CommandArguments(command, file);
}

int OpenAviVideoOutput(const uint8_t* input, const std::string& name, int64_t frames) {
    (void)frames;
    Writer& w = gWriter;
    w.keyCounter = -1;
    const AviExportSettings& e = gSettings;
    // The rate is passed as hundredths beside a scale of 100, further decimals cut off: 25.0 gives
    // 2500 and 12.345 gives 1234.
    const uint32_t rate = static_cast<uint32_t>(std::trunc(100.0 * e.frameRate));
    while (true) {
        // Defaults are filled in once per run. Later exports find the flags set and offer the
        // dialog whatever the last choice left here.
        if (gChoice.flags == 0) {
            gChoice.flags = 1;
            gChoice.quality = -1;
            gChoice.keyFrameEvery = 15;
        }
        // The preview pointer is set only around the dialog call, since the buffer behind it
        // belongs to the export and is freed later. With no dialog installed the result is the
        // same as a cancel.
        gPreview = input;
        const bool chosen = gDialog && gDialog(gChoice);
        gPreview = nullptr;
        if (!chosen) {
            w.file.Abandon();
            return 0;
        }
        // Uncompressed has no compressor, and the 16-bit one is refused:
        // the dialog comes again.
        const platform::VideoCompressor* c = platform::FindVideoCompressor(gChoice.fourcc);
        if (!c || gChoice.fourcc == "DIB " || gChoice.fourcc == "msvc")
            continue;
        std::string error;
        if (!w.file.Open(name, e.width, e.height, 100, rate, *c, gChoice.quality, &error)) {
            std::fprintf(stderr, "AVI export: %s\n", error.c_str());
            return 0;
        }
        return 1;
    }
}

int CreateAviAudioStream(uint32_t sampleRate, uint32_t channels, uint32_t length) {
    (void)length;
    std::string error;
    if (!gWriter.file.AddPcm(sampleRate, static_cast<uint16_t>(channels), &error)) {
        MessageBoxStr("Error creating new video stream.");
        return 0;
    }
    return 1;
}

int CompressAviFrame(const uint8_t* frame, int64_t index, bool forceKey) {
    Writer& w = gWriter;
    if (!w.file.IsOpen() || !frame)
        return 0;
    // With keyFrameEvery at 15, pictures 0, 15 and 30 are key frames: the counter restarts at 0 on
    // a key frame and is raised after each successful write, so it reads 15 when picture 15
    // arrives.
    const bool key = w.keyCounter == -1 || w.keyCounter == gChoice.keyFrameEvery || forceKey;
    if (key)
        w.keyCounter = 0;
    uint32_t bytes = 0;
    if (!w.file.WriteFrame(frame + kFrameHeaderBytes, index, key, &bytes))
        return 0;
    w.byteCounter += bytes;
    ++w.keyCounter;
    return 1;
}

int CloseAviVideoOutput() {
    if (!gWriter.file.IsOpen())
        return 0;
    return gWriter.file.Close() ? 1 : 0;
}

int BeginAviExport(CSetupBank* bank, uint32_t sampleRate, uint32_t channels,
                   const std::string& name, uint32_t length) {
    Writer& w = gWriter;
    const AviExportSettings& e = gSettings;
    // Must come before bufferSize is recomputed below, as any buffers still held were allocated
    // with the old size.
    FreeBuffer(w.a, w.bufferSize, kExportMemory);
    FreeBuffer(w.b, w.bufferSize, kExportMemory);
    FreeBuffer(w.input, w.bufferSize, kInputMemory);
    w.bank = bank;
    w.width = e.width;
    w.height = e.height;
    w.bufferSize = LayerBytes(e.width, e.height) + kFrameHeaderBytes;
    w.byteCounter = 0;
    w.stopped = false;
    w.path = name;
    w.a = NewFrame(w.bufferSize, kExportMemory, e.width, e.height);
    w.b = NewFrame(w.bufferSize, kExportMemory, e.width, e.height);
    if (!w.a || !w.b)
        return 0;
    // This picture only serves the dialog's preview and is not written to the file; the first
    // WriteAviExportFrame call renders again. It is copied to input, apart from the two buffers
    // handed to the renderer.
    const uint8_t* first = RenderExportFrame(bank, w.width, w.height, w.a, w.b);
    if (!first)
        return 0;
    w.input = NewFrame(w.bufferSize, kInputMemory, e.width, e.height);
    if (!w.input)
        return 0;
    StretchCopyFrame(first, w.input, 0, 0, w.width, w.height);
    const double perFrame = e.frameRate > 0 ? sampleRate / e.frameRate : 0;
    const int64_t frames = perFrame > 0 ? static_cast<int64_t>(length / perFrame) : 0;
    if (!OpenAviVideoOutput(w.input, name, frames))
        return 0;
    return CreateAviAudioStream(sampleRate, channels, length);
}

uint32_t WriteAviExportFrame(const void* audio, uint32_t samples, int64_t index,
                             int64_t audioPosition, bool repeat, uint32_t channels) {
    (void)audioPosition;
    Writer& w = gWriter;
    if (w.stopped || !w.file.IsOpen())
        return 0;
    if (!repeat) {
        // Tested only before a new picture, so the file can pass the limit by the last picture and
        // the sound pieces that follow it. The counter covers both picture and sound bytes.
        if (w.byteCounter > gLimit) {
            StopEarly(IDS_AVI_SIZE_LIMIT);
            return 0;
        }
        const uint8_t* frame = RenderExportFrame(w.bank, w.width, w.height, w.a, w.b);
        if (!frame) {
            StopEarly(IDS_AVI_WRITE_FAILED);
            return 0;
        }
        if (gEcho)
            gEcho(frame);
        if (!CompressAviFrame(frame, index, false)) {
            StopEarly(IDS_AVI_WRITE_FAILED);
            return 0;
        }
    }
    uint32_t bytes = 0;
    // Two bytes per sample and channel: 1764 samples in stereo must report 7056 bytes, and a short
    // write ends the export like a failed one.
    if (!w.file.WriteAudio(audio, samples, &bytes) || bytes != samples * channels * 2) {
        StopEarly(IDS_AVI_WRITE_FAILED);
        return 0;
    }
    w.byteCounter += bytes;
    return bytes;
}

int FinishAviExport(const std::string& name) {
    Writer& w = gWriter;
    // A stopped export has already closed its file. The program below is still started in that
    // case, on the file as far as it got.
    if (!w.stopped)
        CloseAviVideoOutput();
    if (gSettings.runProgram && !gSettings.program.empty()) {
        const std::vector<std::string> args = RecorderArguments(gSettings.program, name);
        if (!args.empty() &&
            !platform::StartProgram(platform::FindProgram(args[0]),
                                    std::vector<std::string>(args.begin() + 1, args.end())))
            std::fprintf(stderr, "AVI export: cannot start %s\n", args[0].c_str());
    }
    FreeBuffer(w.a, w.bufferSize, kExportMemory);
    FreeBuffer(w.b, w.bufferSize, kExportMemory);
    FreeBuffer(w.input, w.bufferSize, kInputMemory);
    return 1;
}

namespace {

// The offline render's pieces of one frame each: the first piece of a
// frame brings its picture, the rest only sound.
class AviOutput final : public AviRenderOutput {
public:
    bool Open(const std::string& path, uint32_t sampleRate, uint32_t channels,
              std::string* fileName) override {
        bank_ = CurrentVideoBank();
        // Output mode 4 mixes in stereo and is stored mono, as its WAVE is.
        CSoundEngine* engine = GetMainEngine();
        mono_ = channels == 2 && engine && engine->GetOutputMode() == 4;
        // Reduced before BeginAviExport, so the sound stream is declared with the channel count
        // that WriteFrame really delivers.
        channels = mono_ ? 1 : channels;
        channels_ = channels;
        rate_ = sampleRate;
        index_ = 0;
        position_ = 0;
        newFrame_ = true;
        if (fileName)
            *fileName = path;
        return BeginAviExport(bank_, sampleRate, channels, path, 1000) == 1;
    }
    double FrameRate() const override { return gSettings.frameRate; }
    bool WriteFrame(const uint8_t* audio, uint32_t bytes, double, bool completes) override {
        if (mono_) {
            const uint32_t frames = bytes / 4;
            if (down_.size() < frames)
                down_.resize(frames);
            for (uint32_t i = 0; i < frames; ++i) {
                int16_t lr[2];
                std::memcpy(lr, audio + 4 * i, 4);
                // Summed in 32 bits because two loud samples overflow 16: 30000 and 20000 make
                // 50000, halved to 25000.
                down_[i] = static_cast<int16_t>((int32_t{lr[0]} + lr[1]) / 2);
            }
            audio = reinterpret_cast<const uint8_t*>(down_.data());
            bytes = frames * 2;
        }
        const uint32_t samples = bytes / (channels_ * 2);
        WriteAviExportFrame(audio, samples, index_, position_, !newFrame_, channels_);
        // The writer's state decides here, not the returned byte count, which is also 0 for a
        // piece without samples.
        if (gWriter.stopped || !gWriter.file.IsOpen())
            return false;
        position_ += samples;
        // The piece after a completing one brings the next picture. Three pieces with only the
        // last completing share index 0, and the fourth starts index 1.
        newFrame_ = completes;
        if (completes)
            ++index_;
        return true;
    }
    // FinishAviExport runs first in either case, so the buffers are freed even when an early stop
    // makes the result false.
    bool Close() override { return FinishAviExport(gWriter.path) == 1 && !gWriter.stopped; }
    bool FailureShown() const override { return gWriter.stopped; }

private:
    CSetupBank* bank_ = nullptr;
    uint32_t channels_ = 2, rate_ = 44100;
    int64_t index_ = 0, position_ = 0;
    bool newFrame_ = true;
    bool mono_ = false;
    std::vector<int16_t> down_;
};

} // namespace

void InstallAviRenderOutput() {
    // Static, so the registered pointer stays valid after this function returns.
    static AviOutput output;
    SetAviRenderOutput(&output);
}

} // namespace studio
