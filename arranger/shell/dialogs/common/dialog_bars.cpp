/*
 * Paints the frame's docked bars, keeps their skinned buttons in step with the frame's commands
 * and computes where the list areas of the file panel go. The general bar sends button commands
 * and idle state queries to its parent and answers tip requests from the string table. The list
 * bar builds on it: Layout turns client size, list count and top offset into rectangles and a tile
 * count, and Paint draws from these stored results. Layout therefore has to run before a repaint
 * whenever one of its inputs changes.
 */
#include "arranger/shell/dialogs/common/dialog_bars.h"

#include "arranger/shell/controls/repeat_button.h"
#include "arranger/shell/controls/tool_tip_text.h"
#include "arranger/shell/dialogs/common/painted_dlg.h"
#include "arranger/shell/host/skin.h"

using namespace platform;

void CToolDlgBar::UpdateControls(bool disableIfNoHandler) {
    Window* target = parentWindow();
    if (!target)
        return;
    // The loop runs over a copy of the child list, so a command handler that adds or removes
    // children does not upset the iteration.
    for (Window* c : std::vector<Window*>(children())) {
        auto* button = dynamic_cast<CRepeatButton*>(c);
        if (!button || button->id() <= 0)
            continue;
        CmdUI ui(button->id());
        const bool answered = target->routeUpdateCommandUI(ui) || ui.handled();
        // An unanswered command leaves the button as it is, unless the caller asked for disabling;
        // then it falls through with on false.
        if (!answered && !disableIfNoHandler)
            continue;
        const bool on = answered && ui.enabled();
        // Changes the window just when its state differs, so repeated idle updates cause no
        // needless enable calls.
        if (button->isEnabled() != on)
            button->enableWindow(on);
    }
}

LResult CToolDlgBar::onMessage(uint32_t msg, WParam wp, LParam lp) {
    switch (msg) {
    case WM_ERASEBKGND: {
        auto* dc = CanvasFromParam(wp);
        if (!dc)
            return 1;
        Rect c = clientRect();
        dc->fillRect(c, PanelColorRef());
        // Unscaled from the picture's lower-left corner; a bar larger than
        // the picture shows it over the picture's size only.
        if (background_ && background_->HasPicture()) {
            const int w = std::min(c.width(), background_->Width());
            const int h = std::min(c.height(), background_->Height());
            background_->Draw(*dc, 0, 0, w, h, 0, 0, w, h);
        }
        return 1;
    }
    case WM_NOTIFY: {
        auto* r = reinterpret_cast<ToolTipRequest*>(lp);
        if (r && r->hdr.code == TTN_NEEDTEXT)
            return AnswerToolTipFromStrings(*r);
        return Dialog::onMessage(msg, wp, lp);
    }
    case WM_IDLEUPDATECMDUI:
        UpdateControls(wp != 0);
        return 0;
    case WM_COMMAND:
        // Commands of the bar's buttons go to the frame.
        if (parent())
            return parent()->sendMessage(msg, wp, 0);
        return 0;
    default:
        return Dialog::onMessage(msg, wp, lp);
    }
}

namespace {
constexpr const char* kListHeaderFiles[CListDlgBar::kMaxLists] = {"bitmaps\\ListBox_Top1.BMP",
                                                                  "bitmaps\\ListBox_Top2.BMP"};
// A missing picture counts as height 0, which matches Paint leaving it out.
int HeightOf(const CDIB* d) {
    return d && d->HasPicture() ? d->Height() : 0;
}
} // namespace

// The bar owns the bitmaps loaded here and deletes them in its destructor; one that stays null is
// skipped by the drawing and harmless to delete.
CListDlgBar::CListDlgBar(int templateId, int barId, platform::Window* parent)
    : CToolDlgBar(templateId, barId, parent) {
    for (int i = 0; i < kMaxLists; ++i)
        LoadSkinBitmap(kListHeaderFiles[i], &headers_[static_cast<size_t>(i)]);
    LoadSkinBitmap("bitmaps\\BottomBoxTop.BMP", &frameTop_);
    LoadSkinBitmap("bitmaps\\BottomBoxMiddle.BMP", &frameMiddle_);
    LoadSkinBitmap("bitmaps\\BottomBoxBottom.BMP", &frameBottom_);
}

CListDlgBar::~CListDlgBar() {
    for (CDIB*& d : headers_)
        delete d;
    delete frameTop_;
    delete frameMiddle_;
    delete frameBottom_;
}

const Rect* CListDlgBar::GetListRect(int index) const {
    return index >= 0 && index < kMaxLists ? &listRects_[static_cast<size_t>(index)] : nullptr;
}

const Rect* CListDlgBar::GetHeaderRect(int index) const {
    return index >= 0 && index < kMaxLists ? &headerRects_[static_cast<size_t>(index)] : nullptr;
}

int CListDlgBar::SetTopOffset(int offset) {
    topOffset_ = offset;
    Layout();
    if (exists())
        invalidate(true);
    return 1;
}

// The top offset is both the margin above the first area and the gap between areas. With a client
// height of 420, offset 20 and two lists, each area is 400 / 2 - 20 / 2 = 190 high, and the
// headers start at 24 and 234. SetListCount keeps the divisor at 1 or more.
void CListDlgBar::Layout() {
    const Rect c = clientRect();
    const int n = lists_, o = topOffset_;
    const int top0 = c.top + o;
    areaHeight_ = (c.bottom - top0) / n - o / n;
    const int a = areaHeight_;
    const int topH = HeightOf(frameTop_), midH = HeightOf(frameMiddle_),
              bottomH = HeightOf(frameBottom_);
    // Starting at panel 1 leaves room for one panel even when two lists are set, so the arrays are
    // not overrun.
    const int last = std::min(n, kMaxLists - first_);
    for (int i = 0; i < last; ++i) {
        const size_t panel = static_cast<size_t>(first_ + i);
        Rect& h = headerRects_[panel];
        Rect& l = listRects_[panel];
        h.left = l.left = c.left + 1;
        h.right = l.right = c.right - 1;
        h.top = i * (a + o) + top0 + 4;
        h.bottom = h.top + HeightOf(headers_[panel]);
        l.top = h.bottom;
        l.bottom = h.top + a - 4;
    }
    // Whole tiles that fit between top and bottom piece. With an area of 190, a header of 20, end
    // pieces of 10 each and tiles of 8, (190 - 20 - 10 - 10 - 4) / 8 gives 18. A small area can
    // make this negative, which draws no tile and counts as 0 in the list height below.
    middleTiles_ = midH > 0 ? (a - HeightOf(headers_[0]) - topH - bottomH - 4) / midH : 0;
    // The list fits the frame the painting draws around it.
    if (topH > 0 && bottomH > 0)
        for (int i = 0; i < last; ++i) {
            Rect& l = listRects_[static_cast<size_t>(first_ + i)];
            l.bottom = l.top + topH + std::max(0, middleTiles_) * midH + bottomH;
        }
}

void CListDlgBar::Paint(Canvas& dc) {
    dc.fillRect(clientRect(), Rgb(14, 77, 99));
    for (int i = 0; i < lists_ && first_ + i < kMaxLists; ++i) {
        const size_t panel = static_cast<size_t>(first_ + i);
        const Rect& h = headerRects_[panel];
        const Rect& l = listRects_[panel];
        if (const CDIB* header = headers_[panel]; header && header->HasPicture())
            header->Draw(dc, h.left, h.top);
        int y = l.top;
        if (frameTop_ && frameTop_->HasPicture()) {
            frameTop_->Draw(dc, l.left, y);
            y += frameTop_->Height();
        }
        if (frameMiddle_ && frameMiddle_->HasPicture())
            for (int t = 0; t < middleTiles_; ++t, y += frameMiddle_->Height())
                frameMiddle_->Draw(dc, l.left, y);
        if (frameBottom_ && frameBottom_->HasPicture())
            frameBottom_->Draw(dc, l.left, y);
    }
}

// The erase message does the whole painting here, so the base class's panel colour and background
// picture do not appear on this bar.
LResult CListDlgBar::onMessage(uint32_t msg, WParam wp, LParam lp) {
    switch (msg) {
    case WM_ERASEBKGND:
        if (auto* dc = CanvasFromParam(wp))
            Paint(*dc);
        return 1;
    case WM_SIZE:
        CToolDlgBar::onMessage(msg, wp, lp);
        // The rectangles must be new before the repaint is requested, because Paint does not
        // compute them itself.
        Layout();
        invalidate(true);
        return 0;
    case WM_MOVE:
        CToolDlgBar::onMessage(msg, wp, lp);
        invalidate(true);
        return 0;
    default:
        return CToolDlgBar::onMessage(msg, wp, lp);
    }
}
