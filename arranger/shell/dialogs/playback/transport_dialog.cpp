/*
 * Runs a floating strip of buttons whose presses reach the main frame as WM_COMMAND messages. One
 * table gives each button its control id, command, tip, bitmaps and place, and the set-up, tip and
 * command code all look things up there. The constructor registers the window in a global pointer,
 * onInitDialog sizes the window and attaches the controls, and onMessage then handles painting,
 * tips, menus, commands and closing. The position is written to two settings when the window is
 * destroyed and read back by the next onInitDialog.
 */
#include "arranger/shell/dialogs/playback/transport_dialog.h"

#include <algorithm>

#include "arranger/model/commands/tempo_grid.h"
#include "arranger/model/core/program_settings.h"
#include "arranger/shell/controls/owner_draw_menu.h"
#include "arranger/shell/controls/tool_tip_text.h"
#include "arranger/shell/host/frame_host.h"
#include "arranger/shell/host/neighbours.h"
#include "arranger/shell/host/settings.h"
#include "arranger/shell/host/skin.h"
#include "arranger/shell/messages/arranger_messages.h"
#include "platform/ui/controls/tool_tips.h"
#include "platform/ui/windows/resources.h"
#include "resources/arranger/resource.h"

using namespace platform;

// Set by the constructor and cleared on WM_CLOSE, in postNcDestroy and in the destructor, so test
// it for null before each use.
CTransportDialog* TransportDialog = nullptr;

// Row i describes buttons_[i], so Button and onInitDialog rely on both having the same order. For
// example, control 375 sends command 102, shows tip string 2134 and sits at 160, 19 with a size of
// 22 by 31.
const TransportButton kTransportTable[kTransportButtons] = {
    {375, 102, 2134, "bitmaps\\PlayOnce_U.bmp", "bitmaps\\PlayOnce_D.bmp", 0x60, 160, 19, 22, 31},
    {383, 32956, 2135, "bitmaps\\PlayLoop_U.bmp", "bitmaps\\PlayLoop_D.bmp", 0xE0, 132, 20, 28, 30},
    {376, 32903, 2133, "bitmaps\\Record_U.bmp", "bitmaps\\Record_D.bmp", 0xE0, 184, 30, 53, 20},
    {374, 32958, 2136, "bitmaps\\PlayStop_U.bmp", "bitmaps\\PlayStop_D.bmp", 0x60, 82, 30, 53, 20},
    {370, 33310, 2138, "bitmaps\\SkipBack_U.bmp", "bitmaps\\SkipBack_D.bmp", 0x20, 66, 6, 39, 22},
    {371, 33311, 2137, "bitmaps\\SkipForward_U.bmp", "bitmaps\\SkipForward_D.bmp", 0x20, 211, 6, 40,
     23},
    {373, 33394, 2140, "bitmaps\\FastBack_U.bmp", "bitmaps\\FastBack_D.bmp", 0x120, 106, 6, 41, 18},
    {372, 33395, 2139, "bitmaps\\FastForward_U.bmp", "bitmaps\\FastForward_D.bmp", 0x1A0, 170, 6,
     41, 18},
    {379, 33302, 2129, "bitmaps\\SpinUp_U.bmp", "bitmaps\\SpinUp_D.bmp", 0x120, 5, 9, 11, 8},
    {380, 33303, 2130, "bitmaps\\SpinDown_U.bmp", "bitmaps\\SpinDown_D.bmp", 0x120, 5, 18, 11, 8},
    {381, 33304, 2131, "bitmaps\\SpinUp_U.bmp", "bitmaps\\SpinUp_D.bmp", 0x120, 5, 29, 11, 8},
    {382, 33305, 2132, "bitmaps\\SpinDown_U.bmp", "bitmaps\\SpinDown_D.bmp", 0x120, 5, 38, 11, 8},
};

namespace {

constexpr int kSkinTransport = 16;
constexpr int kSkinTransportTitle = 17;
constexpr int kSkinTransportClose = 18;
constexpr int kSkinTransportCloseDn = 19;
constexpr uint32_t kFlag2ToolTips = 0x08;
// The tempo box lists the presets 60 to 200 BPM, in the order of their
// indices, in the column right of the buttons.
constexpr int kTempoPresets = 15;
constexpr int kTempoBoxLeft = 256, kTempoBoxTop = 7, kTempoBoxWidth = 50, kTempoBoxHeight = 22;

// A metric of 0 counts as not set and gives 24 pixels, so the frame strips keep a usable height.
int CaptionHeight() {
    return Metrics().cyCaption ? Metrics().cyCaption : 24;
}

int DialogFrame() {
    return Metrics().cxDlgFrame ? Metrics().cxDlgFrame : 3;
}

// A stretch of a part given in the picture's bottom-up rows, as the
// picture's own stretch call takes it.
void Stretch(const CDIB* dib, Canvas& dc, int x, int y, int w, int h, int sx, int sy, int sw,
             int sh) {
    // An unset or empty picture, or an empty source part, draws nothing, so callers may pass
    // strips that shrink to zero.
    if (!dib || !dib->HasPicture() || sw <= 0 || sh <= 0)
        return;
    // sy counts up from the bottom row, while DrawDibTopDown counts down from the top. In a
    // picture 30 high, sy 8 and sh 19 give top 30 - 8 - 19 = 3, which is rows 3 to 21. The two
    // clamps keep the part inside the picture when it is lower than expected.
    const int top = std::max(0, dib->Height() - sy - sh);
    DrawDibTopDown(dib, dc, x, y, w, h, sx, top, sw, std::min(sh, dib->Height() - top));
}

const TransportButton* Find(int control) {
    for (const TransportButton& b : kTransportTable) {
        if (b.control == control)
            return &b;
    }
    return nullptr;
}

// A row of the tempo box chosen: its tempo, or the question for another.
void ChooseTempoRow(int row) {
    // Rejects row -1, which a combo box reports when nothing is selected, and rows past the end,
    // before the item data is read.
    ComboBoxControl* box = TransportDialog ? TransportDialog->TempoBox() : nullptr;
    if (box == nullptr || row < 0 || row >= box->getCount())
        return;
    const uintptr_t bpm = box->getItemData(row);
    // The item data decides, not the row number, so this stays right after FillTempoBox has put in
    // a list of another length.
    if (bpm == CTransportDialog::kOtherTempoRow)
        SetTempoPreset(kTempoOtherPreset);
    else
        SetListedTempo(static_cast<int32_t>(bpm));
}

} // namespace

// Registers the object before its window exists, so a non-null TransportDialog does not yet mean
// that the controls can be used. The tool tip option is read just here, so a change to it takes
// effect with the next bar.
CTransportDialog::CTransportDialog(Window* owner) : CPaintedDlg(IDD_TRANSPORT, owner) {
    TransportDialog = this;
    if (OptionFlags2 & kFlag2ToolTips)
        enableToolTips(true);
}

int CTransportDialog::closeImage(bool pressed) const {
    return pressed ? kSkinTransportCloseDn : kSkinTransportClose;
}

int CTransportDialog::DisplayMenuAt(Point client) const {
    for (auto [display, menu] : {std::pair{&tempo_, 454}, std::pair{&grid_, 486}}) {
        if (display->exists() && display->windowRect().contains(client))
            return menu;
    }
    return 0;
}

// Paints in window coordinates, with 0, 0 at the outer corner. The title picture supplies the top
// edge and the sides next to the caption, the body picture the remaining sides and the bottom
// edge; either part is left out when its picture is missing.
void CTransportDialog::PaintSkinnedFrame(Canvas& dc) {
    const CDIB* title = SkinImageOf(kSkinTransportTitle);
    const CDIB* body = SkinImageOf(kSkinTransport);
    const Rect wr = windowRect();
    const int W = wr.width(), H = wr.height();
    const int CH = CaptionHeight(), FW = DialogFrame();
    if (title && title->HasPicture()) {
        const int TW = title->Width(), TH = title->Height();
        Stretch(title, dc, 0, 0, W, FW, 0, TH - FW, TW, FW);
        // Source row TH - 22 with 19 rows means rows 3 to 21 from the top, the same band that
        // PaintCaption stretches between the two sides.
        Stretch(title, dc, 0, FW, FW, CH, 0, TH - 22, 3, 19);
        Stretch(title, dc, W - FW, FW, FW, CH, TW - 3, TH - 22, 3, 19);
    }
    if (body && body->HasPicture()) {
        const int BW = body->Width(), BH = body->Height();
        // Source row 0 is the bottom of the picture. The strip leaves out FW pixels at both ends
        // because the side strips below run down to H and fill the corners.
        Stretch(body, dc, FW, H - FW, W - 2 * FW, FW, FW, 0, BW - 2 * FW, FW);
        Stretch(body, dc, 0, FW + CH, FW, H - FW - CH, 0, 0, 3, BH);
        Stretch(body, dc, W - FW, FW + CH, FW, H - FW - CH, BW - 3, 0, 3, BH);
    }
}

void CTransportDialog::PaintCaption(Canvas& dc, int w, int h) {
    // Leaves out the 3 columns at either end of the title picture, which PaintSkinnedFrame uses
    // for the sides.
    if (const CDIB* title = SkinImageOf(kSkinTransportTitle); title && title->HasPicture())
        Stretch(title, dc, 0, 0, w, h, 3, title->Height() - 22, title->Width() - 6, 19);
    // Drawn after the title so that it lies on top: a square of h - 1 pixels at the right end,
    // taken from the top 18 rows of the close picture.
    if (const CDIB* close = SkinImageOf(kSkinTransportClose); close && close->HasPicture())
        Stretch(close, dc, w - h, 0, h - 1, h - 1, 0, close->Height() - 18, close->Width(), 18);
}

CTransportDialog::~CTransportDialog() {
    // The comparison keeps a bar that is going away from clearing the pointer of another one
    // registered since.
    if (TransportDialog == this)
        TransportDialog = nullptr;
}

int CTransportDialog::ToolTipString(int control) {
    const TransportButton* b = Find(control);
    return b ? b->tipString : 0;
}

int CTransportDialog::CommandOf(int control) {
    const TransportButton* b = Find(control);
    return b ? b->command : 0;
}

CRepeatButton* CTransportDialog::Button(int control) {
    for (int i = 0; i < kTransportButtons; ++i) {
        if (kTransportTable[i].control == control)
            return &buttons_[static_cast<size_t>(i)];
    }
    return nullptr;
}

bool CTransportDialog::onInitDialog() {
    CPaintedDlg::onInitDialog();
    // The client area takes the size of the body picture, or 256 by 56 without one, and the
    // non-client margins are added to get the outer size.
    const CDIB* body = SkinImageOf(kSkinTransport);
    const int bw = body ? body->Width() : 256;
    const int bh = body ? body->Height() : 56;
    const Rect m = nonClientMargins();
    // A stored position left of or above the screen origin is pulled back to 0, so -200 becomes 0.
    // There is no limit to the right or below.
    const int left = std::max(0, static_cast<int>(TransportLeftPos));
    const int top = std::max(0, static_cast<int>(TransportTopPos));
    moveWindow(Rect{left, top, left + bw + m.left + m.right, top + bh + m.top + m.bottom});
    for (int i = 0; i < kTransportButtons; ++i) {
        const TransportButton& t = kTransportTable[i];
        CRepeatButton& b = buttons_[static_cast<size_t>(i)];
        // Attaches the member object to the dialog's control first, since the move and show calls
        // below act on that control's window.
        subclassItem(t.control, b);
        ButtonSetup s;
        s.id = t.control;
        s.upBitmap = t.up;
        s.downBitmap = t.down;
        s.style = t.style;
        s.captionColor = Rgb(255, 255, 255);
        s.pressedCaptionColor = Rgb(255, 255, 255);
        b.Setup(s);
        b.moveWindow(t.x, t.y, t.width, t.height);
        b.showWindow(SW_SHOW);
    }
    // Puts the tempo display at y 11 and the grid display 20 pixels lower, at 31.
    int y = 11;
    for (auto [display, id] : {std::pair{&tempo_, IDC_TR_TEMPO}, std::pair{&grid_, IDC_TR_GRID}}) {
        subclassItem(id, *display);
        TextSetup s;
        s.identifier = id;
        s.fontHeight = 11;
        s.textColor = Rgb(0, 255, 0);
        s.style = TD_TEXT_FROM_ITEM | TD_BLACK;
        display->Setup(s);
        display->moveWindow(18, y, 45, 12);
        display->showWindow(SW_SHOW);
        y += 20;
    }
    if (ComboBoxControl* box = TempoBox()) {
        box->moveWindow(kTempoBoxLeft, kTempoBoxTop, kTempoBoxWidth, kTempoBoxHeight);
        std::vector<std::pair<int, std::string>> presets;
        for (int i = 0; i < kTempoPresets; ++i)
            presets.emplace_back(60 + 10 * i, std::to_string(60 + 10 * i));
        FillTempoBox(presets);
    }
    SetBpmText("");
    SetGridText("");
    return true;
}

ComboBoxControl* CTransportDialog::TempoBox() const {
    // Gives null when the control is missing or is not a combo box, which is why callers test the
    // result.
    return dynamic_cast<ComboBoxControl*>(item(IDC_TR_TEMPO_BOX));
}

void CTransportDialog::FillTempoBox(const std::vector<std::pair<int, std::string>>& tempos) {
    ComboBoxControl* box = TempoBox();
    if (box == nullptr)
        return;
    // Empties the box first, so a second call replaces the rows instead of adding to them.
    box->resetContent();
    // Each tempo goes to the row that addString reports, so text and value stay together wherever
    // the box inserts the row. A tempo of 0 must not be passed, because 0 marks the row that asks
    // for another tempo.
    for (const auto& [bpm, text] : tempos)
        box->setItemData(box->addString(text), static_cast<uintptr_t>(bpm));
    box->setItemData(box->addString(ResourceString(IDS_TEMPO_BOX_OTHER)), kOtherTempoRow);
    box->setCurSel(-1);
}

void CTransportDialog::ShowTempo(double tempo) {
    ComboBoxControl* box = TempoBox();
    if (box == nullptr)
        return;
    int index = -1;
    // The match is exact: 120.0 selects the row holding 120, while 120.5 selects none and is shown
    // as 120. The row holding 0 is skipped so that a tempo of 0 cannot select it. With duplicate
    // tempos the last row wins.
    for (int i = 0; i < box->getCount(); ++i) {
        const uintptr_t bpm = box->getItemData(i);
        if (bpm != kOtherTempoRow && tempo == static_cast<double>(bpm))
            index = i;
    }
    box->setCurSel(index);
    // As the tempo display shows it: truncated toward zero.
    box->setText(index < 0 ? std::to_string(static_cast<long>(tempo)) : std::string());
}

void CTransportDialog::SetBpmText(const std::string& text) {
    tempo_.SetText(text);
}

void CTransportDialog::SetGridText(const std::string& text) {
    grid_.SetText(text);
}

bool CTransportDialog::preTranslateMessage(uint32_t msg, WParam wp, LParam lp) {
    // The frame sees each message first, and what it handles stops here, so its keys also work
    // while the bar has the focus.
    if (MainFrameWindow() && MainFrameWindow()->preTranslateMessage(msg, wp, lp))
        return true;
    return CPaintedDlg::preTranslateMessage(msg, wp, lp);
}

void CTransportDialog::postNcDestroy() {
    if (TransportDialog == this)
        TransportDialog = nullptr;
    // The object frees itself once its window is gone, so it must be created with new and must not
    // be touched after this call.
    delete this;
}

LResult CTransportDialog::onMessage(uint32_t msg, WParam wp, LParam lp) {
    switch (msg) {
    case WM_ERASEBKGND: {
        auto* dc = CanvasFromParam(wp);
        if (dc == nullptr)
            return 1;
        const Rect c = clientRect();
        // The plain fill comes first so that the panel colour remains when there is no body
        // picture. Returning 1 tells the sender that the background is done.
        dc->fillRect(c, PanelColorRef());
        if (const CDIB* body = SkinImageOf(kSkinTransport))
            body->Draw(*dc, 0, 0, c.width(), c.height(), 0, 0, body->Width(), body->Height());
        return 1;
    }
    case WM_NCPAINT:
        // The canvas arrives in lp here, whereas WM_ERASEBKGND carries it in wp.
        if (auto* dc = CanvasFromParam(lp))
            PaintSkinnedFrame(*dc);
        return 0;
    case WM_CAPTION_PAINT:
        if (auto* info = reinterpret_cast<CaptionPaintInfo*>(lp); info && info->dc)
            PaintCaption(*info->dc, info->cx, info->cy);
        return 0;
    case WM_NOTIFY: {
        auto* r = reinterpret_cast<ToolTipRequest*>(lp);
        if (!r || r->hdr.code != TTN_NEEDTEXT)
            return CPaintedDlg::onMessage(msg, wp, lp);
        // TTF_IDISHWND says that the sender is named by its window, so the control id has to be
        // fetched from that window. Controls outside the table give 0 and get no tip.
        const int tip =
            (r->flags & TTF_IDISHWND) && r->hdr.from ? ToolTipString(r->hdr.from->id()) : 0;
        if (tip == 0)
            return 0;
        SetToolTipText(*r, ResourceString(tip));
        return 1;
    }
    case WM_RBUTTONDOWN: {
        const Point p = PointFromLParam(lp);
        if (const int menu = DisplayMenuAt(p)) {
            // The menu takes screen coordinates and opens 10 pixels right of and below the click.
            const Point s = clientToScreen(p);
            ShowSkinnedMenu(menu, {s.x + 10, s.y + 10}, MainFrameWindow());
        }
        return CPaintedDlg::onMessage(msg, wp, lp);
    }
    case WM_COMMAND: {
        // The tempo box is dealt with before the table. Its other notifications are swallowed here
        // and never reach the base class.
        if (LoWord(wp) == IDC_TR_TEMPO_BOX) {
            if (HiWord(wp) == CBN_SELCHANGE && TempoBox())
                ChooseTempoRow(TempoBox()->getCurSel());
            return 0;
        }
        // Translates the control id into the frame's command, so 375 goes out as 102. The message
        // counts as handled even when there is no frame to send it to, while ids outside the table
        // go to the base class.
        const int command = CommandOf(static_cast<int>(LoWord(wp)));
        if (command != 0) {
            if (MainFrameWindow() && MainFrameWindow()->exists())
                MainFrameWindow()->sendMessage(WM_COMMAND, static_cast<WParam>(command), 0);
            return 0;
        }
        return CPaintedDlg::onMessage(msg, wp, lp);
    }
    case WM_CLOSE:
        // Cleared before destroy, so IsTransportDialogOpen already reports 0 while the window is
        // being taken down. postNcDestroy deletes the object, so nothing after destroy may use a
        // member.
        TransportDialog = nullptr;
        destroy();
        return 0;
    case WM_DESTROY: {
        // Read while the window still has a rectangle, and in screen coordinates, which
        // onInitDialog expects when it places the bar again.
        const Rect r = screenRect();
        TransportLeftPos = r.left;
        TransportTopPos = r.top;
        return CPaintedDlg::onMessage(msg, wp, lp);
    }
    case WM_KEYDOWN:
        // Bit 30 of lp is set when the key was already down, so holding the space bar toggles
        // playback once and its repeats are ignored.
        if (wp == VK_SPACE && !(lp & (1 << 30)))
            Neighbours().TogglePlayback();
        return CPaintedDlg::onMessage(msg, wp, lp);
    default:
        return CPaintedDlg::onMessage(msg, wp, lp);
    }
}

void ToggleTransportDialog() {
    ToggleToolWindow(TransportDialog, MainFrameWindow());
}

int IsTransportDialogOpen() {
    return TransportDialog != nullptr ? 1 : 0;
}
