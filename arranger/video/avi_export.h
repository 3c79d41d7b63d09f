#pragma once

// The arranger's AVI export: the bounce renders the marked range in blocks
// of one video frame; each block becomes one compressed composite picture
// (at the export size) and the block's mixed sound. A file past the split
// size is finished and the export goes on in NAME_2, NAME_3, ...; each
// finished file goes to the external program or the system's player. GUI
// thread only, one export at a time.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct ProjektInfo;

struct AviExportSettings {
    int32_t width = 320;
    int32_t height = 240;
    double frameRate = 25.0;
    int32_t calculateChangedOnly = 1;
    int32_t previewChangedOnly = 1;
    int32_t savedPreviewWidth = 320;
    int32_t savedPreviewHeight = 240;
    int32_t externalOn = 0;
    std::string externalCommand; // at most 260 characters
};
AviExportSettings& GetAviExportSettings();

// The compressor chosen, kept while the program runs so that a later
// export proposes it.
struct AviCompressorChoice {
    bool valid = false;
    std::string fourcc;
    int32_t keyFrameEvery = 15;
    int32_t quality = -1; // the compressor's own
};
AviCompressorChoice& GetAviCompressorChoice();

// Asks for the compressor with the first picture (a packed 24-bit DIB) as
// preview; false when the user cancels. Without one the writer's default
// compressor is taken.
using AviCompressorChooser = std::function<bool(AviCompressorChoice& choice, const uint8_t* dib)>;
void SetAviCompressorChooser(AviCompressorChooser chooser);

// The export dialog, run with the frame type (0 full frames, 1 field A, 2
// field B) and giving it back; false when cancelled. Without one the
// current settings are taken.
using VideoExportDialog = std::function<bool(ProjektInfo* arrangement, int& frameType)>;
void SetVideoExportDialog(VideoExportDialog dialog);

// The size and rate (rate over scale) of the first video object's source,
// for the export dialog's proposal; false without one.
bool VideoEntrySourceFormat(ProjektInfo* arrangement, int& width, int& height, uint32_t& rate,
                            uint32_t& scale);

// The monitor the export draws in: opened for the export, resized to the
// export size and back to the size before. Without one (no window) the
// export draws into a surface of its own.
struct AviExportMonitor {
    void (*open)() = nullptr;
    void (*resize)(int32_t width, int32_t height) = nullptr;
};
void SetAviExportMonitor(const AviExportMonitor& monitor);

// The size past which a file is split (0x7FD00000 unless a test lowers it;
// 0 puts the default back).
void SetAviSplitSize(uint32_t bytes);

// The program a finished file is played with when no external program is
// on: the desktop's opener ("xdg-open"; empty puts it back).
void SetAviPlayer(const std::string& program);

// The video stream's rate over a scale of 100.
uint32_t AviStreamRate(double fps);
// The name of part n (2, 3, ...) after the name of the part before it:
// clip.AVI, clip_2.AVI, clip_3.AVI.
std::string AviPartName(const std::string& name, uint32_t part);
// The external program's command split into arguments (quotes group);
// every "/$" in it replaced by the file name, else every "\$", else the
// name appended.
std::vector<std::string> ExternalProgramArguments(const std::string& command,
                                                  const std::string& file);
// Each of count stereo pairs becomes its mean, packed to the front.
void StereoToMono(int16_t* samples, int32_t count);

// 1 when the file, its video and its audio stream are ready.
int BeginAviExport(ProjektInfo* project, const std::string& name, int32_t length);
// One block: the picture at the arrangement position, the sound at the
// audio position of the current file (samples), index -1 appends. name
// follows the parts of a split. 1, or 0 when a write failed.
int WriteAviExportFrame(ProjektInfo* project, int16_t* audio, int32_t samples, int64_t index,
                        int32_t audioPosition, int32_t position, int32_t channels,
                        std::string& name);
int FinishAviExport(const std::string& name, int play);
// 1 when an open compressor (file) was ended and closed.
int CloseAviVideoOutput();

// The arranger's video export for the bounce.
void InstallAviExport();
