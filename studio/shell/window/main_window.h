#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/drives/folder_watcher.h"
#include "platform/ui/core/geometry/command.h"
#include "platform/ui/dialogs/dialog.h"
#include "platform/ui/dialogs/file_dialog.h"
#include "platform/ui/drawing/cursor.h"
#include "studio/engine/pads/offline_render.h"
#include "studio/lists/setup_file_search.h"
#include "studio/shell/dialogs/perf_monitor.h"
#include "studio/shell/keyboard/split_list_box.h"
#include "studio/shell/studio_settings.h"
#include "studio/shell/window/main_skin_layout.h"

namespace studio {

class CFtpSession;
class CPlayList;
struct FileEntry;
struct ListDragInfo;
class CSoundEngine;
class CDeckTransport;
class CGraphicsWnd;
class CMiniModeWnd;
class CVideoMonitorWnd;
class CMasterEqWnd;
class GraphicsFrameSource;
class CSetupBank;
class RenderHost;

// What the main window asks of whoever owns the program's engine (the
// application, across the window's passes).
class EngineHost {
public:
    // Null until a pass made one.
    virtual CSoundEngine* Engine() = 0;
    // Takes the engine a first pass made and starts the engine timer over
    // it; false when the timer does not run.
    [[nodiscard]] virtual bool AdoptEngine(std::unique_ptr<CSoundEngine> engine) = 0;

protected:
    ~EngineHost() = default;
};

// The studio's main window: the dialog of template 1042 made into the
// skinned, shaped player window with the decks, lists and master section of
// the skin. One per pass of the application. GUI thread.
class CTolvarDlg : public platform::Dialog, private KeyboardHost {
public:
    // Without a host (tests) the window runs without an engine.
    CTolvarDlg(StudioSettings& settings, EngineHost* engines);
    ~CTolvarDlg() override;

    // Builds the window from its template and initialises it; false when it
    // quit at once (no template, skin bitmaps or sound engine).
    bool OnInitDialog();
    // Shows the window and runs until it ends; the end code (IDOK, IDCANCEL).
    int RunModal();
    void EndDialog(int code);

    void PrepareQuit();
    // Ends the program as Exit answered Yes does (SIGTERM, SIGHUP).
    void EndWithoutAsking();
    void onCancel() override;
    void onOK() override;
    void ApplyWindowShape();
    int ExpandMode() const { return expandMode_; }
    const MainSkinLayout& Skin() const { return skin_; }
    const platform::CursorPicture& Cursor() const { return cursor_; }
    // A deck's sequence tick interval in microseconds, as the pitch set it.
    int64_t TickInterval(int deck) const { return tickInterval_[deck & 1]; }
    // Sees every MIDI message (source, message) that reaches the window,
    // before the routing picks its bank.
    std::function<void(int source, uint32_t message)> midiIn;
    // Whether the program is in the foreground (the system's answer unless
    // replaced).
    std::function<bool()> isForeground;

    platform::LResult onMessage(uint32_t msg, platform::WParam wp, platform::LParam lp) override;
    // The window's commands, each with its handler and, where its state
    // decides, an update rule; a command missing from the table is grey in
    // the menu and its skin button disabled.
    bool onUpdateCommandUI(int id, platform::CmdUI& ui) override;
    const platform::CommandMap& Commands() const { return commands_; }
    // Applies the update rules to the skin's buttons.
    void UpdateCommandButtons();
    // The tip of a control: its command's menu text without the mnemonic
    // and the accelerator, else the string of the control's id; empty when
    // it has neither.
    static std::string ControlToolTip(int id);
    // The main menu under the Menu button; the chosen command.
    int ShowMainMenu();

    // The play list: "StartUp.mpl" at start, the list texts after changes.
    void LoadStartUpList();
    void UpdateListInfo();
    void OnLoopList();
    void OnShuffle();
    void OnListInfo();
    // The scrollers and deck markers beside the lists.
    void UpdateFileScroller();
    void UpdatePlayListScroller();
    void ScrollListToDecks(bool follow);
    void OnListChanged(int id);
    CDeckTransport* Decks() { return decks_.get(); }
    const CPerfMonitorDlg& Monitor() const { return monitor_; }
    // The list notifications and drops.
    void OnFileListDblClk();
    void OnFileListSelChange();
    void OnDirListSelChange();
    void OnPlayListSelChange();
    void OnDelete();
    void RemovePlayListEntry(int index);
    int OnQueryDropTarget(int target, const ListDragInfo* info);
    void OnDropOnTarget(int target, const ListDragInfo* info);
    void OnDropOnList(uint32_t targetAndIndex, const ListDragInfo* info);
    void AssignEntryToSlot(int slot, int deck, const FileEntry& entry);
    void LoadVideoPad(CSetupBank& bank, int slot, const FileEntry& entry);
    void PreListenAudio(const FileEntry& entry);
    // The video preview slot of the current bank shows the file in the
    // video monitor.
    void PreviewVideo(const std::string& path);
    bool PreListenSounds() const;
    void StopSlotNotes();
    void ScrollPlayListRowDown();
    void ScrollPlayListRowUp();
    void OnLoadList();
    void OnSaveList();
    void OnClearList();
    void CopyToPlayList(bool selectedOnly);
    void OnScanCd();
    void OnScanFtp();
    void ShowFolderInFileList(const std::string& folder);
    // The file list follows its local folder: a change there, told by the
    // folder watcher, refills it once the changes have rested this long.
    static constexpr uintptr_t kFolderTimer = 3;
    static constexpr uint32_t kFolderRestMs = 250;
    void OnDriveChanged(int drive);
    void OnVScroll(int id, int code, int position);
    void ReloadDeckEntry(int deck);
    void FetchFtpEntry(FileEntry* entry);
    // step -1 skips back, +1 forward.
    void OnSkip(int step);
    void SetListMode(int mode);
    int ListMode() const { return listMode_; }
    // The FTP connection the file list browses; ScanFTP makes one through
    // the connect dialog (or the factory, where one is set) and closes it
    // again.
    void SetFtpSession(std::unique_ptr<CFtpSession> session);
    CFtpSession* FtpSession() const { return ftp_.get(); }
    std::function<std::unique_ptr<CFtpSession>()> ftpSessionFactory;
    CSplitListBox& SplitList() { return splitList_; }
    // Opens or closes the graphics window (command 57673).
    void ToggleGraphicsWindow();
    bool GraphicsOpen() const { return graphicsOpen_; }
    CGraphicsWnd* Graphics() const { return graphics_.get(); }
    // What the graphics window shows (null until the video engine exists).
    GraphicsFrameSource* graphicsSource = nullptr;
    // The video monitor (button 1755), shown and hidden under the video
    // lock; null until first shown.
    void ShowVideoMonitor(bool show);
    CVideoMonitorWnd* VideoMonitor() const { return videoMonitor_.get(); }
    // The video thread's frame: the graphics window draws when open, else
    // the monitor's display window when it is ready.
    void PaintVideoFrame();
    // The mini-mode window, which shows the decks' Play, Stop and times too.
    void SetMiniModeWindow(platform::Window* mini) { miniMode_ = mini; }
    CMiniModeWnd* MiniMode() const { return miniWnd_.get(); }
    // Small (32865): the mini-mode window in place of this one; the flag
    // holds while it stands in.
    void OnSmallMode();
    bool InMiniMode() const { return miniModeFlag_; }
    void SetMiniModeFlag(bool on) { miniModeFlag_ = on; }
    // The level of the mixed output (0..32,767) for the main meter and the
    // mini-mode window's peak.
    void SetMainPeak(int level);
    // Posts BM_SETCHECK to the button only when its check state differs.
    void SetButtonCheck(int id, int state);
    static void SetButtonCheck(platform::Window* button, int state);
    // Set when the graphics window gives the screen back: the next WM_SIZE
    // of at least 640 x 480 places the window again at its saved position,
    // centred when a coordinate of it is 0.
    void SetReplaceFlag() { replaceFlag_ = true; }
    bool ReplaceFlag() const { return replaceFlag_; }
    void OnSize(int cx, int cy);
    // The current deck's setup saved, or rendered to a WAVE or an AVI file,
    // each after its save dialog; grey while a render runs, the AVI render
    // also while the video engine has no AVI output. The renders' results.
    static bool IsRenderCommand(int id);
    bool RenderCommandEnabled(int id) const;
    void OnSaveSetup();
    bool OnRenderWave();
    bool OnRenderAvi();
    // The play list's print file, "<list title>.TCX" in the data folder,
    // shown by the TOC viewer.
    bool OnPrintToc();
    // The about box and the options sheet (Menu, About button).
    void OnAbout();
    void OnOptions();
    // The CDDB button: the titles of the file list's CD tracks from the
    // disc found for the CD's track offsets.
    void OnCddbLookup();
    static constexpr int kCddbButton = 1825;
    // The Master EQ button: opens the master equaliser below the window, or
    // closes it; the button shows which.
    void OnMasterEq();
    CMasterEqWnd* MasterEq() const { return masterEq_.get(); }
    // The Link button: the menu of web pages at the button's bottom-right
    // corner; the chosen command.
    int OnLinkMenu();
    // Help: the studio's help page, installed with the program, opened at
    // the topic of its main window; false when no opener could start.
    static std::string StudioHelpPage();
    static std::string HelpPageAddress(const std::string& page);
    std::string helpPage = StudioHelpPage();
    bool OnHelp();

    // The export, CD and network commands. MakeMP3 encodes the play list,
    // Rip the file list (its selection, when it has one), each song to a
    // file named after its title or the preset name, the MP3s tagged from
    // their songs; BurnCD writes the play list to a disc, Copy CD the file
    // list's tracks. Every export greys the others while it runs.
    struct EncoderChoice {
        int32_t encoder = 2; // 1 WAVE, 2 and 4 MP3, 8 WMA, 16 MP2
        EncoderSettings settings;
        std::string folder; // drive path
        std::string preset = "Default";
    };
    // What the commands hand their work to; tests replace the pieces.
    struct ExportServices {
        // The encoder settings dialog; false when it was cancelled.
        std::function<bool(platform::Window* owner, EncoderChoice* choice)> askEncoder;
        // One song of the left deck to path (its extension set by the
        // encoder); false when it failed or was stopped.
        std::function<bool(CSetupBank* bank, const std::string& path, const EncoderChoice& choice)>
            encode;
        // The song's ID3v1 fields appended to the file just written (a
        // drive path).
        std::function<bool(const std::string& path, const FileEntry& song)> tag;
        // The single song of command 32855, with its own settings dialog.
        std::function<bool(CSetupBank* bank, const std::string& path, platform::Window* owner)>
            encodeSong;
        // The burn TOC at toc (UTF-8) written to discs from the play list.
        std::function<int(platform::Window* owner, const std::string& toc, CPlayList& list)>
            writeCd;
        std::function<void(platform::Window*owner)> discInfo, driveInfo;
        std::function<bool()> recorderPresent;
        std::function<bool(const std::string& program, const std::vector<std::string>& arguments)>
            startProgram;
        std::function<bool(const std::string& address)> shellOpen;
    };
    ExportServices exportServices;
    void OnMakeMp3();
    void OnFileRip();
    void OnWriteSongMp3();
    void OnBurnCd();
    void OnCopyCd();
    void OnCdDiscInfo();
    void OnCdDriveInfo();
    void OnCddbSubmit();
    void OnCddbClearCache();
    void OnCddbUserInfo();
    bool OnSiblingEditor();
    bool OnWebPage(int id);
    // The sibling editor, "Quillet/Quillet" in the program folder.
    static std::string SiblingEditorPath();
    std::string siblingEditor = SiblingEditorPath();
    // The address setting of a web-page command ([Links] MakerWebPage,
    // CddbWebPage, CodecWebPage); empty when not set.
    static std::string WebPageAddress(int id);
    // Enables or disables every child window, and theirs.
    void EnableAllControls(bool enable);
    bool ExportRunning() const;
    // Whether the recording system has a recorder (asked once per window).
    bool RecorderPresent();

private:
    // The initialisation the template's build runs; always false, the
    // window sets its focus itself.
    bool onInitDialog() override;
    [[nodiscard]] bool InitSkinWindow();
    [[nodiscard]] bool InitSoundEngine();
    CSoundEngine* Engine() const { return engines_ ? engines_->Engine() : nullptr; }
    void ResetKeyboardSettings();
    void QuitQuestion(bool fromExit);
    void Quit(int code);
    void OnKnobChanged(int id, int value);
    void OnMidiInData(int source, uint32_t message);
    void BuildCommandMap();
    void OnMenuButton();
    // A page of the list up or down, from its Up or Down button.
    void ScrollListPage(int list, bool up);
    // Fills the tip a WM_NOTIFY asks for; false for other notices.
    bool AnswerToolTip(platform::LParam lp);
    void OnTimer(uintptr_t id);
    void OnDeckRequest(uint32_t request, int deck);
    void DrainSequences();
    void UpdateEscapeFlag();
    void OnDestroy();
    bool IsForeground() const;
    // Dragging the window by its body (client coordinates).
    void OnLButtonDown(platform::Point at);
    void OnMouseMove(platform::Point at);
    void OnLButtonUp();
    platform::LResult OnMouseMessage(uint32_t msg, platform::WParam wp, platform::LParam lp);
    // A button, menu item or accelerator's command (from: the window that
    // sent it, 0 from a menu).
    void OnCommandMessage(int id, int code, platform::LParam from);
    bool dragging_ = false;
    platform::Point dragStart_{};
    // The decks' transport and the messages it answers.
    void CreateDecks();
    bool OnDeckMessage(uint32_t msg, platform::WParam wp, platform::LParam lp);
    void OnPlayListDblClk();
    // A position slider seeks its deck when let go or pushed past an end.
    void OnHScroll(int code, int position, platform::LParam slider);
    platform::Window* MiniModeItem(int id) const;
    bool OnListMessage(uint32_t msg, platform::WParam wp, platform::LParam lp,
                       platform::LResult* result);
    bool OnListCommand(int id, int code);
    void AfterPlayListScroll();
    void StopPreListen();
    void FollowFileListFolder();
    void RefillFileList();
    std::string DraggedPath(const ListDragInfo& info) const;
    // What the keyboard's keys call.
    int CurrentDeck() override;
    void SwitchToDeck(int deck) override;
    void SetStopButtonState(int deck, int state) override;
    void HaltDeck(int deck) override;
    void SetPlayButtonState(int deck, int state) override;
    void TogglePlayDeck(int deck) override;
    void TogglePadHold(int pad) override;
    void UpdateSlotDisplay(int pad, int state, int redraw, int deck) override;
    void DumpPerfCounters() override;
    void TogglePerfMonitor() override;
    void StepVisualEffect(int step) override;
    int KeybVelocity() override { return settings_.keybVelocity; }
    int KeybMidiChannel() override { return settings_.keybMidiInChannel; }
    // The open or save dialog of play-list files, in Library-Path.
    platform::FileDialogOptions PlayListDialog(bool open) const;
    // An offline render runs (the window then takes no commands).
    bool RenderRunning() const;
    // The renders play and stop the decks through the transport.
    void InstallRenderHost();
    void RemoveRenderHost();
    CSetupBank* CurrentBank() const;
    // A save dialog named after the current deck's setup, in the folder.
    platform::FileDialogOptions SetupFileDialog(int title, const char* filter,
                                                const std::string& folder) const;
    // The chosen file as a drive path, with the extension when it has none.
    bool RunSetupFileDialog(platform::FileDialogOptions& o, const char* extension,
                            std::string* path);
    // The checks and the save dialog of a render; false when it is not to run.
    bool PrepareDeckRender(int command, std::string* path);
    // An export begins: the render-busy mark set and the output restored;
    // false (the mark cleared) when the output cannot be restored.
    bool EnterExport();
    void LeaveExport();
    void BindExportCommands();
    struct ExportItem {
        FileEntry* entry;
        int number;
    };
    void EncodeItems(const std::vector<ExportItem>& items, int progressText);
    bool exporting_ = false;
    int recorderPresent_ = -1;

    StudioSettings& settings_;
    EngineHost* engines_;
    platform::CommandMap commands_;
    // The window of the command being carried out (0 from a menu).
    platform::LParam commandFrom_ = 0;
    MainSkinLayout skin_;
    CSplitListBox splitList_{this};
    std::function<void(int deck, int state)> setPlayButton_, setStopButton_;
    std::unique_ptr<CGraphicsWnd> graphics_;
    std::unique_ptr<CVideoMonitorWnd> videoMonitor_;
    bool OnVideoMessage(uint32_t msg, platform::WParam wp, platform::LParam lp);
    // The video slots' notes (WM_VIDEO_NOTE_ON and _OFF): ranges, key effects,
    // the mirror of slot 16 to 17.
    int OnVideoSlotNoteOn(uintptr_t slotAndBank, uint32_t message);
    int OnVideoSlotNoteOff(uintptr_t slotAndBank, uint32_t message);

public:
    void ForwardVideoNote(bool on, uint32_t bank, int slot, uint32_t message);
    void ShowAndClearVideoMonitor();
    void ResetSlotVideoRange(SetupSlot* slot);
    // The video preview slot of the current bank gives up its video.
    void ResetPreviewVideoSlot();

private:
    bool graphicsOpen_ = false;
    void OnGraphicsClosed();
    platform::CursorPicture cursor_;
    CPerfMonitorDlg monitor_;
    int expandMode_ = 3;
    bool closing_ = false;
    bool active_ = false;
    int endCode_ = 0;
    bool ended_ = false;
    bool initialised_ = false;
    uint32_t backgroundSince_ = 0;
    int64_t tickInterval_[2] = {0, 0};
    std::unique_ptr<CDeckTransport> decks_;
    std::unique_ptr<RenderHost> renderHost_;
    // The setup readers' search for moved files, from the settings' folders.
    SearchFolders searchFolders_;
    std::unique_ptr<SetupFileSearch> fileSearch_;
    platform::Window* miniMode_ = nullptr;
    std::unique_ptr<CMasterEqWnd> masterEq_;
    std::unique_ptr<CMiniModeWnd> miniWnd_;
    bool miniModeFlag_ = false;
    bool replaceFlag_ = false;
    std::unique_ptr<CFtpSession> ftp_;
    int16_t preListenVoice_ = -1;
    bool preListenActive_ = false;
    int preListenIndex_ = -0x7FFF;
    int previewIndex_ = -0x7FFF;
    int listMode_ = 2;
    bool listPlay_ = false;
    std::unique_ptr<platform::FolderWatcher> folderWatcher_;
};

// The program's play-list and music folders in its data folder.
std::string LibraryFolder();
std::string MyMusicFolder();

} // namespace studio
