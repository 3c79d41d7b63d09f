#pragma once

// A list of the file-manager panel: the browser list with what its clicks,
// Enter and drags do to the panel's folders, the preview and the open
// arrangements.

#include <string>

#include "arranger/shell/controls/my_list_box.h"

struct ProjektInfo;

// The view of an open arrangement whose window (the view or its child
// frame) lies under a screen point, else null; and the arrangement a view
// shows.
platform::Window* FindArrangementWindowAt(platform::Point screen);
ProjektInfo* FindArrangementOfWindow(platform::Window* window);

class CFilePanelList : public CMyListBox {
public:
    CFilePanelList() = default;
    ~CFilePanelList() override;

    // A full fill of a file list selects the entry remembered last.
    int FillList(const std::string& folder, uint32_t attributes, const std::string& mask) override;

    // The click: previews the selected entry (files), or moves the panel
    // to the folder, parent or drive of a folder list.
    void PreviewSelection() override;
    // Double click and Enter: enters folders and drives, previews files.
    void OpenSelection() override;

    // The drag of a file entry onto an arrangement.
    void OnDragMove(platform::Point client) override;
    void OnDrop(platform::Point client) override;

    platform::LResult onMessage(uint32_t msg, platform::WParam wp, platform::LParam lp) override;

    // The 10 ms timer a press starts: ended previews close, Esc stops them.
    static constexpr uintptr_t kPreviewTimer = 1;

    // The CD-ROM drive a panel folder lies on, else 0.
    static char CdLetterOf(const char* folder);

    // A panel's folder and file lists enter or leave FTP mode; when the file
    // list turns local, the connection is closed.
    static void SetPanelFtpMode(int panel, bool on);
    // Every panel showing the FTP server goes back to the local drive list.
    static void LeaveFtpPanels();
    // The FTP site entry: with a connection open every FTP panel turns
    // local; else the connect dialog, whose OK shows the server here.
    void ConnectFtp();
    // The folder's "info.jpg", fetched under its flat name and shown.
    void ShowFolderPicture();
    // A wave-only list refills from panel 0's file folder (FillWaveFolder).
    void ShowWaveFolder();
    bool WaveOnly() const { return (Options() & LB_WAVE_ONLY) != 0; }

protected:
    bool NavigatesItself() const override { return false; }
    void OnFirstWaveListed(int index, const std::string& path) override;
    int FillFtpList(const std::string& url, uint32_t attributes, const std::string& mask) override;

private:
    void OnPreviewTimer();
    // The right button on a file: its information box while it is held.
    void OnRightButton(platform::Point client);
    // An FTP file entry fetched into the download folder: SelectedFilePath
    // becomes the local copy and the entry is rebuilt from it.
    bool FetchFtpEntry(int index, const std::string& name);
    // Loading a file names its folder as the panel's file folder; a panel
    // showing a server keeps the server's folder across a fetched file.
    class FtpFolderKeeper {
    public:
        explicit FtpFolderKeeper(const CFilePanelList& list);
        ~FtpFolderKeeper();

    private:
        int panel_ = -1;
        std::string folder_;
    };
    bool dragCursor_ = false;
    char lastCdLetter_ = 0;
    int lastCdTrack_ = 0;
};
