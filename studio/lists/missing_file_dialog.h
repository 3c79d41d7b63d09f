#pragma once

#include "platform/ui/dialogs/dialog.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <string>

namespace studio {

// The folders where missing files were found during this run, newest
// first: one list for audio files, one for video files.
std::deque<std::string>& AudioSearchFolders();
std::deque<std::string>& VideoSearchFolders();

// "Search File": offers the folders where missing files were found before,
// a search of all drives, Browse and Skip. Ends with IDOK (Path and
// NameOffset name the chosen file), IDC_MISSING_SKIP (1531) or IDCANCEL.
class CMissingFileDlg : public platform::Dialog {
public:
    enum : uint32_t { kAudioFile = 1, kVideoList = 2 };
    static constexpr size_t kKeptFolders = 6;

    CMissingFileDlg(const std::string& path, int nameOffset, const std::string& rootFolder,
                    uint32_t flags, platform::Window* parent);

    bool onInitDialog() override;
    platform::LResult onMessage(uint32_t msg, platform::WParam wp, platform::LParam lp) override;

    const std::string& Path() const { return path_; }
    int NameOffset() const { return nameOffset_; }
    // Whether a browsed video file can be opened. Until the video cores
    // answer, every file is "not an AVI".
    std::function<bool(const std::string& path)> checkVideo = [](const std::string&) {
        return false;
    };

private:
    void ApplySelection();
    void OnFind();
    void OnBrowse();
    void TrimFolders();
    void EnableOk(bool on);
    std::deque<std::string>& Folders() { return *folders_; }

    std::deque<std::string>* folders_;
    std::string path_;
    std::string stored_;
    std::string fileName_;
    int nameOffset_ = 0;
    std::string root_;
    uint32_t flags_ = 0;
};

// A folder chooser (template 1550): the file parts of the template are
// hidden, the folder list browses, and OK gives the folder shown.
class CFolderDialog : public platform::Dialog {
public:
    CFolderDialog(const std::string& startFolder, platform::Window* parent, int templateId = 1550);

    bool onInitDialog() override;
    void onOK() override;
    platform::LResult onMessage(uint32_t msg, platform::WParam wp, platform::LParam lp) override;

    // The chosen folder (a path of this system), after OK.
    const std::string& Folder() const { return result_; }
    const std::string& Current() const { return current_; }
    bool FirstPaintPending() const { return firstPaint_; }

private:
    void ShowFolder(const std::string& folder);
    void OpenEntry(int index);

    std::string current_;
    std::string result_;
    bool firstPaint_ = false;
};

} // namespace studio
