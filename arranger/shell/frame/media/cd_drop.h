#pragma once

// An audio CD's track dropped from the browser on an arrangement: copied
// into a two-track HD project of its own (named after the track, its length
// and the disc) with a progress dialog the user can cancel, or handed to the
// record dialog when the settings say so.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "arranger/shell/host/cd_audio.h"
#include "platform/ui/dialogs/dialog.h"

namespace platform {
class CdDrive;
class Window;
} // namespace platform

struct ProjektInfo;

// Error codes of the copy (0 none), as ShowDacError reports them.
inline constexpr int32_t kCopyReadError = 11;
inline constexpr int32_t kCopyGeneralError = 12;
inline constexpr int32_t kCopyNoDisc = 14;
inline constexpr int32_t kCopyNoMemory = 257;
inline constexpr int32_t kCopyCancelled = 260;

// The message of a copy error code (strings 230 to 243); nothing for 0 or an
// unknown code.
void ShowDacError(int32_t code);

// The copy's progress window (template 1669), shown while a track is copied.
class CAudioCopyDlg : public platform::Dialog {
public:
    explicit CAudioCopyDlg(platform::Window* parent);
    void onCancel() override;
    bool cancelled() const { return cancelled_; }

    // The open window, or null.
    static CAudioCopyDlg* Open();
    ~CAudioCopyDlg() override;

private:
    bool cancelled_ = false;
};

// Copies a track's sectors into the two tracks of an HD project from a
// frame of it on, block by block, telling the progress dialog as it goes
// and letting one window message through per block.
class CCdGrabber {
public:
    CCdGrabber(platform::CdDrive& drive, ProjektInfo* target, int32_t startSector,
               int32_t lengthSectors, CAudioCopyDlg* dialog, std::string title,
               int32_t targetFrame = 0);
    // 0 after a complete copy, else the error code.
    int32_t Copy();
    void StopCopy() { stop_ = true; }

protected:
    virtual void OnBegin();
    virtual void OnProgress(double percent);
    virtual void OnRead(bool on);
    virtual void OnWrite(bool on);
    virtual void OnEnd();

private:
    void LetOneMessageThrough();

    platform::CdDrive& drive_;
    ProjektInfo* target_;
    int32_t start_;
    int32_t length_;
    CAudioCopyDlg* dialog_;
    std::string title_;
    int32_t targetFrame_;
    bool stop_ = false;
};

// The number in the next grab's file names ("CDTracks%d"), from 1.
extern int32_t CdGrabCounter;

// The HD project's file name of a grabbed track: "CD" and the track's
// number, minutes and seconds from the list entry, and the disc's serial.
std::string CdSampleName(const std::string& entry, uint32_t discSerial);

// The drop of a CD-track list entry at a screen point on an arrangement
// window; panel is the browser panel, letter the CD-ROM drive.
void DropCdTrack(const std::string& entry, char letter, int panel, platform::Window* target,
                 platform::Point screen);

// Tests: called after each copied block.
extern std::function<void()> CdCopyBlockHook;

// The record-from-CD request the record dialog reads.
extern int32_t RecordFromCdRequest;
