// studio-render SETUP OUT [--avi] [--mode N] [--blocks] [--drive L=FOLDER]...
//               [--stop-after N] [--encode] [--compressor FOURCC] [--fps F]
//               [--size WxH] [--limit BYTES] [--program COMMAND]
// (studio_avi_render is the same with --avi set.)
//
// Loads a setup into the left deck and renders it offline to OUT (".wav"):
// with --blocks by pulling RenderBlock as the encoders do, written with the
// same WAVE framing; --mode gives the output mode (1, 2 or 4); --drive maps
// a drive letter of the setup's paths; --stop-after presses Stop after N
// blocks; --encode opens the encoder settings dialog and encodes to the
// format chosen there, with the progress window (Esc or Stop cancel).
// Messages go to stderr. Exit 0 when the render finished.

#include "platform/audio/null_backend.h"
#include "platform/drives/drives.h"
#include "platform/mmio/mmio.h"
#include "platform/timer/clock.h"
#include "studio/engine/media/media_io.h"
#include "studio/engine/media/studio_files.h"
#include "studio/engine/output/output_channel.h"
#include "studio/engine/output/sound_engine.h"
#include "studio/engine/pads/offline_render.h"
#include "studio/engine/program/studio_shell.h"
#include "studio/engine/program/studio_strings.h"
#include "studio/engine/setups/setup_bank.h"
#include "studio/engine/video/avi_export.h"
#include "studio/engine/video/video_slots.h"
#ifdef STUDIO_RENDER_ENCODE
#include "platform/ui/windows/application.h"
#include "platform/ui/windows/resources.h"
#include "studio/cd/encode/encoder_dialog.h"
#endif

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace studio;

class ConsoleShell : public StudioShell {
public:
    // The video pads' notes play their slots, as the main window has them.
    bool PostMainWindow(uint32_t msg, uintptr_t wp, intptr_t lp) override {
        if (msg == WM_VIDEO_NOTE_ON || msg == WM_VIDEO_NOTE_OFF)
            ApplyVideoNote(msg == WM_VIDEO_NOTE_ON, wp, static_cast<uint32_t>(lp));
        return true;
    }
    int MessageBoxId(int id, const std::string& text) override {
        std::fprintf(stderr, "message %d: %s\n", id, text.c_str());
        return 1;
    }
    int MessageBoxStr(const std::string& text) override {
        std::fprintf(stderr, "message: %s\n", text.c_str());
        return 1;
    }
    void InternalError(const std::string& text, const char* file, int line) override {
        std::fprintf(stderr, "internal error: %s (%s:%d)\n", text.c_str(), file, line);
    }
};

class CountingHost : public RenderHost {
public:
    explicit CountingHost(long stopAfter) : stopAfter_(stopAfter) {}
    bool StopRequested() override { return stopAfter_ >= 0 && pumps_++ >= stopAfter_; }

private:
    long stopAfter_;
    long pumps_ = 0;
};

bool PullBlocks(CSetupBank* bank, CSoundEngine& engine, const char* out) {
    OutputChannel* channel = engine.GetOutputChannel(0);
    char name[260];
    std::snprintf(name, sizeof name, "%s", out);
    ReplaceExtension(name, "wav");
    platform::MmioFile* file = OpenRenderFile(name, platform::kMmioCreate | platform::kMmioWrite);
    if (!file || !BeginWaveFile(file, engine.GetOutputMode(), channel->format->samplesPerSec))
        return false;
    if (!BeginOfflineRender(bank)) {
        FinishWaveFile(file);
        return false;
    }
    std::vector<uint8_t> block(channel->render.blockBytes);
    bool ok = true;
    for (;;) {
        if (GetRenderHost()->StopRequested()) {
            ok = false;
            break;
        }
        const int32_t left =
            bank->RenderBlock(block.data(), static_cast<int32_t>(block.size()), channel);
        const auto filled = static_cast<int32_t>(ToWaveFrames(
            block.data(),
            static_cast<uint32_t>(static_cast<int32_t>(block.size()) - std::max(left, 0)),
            engine.GetOutputMode(), channel));
        if (filled > 0 && WriteChunkData(file, block.data(), filled) != filled) {
            ok = false;
            break;
        }
        if (left > 0 || bank->GetPlayState() == 0)
            break;
    }
    EndOfflineRender(bank);
    return FinishWaveFile(file) && ok;
}

bool EncodeWithDialog(CSetupBank* bank, const char* out, int argc, char** argv) {
#ifdef STUDIO_RENDER_ENCODE
    platform::UiApplication qt(argc, argv);
    platform::ResourceModule resources;
    if (!resources.load(STUDIO_RENDER_RESOURCES) || !LoadStudioStrings(STUDIO_RENDER_RESOURCES)) {
        std::fprintf(stderr, "no resources\n");
        return false;
    }
    platform::SetCurrentResources(&resources);
    platform::Window main;
    if (!main.create("Tracvel",
                     platform::WS_OVERLAPPED | platform::WS_CAPTION | platform::WS_VISIBLE,
                     platform::Rect::fromSize(40, 40, 900, 600), nullptr))
        return false;
    const bool done = EncodeSongWithDialog(bank, out, &main, out);
    std::printf("cancelled %u\n", gRenderCancelled.load());
    main.destroy();
    platform::SetCurrentResources(nullptr);
    return done;
#else
    std::fprintf(stderr, "this build has no encoder dialogs\n");
    return false;
#endif
}

// What the command line asks for.
struct Options {
    const char* setup = nullptr;
    const char* out = nullptr;
#ifdef STUDIO_AVI_RENDER
    bool avi = true;
#else
    bool avi = false;
#endif
    bool blocks = false;
    bool encode = false;
    std::string compressor = "MJPG";
    uint32_t mode = 1;
    long stopAfter = -1;
    bool ownDrives = false;
};

// Reads the options after SETUP and OUT; the video ones go straight into the
// AVI export settings and the drive mappings into drives. False after a
// message when an argument is not understood.
bool ParseOptions(int argc, char** argv, Options& o, platform::DriveTable& drives) {
    AviExportSettings& video = GetAviExportSettings();
    for (int i = 3; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--avi") {
            o.avi = true;
        } else if (a == "--compressor" && i + 1 < argc) {
            o.compressor = argv[++i];
        } else if (a == "--fps" && i + 1 < argc) {
            video.frameRate = std::atof(argv[++i]);
        } else if (a == "--size" && i + 1 < argc &&
                   std::sscanf(argv[i + 1], "%dx%d", &video.width, &video.height) == 2) {
            ++i;
        } else if (a == "--limit" && i + 1 < argc) {
            SetAviByteLimit(static_cast<uint32_t>(std::atol(argv[++i])));
        } else if (a == "--program" && i + 1 < argc) {
            video.runProgram = 1;
            video.program = argv[++i];
        } else if (a == "--blocks") {
            o.blocks = true;
        } else if (a == "--encode") {
            o.encode = true;
        } else if (a == "--mode" && i + 1 < argc) {
            o.mode = static_cast<uint32_t>(std::atoi(argv[++i]));
        } else if (a == "--stop-after" && i + 1 < argc) {
            o.stopAfter = std::atol(argv[++i]);
        } else if (a == "--drive" && i + 1 < argc && std::strlen(argv[i + 1]) > 2 &&
                   argv[i + 1][1] == '=') {
            drives.setDrive(argv[i + 1][0], argv[i + 1] + 2, platform::DriveType::Fixed, "DISK");
            o.ownDrives = true;
            ++i;
        } else {
            std::fprintf(stderr, "unknown argument %s\n", a.c_str());
            return false;
        }
    }
    if (o.mode != 1 && o.mode != 2 && o.mode != 4) {
        std::fprintf(stderr, "the mode is 1, 2 or 4\n");
        return false;
    }
    return true;
}

// Loads the setup into the left deck of an opened engine and renders it the
// way the options ask; the exit code.
int RenderLoadedSetup(CSoundEngine& engine, CMediaIO& io, const Options& o, int argc, char** argv) {
    SetMainEngine(&engine);
    SetMediaIO(&io);
    auto bank = std::make_unique<CSetupBank>();
    bank->NewSetup(0);
    bank->ResetNoteLists();
    gSetupBanks[0] = bank.get();
    int result = 1;
    if (bank->LoadSetup(o.setup)) {
        bool done;
        if (o.encode)
            done = EncodeWithDialog(bank.get(), o.out, argc, argv);
        else if (o.avi)
            done = RenderToAvi(bank.get(), o.out);
        else if (o.blocks)
            done = PullBlocks(bank.get(), engine, o.out);
        else
            done = RenderToWave(bank.get(), o.out);
        const RenderRecord& r = engine.GetOutputChannel(0)->render;
        std::printf("blockBytes %u bytesRendered %u framesWritten %u\n", r.blockBytes,
                    r.bytesRendered, r.framesWritten);
        result = done ? 0 : 1;
    }
    bank->FreeAllSlots();
    gSetupBanks[0] = nullptr;
    SetMediaIO(nullptr);
    SetMainEngine(nullptr);
    return result;
}

// Opens a sound engine on a silent device in the asked output mode and
// renders through it; the exit code.
int RenderOnSilentDevice(const Options& o, int argc, char** argv) {
    platform::NullAudioBackend system(platform::SystemClock(), false);
    CSoundEngine engine(44100);
    engine.SetOutputMode(o.mode);
    engine.SetDeviceFactory([&system] {
        return std::shared_ptr<platform::AudioBackend>(&system, [](platform::AudioBackend*) {});
    });
    CMediaIO io(false);
    if (!engine.OpenDevice() || !engine.AllocMixBuffers(engine.GetOutputChannel(0)->bufferSize)) {
        std::fprintf(stderr, "the engine did not open\n");
        return 1;
    }
    return RenderLoadedSetup(engine, io, o, argc, argv);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: studio-render SETUP OUT [--avi] [--mode N] [--blocks] "
                             "[--drive L=FOLDER]... [--stop-after N]\n");
        return 2;
    }
    Options o;
    o.setup = argv[1];
    o.out = argv[2];
    platform::DriveTable drives;
    if (!ParseOptions(argc, argv, o, drives))
        return 2;
#ifdef STUDIO_RENDER_STRINGS
    if (!LoadStudioStrings(STUDIO_RENDER_STRINGS))
        std::fprintf(stderr, "no string table at %s\n", STUDIO_RENDER_STRINGS);
#endif
    platform::DriveTable* previous = o.ownDrives ? platform::InstallDriveTable(&drives) : nullptr;
    ConsoleShell shell;
    SetStudioShell(&shell);
    // The video side: slot files open into the stream tables, and an AVI
    // render compresses with the named compressor.
    InstallVideoSlotLoader();
    InstallAviRenderOutput();
    SetCompressorDialog([&o](CompressorChoice& c) {
        c.fourcc = o.compressor;
        return true;
    });
    CountingHost host(o.stopAfter);
    SetRenderHost(&host);
    gSlotSettings.mixFormat = o.mode == 4 ? 3 : o.mode;
    const int result = RenderOnSilentDevice(o, argc, argv);
    SetCompressorDialog(nullptr);
    SetRenderHost(nullptr);
    SetStudioShell(nullptr);
    if (o.ownDrives)
        platform::InstallDriveTable(previous);
    return result;
}
