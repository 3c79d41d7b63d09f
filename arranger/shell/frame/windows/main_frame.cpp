/*
 * Runs the program's main window: creates its bars, skin and project area, draws its own caption
 * and routes commands and messages. OnCreate builds the parts in an order the later ones rely on,
 * and RecalcLayout places them after each change of size or visibility. A command goes to the
 * active project frame first, then to the table filled in the constructor, then to the
 * application. A press on a caption button lives in flags shared by OnNcLButtonDown, OnMouseMove
 * and OnLButtonUp. The progress methods share progressX_, the column up to which the status field
 * is inverted.
 */
#include "arranger/shell/frame/windows/main_frame.h"
#include "arranger/shell/frame/online/online_link.h"
#include "arranger/shell/host/frame_host.h"
#include "arranger/tools/cm_link.h"

#include "arranger/audio/playback/stream_preview.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "arranger/model/core/app_state.h"
#include "arranger/model/core/error_report.h"
#include "arranger/model/core/program_settings.h"
#include "arranger/model/files/media/import_folders.h"
#include "arranger/model/files/paths/file_dialog.h"
#include "arranger/model/project/mixer/mixer_state.h"
#include "arranger/model/project/view/mouse_modes.h"
#include "arranger/shell/controls/repeat_button.h"
#include "arranger/shell/dialogs/common/dialog_bars.h"
#include "arranger/shell/dialogs/media/cd_dialogs.h"
#include "arranger/shell/dialogs/online/internet_dlgs.h"
#include "arranger/shell/dialogs/project/song_wizard_dlg.h"
#include "arranger/shell/dialogs/settings/settings_dlgs.h"
#include "arranger/shell/frame/file_panel/file_manager.h"
#include "arranger/shell/frame/file_panel/file_panel_list.h"
#include "arranger/shell/frame/file_panel/sound_search.h"
#include "arranger/shell/frame/online/ftp_link.h"
#include "arranger/shell/frame/program/app.h"
#include "arranger/shell/frame/program/appearance_commands.h"
#include "arranger/shell/frame/program/splash.h"
#include "arranger/shell/frame/windows/caption_messages.h"
#include "arranger/shell/frame/windows/load_commands.h"
#include "arranger/shell/frame/windows/menu_bar.h"
#include "arranger/shell/frame/windows/project_frame.h"
#include "arranger/shell/frame/windows/workspace.h"
#include "arranger/shell/host/help_page.h"
#include "arranger/shell/host/neighbours.h"
#include "arranger/shell/host/settings.h"
#include "arranger/shell/messages/arranger_messages.h"
#include "arranger/shell/view/arrange_view.h"
#include "libs/paths/paths.h"
#include "platform/ui/core/documents/codepage.h"
#include "platform/ui/core/messages/key_state.h"
#include "platform/ui/windows/application.h"
#include "platform/ui/windows/resources.h"
#include "platform/ui/windows/window_services.h"
#include "resources/arranger/resource.h"

using namespace platform;

// Set in OnCreate and cleared by the destructor, so it is still null while the constructor runs.
CMainFrame* g_pMainFrame = nullptr;
// Refreshed by OnTimer during playback; after a stop it keeps the last values read.
PlayClockValues g_PlayClock;

namespace {

// The bit of OptionFlags that holds whether the colour bar is shown: OnToggleColorBar writes it
// and OnCreate reads it.
constexpr uint32_t kFlagColorBar = 0x8000000;

// Position and width are in pixels within the tool bar. The index of an entry is also the number
// in its bitmap names, so moving an entry changes its picture.
struct ToolButtonPlace {
    int command, x, width;
};
// Gaps of 5 pixels part the groups: the fourth button ends at 84 + 28 = 112 and the fifth starts
// at 117.
constexpr ToolButtonPlace kToolButtonPlaces[CMainFrame::kToolButtons] = {
    {33070, 0, 28},   {33071, 28, 28},  {33072, 56, 28},  {33106, 84, 28},  {32968, 117, 28},
    {32969, 145, 28}, {33076, 173, 28}, {33077, 201, 28}, {32812, 229, 28}, {32813, 257, 28},
    {33073, 285, 28}, {33079, 313, 28}, {32954, 346, 28}, {32808, 374, 28}, {57650, 407, 28},
    {57651, 435, 28}, {33271, 463, 28}, {22770, 496, 70}};
// The order counts, not the id: the index gives the position on the bar and the bitmap number, and
// index 20 is the toggle button.
constexpr int kColorCommands[CMainFrame::kColorButtons] = {
    33083, 33081, 33082, 33084, 33085, 33086, 33087, 33088, 33089, 33090, 33091,
    33092, 33093, 33094, 33095, 33096, 33097, 33099, 33100, 32910, 33101};
// OnCreate appends the bitmaps in this order, so their index in resourceBitmaps_ follows this
// list.
constexpr int kResourceBitmaps[6] = {196, 197, 198, 192, 193, 195};
// The chat-client link's fixed quit token.
constexpr char kQuitToken[] = {0x46, 0x57, 0x17, 0x43, 0};

// Paths are held in code page 1252, while the file system is asked in UTF-8. An empty path counts
// as no folder.
bool FolderExists(const std::string& p1252) {
    struct stat st;
    std::string p = Utf8FromCp1252(p1252);
    return !p.empty() && stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Cuts at the last slash of either kind: "/tmp/a.wav" gives "/tmp". A name without a slash, a null
// path and "/a.wav" all give an empty string.
std::string FolderPart(const char* path) {
    std::string p = path ? path : "";
    size_t slash = p.find_last_of("/\\");
    if (slash == std::string::npos)
        return {};
    p.resize(slash);
    return p;
}

} // namespace

platform::Window* MainFrameWindow() {
    return g_pMainFrame;
}

// Needs the main frame to exist; there is no test for null here.
void TileProjectWindows() {
    g_pMainFrame->OnWindowTileHorz();
}

void FocusFrameProjectWindow(platform::Window* child) {
    g_pMainFrame->FocusProjectWindow(child);
}

bool FrameColorBarShown() {
    return g_pMainFrame != nullptr && g_pMainFrame->ColorBar() != nullptr &&
           g_pMainFrame->ColorBar()->isVisible();
}

// Null stands for no main frame, an index out of range or an image that is not there, so a caller
// needs one test for all three.
const CDIB* SkinImageOf(int index) {
    return g_pMainFrame ? g_pMainFrame->Skin(index) : nullptr;
}

// Makes the folder part of the path, one level deep: for "/a/b/c.wav" it can make "/a/b" if "/a"
// exists. The buffer out is written only when the folder exists at the end; otherwise it keeps its
// content.
void EnsureFolder(const char* path, char* out, size_t outSize) {
    std::string folder = FolderPart(path);
    // A stored path that did not go through the drive table is never made.
    if (folder.empty() || HoldsStoredPathForm(folder.c_str()))
        return;
    if (!FolderExists(folder))
        mkdir(Utf8FromCp1252(folder).c_str(), 0755);
    // The folder is looked up again instead of trusting the result of mkdir, so a failure leaves
    // out unchanged and a folder that was there already counts as success.
    if (FolderExists(folder) && out && outSize)
        std::snprintf(out, outSize, "%s", folder.c_str());
}

// Accepts an existing folder before the stored form is tested, which EnsureFolder would turn away.
// Only a missing folder is passed on to it.
void EnsureFolderPath(const char* path, char* out, size_t outSize) {
    std::string folder = FolderPart(path);
    if (FolderExists(folder)) {
        if (out && outSize)
            std::snprintf(out, outSize, "%s", folder.c_str());
        return;
    }
    EnsureFolder(path, out, outSize);
}

// Fills the command table before the window or a bar exists. That works because the handlers look
// up the project, the bars and the neighbours when they run, not here.
CMainFrame::CMainFrame() {
    // The import commands work with no project open.
    for (int id : {ID_LOAD_HD_PROJECT, ID_LOAD_ARRANGEMENT, ID_LOAD_WAVE}) {
        // The handler receives the id it was called with, so one function can serve the three
        // commands.
        commands_.on(id, [](int which) { RunFileLoadCommand(which); });
        commands_.onUpdate(id, [](int, CmdUI& ui) { ui.enable(true); });
    }
    commands_.ignore({32897, 32923, 32924, 32907, 33320, 33222, 33223, 33224});
    // The help commands, F1 and the mouse-mode window's help button.
    for (int id = 57666; id <= 57671; ++id) {
        commands_.on(id, [](int) { OpenHelpPage(); });
        commands_.onUpdate(id, [](int, CmdUI& ui) { ui.enable(true); });
    }
    commands_.on(ID_AV_OPTIONS, [](int) { RunAVOptionsDlg(); });
    commands_.onUpdate(ID_AV_OPTIONS, [](int, CmdUI& ui) { ui.enable(true); });
    // New and load project reach the frame when no document is open.
    using Offer = ShellNeighbours::Offer;
    // Wraps an offer into a function that is asked later, so the answer can change while the
    // program runs. The inner function holds a copy of the value, as the parameter is gone by
    // then.
    const auto offered = [](Offer what) { return [what] { return Neighbours().Offers(what); }; };
    commands_.onOffered(
        33070, [](int) { Neighbours().RunNewProjectDialog(); }, offered(Offer::NewProjectDialog));
    // The look of the arrangements is chosen for the program, while a project
    // window is open.
    const auto projectOpen = [this](int, CmdUI& ui) { ui.enable(ActiveProjekt() != nullptr); };
    for (int id : {ID_WAVEFORM_COLOUR, ID_SECTION_COLOUR, ID_RULER_TICK_COLOUR}) {
        // The handlers hold a pointer to the frame. They sit in the frame's own table and so do
        // not outlive it.
        commands_.on(id, [this](int which) { ChooseDrawingColour(this, which); });
        commands_.onUpdate(id, projectOpen);
    }
    commands_.on(ID_PROGRAM_FONT, [this](int) { ChooseProgramFont(this, ActiveProjekt()); });
    commands_.onUpdate(ID_PROGRAM_FONT, projectOpen);
    commands_.on(ID_SONG_WIZARD, [this](int) { RunSongWizard(ActiveProjekt()); });
    commands_.onUpdate(ID_SONG_WIZARD, projectOpen);
    commands_.on(ID_CD_DRIVE_LIST, [](int) { RunDriveListDlg(); });
    commands_.onUpdate(ID_CD_DRIVE_LIST, [](int, CmdUI& ui) { ui.enable(true); });
    commands_.on(33071, [](int) { LoadArrangementWithDialog(); });
    commands_.onUpdate(33071, [](int, CmdUI& ui) { ui.enable(true); });
    // The transport bar and the mouse-mode window open and close with a
    // check mark while open.
    commands_.on(33301, [](int) { Neighbours().ToggleTransportDialog(); });
    commands_.onUpdate(33301, [](int, CmdUI& ui) {
        ui.enable(true);
        ui.setCheck(Neighbours().TransportOpen() ? 1 : 0);
    });
    commands_.on(33399, [](int) { Neighbours().ToggleMouseModeWindow(); });
    commands_.onUpdate(33399, [](int, CmdUI& ui) {
        ui.enable(true);
        ui.setCheck(Neighbours().MouseModeOpen() ? 1 : 0);
    });
    commands_.on(ID_VIDEO_MONITOR, [](int) { Neighbours().OpenVideoPreview(1); });
    commands_.onUpdate(ID_VIDEO_MONITOR, [](int, CmdUI& ui) {
        ui.enable(true);
        ui.setCheck(Neighbours().VideoPreviewOpen() ? 1 : 0);
    });
    for (const MouseModeCommand& c : kMouseModeCommands) {
        commands_.on(c.command, [](int id) { RunMouseModeCommand(id); });
        commands_.onUpdate(c.command, [](int id, CmdUI& ui) { UpdateMouseModeCommand(id, ui); });
    }
    commands_.on(32909, [this](int) { OnDeleteHdProject(); });
    commands_.onOffered(
        32974, [](int) { Neighbours().RunImageNoticeDlg(); }, offered(Offer::ImageNotice));
    commands_.on(32985, [](int) { LoadWorkspace(); });
    commands_.on(32986, [](int) { SaveWorkspace(); });
    for (int id : {32985, 32986})
        commands_.onUpdate(id, [](int, CmdUI& ui) { ui.enable(true); });
    commands_.on(33021, [this](int) { OnRestoreLayout(); });
    commands_.onOffered(
        33057, [](int) { Neighbours().RunSystemInfoDlg(); }, offered(Offer::SystemInfo));
    commands_.on(301, [this](int) { OnStartAnalyser(); });
    commands_.on(33298, [this](int) { OnToggleToolBar(); });
    // The pointer is tested first because the bar is made in OnCreate, later than this table.
    commands_.onUpdate(
        33298, [this](int, CmdUI& ui) { ui.setCheck(toolBar_ && toolBar_->isVisible() ? 1 : 0); });
    commands_.on(33307, [this](int) { OnToggleColorBar(); });
    commands_.onUpdate(33307, [this](int, CmdUI& ui) {
        ui.setCheck(colorBar_ && colorBar_->isVisible() ? 1 : 0);
    });
    commands_.on(57651, [this](int) { OnWindowTileHorz(); });
    commands_.onUpdate(57651, [](int, CmdUI& ui) { ui.enable(true); });
    commands_.on(57650, [this](int) { mdi_.cascade(); });
    // Posted by the output timer when a play ends or Esc or Space stopped it.
    commands_.on(32958, [](int) { Neighbours().OnStopCommand(); });
    commands_.on(ID_INTERNET_SETTINGS, [](int) { RunInternetSettingsDlg(); });
    commands_.onUpdate(ID_INTERNET_SETTINGS, [](int, CmdUI& ui) { ui.enable(true); });
    // The project is passed as a function, so the commands get the one that is active when they
    // ask for it.
    AddSoundSearchCommands(commands_, [this] { return ActiveProjekt(); });
    AddOnlineCommands(commands_);
}

// The window is destroyed first, while the skin images that its painting uses still exist. The
// global pointer is cleared last, and only if it still means this frame.
CMainFrame::~CMainFrame() {
    if (exists())
        destroy();
    for (CDIB*& d : skin_) {
        delete d;
        d = nullptr;
    }
    painter_.HookWindow(nullptr);
    if (g_pMainFrame == this)
        g_pMainFrame = nullptr;
}

// An index out of range gives null, the same as an empty slot.
const CDIB* CMainFrame::Skin(int index) const {
    return index >= 0 && index < kSkinImageCount ? skin_[static_cast<size_t>(index)] : nullptr;
}

// The resource id names the title and is also given to the window, where OnLanguageChanged reads
// it back to fetch the title again.
bool CMainFrame::LoadFrame(int resourceId, uint32_t style) {
    std::string title = ResourceString(resourceId);
    return create(title.empty() ? "Brivio" : title, style, WorkArea(), nullptr, resourceId);
}

// Answers the creation message: -1 at the first part that cannot be made, which refuses the
// window, and 0 when all is in place. The skin is loaded before the bars, and the bars exist
// before the first full layout.
int CMainFrame::OnCreate() {
    // Comes first, since SkinImageOf and the other free functions reach the frame through this
    // pointer.
    g_pMainFrame = this;
    setTimer(kTimerId, 20);
    Neighbours().InitSoundSearchFlags();
    if (!mdi_.create({}, WS_CHILD | WS_VISIBLE, clientRect(), this, 0))
        return -1;
    // The project area has to exist before its messages can be hooked.
    clientBack_.HookWindow(&mdi_);
    for (int id : kResourceBitmaps) {
        auto dib = std::make_unique<CDIB>();
        if (!dib->LoadResource(id))
            return -1;
        resourceBitmaps_.push_back(std::move(dib));
    }
    // The window's icon; without one the caption shows none.
    icon_ = std::make_unique<CDIB>();
    // If the file cannot be opened the icon object stays empty, and OnCaptionPaint skips it
    // through HasPicture.
    if (std::FILE* f = std::fopen(ResourceIconPath(IDR_MAINFRAME).c_str(), "rb")) {
        icon_->Load(f);
        std::fclose(f);
    }
    BuildProgramPalette(g_ProgramPalette);
    // Has to run before the bars are made, as both the tool bar and the colour bar take Skin(65)
    // for their background.
    for (int i = 0; i < kSkinImageCount; ++i)
        LoadSkinBitmap(kSkinFiles[i], &skin_[static_cast<size_t>(i)]);
    InitMixerChannelDefaults();

    toolBar_ = std::make_unique<CToolDlgBar>(1683, 1692, this);
    if (!toolBar_->Create())
        return -1;
    // The height 43 is also used by RecalcLayout and as the bottom edge of the buttons, so the
    // three change together.
    toolBar_->SetFixedSize(0, 43);
    toolBar_->EnableSideArea(true);
    toolBar_->SetBackground(Skin(65)); // ToolBar.bmp
    toolBar_->showWindow(SW_SHOW);
    for (int i = 0; i < kToolButtons; ++i) {
        auto b = std::make_unique<CRepeatButton>();
        const ToolButtonPlace& p = kToolButtonPlaces[i];
        if (!b->create("t", WS_CHILD | WS_VISIBLE | SS_NOTIFY, {p.x, 17, p.x + p.width, 43},
                       toolBar_.get(), p.command))
            return -1;
        char up[40], down[40];
        // The index is written with two digits: button 3 gets "cmd03u.bmp" for its normal and
        // "cmd03s.bmp" for its pressed look.
        std::snprintf(up, sizeof up, "bitmaps\\cmd%02du.bmp", i);
        std::snprintf(down, sizeof down, "bitmaps\\cmd%02ds.bmp", i);
        ButtonSetup s;
        s.id = p.command;
        s.upBitmap = up;
        s.downBitmap = down;
        s.captionColor = Rgb(255, 255, 255);
        s.pressedCaptionColor = Rgb(0, 0, 0);
        b->Setup(s);
        toolButtons_[static_cast<size_t>(i)] = std::move(b);
    }

    colorBar_ = std::make_unique<CToolDlgBar>(1689, 1691, this);
    if (!colorBar_->Create())
        return -1;
    colorBar_->SetFixedSize(0, 21);
    colorBar_->SetBackground(Skin(65));
    for (int i = 0; i < kColorButtons; ++i) {
        auto b = std::make_unique<CRepeatButton>();
        // Buttons of 21 pixels side by side from 143 on: the first covers 143 to 164, the one with
        // index 20 covers 563 to 584.
        int x = 143 + 21 * i;
        if (!b->create("t", WS_CHILD | WS_VISIBLE | SS_NOTIFY, {x, 0, x + 21, 21}, colorBar_.get(),
                       kColorCommands[i]))
            return -1;
        char up[40], down[40];
        std::snprintf(up, sizeof up, "bitmaps\\col%02du.bmp", i);
        std::snprintf(down, sizeof down, "bitmaps\\col%02ds.bmp", i);
        ButtonSetup s;
        s.id = kColorCommands[i];
        s.upBitmap = up;
        s.downBitmap = down;
        s.style = i == 20 ? RB_TOGGLE : 0;
        s.captionColor = Rgb(255, 255, 255);
        s.pressedCaptionColor = Rgb(0, 0, 0);
        b->Setup(s);
        colorButtons_[static_cast<size_t>(i)] = std::move(b);
    }
    // The stored option decides the first state. This comes before RecalcLayout below, which
    // leaves room at the bottom for a visible colour bar.
    colorBar_->showWindow((OptionFlags & kFlagColorBar) ? SW_SHOW : SW_HIDE);

    // The bar is a global and is made once; the two settings after this block are applied to an
    // existing bar as well.
    if (!MenuBar) {
        MenuBar = new CMenuBarDlg(this);
        if (!MenuBar->Create())
            return -1;
    }
    MenuBar->EnableStatusField(true);
    MenuBar->SetLayoutFlag(1);

    listBar_ = std::make_unique<CListDlgBar>(171, 1693, this);
    if (!listBar_->Create())
        return -1;
    listBar_->SetListCount(2);
    listBar_->showWindow(SW_SHOW);
    if (CreateFileManager() != 0)
        return -1;

    // Installed after the skin and the icon are loaded, because its paint requests end in
    // OnCaptionPaint, which draws with both.
    painter_.Install(this, WM_CAPTION_PAINT);
    RecalcLayout();
    CSplashWnd::ShowSplashScreen(this);
    return 0;
}

// Shares out the client area: the tool bar takes the top, the colour bar the bottom, the list bar
// the left, and the project windows get the rest. In an area 700 high with both bars visible the
// project windows lie between rows 43 and 679. The tests for null are needed because a size
// message can arrive before OnCreate has made the bars.
void CMainFrame::RecalcLayout() {
    if (!exists())
        return;
    Rect c = clientRect();
    // The menu bar lies over the top of the client area; the tool bar's
    // buttons start below it.
    int top = 0;
    bool tools = toolBar_ && toolBar_->isVisible();
    // A hidden bar is moved too, so it has the right place when it is shown. Only a visible one
    // takes room from the others.
    if (toolBar_ && toolBar_->exists())
        toolBar_->moveWindow({0, 0, c.width(), 43});
    if (tools)
        top = 43;
    int bottom = c.height();
    if (colorBar_ && colorBar_->exists()) {
        colorBar_->moveWindow({0, c.height() - 21, c.width(), c.height()});
        if (colorBar_->isVisible())
            bottom -= 21;
    }
    int left = 0;
    if (listBar_ && listBar_->exists()) {
        listBar_->moveWindow({0, top, CListDlgBar::kWidth, bottom});
        left = CListDlgBar::kWidth;
    }
    // With the tool bar hidden top is 0; the lower limit then keeps the project windows below the
    // menu bar.
    mdi_.moveWindow({left, std::max(top, CMenuBarDlg::kHeight), c.width(), bottom});
    LayoutFileManager();
    PositionMenuBar();
}

// Gives the place of a button in window coordinates: 0 is close, 1 maximise or restore, any other
// value minimise. In a window 800 wide with a border of 4 and images 16 wide, close spans 780 to
// 796, maximise 762 to 778 and minimise 746 to 762. The painted positions in OnCaptionPaint must
// match these, or clicks miss the pictures. Without the close image the rectangles are empty.
Rect CMainFrame::CaptionButtonRect(int which) const {
    const CDIB* dn = Skin(SKIN_CLOSE_DN);
    int w = dn ? dn->Width() : 0, h = dn ? dn->Height() : 0;
    Rect r = windowRect();
    int R = r.width(), b = border_;
    switch (which) {
    case 0:
        return {R - b - w, b, R - b, b + h};
    case 1:
        return {R - 2 * w - b - 2, b, R - b - w - 2, b + h};
    default:
        return {R - 3 * w - b - 2, b, R - 2 * w - b - 2, b + h};
    }
}

// Stretches the title over the full width and the side strips between title and bottom edge. At a
// height of 600, a border of 4 and a caption of 18 the sides start at row 22 and are 574 high.
void CMainFrame::OnNcPaint(Canvas& dc) {
    Rect r = windowRect();
    const int W = r.width(), H = r.height(), b = border_, top = b + caption_;
    if (const CDIB* t = Skin(SKIN_MAIN_TITLE))
        t->Draw(dc, 0, 0, W, top, 0, 0, t->Width(), t->Height());
    if (const CDIB* l = Skin(SKIN_MAIN_BORDER_L))
        l->Draw(dc, 0, top, b, H - top - b, 0, 0, l->Width(), l->Height());
    if (const CDIB* rr = Skin(SKIN_MAIN_BORDER_R))
        rr->Draw(dc, W - b, top, b, H - top - b, 0, 0, rr->Width(), rr->Height());
    if (const CDIB* bb = Skin(SKIN_MAIN_BORDER_B))
        bb->Draw(dc, 0, H - b, W, b, 0, 0, bb->Width(), bb->Height());
}

// Paints the caption in its own coordinates, without the frame's border: 792 wide for a window of
// 800 with a border of 4, so the maximise button drawn at 758 lies at 762 in the window, as in
// CaptionButtonRect. A call without paint data drops the cached fonts, and the next paint builds
// them again.
LResult CMainFrame::OnCaptionPaint(WParam, LParam lp) {
    if (!lp) {
        captionFont_.reset();
        titleFont_.reset();
        return 0;
    }
    auto* info = reinterpret_cast<CaptionPaintInfo*>(lp);
    Canvas& dc = *info->dc;
    const int width = info->cx, height = info->cy;
    if (const CDIB* t = Skin(SKIN_MAIN_TITLE))
        t->Draw(dc, 0, 0, width, height, 0, 0, t->Width(), t->Height());
    const CDIB* close = Skin(SKIN_CLOSE_UP);
    const int bw = close ? close->Width() : 0;
    if (close)
        close->Draw(dc, width - bw, 0);
    if (const CDIB* mx = Skin(isZoomed() ? SKIN_CASC_UP : SKIN_MAX_UP))
        mx->Draw(dc, width - 2 * bw - 2, 0);
    if (const CDIB* mn = Skin(SKIN_MIN_UP))
        mn->Draw(dc, width - 3 * bw - 2, 0);
    if (!captionFont_) {
        captionFont_ = std::make_unique<Font>(LogFontFromPoints("MS Sans Serif", 80, 700));
        LogFont title = LogFontFromPoints("Arial", 120);
        // The title font takes the height of the caption font, which replaces the one that follows
        // from its own 120.
        title.height = captionFont_->description().height;
        titleFont_ = std::make_unique<Font>(title);
    }
    if (icon_ && icon_->HasPicture())
        icon_->Draw(dc, 0, 0, 16, 16, 0, 0, icon_->Width(), icon_->Height());
    const ScopedFont font(dc, titleFont_.get());
    dc.setTextColor(Rgb(255, 255, 255));
    dc.setBkMode(TRANSPARENT);
    // The added space is measured with the text and leaves a gap before the foreground image.
    std::string title = text() + " ";
    // The text starts at 25, clear of the icon's 16 pixels, and stops 60 short of the right end,
    // where the buttons are.
    Rect tr{25, 0, width - 60, height};
    dc.drawText(title, tr, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS);
    // The column where the text ends, at most the end of its area. At a width of 500 a text of 200
    // ends at 225 and the foreground fills 225 to 440; a text of 600 is held at 440 and leaves
    // nothing to fill.
    int end = 25 + std::min(dc.textExtent(title).cx, std::max(0, tr.width()));
    if (const CDIB* fg = Skin(SKIN_TITLE_FOREGROUND); fg && end < width - 60)
        fg->Draw(dc, end, 0, width - 60 - end, height, 0, 0, fg->Width(), fg->Height());
    return 0;
}

// Draws straight into the window, outside a paint message, so a press shows at once. A missing
// image leaves the old look.
void CMainFrame::DrawCaptionButton(int which, int image) {
    const CDIB* img = Skin(image);
    if (!img)
        return;
    Rect r = CaptionButtonRect(which);
    WindowDC dc(this);
    img->Draw(dc, r.left, r.top);
}

void CMainFrame::DrawCaptionButtons() {
    DrawCaptionButton(2, SKIN_MIN_UP);
    DrawCaptionButton(1, isZoomed() ? SKIN_CASC_UP : SKIN_MAX_UP);
    DrawCaptionButton(0, SKIN_CLOSE_UP);
}

// Finds the button by position, not by the hit code. The capture brings later moves and the
// release to this window even when the pointer has left it. A press elsewhere goes to the default
// handling, which moves or sizes the window.
void CMainFrame::OnNcLButtonDown(int hit, Point screen) {
    Rect s = screenRect();
    Point p{screen.x - s.left, screen.y - s.top};
    if (CaptionButtonRect(0).contains(p)) {
        DrawCaptionButton(0, SKIN_CLOSE_DN);
        closePressed_ = captured_ = 1;
        setCapture();
    } else if (CaptionButtonRect(1).contains(p)) {
        DrawCaptionButton(1, isZoomed() ? SKIN_CASC_DN : SKIN_MAX_DN);
        maxPressed_ = captured_ = 1;
        setCapture();
    } else if (CaptionButtonRect(2).contains(p)) {
        DrawCaptionButton(2, SKIN_MIN_DN);
        minPressed_ = captured_ = 1;
        setCapture();
    } else {
        Window::onMessage(WM_NCLBUTTONDOWN, static_cast<WParam>(hit), LParamFromPoint(screen));
    }
}

void CMainFrame::OnMouseMove(Point client) {
    if (!captured_)
        return;
    // The caption lies outside the client area, so the point is turned into the window coordinates
    // that CaptionButtonRect uses.
    Point p = clientToWindow(client);
    Rect strip{CaptionButtonRect(2).left, CaptionButtonRect(0).top, CaptionButtonRect(0).right,
               CaptionButtonRect(0).bottom};
    bool any = closePressed_ || maxPressed_ || minPressed_;
    // Leaving the strip of the three buttons lets the pressed one go, but the capture stays.
    // Coming back onto a button presses that one, whichever was clicked first.
    if (!strip.contains(p)) {
        if (any) {
            closePressed_ = maxPressed_ = minPressed_ = 0;
            DrawCaptionButtons();
        }
        return;
    }
    // A button that is already pressed is not drawn again. In the gap of 2 pixels between maximise
    // and close no rectangle matches, and the last button stays pressed.
    for (int which = 0; which < 3; ++which) {
        int* flag = which == 0 ? &closePressed_ : which == 1 ? &maxPressed_ : &minPressed_;
        if (CaptionButtonRect(which).contains(p) && !*flag) {
            closePressed_ = maxPressed_ = minPressed_ = 0;
            // Draws all three released before the new one is drawn pressed, so no two look pressed
            // together.
            DrawCaptionButtons();
            *flag = 1;
            DrawCaptionButton(which, which == 0   ? SKIN_CLOSE_DN
                                     : which == 1 ? (isZoomed() ? SKIN_CASC_DN : SKIN_MAX_DN)
                                                  : SKIN_MIN_DN);
        }
    }
}

// Without a press on a caption button this does nothing, so ordinary clicks in the client area
// pass through.
void CMainFrame::OnLButtonUp() {
    if (!captured_)
        return;
    // The capture is given back before the action, which may ask the user something, resize the
    // window or destroy it.
    releaseCapture();
    captured_ = 0;
    // The release acts on the button that is flagged pressed; leaving the
    // strip has cleared the flags.
    if (closePressed_) {
        closePressed_ = 0;
        DrawCaptionButton(0, SKIN_CLOSE_UP);
        // May destroy the window, so nothing of the frame is used after it on this path.
        OnClose();
    } else if (maxPressed_) {
        maxPressed_ = 0;
        if (isZoomed()) {
            DrawCaptionButton(1, SKIN_CASC_UP);
            showWindow(SW_RESTORE);
        } else {
            DrawCaptionButton(1, SKIN_MAX_UP);
            showWindow(SW_SHOWMAXIMIZED);
        }
        // The button was drawn for the state before the change; the repaint brings the picture for
        // the new one.
        painter_.Invalidate();
        invalidate();
    } else if (minPressed_) {
        minPressed_ = 0;
        DrawCaptionButton(2, SKIN_MIN_UP);
        showWindow(SW_SHOWMINIMIZED);
    }
}

// Double clicks on other parts, such as the borders, are left without effect.
void CMainFrame::OnNcLButtonDblClk(int hit) {
    if (hit != HTCAPTION)
        return;
    if (isZoomed())
        showWindow(SW_RESTORE);
    else
        moveWindow(WorkArea());
    painter_.Invalidate();
    invalidate();
}

// Runs at each tick of the timer set in OnCreate. The play clock is read during playback only; the
// last three calls run at each tick, playing or not.
void CMainFrame::OnTimer() {
    ShellNeighbours& n = Neighbours();
    if (n.IsPlaying()) {
        g_PlayClock = n.ReadPlayClock();
        // Clears the lowest four bits, which rounds down to a multiple of 16: 1000 becomes 992.
        g_PlayClock.position &= ~int64_t{15};
        if (CurrentProjekt)
            n.PollPlayPosition();
    }
    CheckStreamPreviewEnd();
    FtpKeepAlive();
    PollCmLink();
}

// Closes the projects first; if that is refused, the window and the program stay as they are.
// After destroy() the method works with the neighbours and the program state, not with the frame.
void CMainFrame::OnClose() {
    ShellNeighbours& n = Neighbours();
    n.RefreshMixerIfOpen();
    if (!n.CloseAllProjects())
        return;
    destroy();
    UiApplication::quit(0);
    n.ShutdownPlugInHost();
    if (gAppState && gAppState->as_PlayerNumber >= 0)
        n.SendCmMessage(kQuitToken, 405);
}

// During playback the command stops the playback and does not start the analyser. Otherwise it
// tries until the program starts or the user cancels.
void CMainFrame::OnStartAnalyser() {
    ShellNeighbours& n = Neighbours();
    if (n.IsPlaying()) {
        n.StopPlayback();
        n.ResetOutputBufferState();
        return;
    }
    n.CloseAllPlayUnits();
    while (true) {
        // The analyser is a setting: an absolute path, started without a
        // shell. A retry reads the setting again, so a path entered in the
        // profile meanwhile is used.
        if (AnalyserPath[0] == '/' && n.StartProgram({AnalyserPath}))
            return;
        if (!AskOkCancelId(IDS_ANALYSER_NOT_FOUND, IDS_RETRY, IDS_CANCEL))
            return;
        // The present path is passed as the default, so a profile without the entry leaves it as
        // it was.
        std::snprintf(AnalyserPath, sizeof AnalyserPath, "%s",
                      GetProfileString("Paths", "AnalyserPath", AnalyserPath).c_str());
    }
}

// Deletes the files of a chosen HD project. An open project is refused before the question is put,
// and any answer but 1 leaves the files alone.
void CMainFrame::OnDeleteHdProject() {
    char folder[kPathChars], name[kPathChars] = "";
    std::snprintf(folder, sizeof folder, "%s", HDDirectory);
    if (!DoFileDialog(IDS_DELETE_HD_TITLE, folder, name, IDS_HD_PROJECT_FILTER))
        return;
    // Has room for a folder and a name of full length; if they cannot be joined, nothing is
    // deleted.
    char path[kPathChars * 2];
    if (!ConcatPath(path, folder, name))
        return;
    if (Neighbours().IsProjectOpen(folder, name)) {
        MessageBoxId(IDS_HD_PROJECT_OPEN, MB_OK);
        return;
    }
    char question[kResStringBufferSize + sizeof path];
    std::snprintf(question, sizeof question, LoadResString(IDS_DELETE_HD_QUESTION), path);
    if (AskOkCancel(question, IDS_DELETE_BUTTON, IDS_CANCEL) != 1)
        return;
    Neighbours().DeleteHdProjektFiles(path);
}

void CMainFrame::OnToggleToolBar() {
    if (!toolBar_)
        return;
    bool show = !toolBar_->isVisible();
    toolBar_->showWindow(show ? SW_SHOW : SW_HIDE);
    // With the tool bar hidden the list bar starts at the top of the client area, under the menu
    // bar. The offset of 17 equals the top edge of the tool buttons.
    if (listBar_)
        listBar_->SetTopOffset(show ? 0 : 17);
    RecalcLayout();
}

void CMainFrame::OnToggleColorBar() {
    if (!colorBar_)
        return;
    bool show = !colorBar_->isVisible();
    colorBar_->showWindow(show ? SW_SHOW : SW_HIDE);
    // Keeps the option in step with the bar by changing this one bit; the other options stay.
    OptionFlags = show ? (OptionFlags | kFlagColorBar) : (OptionFlags & ~kFlagColorBar);
    RecalcLayout();
}

void CMainFrame::OnLanguageChanged() {
    std::string title = ResourceString(id());
    setText(title.empty() ? "Brivio" : title);
    if (MenuBar)
        MenuBar->ReloadTexts();
    painter_.Invalidate();
    invalidate();
}

void CMainFrame::MinimizeActiveChild() {
    if (Window* child = mdi_.active())
        mdi_.minimize(child);
}

// Brings the frame to the front and then gives the focus to the child, or to the active one if
// none is named. A project frame is activated, another window gets the plain focus, and with no
// child the frame takes it.
void CMainFrame::FocusProjectWindow(Window* child) {
    if (!exists())
        return;
    RaiseAndActivate(this);
    if (!child)
        child = mdi_.active();
    if (auto* frame = dynamic_cast<CQavMDIChildWnd*>(child); frame && frame->exists())
        frame->activate();
    else if (child && child->exists())
        child->setFocus();
    else
        setFocus();
}

void CMainFrame::OnWindowTileHorz() {
    // With the focus in the panel's file list the command opens its entry.
    if (fileManager_)
        if (CMyListBox* list = FileList(fileManager_->activePanel); list && list->hasFocus()) {
            // The condition covers both tests before the choice: the step preview is switched on
            // only if it was off and nothing is playing, and off otherwise.
            list->SetStepPreview(list->StepPreview() || Neighbours().IsPlaying() ? 0 : 1);
            list->OpenSelection();
            return;
        }
    if (gAppState)
        gAppState->as_WindowsTiled = 1;
    // The placements are saved before the tiling changes them; OnRestoreLayout puts them back and
    // runs only when the flag above is set.
    for (Window* w : mdi_.mdiChildren())
        if (auto* f = dynamic_cast<CProjectFrame*>(w))
            f->getPlacement(f->savedPlacement);
    mdi_.tileHorizontally();
    painter_.Invalidate();
    invalidate(false);
}

void CMainFrame::OnRestoreLayout() {
    if (!gAppState || gAppState->as_WindowsTiled != 1)
        return;
    for (Window* w : mdi_.mdiChildren())
        if (auto* f = dynamic_cast<CProjectFrame*>(w))
            f->setPlacement(f->savedPlacement);
}

void CMainFrame::ShowStatusText(const char* text) {
    // Text and progress share one field, so the inverted part is cleared before the new text is
    // shown.
    ClearStatusProgress();
    if (MenuBar)
        MenuBar->ShowStatus(text);
}

// Fills the field with its plain colour and sets progressX_ back to the left edge. The two belong
// together: the progress methods invert from that column on and rely on the field being plain
// there.
void CMainFrame::ClearStatusProgress() {
    if (!MenuBar || !MenuBar->exists())
        return;
    Rect r = MenuBar->StatusRect();
    WindowDC dc(MenuBar, true);
    dc.fillRect({r.left + 1, r.top + 1, r.right + 10, r.bottom}, Rgb(120, 154, 181));
    progressX_ = r.left + 1;
}

void CMainFrame::BeginStatusProgress(uint32_t stringId, int32_t part, int32_t parts) {
    ClearStatusProgress();
    if (!MenuBar)
        return;
    std::string text = LoadResString(stringId);
    // Parts count from zero: part 0 of 3 adds " 1/3". A single part gets no count.
    if (parts > 1)
        text += " " + std::to_string(part + 1) + "/" + std::to_string(parts);
    MenuBar->ShowStatus(text.c_str());
    // Long edits run without the event loop: the bar is put on the screen
    // as it is drawn.
    MenuBar->flushToScreen();
}

// Inverts the field from its left edge up to the column for the position. The column follows from
// a whole number of units for each pixel: for 0 to 1000 on 100 pixels that is 10, so position 250
// lies 25 pixels in. A range that runs down works too, since both differences are negative.
void CMainFrame::DrawStatusProgress(int32_t from, int32_t to, int32_t position) {
    if (!MenuBar || !MenuBar->exists())
        return;
    Rect r = MenuBar->StatusRect();
    const int W = r.right - r.left - 2;
    if (W <= 0)
        return;
    // Taken in 64 bits, as the difference of two 32-bit values can overflow 32.
    int64_t d = (static_cast<int64_t>(to) - from) / W;
    // A range with fewer units than pixels would give a division by zero below; the step of 1 or
    // -1 keeps its direction.
    if (d == 0)
        d = to >= from ? 1 : -1;
    int x = r.left + 1 + static_cast<int>((static_cast<int64_t>(position) - from) / d);
    if (x == progressX_)
        return;
    {
        WindowDC dc(MenuBar, true);
        // R2_NOT inverts what is on the screen, so a second pass over a column restores it. That
        // is why only the columns between the old and the new edge are drawn, and why a step back
        // erases.
        dc.setRop2(R2_NOT);
        dc.selectPen({PS_SOLID, 1, 0});
        for (int px = std::min(progressX_, x); px < std::max(progressX_, x); ++px) {
            dc.moveTo(px, r.top + 2);
            dc.lineTo(px, r.bottom - 2);
        }
    }
    progressX_ = x;
    MenuBar->flushToScreen();
}

void CMainFrame::StepStatusProgress(int32_t position) {
    // An empty range would divide by zero below; a position past the end is ignored.
    if (progressStart_ == progressEnd_ || position > progressEnd_)
        return;
    if (!MenuBar || !MenuBar->exists())
        return;
    Rect r = MenuBar->StatusRect();
    const int W = r.right - r.left - 2;
    // Multiplies before it divides, so a short range still fills the field: from 0 to 50 on 100
    // pixels, position 25 lies 50 pixels in.
    int x = r.left + 1 +
            static_cast<int>((static_cast<int64_t>(position) - progressStart_) * W /
                             (static_cast<int64_t>(progressEnd_) - progressStart_));
    // Moves forward only: a column drawn twice would be inverted back.
    if (x <= progressX_)
        return;
    {
        WindowDC dc(MenuBar, true);
        dc.setRop2(R2_NOT);
        for (int px = progressX_; px < x; ++px) {
            dc.moveTo(px, r.top + 2);
            dc.lineTo(px, r.bottom - 2);
        }
    }
    progressX_ = x;
    MenuBar->flushToScreen();
}

CommandRoute CMainFrame::ActiveRoute() {
    return {};
}

// Null when no project window is active or the active one has no view.
ProjektInfo* CMainFrame::ActiveProjekt() const {
    auto* child = dynamic_cast<CProjectFrame*>(mdi_.active());
    return child && child->View() ? child->View()->Projekt() : nullptr;
}

// The first handler that returns true ends the search. List navigation comes before the project
// frame, so a list can take a command that the project would handle too.
bool CMainFrame::routeCommand(int id) {
    if (ListNavigation(id))
        return true;
    if (auto* child = dynamic_cast<CProjectFrame*>(mdi_.active()))
        if (child->routeCommand(id))
            return true;
    if (onCommand(id))
        return true;
    return theApp.onCommand(id);
}

// Asks the project frame, the frame and the application in the same order as routeCommand, so a
// menu entry shows the state from the same level that would run it.
bool CMainFrame::routeUpdateCommandUI(CmdUI& ui) {
    if (auto* child = dynamic_cast<CProjectFrame*>(mdi_.active()))
        if (child->routeUpdateCommandUI(ui))
            return true;
    if (onUpdateCommandUI(ui.id(), ui))
        return true;
    return theApp.onUpdateCommandUI(ui.id(), ui);
}

bool CMainFrame::RouteHasHandler(int id) {
    if (auto* child = dynamic_cast<CProjectFrame*>(mdi_.active()))
        if (child->RouteHasHandler(id))
            return true;
    return commands_.hasHandler(id) || theApp.Commands().hasHandler(id);
}

bool CMainFrame::onCommand(int id) {
    return commands_.dispatch(id);
}

bool CMainFrame::onUpdateCommandUI(int id, CmdUI& ui) {
    return commands_.dispatchUpdate(id, ui);
}

bool CMainFrame::preTranslateMessage(uint32_t msg, WParam wp, LParam) {
    if (msg != WM_KEYDOWN)
        return false;
    const ResourceModule* res = CurrentResources();
    // Fetched for each key from the current resources, so a change of resources takes effect
    // without further work here.
    const AcceleratorTable* table = res ? res->script().accelerators(acceleratorTable_) : nullptr;
    if (!table)
        return false;
    const bool control = IsAsyncKeyDown(VK_CONTROL), shift = IsAsyncKeyDown(VK_SHIFT),
               alt = IsAsyncKeyDown(VK_MENU);
    for (const Accelerator& a : table->entries) {
        if (!a.virtKey || a.key != wp)
            continue;
        // The three modifiers have to match exactly: an entry for Ctrl+S does not fire while Shift
        // is held as well.
        if (a.control != control || a.shift != shift || a.alt != alt)
            continue;
        // Posted, not run here, so the command starts after the key message is done with.
        // Returning true keeps the key from being handled further.
        postMessage(WM_COMMAND, MakeCommandWParam(a.command, 1), 0);
        return true;
    }
    // Alt with a title's letter opens the menu bar's menu of that title.
    if (alt && !control && wp >= 'A' && wp <= 'Z' && MenuBar && MenuBar->exists())
        return MenuBar->OpenMenuOfLetter(static_cast<char>(wp));
    return false;
}

LResult CMainFrame::onMessage(uint32_t msg, WParam wp, LParam lp) {
    // An empty result means the message is none of the caption's and goes on to the switch.
    if (const auto caption = RouteCaptionMessage(*this, msg, wp, lp))
        return *caption;
    switch (msg) {
    case WM_CREATE:
        return OnCreate();
    case WM_CLOSE:
        OnClose();
        return 0;
    case WM_QUERYENDSESSION:
        // Zero refuses the end of the session when the projects were not all closed.
        return Neighbours().CloseAllProjects() ? 1 : 0;
    case WM_DROPFILES:
        return 0;
    case WM_LBUTTONUP:
        // The default handling goes first, because OnLButtonUp may close the window.
        Window::onMessage(msg, wp, lp);
        OnLButtonUp();
        return 0;
    case WM_MOUSEMOVE:
        OnMouseMove(PointFromLParam(lp));
        return 0;
    case WM_SIZE:
        RecalcLayout();
        painter_.Invalidate();
        return 0;
    case WM_MOVE:
        // The bar's place is worked out from the frame's screen position, so it is set again after
        // a move.
        PositionMenuBar();
        return 0;
    case WM_TIMER:
        OnTimer();
        return 0;
    case WM_FADER_VERTICAL:
        return OnListFaderMoved(wp);
    case WM_STEP_PROGRESS:
        StepStatusProgress(static_cast<int32_t>(wp));
        return 0;
    case WM_IGNORED_4:
    case WM_IGNORED_5:
        return 0;
    case WM_ERASEBKGND:
        if (auto* dc = CanvasFromParam(wp))
            dc->fillRect(clientRect(), PanelColorRef());
        // Reported as erased even without a canvas, so no default erase follows.
        return 1;
    case WM_GETMINMAXINFO: {
        auto* mmi = reinterpret_cast<MinMaxInfo*>(lp);
        // Sets the lower limit for sizing with the mouse; the other limits keep the values they
        // came with.
        mmi->minTrackSize = {kMinTrackWidth, kMinTrackHeight};
        return 0;
    }
    case MM_WOM_DONE:
        Neighbours().OnWaveOutDone(wp, lp);
        return 1;
    case MM_WIM_DATA:
        Neighbours().OnWaveInData(wp, lp);
        return 0;
    case MM_WOM_OPEN:
    case MM_WOM_CLOSE:
    case MM_MIM_DATA:
    case 0x5157:
    case 0x5158:
    case 0x5159:
    case 0x515A:
        return 1;
    case WM_COMMAND:
        // The low word holds the command id. The high word, which marks an accelerator, is
        // dropped, so menu and keyboard run the same way.
        routeCommand(static_cast<int>(LoWord(wp)));
        return 0;
    default:
        return Window::onMessage(msg, wp, lp);
    }
}
