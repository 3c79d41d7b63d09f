#pragma once

// The video linked to a project (or, without one, to the arranger as a
// whole): opened as a media device, cued, played, moved and stopped in step
// with the project's play. The devices are media players the shell makes
// (a window of the main frame or one of its own, the sound through the
// program's output); tests install a null player that records its calls.
// GUI thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct ProjektInfo;

// Linked-video flags (pi_VideoFlags, GlobalVideoFlags).
inline constexpr uint32_t kLinkPlayAlong = 0x1;
inline constexpr uint32_t kLinkReload = 0x2;
inline constexpr uint32_t kLinkDeviceOpen = 0x4;
inline constexpr uint32_t kLinkInMainFrame = 0x8;
inline constexpr uint32_t kLinkNoSound = 0x10;
inline constexpr uint32_t kLinkShowTrack = 0x20;

// Media device error codes; 0 is success.
inline constexpr uint32_t kMciErrCannotOpen = 275;
inline constexpr uint32_t kMciErrNotOpen = 263;
inline constexpr uint32_t kMciErrInUse = 289;

class MciPlayer {
public:
    virtual ~MciPlayer() = default;
    // The file (Windows-1252); in the main frame's client, without sound.
    virtual uint32_t Open(const std::string& file, bool inMainFrame, bool noSound) = 0;
    virtual uint32_t Seek(int64_t ms) = 0;
    virtual uint32_t Cue() = 0;
    virtual uint32_t Play() = 0;
    virtual uint32_t Stop() = 0;
    virtual uint32_t Close() = 0;
    // The file of the device, empty when none is open.
    virtual std::string File() const = 0;
};

// Makes the players of OpenMciVideo; null puts the null player back.
void SetMciPlayerFactory(std::function<std::unique_ptr<MciPlayer>()> factory);

// Records "open FILE [frame] [mute]", "seek MS", "cue", "play", "stop",
// "close" into the log; a file held by another null player does not open
// (kMciErrInUse), and the codes set fail the next calls of that name.
class NullMciPlayer : public MciPlayer {
public:
    uint32_t Open(const std::string& file, bool inMainFrame, bool noSound) override;
    uint32_t Seek(int64_t ms) override;
    uint32_t Cue() override;
    uint32_t Play() override;
    uint32_t Stop() override;
    uint32_t Close() override;
    std::string File() const override { return file_; }
    ~NullMciPlayer() override;

    static std::vector<std::string>& Log();
    // The next call of the name ("open", "seek", ...) gives code.
    static void FailNext(const std::string& name, uint32_t code);

private:
    uint32_t Result(const std::string& name, const std::string& entry);
    std::string file_;
};

bool IsAviFileName(const char* path);
// The position of the video, in ms, for arrangement position a.
int64_t LinkedVideoMs(double factor, int32_t a, int32_t offset, int32_t rate);

uint32_t OpenMciVideo(const char* file, ProjektInfo* projekt);
void CloseMciVideo(ProjektInfo* projekt);
void CloseMciVideoIfOpen(ProjektInfo* projekt);
void PlayMciVideo(ProjektInfo* projekt);
void SeekCueMciVideo(ProjektInfo* projekt, int64_t ms);
uint32_t SeekMciVideo(ProjektInfo* projekt, int64_t ms);
void StopMciVideo(ProjektInfo* projekt);
void StartMciVideo(ProjektInfo* projekt);
int64_t SyncMciVideoPosition(ProjektInfo* projekt);
void StartGlobalMciVideo(int32_t rate, int32_t position);
// The file dialog's preview device.
uint32_t OpenMciPreview(const char* file);
void CloseMciPreview();
bool MciPreviewOpen();
// Message 1973 with the command's name and the code's text.
void ReportMciError(uint32_t code, const char* command);
// The device's player (null when none), for the shell's windows.
MciPlayer* MciDevicePlayer(int32_t device);
