#pragma once

// What the offline render of an arrangement needs of the video code: its
// video object, the export dialog and the AVI file frame by frame. The video
// code installs its own; until then the default finds no video object, so a
// bounce writes wave files only.

#include <cstdint>

struct ProjektInfo;
struct PlayListEntry;

class VideoExport {
public:
    virtual ~VideoExport() = default;
    // The arrangement's first video or picture object, or null.
    virtual PlayListEntry* FindVideoEntry(ProjektInfo* /*arrangement*/) { return nullptr; }
    // The export dialog preset from flags (pi_Flags2); true on OK with the
    // chosen export kind in flags.
    virtual bool RunExportDialog(ProjektInfo* /*arrangement*/, uint32_t& /*flags*/) {
        return false;
    }
    // Frames a second of the export (the export dialog sets it).
    virtual double FrameRate() { return 25.0; }
    // An ASF export runs (the progress takes its title).
    virtual bool AsfExportRunning() { return false; }
    virtual void ResetFrameCounter() {}
    virtual void OpenPreviewWindow(ProjektInfo* /*arrangement*/) {}
    // The preview's size before a cancelled file dialog.
    virtual void RestorePreviewSize(ProjektInfo* /*arrangement*/) {}
    // 1 when the file is begun.
    virtual int32_t BeginAviExport(ProjektInfo* /*arrangement*/, const char* /*file*/) { return 0; }
    // One block of the render, frames long at position within the range; 1
    // to go on.
    virtual int32_t WriteAviExportFrame(const int16_t* /*block*/, int32_t /*frames*/,
                                        int32_t /*position*/, int32_t /*channels*/,
                                        const char* /*file*/) {
        return 0;
    }
    virtual void FinishAviExport() {}
};

// Installs the video code's export; returns the previous one. Null puts the
// default back.
VideoExport* InstallVideoExport(VideoExport* video);
VideoExport& CurrentVideoExport();
