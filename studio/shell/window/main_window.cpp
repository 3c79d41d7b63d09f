/*
 * Builds the skinned main window, makes or reuses the sound engine behind it, and routes the
 * window's messages to the decks, lists, graphics window and settings. RunModal drives a pass: the
 * template's build runs onInitDialog, which sets up skin, decks and lists before the engine, then
 * events are pumped until EndDialog sets a flag or the window is gone. Messages enter at
 * onMessage, where a running render blocks commands, and the deck and list handlers are asked
 * before the switch. The banks, the quit flags and the Esc flag are globals shared with the engine
 * side, so engine changes here are made under gEngineLock. A quit must pass through PrepareQuit
 * before the window is destroyed, because OnDestroy shuts the sound output down only when a quit
 * was requested.
 */
#include "studio/shell/window/main_window.h"

#include <algorithm>
#include <cctype>
#include <ctime>

#include <cstdio>

#include "platform/core/codepage.h"
#include "platform/profile/folders.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/core/messages/key_state.h"
#include "platform/ui/dialogs/dialog.h"
#include "platform/ui/windows/application.h"
#include "platform/ui/windows/window_services.h"
#include "resources/studio/resource.h"
#include "studio/engine/output/engine_timer.h"
#include "studio/engine/output/sound_engine.h"
#include "studio/engine/pads/offline_render.h"
#include "studio/engine/program/studio_strings.h"
#include "studio/engine/setups/setup_bank.h"
#include "studio/lists/ftp_session.h"
#include "studio/lists/list_commands.h"
#include "studio/lists/my_list_box.h"
#include "studio/lists/song_info_dialog.h"
#include "studio/shell/dialogs/master_eq_wnd.h"
#include "studio/shell/dialogs/mini_mode_wnd.h"
#include "studio/shell/dialogs/owner_draw_menu.h"
#include "studio/shell/studio_app.h"
#include "studio/shell/video/graphics_wnd.h"
#include "studio/shell/video/video_monitor_wnd.h"
#include "studio/shell/window/deck_transport.h"
#include "studio/skin/key_forward.h"
#include "studio/skin/skin_control.h"

namespace studio {

using namespace platform;

namespace {

constexpr int kSplitList = 1015;
constexpr int kListModeButton = 1752;
constexpr uintptr_t kMeterTimer = 1;
constexpr uintptr_t kOutputTimer = 2;
constexpr uint32_t kMidiInData = MM_MIM_DATA;
constexpr int kCmdGraphicsWindow = 57673;

} // namespace

namespace {

constexpr int kFileScroller = 1868, kPlayListScroller = 1869;
constexpr int kDeckMarker[2] = {1342, 1343};
// The commands that make the left or the right deck current.
constexpr int kCmdLeftDeckCurrent = 1718, kCmdRightDeckCurrent = 1719;

// Counts whole rows: a list 117 pixels high with 13-pixel items shows 9, and a row cut off at the
// bottom is not counted. An item height of 0 is taken as 1, which avoids a division by zero.
int VisibleRows(const CMyListBox& list) {
    return list.clientRect().height() / std::max(1, list.getItemHeight());
}

// Scales a scroller to a list of n items of which v show; the range.
int ScaleListScroller(CSkinSlider* slider, int n, int v) {
    // A skin without this slider gives a range of 0.
    if (!slider)
        return 0;
    int w = 0, h = 0;
    slider->GetClientSize(&w, &h);
    // The slider's own height goes in, because the thumb size that comes back is in its pixels.
    const ScrollerScale scale = ScaleScroller(n, v, h);
    slider->SetThumbSize(w, scale.thumb);
    slider->SetRange(0, scale.range);
    return scale.range;
}

} // namespace

// Makes no window yet: OnInitDialog does that. The settings are held by reference and the host by
// pointer, so both must outlive this object.
CTolvarDlg::CTolvarDlg(StudioSettings& settings, EngineHost* engines)
    : Dialog(IDD_TOLVAR_DIALOG, nullptr), settings_(settings), engines_(engines),
      cursor_(LoadResourceCursor(IDC_MAIN_CURSOR)) {
    // A second start finds the running program by this class.
    setClassName("MyNewClass");
    BuildCommandMap();
}

CTolvarDlg::~CTolvarDlg() {
    // Its thread posts to this window.
    folderWatcher_.reset();
    RemoveRenderHost();
    // miniMode_ is a plain pointer to the window freed next, so it is cleared first.
    SetMiniModeWindow(nullptr);
    miniWnd_.reset();
    // The forward target is a program-wide pointer to a member of this object. It is cleared only
    // if it is still ours, so a target set by another window stays.
    if (KeyForwardTarget() == &splitList_)
        SetKeyForwardTarget(nullptr);
    // The graphics window tells this window of its end: it goes first.
    graphics_.reset();
    ShowVideoMonitor(false);
    videoMonitor_.reset();
    // The global search pointer would dangle once fileSearch_ is freed; a search installed by
    // someone else is left alone.
    if (GetProgramMissingFileSearch() == fileSearch_.get())
        SetMissingFileSearch(nullptr);
    // Destroyed here rather than in the base destructor, while this class's message handler and
    // the members it uses still exist.
    if (exists())
        destroy();
}

// Loads the skin, then sizes the window to its picture and creates the controls, lists, mini
// window and decks. The result is false only when the skin does not load; the later steps tolerate
// missing controls.
bool CTolvarDlg::InitSkinWindow() {
    if (!skin_.LoadSkin())
        return false;
    setWindowRegion(FullWindowShape(), true);
    const int w = skin_.up.Width(), h = skin_.up.Height();
    Rect r = Rect::fromSize(0, 0, w, h);
    // Both saved coordinates must be 0 or more to be used. Otherwise the window is centred in the
    // work area: a skin 800 wide in an area from 0 to 1920 starts at 560.
    if (settings_.masterDlgLeft >= 0 && settings_.masterDlgTop >= 0) {
        r = Rect::fromSize(settings_.masterDlgLeft, settings_.masterDlgTop, w, h);
    } else {
        const Rect a = WorkArea();
        r = Rect::fromSize(a.left + (a.width() - w) / 2, a.top + (a.height() - h) / 2, w, h);
    }
    moveWindow(r);
    // The split list stays hidden and holds the focus, so that the computer
    // keyboard plays the sampler.
    if (!subclassItem(kSplitList, splitList_))
        splitList_.create("", WS_CHILD, {}, this, kSplitList);
    splitList_.moveWindow(Rect::fromSize(197, 272, 484, 117));
    splitList_.showWindow(SW_HIDE);
    SetKeyForwardTarget(&splitList_);
    skin_.Build(this);
    enableToolTips(true);
    skin_.CreateLists(this, &settings_);
    if (CMyListBox* files = skin_.List(IDC_WAVE_LIST))
        files->ftpClosed = [this] { ftp_.reset(); };
    if (CMyListBox* songs = skin_.List(IDC_PLAY_LIST))
        for (int id : kDeckMarker)
            if (auto* marker = skin_.Control<CSkinSlider>(id)) {
                // A marker's positions are the visible rows: with 9 rows the range is 0 to 8 and
                // the marker starts at 8. A list lower than one row still gives the valid range 0
                // to 0.
                const int last = std::max(0, VisibleRows(*songs) - 1);
                marker->SetRange(0, last);
                marker->SetTimerPeriod(200);
                marker->SetPos(last);
            }
    // The assignment below frees any earlier mini window, so the plain pointer to it is dropped
    // first.
    SetMiniModeWindow(nullptr);
    miniWnd_ = std::make_unique<CMiniModeWnd>(*this);
    const Rect main = screenRect();
    // The pointer is set only when the window was created; while it is null, OnSmallMode does
    // nothing and the main window stays visible.
    if (miniWnd_->Create(
            Rect::fromSize(main.left, main.bottom, skin_.miniUp.Width(), skin_.miniUp.Height())))
        SetMiniModeWindow(miniWnd_.get());
    CreateDecks();
    InstallRenderHost();
    UpdateCommandButtons();
    // Loaded before the scrollers are updated, since their range comes from the number of entries.
    LoadStartUpList();
    // This may move the list's top row, which UpdatePlayListScroller then reads.
    ScrollListToDecks(false);
    UpdatePlayListScroller();
    UpdateFileScroller();
    return true;
}

void CTolvarDlg::UpdateFileScroller() {
    CMyListBox* files = skin_.List(IDC_WAVE_LIST);
    auto* slider = skin_.Control<CSkinSlider>(kFileScroller);
    if (!files || !slider)
        return;
    // The end of the range stands for the first row, so the scroller is put at the top of the
    // list.
    slider->SetPos(ScaleListScroller(slider, files->getCount(), VisibleRows(*files)));
    slider->invalidate(false);
}

void CTolvarDlg::UpdatePlayListScroller() {
    CMyListBox* songs = skin_.List(IDC_PLAY_LIST);
    auto* slider = skin_.Control<CSkinSlider>(kPlayListScroller);
    if (!songs || !slider || !skin_.PlayList())
        return;
    const int range = ScaleListScroller(slider, skin_.PlayList()->GetCount(), VisibleRows(*songs));
    // The position runs against the row number: with a range of 20, top row 0 gives 20 and top row
    // 5 gives 15.
    slider->SetPos(range - songs->getTopIndex());
}

// Has PlaceDeckMarkers work out the top row and both marker positions from the decks' entries and
// play states, then applies them. The left marker's maximum serves as the limit for both.
void CTolvarDlg::ScrollListToDecks(bool follow) {
    CMyListBox* songs = skin_.List(IDC_PLAY_LIST);
    CPlayList* list = skin_.PlayList();
    auto* marker = skin_.Control<CSkinSlider>(kDeckMarker[0]);
    if (!songs || !list || !marker)
        return;
    const int entries[2] = {list->GetDeckEntry(0), list->GetDeckEntry(1)};
    // deckPlayState is a callback that may be unset; a deck then counts as not playing.
    const bool playing[2] = {list->deckPlayState && list->deckPlayState(0) != 0,
                             list->deckPlayState && list->deckPlayState(1) != 0};
    const DeckMarkers m = PlaceDeckMarkers(songs->getTopIndex(), VisibleRows(*songs), entries,
                                           playing, follow, marker->GetMax());
    // Set only on a real change, so that an unchanged list is not scrolled again.
    if (m.top != songs->getTopIndex())
        songs->setTopIndex(m.top);
    for (int d = 0; d < 2; ++d)
        if (auto* s = skin_.Control<CSkinSlider>(kDeckMarker[d]))
            s->SetPos(m.marker[d]);
}

// Brings the controls around a list in line after its content changed. For the file list this also
// selects the drive in the directory list, remembers the folder in the settings and shows its
// path.
void CTolvarDlg::OnListChanged(int id) {
    if (id == IDC_PLAY_LIST) {
        UpdatePlayListScroller();
        return;
    }
    if (id != IDC_WAVE_LIST)
        return;
    UpdateFileScroller();
    CMyListBox* files = skin_.List(IDC_WAVE_LIST);
    CMyListBox* dirs = skin_.List(IDC_DIR_LIST);
    const std::string folder = files ? files->GetCurrentFolder() : std::string();
    if (dirs && dirs->getCount() > 0 && !folder.empty()) {
        char drive[8];
        // Drive entries have the form "[-c-]", so a folder on C: looks for "[-c-]". The cast is
        // needed because tolower is undefined for negative char values.
        std::snprintf(drive, sizeof drive, "[-%c-]",
                      std::tolower(static_cast<unsigned char>(folder[0])));
        dirs->setCurSel(dirs->FindText(drive));
    }
    // An empty folder leaves the remembered path as it was, while the path text below is blanked.
    if (files && !folder.empty())
        settings_.wavePath = folder;
    if (auto* path = skin_.Control<CSkinText>(IDC_PATH_NAME))
        path->SetText(folder);
}

void CTolvarDlg::LoadStartUpList() {
    CPlayList* list = skin_.PlayList();
    const std::string path = FindStartUpList();
    if (list && !path.empty())
        list->LoadFromFile(path);
    // Runs without a start-up list too, so the texts match whatever the play list holds.
    UpdateListInfo();
}

void CTolvarDlg::UpdateListInfo() {
    CPlayList* list = skin_.PlayList();
    if (!list)
        return;
    // The three texts are made in one go from the list; a display the skin lacks is skipped.
    const ListInfoTexts texts = MakeListInfoTexts(*list);
    if (auto* meter = skin_.Control<CBlinkDisplay>(IDC_CD_TIME_LEVEL))
        meter->SetLevel(texts.meter);
    if (auto* time = skin_.Control<CSkinText>(IDC_CD_TIME))
        time->SetText(texts.time);
    if (auto* title = skin_.Control<CSkinText>(IDC_CD_TITEL))
        title->SetText(texts.title);
}

void CTolvarDlg::OnLoopList() {
    auto* button = skin_.Control<CSkinButton>(IDC_LOOP_LIST);
    // The flag is copied from the button instead of being flipped here, so the list follows what
    // the button shows.
    if (skin_.PlayList() && button)
        skin_.PlayList()->repeat = button->GetToggleState() != 0;
}

void CTolvarDlg::OnShuffle() {
    auto* button = skin_.Control<CSkinButton>(IDC_SHUFFLE);
    if (skin_.PlayList() && button)
        skin_.PlayList()->shuffle = button->GetToggleState() != 0;
}

void CTolvarDlg::OnListInfo() {
    CPlayList* list = skin_.PlayList();
    if (!list)
        return;
    CListInfoDlg dlg(list->GetListInfo(), this);
    // Only OK writes the dialog's fields to the songs; the texts are refreshed after Cancel too.
    if (dlg.doModal() == IDOK)
        ApplyListInfoToSongs(dlg, list);
    UpdateListInfo();
}

// Returns true without a host, so the window can run silent. The caller holds gEngineLock.
bool CTolvarDlg::InitSoundEngine() {
    if (!engines_)
        return true;
    // An engine from an earlier pass is kept as it is; the buffer, mode and device settings below
    // are not applied to it again.
    if (CSoundEngine* e = engines_->Engine())
        return e->SetCooperativeLevel();
    auto engine = std::make_unique<CSoundEngine>(static_cast<uint32_t>(settings_.dsBufferSize));
    // The output format, the voices and the recorded pads follow the mode,
    // so it is set before the device opens.
    engine->SetOutputMode(static_cast<uint32_t>(settings_.dsMemMode));
    // The device and the clock the options sheet chose.
    uint8_t guid[16];
    DeviceGuidBytes(settings_.deviceGuid, guid);
    engine->SetConfiguredDevice(guid, settings_.deviceName);
    // Timebase 1 selects the tick clock and every other value the buffer clock.
    gClockMode = settings_.timebase == 1 ? kClockModeTick : kClockModeBuffer;
    if (!engine->OpenDevice())
        return false;
    // The mix buffers take their size from output channel 0, which is asked for after the device
    // has opened.
    OutputChannel* channel = engine->GetOutputChannel(0);
    if (!channel || !engine->AllocMixBuffers(channel->bufferSize))
        return false;
    engine->SetFileBufferSize(settings_.fileBufferSize);
    // Ownership moves to the host here. On the earlier failures the local pointer frees the
    // half-opened engine.
    return engines_->AdoptEngine(std::move(engine));
}

// Runs at each initialisation and so overrides any saved keyboard values. The velocity is also the
// one handed on with incoming MIDI messages.
void CTolvarDlg::ResetKeyboardSettings() {
    settings_.keybVelocity = 100;
    settings_.keybMidiInChannel = 0;
    settings_.keybOctave = 0;
    settings_.keyboardLabels = 1;
    settings_.pcKeyboard = 1;
}

// Success is read from initialised_, not from the build's handler, since onInitDialog returns
// false in every case.
bool CTolvarDlg::OnInitDialog() {
    initialised_ = false;
    if (!build(false))
        PrepareQuit();
    return initialised_;
}

bool CTolvarDlg::onInitDialog() {
    // The decks' new slots convert their samples to the format the engine
    // mixes: a running engine's mode, else the one it will be given.
    CSoundEngine* running = engines_ ? engines_->Engine() : nullptr;
    const uint32_t mode =
        running ? running->GetOutputMode() : static_cast<uint32_t>(settings_.dsMemMode);
    // Mode 4 mixes as format 3 and the other modes are their own format. This must be set before
    // InitSkinWindow, which creates the decks.
    gSlotSettings.mixFormat = mode == 4 ? 3 : mode;
    if (!InitSkinWindow()) {
        PrepareQuit();
        return false;
    }
    {
        std::lock_guard<std::recursive_mutex> lock(gEngineLock);
        if (!InitSoundEngine()) {
            PrepareQuit();
            return false;
        }
    }
    // The search gets a pointer to searchFolders_, which is declared before fileSearch_ and so is
    // destroyed after it. The folders are copied, so a later change of the settings does not reach
    // them from here.
    searchFolders_.wavePath = settings_.wavePath;
    searchFolders_.aviPath = settings_.aviPath;
    searchFolders_.setupPath = settings_.setupPath;
    searchFolders_.programFolder = DrivePathOf(platform::Cp1252FromUtf8(platform::ProgramFolder()));
    fileSearch_ = std::make_unique<SetupFileSearch>(&searchFolders_, this);
    SetMissingFileSearch(fileSearch_.get());
    // Must come before the split list is told whether the computer keyboard is active, because it
    // sets that value.
    ResetKeyboardSettings();
    splitList_.SetPcKeyboardActive(settings_.pcKeyboard);
    SetWindowIcon(this, IDI_MAIN_WINDOW);
    // The meter timer fires about 20 times a second and the output timer once a second; OnTimer
    // tells them apart by id.
    setTimer(kMeterTimer, 50);
    setTimer(kOutputTimer, 1000);
    active_ = true;
    // The hidden list-mode button: this program runs in list mode only.
    if (auto* mode = dynamic_cast<ButtonControl*>(item(kListModeButton)))
        mode->setCheck(1);
    // Hides the list-mode button and the control with the next id.
    for (int id : {kListModeButton, kListModeButton + 1})
        if (Window* mode = item(id))
            mode->showWindow(SW_HIDE);
    // The start-up song plays on the left deck, and only in the program's first pass, not when the
    // window is built again.
    if (gFirstPass && settings_.startUpSong && decks_)
        decks_->OnPlay(0);
    setText(LoadResString(IDS_APP_TITLE));
    // After the window shows, so that a full screen covers it.
    if (settings_.grafikOpen)
        postMessage(WM_COMMAND, MakeCommandWParam(kCmdGraphicsWindow, 0), 0);
    // Set last, so each early return above leaves it false and OnInitDialog reports the failure.
    initialised_ = true;
    return false;
}

// Runs one pass of the window. A window destroyed without EndDialog gives the initial end code 0.
int CTolvarDlg::RunModal() {
    if (!OnInitDialog()) {
        if (exists())
            destroy();
        return IDCANCEL;
    }
    showWindow(SW_SHOW);
    // The hidden list takes the focus so that key presses reach the sampler from the start.
    splitList_.setFocus();
    RunEventsUntil([this] { return ended_ || !exists(); });
    if (exists())
        destroy();
    return endCode_;
}

// Only records the end; RunModal's loop sees the flag and destroys the window after the current
// message has returned.
void CTolvarDlg::EndDialog(int code) {
    endCode_ = code;
    ended_ = true;
}

void CTolvarDlg::PrepareQuit() {
    // The frame thread is ended by the application, which joins it.
    gThreadQuit = 1;
    closing_ = true;
    // An open graphics window opens again at the next start.
    settings_.grafikOpen = graphicsOpen_ ? 1 : 0;
    if (graphicsOpen_ && graphics_) {
        // A nonzero answer to WM_CLOSE means the graphics window stayed open. The open state was
        // saved above because closing clears graphicsOpen_.
        if (graphics_->sendMessage(WM_CLOSE) != 0)
            ShowMessageBox(this, LoadResString(IDS_GRAPHICS_NOT_CLOSED), "", MB_OK);
        else
            graphicsOpen_ = false;
    }
    // Without this flag OnDestroy saves the position and leaves the engine running for the next
    // pass.
    gQuitRequested = 1;
}

void CTolvarDlg::onCancel() {
    // Esc never closes the window.
    if (IsAsyncKeyDown(VK_ESCAPE))
        return;
    PrepareQuit();
    EndDialog(IDCANCEL);
}

void CTolvarDlg::onOK() {
    // Enter does not end the window: the template has no OK button, so the
    // key stays with the focused control.
}

void CTolvarDlg::QuitQuestion(bool fromExit) {
    // Held slots are released before the question appears, and stay released if the answer is No.
    for (auto& bank : gSetupBanks)
        if (CSetupBank* b = bank.load())
            b->ReleaseHeldSlots();
    const int answer =
        ShowMessageBox(this, LoadResString(IDS_QUIT_QUESTION), LoadResString(IDS_WARNING_CAPTION),
                       MB_YESNO | MB_ICONQUESTION);
    // The end code tells RunModal's caller how the user left: IDOK from the Exit command, IDCANCEL
    // from closing the window.
    if (answer == IDYES)
        Quit(fromExit ? IDOK : IDCANCEL);
}

void CTolvarDlg::Quit(int code) {
    // Both decks are halted while the window and its engine are still there.
    if (decks_) {
        decks_->HaltDeck(0);
        decks_->HaltDeck(1);
    }
    PrepareQuit();
    EndDialog(code);
}

void CTolvarDlg::EndWithoutAsking() {
    for (auto& bank : gSetupBanks)
        if (CSetupBank* b = bank.load())
            b->ReleaseHeldSlots();
    Quit(IDOK);
}

void CTolvarDlg::ApplyWindowShape() {
    // A minimised window's rectangle is not its real position and must not be saved.
    if (isIconic())
        return;
    const Rect r = screenRect();
    settings_.masterDlgLeft = r.left;
    settings_.masterDlgTop = r.top;
    // Mode 2 is the reduced shape and mode 3 the full one; another mode leaves the region
    // unchanged.
    if (expandMode_ == 2)
        setWindowRegion(ReducedWindowShape(), true);
    else if (expandMode_ == 3)
        setWindowRegion(FullWindowShape(), true);
}

void CTolvarDlg::OnSize(int cx, int cy) {
    if (!replaceFlag_ || cx < 640 || cy < 480)
        return;
    // Cleared before the moves, since they can bring another WM_SIZE that would place the window
    // again.
    replaceFlag_ = false;
    const Rect r = Rect::fromSize(settings_.masterDlgLeft, settings_.masterDlgTop, skin_.up.Width(),
                                  skin_.up.Height());
    // A saved position of 100, 50 is used directly. With 0, 50 the window is first given its size
    // and then centred.
    if (r.left > 0 && r.top > 0) {
        moveWindow(r, true);
    } else {
        moveWindow(r);
        centerWindow();
    }
}

void CTolvarDlg::OnLButtonDown(Point at) {
    // Capture keeps the mouse messages coming when a fast drag leaves the window.
    setCapture();
    dragStart_ = at;
    dragging_ = true;
}

// With a start point of 30, 10 and the pointer now at 35, 12, the window moves by 5, 2, which
// brings the pointer back to 30, 10 in client coordinates.
void CTolvarDlg::OnMouseMove(Point at) {
    // The window follows the pointer, which so stays at the start point.
    const Rect r = windowRect().offset(at.x - dragStart_.x, at.y - dragStart_.y);
    moveWindow(r, true);
}

void CTolvarDlg::OnLButtonUp() {
    releaseCapture();
    dragging_ = false;
}

bool CTolvarDlg::IsForeground() const {
    if (isForeground)
        return isForeground();
    return IsActiveWindow(this);
}

void CTolvarDlg::OnTimer(uintptr_t id) {
    if (id == kMeterTimer) {
        // Without an engine the meters fall to 0.
        SetMainPeak(Engine() ? Engine()->GetMainPeak() : 0);
        UpdateEscapeFlag();
        DrainSequences();
        if (CSoundEngine* e = Engine())
            e->GrowRecordingBuffers();
        return;
    }
    if (id != kOutputTimer || !Engine())
        return;
    CSoundEngine& e = *Engine();
    // The output is given up only in the background, with no voice sounding and no render running.
    // The last test keeps the release from being repeated each second.
    if (!IsForeground() && e.CountActiveVoices() == 0 && !e.IsRenderBusy() && !e.IsOutputReleased())
        e.ReleaseOutput();
}

void CTolvarDlg::SetMainPeak(int level) {
    if (CLevelMeter* m = skin_.Control<CLevelMeter>(IDC_MAIN_PEAK))
        m->SetLevel(level);
    // The cast of a missing item gives null, so the mini window need not exist.
    if (auto* peak = dynamic_cast<CBlinkDisplay*>(MiniModeItem(IDC_MAIN_PEAK)))
        peak->SetLevel(level);
}

void CTolvarDlg::OnSmallMode() {
    // Checked before hiding, so the user is not left without any window.
    if (!miniMode_ || !miniMode_->exists())
        return;
    showWindow(SW_HIDE);
    miniModeFlag_ = true;
    miniMode_->showWindow(SW_SHOW);
}

void CTolvarDlg::OnKnobChanged(int id, int value) {
    switch (id) {
    case IDC_PITCH_LEFT:
    case IDC_PITCH_RIGHT: {
        // The knob's middle, 200, is 0 %, and each step is 0.1 %: 250 gives 5.0 and 0 gives -20.0.
        const double pitch = (value - 200) * 0.1;
        const int deck = id == IDC_PITCH_LEFT ? 0 : 1;
        if (CSetupBank* bank = gSetupBanks[deck].load()) {
            // A tempo or tick count of 0 keeps the interval it had.
            if (const int64_t interval = bank->SetPitch(pitch))
                tickInterval_[deck] = interval;
        }
        char text[32];
        std::snprintf(text, sizeof text, "Pitch: %.1f %%", pitch);
        if (CSkinText* t = skin_.Control<CSkinText>(id == IDC_PITCH_LEFT ? IDC_PITCH_TEXT_LEFT
                                                                         : IDC_PITCH_TEXT_RIGHT))
            t->SetText(text);
        break;
    }
    case IDC_CROSSFADER:
        // Packs a MIDI control change on the first channel for controller 16, with the value cut
        // to 7 bits: 64 becomes 0x4010B0. Sending it to this window makes the crossfader take the
        // same path as a MIDI device's message.
        sendMessage(kMidiInData, 0,
                    static_cast<LParam>(0xB0u | (16u << 8) | ((uint32_t(value) & 0x7F) << 16)));
        break;
    case IDC_MAIN_VOLUME:
        if (CSoundEngine* e = Engine())
            e->SetChannelVolume(0, value);
        break;
    default:
        break;
    }
}

void CTolvarDlg::OnMidiInData(int source, uint32_t message) {
    if (midiIn)
        midiIn(source, message);
    // The qualifier is needed because this method hides the free function of the same name.
    // Without decks the message is routed as for deck 0.
    studio::OnMidiInData(static_cast<uintptr_t>(source), message,
                         decks_ ? static_cast<uint32_t>(decks_->CurrentDeck()) : 0,
                         settings_.keybVelocity);
}

void CTolvarDlg::OnDeckRequest(uint32_t request, int deck) {
    // Until the decks exist, halting a deck silences its bank.
    CSoundEngine* e = Engine();
    // Requests other than a halt are ignored, and the deck is checked before it is used as a bank
    // number.
    if (request != kDeckHalt || !e || deck < 0 || deck > 1)
        return;
    std::lock_guard<std::recursive_mutex> lock(gEngineLock);
    e->StopBankVoices(static_cast<uint32_t>(deck));
}

// Called both by the meter timer and by the sequence messages, so events still get through when no
// message arrives. A bank that is not there is skipped.
void CTolvarDlg::DrainSequences() {
    for (auto& slot : gSetupBanks)
        if (CSetupBank* bank = slot.load())
            bank->DrainSequenceEvents();
}

void CTolvarDlg::UpdateEscapeFlag() {
    // The asynchronous key state covers the whole system, so without the foreground test Esc
    // pressed in another program would count.
    gEscapeHeld = IsForeground() && platform::IsAsyncKeyDown(VK_ESCAPE) ? 1u : 0u;
}

void CTolvarDlg::OnDestroy() {
    if (!isIconic()) {
        // The position is saved on every destroy, with or without a quit.
        const Rect r = screenRect();
        settings_.masterDlgLeft = r.left;
        settings_.masterDlgTop = r.top;
    }
    if (!gQuitRequested.load())
        return;
    killTimer(kMeterTimer);
    killTimer(kOutputTimer);
    // The timer runs over the engine, so it is stopped before the output and the mix buffers are
    // taken away.
    StopEngineTimer();
    if (CSoundEngine* engine = Engine()) {
        CSoundEngine& e = *engine;
        // The sizes the engine really uses go back into the settings.
        settings_.dsBufferSize = static_cast<int32_t>(e.GetDSBufferSize());
        settings_.fileBufferSize = e.GetFileBufferSize();
        std::lock_guard<std::recursive_mutex> lock(gEngineLock);
        if (!e.IsOutputReleased())
            e.ReleaseOutput();
        e.FreeMixBuffers();
    }
}

void CTolvarDlg::ToggleGraphicsWindow() {
    if (!graphicsOpen_) {
        // Four zeros mean no position was stored yet; the window then fills the work area.
        if (settings_.grafikLeft == 0 && settings_.grafikRight == 0 && settings_.grafikTop == 0 &&
            settings_.grafikBottom == 0) {
            const Rect desk = WorkArea();
            settings_.grafikLeft = desk.left;
            settings_.grafikRight = desk.right;
            settings_.grafikTop = desk.top;
            settings_.grafikBottom = desk.bottom;
        }
        // Frees the object of a window closed earlier, which was kept until now.
        graphics_ = std::make_unique<CGraphicsWnd>();
        graphics_->fullScreenDisplay = settings_.fullScreenDisplay;
        // The bank is looked up at each call, so the graphics window follows a change of deck. The
        // mask keeps the index at 0 or 1.
        graphics_->currentBank = [this] { return gSetupBanks[CurrentDeck() & 1].load(); };
        graphics_->screenGivenBack = [this] { SetReplaceFlag(); };
        if (graphics_->Open("Zevuv-Odided-Izazir", settings_, this, &splitList_, graphicsSource)) {
            graphics_->setTimer(1, 50);
            graphicsOpen_ = true;
        }
    } else if (graphics_->sendMessage(WM_CLOSE) != 0) {
        ShowMessageBox(this, LoadResString(IDS_GRAPHICS_NOT_CLOSED), "", MB_OK);
    } else {
        graphicsOpen_ = false;
    }
    settings_.grafikOpen = graphicsOpen_ ? 1 : 0;
}

// Copies the closed window's placement into the settings for the next opening. The object itself
// is kept, since its message may still be in progress.
void CTolvarDlg::OnGraphicsClosed() {
    if (!graphics_)
        return;
    const Rect& r = graphics_->StoredRect();
    settings_.grafikLeft = r.left;
    settings_.grafikRight = r.right;
    settings_.grafikTop = r.top;
    settings_.grafikBottom = r.bottom;
    settings_.grafikIconic = graphics_->Minimised();
    settings_.grafikMaximized = graphics_->Maximised();
    graphicsOpen_ = false;
}

int CTolvarDlg::ShowMainMenu() {
    COwnerDrawMenu menu;
    // Without its picture or items there is no menu to show.
    if (!menu.LoadOwnerDrawMenu(IDR_MAIN_MENU, IDB_MENU))
        return 0;
    menu.SetBackColors(Rgb(0, 48, 0), Rgb(255, 180, 0));
    menu.SetTextColors(Rgb(222, 214, 0), Rgb(0, 0, 0));
    menu.SetFontHeights(11, 12);
    // The menu opens at the button's lower left corner, or at the screen's origin when the skin
    // has no such button.
    Point at{0, 0};
    if (Window* button = skin_.Control<Window>(IDC_MENU)) {
        const Rect r = button->screenRect();
        at = {r.left, r.bottom};
    }
    return menu.track(at, this, TPM_RIGHTBUTTON);
}

void CTolvarDlg::OnCommandMessage(int id, int code, LParam from) {
    // Switches the deck whatever the notification code is, then goes on to the normal dispatch.
    if ((id == kCmdLeftDeckCurrent || id == kCmdRightDeckCurrent) && decks_)
        decks_->SwitchToDeck(id == kCmdLeftDeckCurrent ? 0 : 1);
    // Handled before the code test, so that the command posted by onInitDialog with code 0 works
    // too.
    if (id == kCmdGraphicsWindow) {
        ToggleGraphicsWindow();
        return;
    }
    if (code != SKN_CLICKED)
        return;
    // Lets the handler know which window sent the command; it is valid only during the dispatch.
    commandFrom_ = from;
    commands_.dispatch(id);
    commandFrom_ = 0;
    // The command may have ended the window, and then there are no buttons left to update.
    if (exists())
        UpdateCommandButtons();
}

LResult CTolvarDlg::OnMouseMessage(uint32_t msg, WParam wp, LParam lp) {
    switch (msg) {
    case WM_LBUTTONDOWN:
        OnLButtonDown(PointFromLParam(lp));
        return Window::onMessage(msg, wp, lp);
    case WM_MOUSEMOVE:
        if (!dragging_)
            return Window::onMessage(msg, wp, lp);
        OnMouseMove(PointFromLParam(lp));
        return 0;
    default: {
        // Takes WM_LBUTTONUP. The base class sees the message first, then a drag in progress ends
        // and the capture is released.
        const LResult r = Window::onMessage(msg, wp, lp);
        if (dragging_)
            OnLButtonUp();
        return r;
    }
    }
}

// Offers each message to the deck handler, then the list handler, and only then to the switch, so
// a message they take never reaches the cases below.
LResult CTolvarDlg::onMessage(uint32_t msg, WParam wp, LParam lp) {
    // A render pumps this window's events; the buttons and menus that would
    // start, stop or load a deck wait for its end.
    // Writing a song to MP3 during a render only ends the render.
    if (msg == WM_COMMAND && RenderRunning()) {
        if (LoWord(wp) == ID_WRITE_SONG_MP3)
            OnWriteSongMp3();
        return 0;
    }
    if (OnDeckMessage(msg, wp, lp))
        return 0;
    if (LResult r = 0; OnListMessage(msg, wp, lp, &r))
        return r;
    switch (msg) {
    case WM_NCPAINT:
        // The paint messages carry a canvas in their parameter: lp for the frame, wp for the
        // background.
        skin_.PaintFrame(*CanvasFromParam(lp), windowRect().width(), windowRect().height());
        return 0;
    case WM_ERASEBKGND:
        skin_.PaintBackground(*CanvasFromParam(wp), clientRect());
        return 0;
    case WM_CLOSE:
        QuitQuestion(false);
        return 0;
    case WM_CTLCOLOR:
        return skin_.AnswerCtlColor(lp) ? 1 : Window::onMessage(msg, wp, lp);
    case WM_KEYUP:
        if (wp == VK_ESCAPE)
            UpdateEscapeFlag();
        return Window::onMessage(msg, wp, lp);
    case WM_KILLFOCUS:
        // The key-up of a held Esc would go to another window, so the flag is cleared at once.
        gEscapeHeld = 0;
        return Window::onMessage(msg, wp, lp);
    case WM_SIZE:
        OnSize(LoWord(lp), HiWord(lp));
        return Window::onMessage(msg, wp, lp);
    case WM_LBUTTONDOWN:
    case WM_MOUSEMOVE:
    case WM_LBUTTONUP:
        return OnMouseMessage(msg, wp, lp);
    case WM_ENGINE_DECK_REQUEST:
        OnDeckRequest(static_cast<uint32_t>(wp), static_cast<int>(lp));
        return 0;
    case WM_PLAY_POSITION:
    case WM_SEQUENCE_END:
        DrainSequences();
        return 0;
    case WM_KEYDOWN:
        // Esc sets the flag and reaches onCancel, which ignores it while the key is down. Other
        // keys stop here without the base class seeing them.
        if (wp == VK_ESCAPE) {
            UpdateEscapeFlag();
            onCancel();
        }
        return 0;
    case WM_TIMER:
        OnTimer(wp);
        return 0;
    case WM_DESTROY:
        // Our clean-up runs before the base class handles the destruction.
        OnDestroy();
        return Window::onMessage(msg, wp, lp);
    case WM_SKIN_KNOB:
    case WM_SKIN_HSLIDER:
    case WM_SKIN_VSLIDER:
        // All three kinds of control send their id in wp and their value in lp, so one handler
        // serves them.
        OnKnobChanged(static_cast<int>(wp), static_cast<int>(lp));
        return 0;
    case WM_LIST_CHANGED:
        OnListChanged(static_cast<int>(wp));
        return 0;
    case MM_MIM_DATA:
        OnMidiInData(static_cast<int>(wp), static_cast<uint32_t>(lp));
        return 0;
    case WM_GRAPHICS_CLOSED:
        OnGraphicsClosed();
        return 0;
    case WM_VIDEO_NOTE_ON:
    case WM_VIDEO_NOTE_OFF:
    case WM_VIDEO_NOTICE:
    case WM_VIDEO_MONITOR_HIDDEN:
        OnVideoMessage(msg, wp, lp);
        return 0;
    case WM_COMMAND:
        OnCommandMessage(static_cast<int>(LoWord(wp)), static_cast<int>(HiWord(wp)), lp);
        return 0;
    case WM_NOTIFY:
        return AnswerToolTip(lp) ? 1 : Window::onMessage(msg, wp, lp);
    default:
        return Window::onMessage(msg, wp, lp);
    }
}

} // namespace studio
