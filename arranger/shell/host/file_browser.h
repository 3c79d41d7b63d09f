#pragma once

// The file browser's selection as the dialogs read it (the entry previewed
// or opened, the file previewed last and the list clicked last), and file
// lists of the browser's own kind for dialogs. The frame's file manager
// (frame/file_manager.h) keeps them.

#include <memory>

class CMyListBox;

inline constexpr int kSelectedPathChars = 520;
// The full path of the entry being previewed or opened.
extern char SelectedFilePath[kSelectedPathChars];
// The file previewed last and the list clicked last.
extern char BrowserFile[kSelectedPathChars];
extern CMyListBox* BrowserList;

// A file list of the browser's own kind for a dialog (not yet created), and
// the wave files of panel 0's file folder shown in such a list.
std::unique_ptr<CMyListBox> NewBrowserFileList();
void ShowWaveFolderIn(CMyListBox& list);
// BrowserList back to the frame's first file list, when there is a frame
// with a file manager.
void RestoreFirstPanelBrowserList();
