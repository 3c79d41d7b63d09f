#pragma once

// The frame's answers to the controls: its skin, its status fields, the
// playback neighbour and the program font of the settings.

#include "arranger/shell/controls/control_host.h"

class FrameControlHost : public ControlHost {
public:
    const CDIB* SkinImage(int index) override;
    int LoadSkinBitmap(const char* relative, CDIB** image) override;
    void ShowStatusText(const char* text) override;
    void ShowMenuStatus(const char* text) override;
    void TogglePlayback() override;
    platform::LogFont ProgramFont() override;
};
