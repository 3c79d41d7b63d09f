#pragma once

#include "platform/media/avi_writer.h"
#include "studio/engine/pads/offline_render.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The studio's AVI writer: what a deck plays rendered into an AVI file of
// the video pads' picture and the engine's PCM sound. GUI thread only; one
// export at a time.
namespace studio {

class CSetupBank;

// The export's picture size and rate (the AVI export dialog's), and the
// program run on the finished file.
struct AviExportSettings {
    int32_t width = 320, height = 240;
    double frameRate = 25.0;
    int32_t runProgram = 0;
    std::string program;
};
AviExportSettings& GetAviExportSettings();

// The compressor chosen, kept for the run: a later export proposes it.
struct CompressorChoice {
    uint32_t flags = 0; // 0 until first used
    std::string fourcc = "MJPG";
    int32_t keyFrameEvery = 15;
    int32_t quality = -1;
};
CompressorChoice& GetCompressorChoice();

// The choice dialog: false when the user cancels.
using CompressorDialog = std::function<bool(CompressorChoice& choice)>;
void SetCompressorDialog(CompressorDialog dialog);

// Where a new export frame is echoed (the video monitor's display window).
void SetAviMonitorEcho(std::function<void(const uint8_t* frame)> echo);

// The first picture of the export while the compressor is being chosen (a
// frame header and its 24-bit pixels), for the dialog's preview; else null.
const uint8_t* AviPreviewFrame();

// The byte limit of a file, 0x7FE00000 unless a test lowers it.
void SetAviByteLimit(uint32_t bytes);

// The seven operations. BeginAviExport: 1 or 0; WriteAviExportFrame: the
// audio bytes written or 0 (the file is then finished and the render must
// stop); FinishAviExport: 1.
int BeginAviExport(CSetupBank* bank, uint32_t sampleRate, uint32_t channels,
                   const std::string& name, uint32_t length);
uint32_t WriteAviExportFrame(const void* audio, uint32_t samples, int64_t index,
                             int64_t audioPosition, bool repeat, uint32_t channels);
int FinishAviExport(const std::string& name);
int OpenAviVideoOutput(const uint8_t* inputFrame, const std::string& name, int64_t frames);
int CompressAviFrame(const uint8_t* frame, int64_t index, bool forceKey);
int CreateAviAudioStream(uint32_t sampleRate, uint32_t channels, uint32_t length);
int CloseAviVideoOutput();

// The program's arguments: the command split once (quotes group), "/$" or
// "\$" in an argument replaced by the file name, else the name appended.
std::vector<std::string> RecorderArguments(const std::string& command, const std::string& file);

// The writer as the offline render's AVI output.
void InstallAviRenderOutput();

} // namespace studio
