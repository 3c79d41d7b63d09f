/*
 * Ties the main window's command ids to their handlers and answers for their state and tips.
 * BuildCommandMap fills commands_, and both the command update and the skin buttons put their
 * questions to that map, so a menu item and a button with the same id agree. Tips are drawn from
 * the main menu's texts first and the string table second. The handlers for the master EQ, the
 * help page and the link menu are here as well.
 */
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/profile/folders.h"
#include "platform/rc/resource_script.h"
#include "platform/ui/controls/tool_tips.h"
#include "platform/ui/core/messages/key_state.h"
#include "platform/ui/windows/resources.h"
#include "platform/ui/windows/shell_open.h"
#include "resources/studio/resource.h"
#include "studio/engine/program/studio_strings.h"
#include "studio/shell/dialogs/master_eq_wnd.h"
#include "studio/shell/dialogs/owner_draw_menu.h"
#include "studio/shell/video/video_monitor_wnd.h"
#include "studio/shell/window/deck_transport.h"
#include "studio/shell/window/main_window.h"

namespace studio {

using namespace platform;

namespace {

constexpr int kPlayButton[2] = {1281, 1302};
constexpr int kStopButton[2] = {1282, 1303};
constexpr int kListModeButton = 1752, kSongModeButton = 1753;
constexpr int kCmdSmallMode = 32865;

// Searches depth first and returns the first match, or nullptr. A popup is never matched by its
// own id, but its items are searched. The result points into the vector passed in, so it is good
// only while that menu stays loaded and unchanged.
const MenuItem* FindMenuItem(const std::vector<MenuItem>& items, int id) {
    for (const MenuItem& item : items) {
        if (!item.popup && !item.separator() && item.id == id)
            return &item;
        if (const MenuItem* inner = FindMenuItem(item.items, id))
            return inner;
    }
    return nullptr;
}

// A menu text as a tip: without the accelerator column and with the
// mnemonic marks taken out ("&&" stands for one '&').
std::string MenuTextAsTip(const std::string& text) {
    std::string tip;
    // "&Open\tCtrl+O" becomes "Open", since the loop stops at the tab. In "A && B" the first mark
    // sees the second, adds it and steps over it, giving "A & B". A single mark at the end is
    // dropped.
    for (size_t i = 0; i < text.size() && text[i] != '\t'; ++i) {
        if (text[i] == '&') {
            if (i + 1 < text.size() && text[i + 1] == '&')
                tip += text[++i];
            continue;
        }
        tip += text[i];
    }
    return tip;
}

} // namespace

// The handlers capture this and read members such as decks_ or masterEq_ when they run, not when
// they are bound. The map can therefore be built before those objects exist, but it must not be
// used after the window is gone.
void CTolvarDlg::BuildCommandMap() {
    CommandMap& c = commands_;
    // Esc and Enter, as the dialog turns them into Cancel and OK.
    c.on(IDCANCEL, [this](int) {
        UpdateEscapeFlag();
        onCancel();
    });
    c.on(IDOK, [this](int) { onOK(); });
    // The Exit button and the menu's "Quitter".
    c.on(IDC_EXIT, [this](int) { QuitQuestion(true); });
    c.on(IDC_MINIMIZE, [this](int) { showWindow(SW_MINIMIZE); });
    c.on(IDC_MENU, [this](int) { OnMenuButton(); });
    c.on(IDC_EXPAND, [this](int) {
        // Flips between 3 and 2; any other starting value goes to 3. The shape is applied
        // afterwards because it is the mode that has just changed.
        expandMode_ = expandMode_ == 3 ? 2 : 3;
        ApplyWindowShape();
    });
    // The About button and the menu's item.
    c.on(ID_ABOUT, [this](int) { OnAbout(); });
    c.on(ID_OPTIONS, [this](int) { OnOptions(); });
    c.on(IDC_MASTER_EQ, [this](int) { OnMasterEq(); });
    // The check mark is worked out from masterEq_ at each update, so there is no separate flag to
    // keep in step with the window.
    c.onUpdate(IDC_MASTER_EQ, [this](int, CmdUI& ui) {
        ui.enable(true);
        ui.setCheck(masterEq_ ? 1 : 0);
    });
    // Small: grey without the mini-mode window to stand in.
    c.onOffered(
        kCmdSmallMode, [this](int) { OnSmallMode(); },
        [this] { return miniMode_ && miniMode_->exists(); });
    c.on(kVideoMonitorButton,
         [this](int) { ShowVideoMonitor(!videoMonitor_ || !videoMonitor_->isVisible()); });

    for (int d = 0; d < 2; ++d) {
        // d is captured by value, as the loop variable no longer exists when the button is
        // pressed. Without decks the press does nothing.
        c.on(kPlayButton[d], [this, d](int) {
            if (decks_)
                decks_->OnPlay(d);
        });
        c.on(kStopButton[d], [this, d](int) {
            // The Ctrl key is read at the moment of the press and handed on with the deck number.
            if (decks_)
                decks_->OnStop(d, IsAsyncKeyDown(VK_CONTROL));
        });
    }
    c.on(1270, [this](int) { OnSkip(-1); });
    c.on(1271, [this](int) { OnSkip(1); });

    // The lists' Up and Down buttons.
    const struct {
        int up, down, list;
    } kPageButtons[] = {
        {1487, 1486, IDC_WAVE_LIST}, {1492, 1493, IDC_DIR_LIST}, {1786, 1787, IDC_PLAY_LIST}};
    for (const auto& b : kPageButtons) {
        // The list id is copied into the handler because b refers to a local table that is gone
        // once this function returns.
        c.on(b.up, [this, list = b.list](int) { ScrollListPage(list, true); });
        c.on(b.down, [this, list = b.list](int) { ScrollListPage(list, false); });
    }
    // The play list's buttons; Open and Save as the menu's items.
    for (int id : {1796, ID_LOAD_PLAYLIST})
        c.on(id, [this](int) { OnLoadList(); });
    for (int id : {1797, ID_SAVE_PLAYLIST})
        c.on(id, [this](int) { OnSaveList(); });
    c.on(1798, [this](int) { OnClearList(); });
    c.on(1789, [this](int) { OnDelete(); });
    c.on(IDC_LOOP_LIST, [this](int) { OnLoopList(); });
    c.on(IDC_SHUFFLE, [this](int) { OnShuffle(); });
    c.on(IDC_CD_TITEL, [this](int) { OnListInfo(); });
    c.on(kListModeButton, [this](int) { SetListMode(2); });
    c.on(kSongModeButton, [this](int) { SetListMode(1); });
    // The folder list's buttons.
    c.on(1827, [this](int) { CopyToPlayList(true); });
    c.on(1828, [this](int) { CopyToPlayList(false); });
    c.on(1822, [this](int) { OnScanCd(); });
    c.on(1823, [this](int) { OnScanFtp(); });
    c.on(1824, [this](int) { ShowFolderInFileList(LibraryFolder()); });
    c.on(1830, [this](int) { ShowFolderInFileList(MyMusicFolder()); });
    c.on(kCddbButton, [this](int) { OnCddbLookup(); });
    c.on(ID_TOC_VIEWER, [this](int) { (void)OnPrintToc(); });
    BindExportCommands();
    c.on(IDC_LINK, [this](int) { OnLinkMenu(); });
    // Help: grey without the help page.
    for (int id : {IDC_HELP, ID_HELP_INDEX})
        c.onOffered(
            id, [this](int) { (void)OnHelp(); },
            [this] {
                // The error_code form reports a file system failure as "not there" instead of
                // throwing out of an update. The check is repeated each time the state is asked
                // for, so the commands follow the file as it comes or goes.
                std::error_code error;
                return std::filesystem::is_regular_file(helpPage, error);
            });

    // The current deck's setup saved or rendered: grey while a render runs,
    // the AVI render also without the video engine's AVI output.
    const auto renderable = [this](int id) {
        // Returns a second lambda holding its own copies of this and id, so the condition outlives
        // this helper.
        return [this, id] { return RenderCommandEnabled(id); };
    };
    c.onOffered(
        ID_SAVE_SETUP, [this](int) { OnSaveSetup(); }, renderable(ID_SAVE_SETUP));
    c.onOffered(
        ID_RENDER_WAVE, [this](int) { (void)OnRenderWave(); }, renderable(ID_RENDER_WAVE));
    c.onOffered(
        ID_RENDER_AVI, [this](int) { (void)OnRenderAvi(); }, renderable(ID_RENDER_AVI));
}

void CTolvarDlg::OnMasterEq() {
    auto* button = skin_.Control<CSkinButton>(IDC_MASTER_EQ);
    if (masterEq_) {
        // Switching off destroys the window, and the next press builds a new one.
        masterEq_.reset();
    } else {
        auto eq = std::make_unique<CMasterEqWnd>(Engine(), &skin_.eqUp, &skin_.eqDown);
        // Made hidden; the first show lays it out and rolls it out.
        if (eq->Create("Master EQ", 0, 0, 300, 100, this, SW_HIDE)) {
            // Ownership moves to the member only after Create succeeds; on failure the local
            // pointer frees the object and masterEq_ stays null. It is stored before the show, so
            // code that runs during the show already finds it. The button's check below then
            // reflects the real outcome.
            masterEq_ = std::move(eq);
            masterEq_->showWindow(SW_SHOW);
        }
    }
    if (button)
        button->SetCheck(masterEq_ ? 1 : 0);
}

std::string CTolvarDlg::StudioHelpPage() {
    return platform::ResourceFolder("studio") + "/help/index.html";
}

std::string CTolvarDlg::HelpPageAddress(const std::string& page) {
    // A file address, so that the opener keeps the topic's anchor; bytes
    // outside the unreserved set are escaped, which keeps it plain ASCII.
    static const char kHex[] = "0123456789ABCDEF";
    std::string address = "file://";
    // Read as unsigned so that ch >> 4 stays within 0 to 15 for bytes above 127. A space, 0x20,
    // gives the digits 2 and 0, so "%20".
    for (unsigned char ch : page) {
        if (std::isalnum(ch) || std::strchr("/-._~", ch)) {
            address += static_cast<char>(ch);
        } else {
            address += '%';
            address += kHex[ch >> 4];
            address += kHex[ch & 15];
        }
    }
    // The anchor is added after the escaping, so its '#' still separates it from the path, while a
    // '#' inside the path has become "%23".
    return address + "#topic-1804D";
}

bool CTolvarDlg::OnHelp() {
    return ShellOpen(HelpPageAddress(helpPage));
}

// Returns what track gives back, or 0 if the menu can't be loaded. The menu is placed at the
// button's lower right corner in screen coordinates, or at 0,0 when the skin has no such button.
int CTolvarDlg::OnLinkMenu() {
    COwnerDrawMenu menu;
    if (!menu.LoadOwnerDrawMenu(IDR_LINK_MENU, IDB_MENU))
        return 0;
    menu.SetBackColors(Rgb(0, 48, 0), Rgb(255, 180, 0));
    menu.SetTextColors(Rgb(222, 214, 0), Rgb(0, 0, 0));
    menu.SetFontHeights(11, 12);
    Point at{0, 0};
    if (Window* button = skin_.Control<Window>(IDC_LINK)) {
        const Rect r = button->screenRect();
        at = {r.right, r.bottom};
    }
    return menu.track(at, this, TPM_RIGHTBUTTON);
}

void CTolvarDlg::OnMenuButton() {
    // Only the button itself opens the menu, under it.
    if (commandFrom_ != 0)
        ShowMainMenu();
}

bool CTolvarDlg::onUpdateCommandUI(int id, CmdUI& ui) {
    return commands_.dispatchUpdate(id, ui);
}

void CTolvarDlg::UpdateCommandButtons() {
    for (const PlacedControl& placed : skin_.Placed()) {
        auto* button = dynamic_cast<CSkinButton*>(placed.window);
        if (!button)
            continue;
        CmdUI ui(button->id());
        // The dispatch has to come first, because it fills in the ui that enabled() then reads; &&
        // guarantees that order. A button whose id the map doesn't answer for ends up disabled.
        const bool enabled = commands_.dispatchUpdate(ui.id(), ui) && ui.enabled();
        // Compared first, so that a button already in the right state is left alone.
        if (button->isEnabled() != enabled)
            button->enableWindow(enabled);
    }
}

std::string CTolvarDlg::ControlToolTip(int id) {
    const ResourceModule* module = CurrentResources();
    // Without loaded resources or a main menu the tip falls through to the string table. An item
    // that is found wins, even if its text comes out empty.
    const MenuResource* menu = module ? module->script().menu(IDR_MAIN_MENU) : nullptr;
    if (const MenuItem* item = menu ? FindMenuItem(menu->items, id) : nullptr)
        return MenuTextAsTip(item->text);
    return LoadResString(id);
}

bool CTolvarDlg::AnswerToolTip(LParam lp) {
    auto* header = reinterpret_cast<NotifyHeader*>(lp);
    // Only the common header is read until the code shows that this is a request for tip text; the
    // cast to the larger structure below relies on that.
    if (!header || header->code != TTN_NEEDTEXT)
        return false;
    const std::string tip = ControlToolTip(header->idFrom);
    if (tip.empty())
        return false;
    auto* request = reinterpret_cast<ToolTipRequest*>(lp);
    // The "%s" keeps a percent sign in the tip from being read as a format. A tip longer than the
    // request's buffer is cut off and still terminated.
    std::snprintf(request->text, sizeof request->text, "%s", tip.c_str());
    return true;
}

} // namespace studio
