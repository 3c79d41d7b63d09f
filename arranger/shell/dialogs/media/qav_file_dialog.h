#pragma once

// The program's file dialog: the window layer's file dialog, with "OK" on
// the accept button of an Explorer-style one.

#include <cstdint>
#include <string>

#include "platform/ui/dialogs/file_dialog.h"

namespace platform {
class Window;
}

inline constexpr uint32_t OFN_OVERWRITEPROMPT = 0x00000002;
inline constexpr uint32_t OFN_HIDEREADONLY = 0x00000004;
inline constexpr uint32_t OFN_PATHMUSTEXIST = 0x00000800;
inline constexpr uint32_t OFN_FILEMUSTEXIST = 0x00001000;
inline constexpr uint32_t OFN_EXPLORER = 0x00080000;

class CQavFileDialog {
public:
    CQavFileDialog(bool open, const char* defaultExt, const char* fileName, uint32_t flags,
                   const char* filter, platform::Window* parent);

    platform::FileDialogOptions& Options() { return options_; }
    uint32_t Flags() const { return flags_; }
    // Sets the accept button's text; 1.
    int OnInitDialog();
    // IDOK with the chosen path, IDCANCEL.
    int DoModal();
    // The accepted path; a name without an extension gets the default one.
    std::string GetPathName() const;

private:
    platform::FileDialogOptions options_;
    std::string defaultExt_;
    uint32_t flags_;
    platform::Window* parent_;
};
