/*
 * Renders the arrangement's video frame by frame into an AVI file with PCM sound, and goes on in a
 * new numbered file when one grows past the split size. BeginAviExport sizes the preview surface,
 * draws a picture and opens the file. WriteAviExportFrame draws a position, compresses it or
 * copies the source's stored frame, and adds the sound. FinishAviExport closes the file and starts
 * a player or external program. The calls must come in that order, since they share gExport, the
 * settings and the video context's exportState. ArrangerVideoExport fits them to the VideoExport
 * interface.
 */
#include "arranger/video/avi_export.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

#include <unistd.h>

#include "arranger/audio/import/video_export.h"
#include "arranger/model/core/error_report.h"
#include "arranger/model/core/program_settings.h"
#include "arranger/model/project/arrangement/play_list_entry.h"
#include "arranger/model/project/arrangement/projekt_info.h"
#include "arranger/video/avi_video.h"
#include "arranger/video/frame_scaler.h"
#include "arranger/video/video_context.h"
#include "arranger/video/video_effects.h"
#include "arranger/video/video_preview.h"
#include "platform/core/start_program.h"
#include "platform/media/avi_export_file.h"
#include "resources/arranger/shell_ids.h"

namespace {

// This is 3 MiB short of 2 GiB. The limit is tested before a frame is written, so a file runs past
// it by up to two frames with their sound.
constexpr uint32_t kDefaultSplit = 0x7FD00000u;
constexpr uint32_t kMonoOutput = 0x100000;
constexpr const char* kDefaultCompressor = "MJPG";

struct Export {
    std::unique_ptr<platform::AviExportFile> file;
    std::vector<uint8_t> frame; // the export frame buffer, a packed DIB
    // -1 means that this file has no compressed picture yet, which forces a key frame.
    int32_t keyCounter = -1;
    // A stored frame was copied since the compressor's last picture, whose
    // next one then refers to nothing it has not seen.
    bool copied = false;
    int64_t framesInFile = 0;
    // Picture and sound bytes written to the current file, compared with gSplitSize.
    uint32_t byteCounter = 0;
    // Set for the frame that ends a file and kept while that file is closed and the next one
    // opened. It keeps the preview at export size and the compressor unchanged in between; the
    // next frame works it out anew.
    bool split = false;
    uint32_t part = 1;
    int32_t rangeStart = 0;  // arrangement position of the render's position 0
    int32_t fileStart = 0;   // render position of the current file's first sample
    VideoPreviewSurface own; // drawn into while no preview window is open
    // True while own is the installed surface, so RestorePreview knows to take it away and not to
    // resize it.
    bool ownSurface = false;
    int savedWidth = 0, savedHeight = 0;
};

Export gExport;
AviExportSettings gSettings;
AviCompressorChoice gChoice;
AviCompressorChooser gChooser;
VideoExportDialog gDialog;
uint32_t gSplitSize = kDefaultSplit;
std::string gPlayer = "xdg-open";

AviExportMonitor gMonitor;

VideoPreviewSurface* ExportSurface() {
    Export& x = gExport;
    // The monitor gets the first chance to provide a surface. The test is repeated below because
    // there may be no monitor, or its call may leave no surface installed.
    if (CurrentVideoPreviewSurface() == nullptr && gMonitor.open != nullptr)
        gMonitor.open();
    if (CurrentVideoPreviewSurface() == nullptr) {
        x.own.Resize(gSettings.width, gSettings.height);
        SetVideoPreviewSurface(&x.own);
        x.ownSurface = true;
    }
    return CurrentVideoPreviewSurface();
}

// The surface's size, through the monitor when it is the monitor's.
void ResizeSurface(VideoPreviewSurface* s, int w, int h) {
    if (s->width == w && s->height == h)
        return;
    if (!gExport.ownSurface && gMonitor.resize != nullptr)
        gMonitor.resize(w, h);
    else
        s->Resize(w, h);
}

// The preview draws at the export size during the export.
void ResizePreviewForExport() {
    ResizeSurface(ExportSurface(), gSettings.width, gSettings.height);
}

void RestorePreview() {
    Export& x = gExport;
    if (x.ownSurface) {
        SetVideoPreviewSurface(nullptr);
        x.ownSurface = false;
        return;
    }
    VideoPreviewSurface* s = CurrentVideoPreviewSurface();
    const int w = gSettings.savedPreviewWidth, h = gSettings.savedPreviewHeight;
    if (s != nullptr && w > 0 && h > 0)
        ResizeSurface(s, w, h);
}

int32_t SamplesPerFrame(const ProjektInfo* p) {
    const double fps = gSettings.frameRate > 0 ? gSettings.frameRate : 25.0;
    // At a rate of 44100 and 29.97 frames per second 1471.47 is cut to 1471. The lower bound of 1
    // keeps the step from becoming 0.
    return std::max(1, int32_t(p->pi_Rate / fps));
}

bool StartArguments(const std::vector<std::string>& args) {
    if (args.empty())
        return false;
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    return platform::StartProgram(platform::FindProgram(args[0]), rest);
}

void ReportNotStarted(const std::string& program) {
    MessageBoxStr(("Error starting the program " + program + ".").c_str());
}

// The characters are copied in memory order, and fourcc must have at least four readable bytes.
uint32_t CodeOf(const char* fourcc) {
    uint32_t code = 0;
    std::memcpy(&code, fourcc, 4);
    return code;
}

// Settles on a compressor, opens the file with it and records its code and the frame rate in
// exportState. The loop lets a chooser be asked again after a refused choice; without a chooser a
// refusal ends the export.
int OpenAviVideoOutput(const std::string& name, int64_t frames) {
    Export& x = gExport;
    (void)frames;
    x.keyCounter = -1;
    x.copied = false;
    x.framesInFile = 0;
    x.file = std::make_unique<platform::AviExportFile>();
    for (;;) {
        const platform::VideoCompressor* c = nullptr;
        // A continuation file takes the compressor of the file before it without asking, as long
        // as it can still be found.
        if (x.split && gChoice.valid)
            c = platform::FindVideoCompressor(gChoice.fourcc);
        if (c == nullptr) {
            if (!gChoice.valid) {
                gChoice.valid = true;
                gChoice.quality = -1;
                gChoice.keyFrameEvery = 15;
                if (gChoice.fourcc.empty())
                    gChoice.fourcc = kDefaultCompressor;
            }
            if (gChooser && !gChooser(gChoice, x.frame.data())) {
                x.file.reset();
                std::error_code ec;
                std::filesystem::remove(name, ec);
                return 0;
            }
            c = platform::FindVideoCompressor(gChoice.fourcc);
            // With a chooser an unknown code is reported and the question comes again; without one
            // the default compressor steps in.
            if (c == nullptr && !gChooser)
                c = platform::FindVideoCompressor(kDefaultCompressor);
            if (c == nullptr || std::strcmp(c->fourcc, "DIB ") == 0 ||
                std::strcmp(c->fourcc, "msvc") == 0) {
                MessageBoxId(IDS_AVI_COMPRESSOR_REFUSED, 0);
                if (!gChooser)
                    return 0;
                continue;
            }
        }
        std::string error;
        if (!x.file->Open(name, gSettings.width, gSettings.height, 100,
                          AviStreamRate(gSettings.frameRate), *c, gChoice.quality, &error)) {
            x.file.reset();
            MessageBoxStr("Error creating new AVI file.");
            return 0;
        }
        VideoExportState& state = TheVideoContext().exportState;
        state.exportCode = CodeOf(c->fourcc);
        state.exportRate = double(AviStreamRate(gSettings.frameRate)) / 100.0;
        return 1;
    }
}

int CreateAviAudioStream(const ProjektInfo* p, int channels) {
    std::string error;
    if (!gExport.file->AddPcm(uint32_t(p->pi_Rate), uint16_t(channels), &error)) {
        MessageBoxStr("Error creating new video stream.");
        return 0;
    }
    return 1;
}

int CompressAviFrame(const uint8_t* dib, int64_t index, bool forceKey) {
    Export& x = gExport;
    if (!x.file || !x.file->IsOpen())
        return 0;
    // With keyFrameEvery at 15, frame 0 finds -1, sets the counter to 0 and leaves it at 1. Frame
    // 15 then finds 15, so frames 0, 15 and 30 are keys if nothing else forces one.
    const bool key =
        x.keyCounter == -1 || x.keyCounter == gChoice.keyFrameEvery || forceKey || x.copied;
    x.copied = false;
    if (key)
        x.keyCounter = 0;
    // A negative index means the place after the last frame written.
    if (index < 0)
        index = x.framesInFile;
    uint32_t bytes = 0;
    // The pixels start after the 40-byte bitmap header.
    if (!x.file->WriteFrame(dib + 40, index, key, &bytes))
        return 0;
    x.byteCounter += bytes;
    x.framesInFile = index + 1;
    ++x.keyCounter;
    return 1;
}

// The source's stored frame as it is, keeping its key flag.
int CopyStoredFrame(const VideoExportState& state, int64_t index) {
    Export& x = gExport;
    const platform::AviStream* stream = state.sourceAvi;
    if (stream == nullptr || state.sourceFrame < 0 ||
        std::size_t(state.sourceFrame) >= stream->Samples().size())
        return 0;
    std::vector<uint8_t> data;
    if (!stream->ReadSample(state.sourceFrame, data))
        return 0;
    if (index < 0)
        index = x.framesInFile;
    uint32_t bytes = 0;
    if (!x.file->WriteStoredFrame(data.data(), uint32_t(data.size()), index,
                                  stream->Samples()[std::size_t(state.sourceFrame)].key, &bytes))
        return 0;
    x.byteCounter += bytes;
    x.framesInFile = index + 1;
    // The key counter is left alone here; this flag alone makes CompressAviFrame write its next
    // picture as a key frame.
    x.copied = true;
    return 1;
}

int ExportChannels() {
    return (OptionFlags & kMonoOutput) ? 1 : 2;
}

class ArrangerVideoExport final : public VideoExport {
public:
    PlayListEntry* FindVideoEntry(ProjektInfo* a) override { return ::FindVideoEntry(a); }
    // If both bits are set, 0x10000 wins. On success flags is rebuilt from the type alone and
    // loses its other bits, while a cancelled dialog leaves it untouched.
    bool RunExportDialog(ProjektInfo* a, uint32_t& flags) override {
        int type = (flags & 0x10000) ? 1 : (flags & 0x20000) ? 2 : 0;
        if (gDialog && !gDialog(a, type))
            return false;
        flags = type == 1 ? 0x10000 : type == 2 ? 0x20000 : 0;
        return true;
    }
    double FrameRate() override { return gSettings.frameRate; }
    void ResetFrameCounter() override { gExport.part = 1; }
    void OpenPreviewWindow(ProjektInfo* /*a*/) override { ExportSurface(); }
    void RestorePreviewSize(ProjektInfo* /*a*/) override { RestorePreview(); }
    int32_t BeginAviExport(ProjektInfo* a, const char* file) override {
        project_ = a;
        name_ = file;
        gExport.part = 1;
        gExport.split = false;
        gExport.byteCounter = 0;
        const MarkedRange& m = a->pi_MarkedRange;
        gExport.rangeStart = std::min(m.mr_Start, m.mr_End);
        // The marked ends may stand in either order, and the length is held to the arrangement's
        // size.
        const int32_t length = std::min(std::abs(m.mr_End - m.mr_Start), a->pi_Size);
        if (!::BeginAviExport(a, name_, length))
            return 0;
        // Raised only after the file is open, so the picture drawn while opening the first file
        // sees it still off.
        TheVideoContext().exportState.active = true;
        gExport.fileStart = 0;
        return 1;
    }
    int32_t WriteAviExportFrame(const int16_t* block, int32_t frames, int32_t position,
                                int32_t channels, const char* /*file*/) override {
        // The block is const and the mix to mono works in place, so the sound is copied first. Two
        // samples per frame are taken whatever channels says.
        audio_.assign(block, block + std::size_t(frames) * 2);
        // name_ goes in by reference and changes at a split, so FinishAviExport later gets the
        // name of the last part.
        return ::WriteAviExportFrame(project_, audio_.data(), frames, -1,
                                     position - gExport.fileStart, gExport.rangeStart + position,
                                     channels, name_);
    }
    void FinishAviExport() override {
        ::FinishAviExport(name_, 1);
        TheVideoContext().exportState.active = false;
    }

private:
    ProjektInfo* project_ = nullptr;
    std::string name_;
    std::vector<int16_t> audio_;
};

} // namespace

AviExportSettings& GetAviExportSettings() {
    return gSettings;
}
AviCompressorChoice& GetAviCompressorChoice() {
    return gChoice;
}
void SetAviCompressorChooser(AviCompressorChooser chooser) {
    gChooser = std::move(chooser);
}
void SetVideoExportDialog(VideoExportDialog dialog) {
    gDialog = std::move(dialog);
}
// On false the four outputs keep their old values. The size comes from the block, the rate and
// scale from its first video stream.
bool VideoEntrySourceFormat(ProjektInfo* a, int& width, int& height, uint32_t& rate,
                            uint32_t& scale) {
    const PlayListEntry* e = FindVideoEntry(a);
    const AviVideoBlock* b =
        e != nullptr && e->ple_Projekt != nullptr ? e->ple_Projekt->pi_Avi : nullptr;
    if (b == nullptr || b->firstVideoStream < 0 || !b->streams[b->firstVideoStream])
        return false;
    const platform::AviStreamInfo& info = b->streams[b->firstVideoStream]->Info();
    width = b->frameWidth;
    height = b->frameHeight;
    rate = info.rate;
    scale = info.scale;
    return true;
}

void SetAviExportMonitor(const AviExportMonitor& monitor) {
    gMonitor = monitor;
}

void SetAviSplitSize(uint32_t bytes) {
    // A size of 0 brings back the default.
    gSplitSize = bytes != 0 ? bytes : kDefaultSplit;
}

void SetAviPlayer(const std::string& program) {
    gPlayer = program.empty() ? "xdg-open" : program;
}

// Frames per 100 seconds, to go with the scale of 100 given to Open: 29.97 becomes 2997. The small
// addend keeps a product that lands just under a whole number from losing one.
uint32_t AviStreamRate(double fps) {
    return uint32_t(std::trunc(100.0 * fps + 1e-7));
}

// Part 2 of "film.avi" is "film_2.avi". For part 3 the "_2" is taken off first, which gives
// "film_3.avi" and not "film_2_3.avi". Nothing is removed for part 2, so a first name that ends in
// "_1" keeps it.
std::string AviPartName(const std::string& name, uint32_t part) {
    const std::filesystem::path p(name);
    std::string stem = p.stem().string();
    if (part > 2) {
        const std::string previous = "_" + std::to_string(part - 1);
        if (stem.size() > previous.size() &&
            stem.compare(stem.size() - previous.size(), previous.size(), previous) == 0)
            stem.resize(stem.size() - previous.size());
    }
    const std::string folder = p.has_parent_path() ? p.parent_path().string() + "/" : "";
    return folder + stem + "_" + std::to_string(part) + p.extension().string();
}

std::vector<std::string> ExternalProgramArguments(const std::string& command,
                                                  const std::string& file) {
    return platform::CommandArguments(command, file);
}

// Expects 2 x count interleaved samples and leaves the mix in the first count. Working in place is
// possible because sample i is made from 2i and 2i + 1, which no earlier step has overwritten. The
// sum is formed in 32 bits, so two loud samples cannot overflow; 100 and 301 give 200.
void StereoToMono(int16_t* samples, int32_t count) {
    for (int32_t i = 0; i < count; ++i)
        samples[i] = int16_t((int32_t(samples[2 * i]) + samples[2 * i + 1]) / 2);
}

int BeginAviExport(ProjektInfo* p, const std::string& name, int32_t length) {
    Export& x = gExport;
    if (p == nullptr || FindVideoEntry(p) == nullptr)
        return 0;
    ResizePreviewForExport();
    VideoExportState& state = TheVideoContext().exportState;
    state.calculateChangedOnly = gSettings.calculateChangedOnly != 0;
    state.previewChangedOnly = state.calculateChangedOnly && gSettings.previewChangedOnly != 0;
    state.passThrough = false;
    const bool active = state.active;
    // The first file's picture is drawn before active is raised, so it is lowered here to draw a
    // later part's picture under the same condition. It is put back before the null test, so a
    // failed draw does not leave it off.
    if (x.split)
        state.active = false;
    const MarkedRange& m = p->pi_MarkedRange;
    const uint8_t* composite = DrawVideoPreview(p, std::min(m.mr_Start, m.mr_End));
    state.active = active;
    if (composite == nullptr)
        return 0;
    const int W = gSettings.width, H = gSettings.height;
    FrameHeader h;
    h.biWidth = W;
    h.biHeight = H;
    h.biSizeImage = uint32_t(FrameStride(W) * H);
    x.frame.assign(40 + h.biSizeImage, 0);
    WriteFrameHeader(x.frame.data(), h);
    // This picture is handed to the compressor chooser and is not written to the file.
    ScaleDibTo24(composite, x.frame.data(), 0, 0, W, H);
    // Until a choice has been made, the code in lastCode is proposed if a compressor exists for
    // it.
    if (state.lastCode != 0 && !gChoice.valid) {
        char code[5] = {};
        std::memcpy(code, &state.lastCode, 4);
        if (platform::FindVideoCompressor(code) != nullptr)
            gChoice.fourcc = code;
    }
    const int64_t frames = int64_t(length / (double(p->pi_Rate) / gSettings.frameRate));
    return OpenAviVideoOutput(name, frames) && CreateAviAudioStream(p, ExportChannels()) ? 1 : 0;
}

// Writes one picture and n sample frames of sound. If the file was past the split size on entry,
// this frame still goes into it; then it is closed and the next part opened. Returns 0 on the
// first step that fails.
int WriteAviExportFrame(ProjektInfo* p, int16_t* audio, int32_t n, int64_t index,
                        int32_t audioPosition, int32_t position, int32_t channels,
                        std::string& name) {
    Export& x = gExport;
    (void)audioPosition;
    if (!x.file || !x.file->IsOpen())
        return 0;
    x.split = x.byteCounter > gSplitSize;
    VideoExportState& state = TheVideoContext().exportState;
    // These are cleared before the draw because they are read after it, and values left from the
    // frame before would decide wrongly between copying and compressing.
    state.passThrough = false;
    state.firstFrame = false;
    state.sourceAvi = nullptr;
    state.frameStep = SamplesPerFrame(p);
    const uint8_t* composite = DrawVideoPreview(p, position);
    const bool copy = state.calculateChangedOnly && state.passThrough;
    if (!copy) {
        if (composite == nullptr)
            return 0;
        ScaleDibTo24(composite, x.frame.data(), 0, 0, gSettings.width, gSettings.height);
        if (!CompressAviFrame(x.frame.data(), index, false))
            return 0;
    } else if (!state.firstFrame || composite == nullptr) {
        if (!CopyStoredFrame(state, index))
            return 0;
    } else {
        // With firstFrame set and a picture at hand, the frame is compressed as a forced key frame
        // even though a copy was offered.
        ScaleDibTo24(composite, x.frame.data(), 0, 0, gSettings.width, gSettings.height);
        if (!CompressAviFrame(x.frame.data(), index, true))
            return 0;
    }
    if (channels == 1)
        StereoToMono(audio, n);
    uint32_t bytes = 0;
    if (!x.file->WriteAudio(audio, uint32_t(n), &bytes))
        return 0;
    x.byteCounter += bytes;
    if (!x.split)
        return 1;
    x.byteCounter = 0;
    // Closing comes before the renaming because it needs the old name. The 0 keeps the player from
    // starting between parts, but an external command runs for each part.
    FinishAviExport(name, 0);
    ++x.part;
    name = AviPartName(name, x.part);
    MarkedRange& m = p->pi_MarkedRange;
    const int32_t end = std::max(m.mr_Start, m.mr_End);
    // BeginAviExport draws at the lower end of the marked range, so the project's own range is
    // moved up to this position first.
    m.mr_Start = position;
    m.mr_End = end;
    // The frame at position is already in the old file, so the new one starts a frame later. With
    // rangeStart 10000, position 98200 and 1764 samples per frame that is render position 89964.
    x.fileStart = position - x.rangeStart + SamplesPerFrame(p);
    return BeginAviExport(p, name, std::max(0, end - position));
}

// Gives 1 only if an open file was closed without error. A second call finds no file and gives 0.
int CloseAviVideoOutput() {
    Export& x = gExport;
    if (!x.file)
        return 0;
    const bool closed = x.file->IsOpen() && x.file->Close();
    x.file.reset();
    return closed ? 1 : 0;
}

int FinishAviExport(const std::string& name, int play) {
    Export& x = gExport;
    CloseAviVideoOutput();
    if (!x.split)
        RestorePreview();
    // An external command takes the place of the player and is run whatever play says.
    if (gSettings.externalOn && !gSettings.externalCommand.empty()) {
        const std::vector<std::string> args =
            ExternalProgramArguments(gSettings.externalCommand, name);
        if (!StartArguments(args))
            ReportNotStarted(args.empty() ? gSettings.externalCommand : args[0]);
    } else if (play && !StartArguments({gPlayer, name})) {
        ReportNotStarted(gPlayer);
    }
    // Frees the picture memory; BeginAviExport allocates it again for the next file.
    x.frame.clear();
    x.frame.shrink_to_fit();
    return 1;
}

void InstallAviExport() {
    // Static, so the pointer handed over stays valid after this function returns.
    static ArrangerVideoExport video;
    InstallVideoExport(&video);
}
