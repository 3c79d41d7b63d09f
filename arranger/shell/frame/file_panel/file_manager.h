#pragma once

// The file-manager panel of the main frame: two browsing panels in the
// frame's list bar, each a folder list over a file list with its page
// buttons, parent button and scroll fader; the kinds of the list texts,
// their resolution against a folder, and the preview of a file.

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "arranger/shell/host/file_browser.h"

class CMyListBox;
class CFilePanelList;
class CFaderCtrl;
class CRepeatButton;

// Kinds of list texts.
inline constexpr int kEntryNone = 0;
inline constexpr int kEntryFolder = 1;
inline constexpr int kEntryParent = 2;
inline constexpr int kEntryDrive = 3;
inline constexpr int kEntryFile = 4;
inline constexpr int kEntryAboveRoot = 5;
inline constexpr int kEntryCdTrack = 6;
inline constexpr int kEntryFtp = 7;

// The panel used last.
extern int CurrentPanel;
// The entry selected again after a file list is filled.
extern int RememberedListSelection;

// The folder of panel n's file list and of its folder list (the settings
// ImportDirectory1/2 and InstrumentDirectory1/2), null for another n.
char* PanelFileFolder(int panel);
char* PanelListFolder(int panel);
// Copies a folder into a panel folder setting; false (nothing changed) when
// it does not fit.
bool SetPanelFolderText(char* setting, const std::string& folder);

int GetListEntryKind(const std::string& text);
// Applies a list text to a folder path: drives, the parent and subfolders
// change it; a file becomes the current file (SelectedFilePath and
// CurrentFileName). Returns the kind, 5 for the parent above a root, 0 when
// nothing applies. FTP texts, or any text with ftp set, work on an FTP path
// with "/" separators.
int ResolveListEntryPath(const std::string& text, std::string& path, bool ftp);
// The same on panel n's file folder.
int ChangeListFolder(const std::string& text, int panel);
// Plays a preview of a file (WAVE files, HD projects); returns 1.
int PreviewListEntry(const char* path);
// The preview's sample rate: rates within 10 Hz of 44100, 48000, 22050 and
// 24000 become that rate.
int SnapPreviewRate(int rate);
// The path the preview remembers as the one it played last.
const std::string& LastPreviewPath();
// A wave-only list shows the WAVE files of panel 0's file folder, else of
// its CD-ROM drive's root, the fallback file folder or drive C's folder;
// panel 0's file folder follows the folder that was listed.
void FillWaveFolder(CMyListBox& list);

// The frame's part of the panel.
struct FileManagerPanel {
    std::unique_ptr<CFilePanelList> fileList;
    std::unique_ptr<CFilePanelList> folderList;
    std::unique_ptr<CFaderCtrl> fader;
    // Page back and forward of the file list, of the folder list, parent.
    std::array<std::unique_ptr<CRepeatButton>, 5> buttons;
    int driveGone = 0;
    // Hidden because the file manager's layout leaves the panel out.
    bool hiddenByLayout = false;
};

struct FileManager {
    static constexpr int kPanels = 2;
    std::array<FileManagerPanel, kPanels> panels;
    std::unique_ptr<CRepeatButton> cdButton;
    std::unique_ptr<CRepeatButton> synthButton;
    int activePanel = 0;
    int startupFill = 0;
    FileManager();
    ~FileManager();
};
