#pragma once

// What the skinned controls ask of the program around them: the skin's
// pictures, the status field, the playback toggle of the Space key and the
// program font. The frame installs its own at start; with none installed
// the controls draw without pictures and report to nobody.

#include "platform/ui/drawing/font.h"

class CDIB;

class ControlHost {
public:
    virtual ~ControlHost() = default;

    // One of the skin images the frame loaded at start, null when absent.
    virtual const CDIB* SkinImage(int index);
    // Loads a skin file named relative to the program folder: *image always
    // receives a new CDIB (empty when the file cannot be read) that the
    // caller owns. Returns 1 on success, 0 on failure.
    virtual int LoadSkinBitmap(const char* relative, CDIB** image);
    // The frame's status field, as a tool's prompt fills it.
    virtual void ShowStatusText(const char*) {}
    // The menu bar's status field, as a highlighted menu item fills it.
    virtual void ShowMenuStatus(const char*) {}
    // Space in a skinned control: stops a running play or starts the
    // current project.
    virtual void TogglePlayback() {}
    // The font the user chose for the program's texts.
    virtual platform::LogFont ProgramFont();
};

ControlHost& TheControlHost();
// Installs the host (null: the one that does nothing); returns the previous
// one.
ControlHost* InstallControlHost(ControlHost* host);
