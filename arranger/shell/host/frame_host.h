#pragma once

// What the dialogs and views reach of the frame that holds them: its window,
// as the owner of their dialogs and the target of their commands, and the few
// frame and application operations they start. Declared here so that they
// never include the frame; the frame defines them (main_frame.cpp, app.cpp).

#include <string>

namespace platform {
class Font;
class Window;
} // namespace platform

// The main frame's window; null while there is none.
platform::Window* MainFrameWindow();
// The project windows tiled side by side (the Window menu's Tile).
void TileProjectWindows();
// Raises and activates the frame and gives the keyboard to a project window
// (the active one when null).
void FocusFrameProjectWindow(platform::Window* child = nullptr);
// Whether the frame's colour bar is shown; false without a frame.
bool FrameColorBarShown();

// The program font, as the application holds it.
const platform::Font& ProgramFont();
// A number of the application's profile; the default when the key is missing.
long ProfileNumber(const char* section, const char* key, long defaultValue);

// The online link's debug window lines so far (the newest window's).
const std::string& OnlineLogText();
