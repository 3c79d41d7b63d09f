#pragma once

// The arranger's top-level frame: the skin, the painted caption with its
// own buttons, the tool, colour and file-manager bars, the area of the
// project windows, the 20 ms program timer, the progress line and status
// text of the menu bar, and the frame's commands and messages.

#include <array>
#include <memory>
#include <optional>
#include <vector>

#include "arranger/shell/dialogs/common/painted_dlg.h"
#include "arranger/shell/frame/windows/client_back.h"
#include "arranger/shell/host/neighbours.h"
#include "arranger/shell/host/skin.h"
#include "libs/dib/dib.h"
#include "platform/rc/resource_script.h"
#include "platform/ui/core/geometry/command.h"
#include "platform/ui/windows/mdi_area.h"
#include "platform/ui/windows/window.h"

struct ProjektInfo;
class CRepeatButton;
class CToolDlgBar;
class CListDlgBar;
class CFilePanelList;
class CFaderCtrl;
struct FileManager;

class CMainFrame : public platform::Window {
public:
    static constexpr int kToolButtons = 18;
    static constexpr int kColorButtons = 21;
    static constexpr int kMinTrackWidth = 644;
    static constexpr int kMinTrackHeight = 455;
    static constexpr uint32_t kTimerId = 1;

    CMainFrame();
    ~CMainFrame() override;

    // Creates the frame window (its OnCreate builds everything); false when
    // a creation step failed.
    bool LoadFrame(int resourceId, uint32_t style);

    const CDIB* Skin(int index) const;
    static int LoadSkinBitmap(const char* relative, CDIB** image,
                              platform::Palette** palette = nullptr) {
        return ::LoadSkinBitmap(relative, image, palette);
    }

    void ShowStatusText(const char* text);
    void ClearStatusProgress();
    // The string's text, followed by "part/parts" (1-based) when there are
    // several parts.
    void BeginStatusProgress(uint32_t stringId, int32_t part = 0, int32_t parts = 1);
    // A page walker moved over its range from..to (from > to walks backward).
    void DrawStatusProgress(int32_t from, int32_t to, int32_t position);
    // The global progress range.
    void SetProgressRange(int32_t start, int32_t end) {
        progressStart_ = start;
        progressEnd_ = end;
    }
    void StepStatusProgress(int32_t position);
    int ProgressX() const { return progressX_; }

    void BeginBusy() { busy_ = 1; }
    void EndBusy() { busy_ = 0; }
    bool Busy() const { return busy_ != 0; }

    void MinimizeActiveChild();
    // The project of the active project window, null when none is open.
    ProjektInfo* ActiveProjekt() const;
    // The frame's own texts again from the current resources.
    void OnLanguageChanged();
    // One idle check: runs while nothing plays or records.
    void IdleStep();
    void OnWindowTileHorz();
    // Raises and activates the frame and gives the keyboard to a project
    // window (the active one when null), or to the frame when none is open,
    // so keys such as Space reach it without a click.
    void FocusProjectWindow(platform::Window* child = nullptr);
    void OnRestoreLayout();
    void RecalcLayout();

    // The file-manager panel (file_manager.cpp).
    int CreateFileManager();
    void LayoutFileManager();
    void FillFileList(int panel, int refillFolderList);
    void FillDriveFolderList(int panel, int apply);
    void FillFolderPathList(int panel);
    // The panel buttons: the first CD-ROM drive with a disc in panel 0, the
    // program's synthesizer folder in panel 1.
    void ShowFirstCdRomInFileManager();
    void ShowSynthFolderInFileManager();
    void SelectListEntry(int panel, const char* text);
    void SelectPrevListEntry();
    void SelectNextListEntry();
    void PageListBack();
    void PageListForward();
    // Commands 33419, 33420, 33394 and 33395 while the active panel's file
    // list has the focus; false otherwise.
    bool ListNavigation(int id);
    CFilePanelList* FileList(int panel) const;
    CFilePanelList* FolderList(int panel) const;
    CFaderCtrl* ListFader(int panel) const;
    CRepeatButton* PanelButton(int id) const;
    FileManager* FileManagerState() const { return fileManager_.get(); }

    platform::MdiArea& MdiClient() { return mdi_; }
    CToolDlgBar* ToolBar() const { return toolBar_.get(); }
    CToolDlgBar* ColorBar() const { return colorBar_.get(); }
    CListDlgBar* FileManagerBar() const { return listBar_.get(); }
    CRepeatButton* ToolButton(int i) const { return toolButtons_[i].get(); }
    CRepeatButton* ColorButton(int i) const { return colorButtons_[i].get(); }
    CCaptionPainter& CaptionPainter() { return painter_; }

    // The frame border and title band height of the caption (the system
    // metrics as the frame last read them).
    int FrameBorder() const { return border_; }
    int TitleHeight() const { return caption_; }
    // The caption buttons in window coordinates (0 close, 1 maximise or
    // restore, 2 minimise).
    platform::Rect CaptionButtonRect(int which) const;

    platform::LResult onMessage(uint32_t msg, platform::WParam wp, platform::LParam lp) override;
    bool onCommand(int id) override;
    bool onUpdateCommandUI(int id, platform::CmdUI& ui) override;
    // Whether a handler that acts takes the id somewhere on the route of
    // routeCommand (the active project window's view and document, the
    // frame, the application).
    bool RouteHasHandler(int id);
    bool routeCommand(int id) override;
    bool routeUpdateCommandUI(platform::CmdUI& ui) override;
    bool preTranslateMessage(uint32_t msg, platform::WParam wp, platform::LParam lp) override;
    // Destroys the keys in use and takes the accelerator table of that id.
    void SetAcceleratorTable(int id) { acceleratorTable_ = id; }
    platform::Window* activeChildFrame() const override { return mdi_.active(); }

private:
    int acceleratorTable_ = 2;
    int OnCreate();
    template <typename Frame>
    friend std::optional<platform::LResult> RouteCaptionMessage(Frame&, uint32_t, platform::WParam,
                                                                platform::LParam);
    void OnNcPaint(platform::Canvas& dc);
    platform::LResult OnCaptionPaint(platform::WParam active, platform::LParam info);
    void OnNcLButtonDown(int hit, platform::Point screen);
    void OnMouseMove(platform::Point client);
    void OnLButtonUp();
    void OnNcLButtonDblClk(int hit);
    void OnTimer();
    void OnClose();
    void OnStartAnalyser();
    void OnDeleteHdProject();
    void OnToggleToolBar();
    void OnToggleColorBar();
    void DrawCaptionButton(int which, int image);
    void DrawCaptionButtons();
    platform::CommandRoute ActiveRoute();
    void OnListParentFolder(int panel);
    void OnListScrollButton(int id);
    platform::LResult OnListFaderMoved(platform::WParam id);
    void PlaceListFader(int panel);
    void ListStep(int id);

    std::array<CDIB*, kSkinImageCount> skin_{};
    std::vector<std::unique_ptr<CDIB>> resourceBitmaps_;
    std::unique_ptr<CDIB> icon_;
    int closePressed_ = 0, minPressed_ = 0, maxPressed_ = 0, captured_ = 0;
    platform::MdiArea mdi_;
    CClientBackWnd clientBack_;
    std::array<std::unique_ptr<CRepeatButton>, kToolButtons> toolButtons_;
    std::array<std::unique_ptr<CRepeatButton>, kColorButtons> colorButtons_;
    std::unique_ptr<CToolDlgBar> toolBar_;
    std::unique_ptr<CToolDlgBar> colorBar_;
    std::unique_ptr<CListDlgBar> listBar_;
    int busy_ = 0;
    CCaptionPainter painter_;
    std::unique_ptr<platform::Font> captionFont_;
    std::unique_ptr<platform::Font> titleFont_;
    int border_ = 4;
    int caption_ = 18;
    int progressX_ = 0;
    int32_t progressStart_ = 0, progressEnd_ = 0;
    platform::CommandMap commands_;
    uint64_t lastKeepAlive_ = 0;
    int idlePanel_ = 1;
    std::unique_ptr<FileManager> fileManager_;
};

extern CMainFrame* g_pMainFrame;
// The play clock as last copied by the frame's timer (the position with its
// low four bits cleared).
extern PlayClockValues g_PlayClock;

// Folder helpers: EnsureFolder makes the folder part of the path (one level)
// when it is missing and copies it to out when it exists; EnsureFolderPath
// does nothing when the folder exists already.
void EnsureFolder(const char* path, char* out, size_t outSize);
void EnsureFolderPath(const char* path, char* out, size_t outSize);
