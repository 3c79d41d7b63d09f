/*
 * Copies a menu resource into a tree of popup menus whose rows are painted here. Loading walks the
 * resource items recursively and appends them, while the measuring methods keep the widest label
 * and the widest accelerator as two columns. Colours have to be set before loading, because
 * submenus copy them as they are created. Painting looks a command's text up again by its id, but
 * takes a popup's title from strings held by the top menu. That menu also owns the submenus of all
 * levels, so it must live until tracking has ended.
 */
#include "arranger/shell/controls/owner_draw_menu.h"

#include <cstring>

#include "arranger/model/core/error_report.h"
#include "arranger/shell/controls/control_host.h"
#include "libs/dib/dib.h"
#include "platform/ui/drawing/font.h"
#include "platform/ui/windows/resources.h"

using namespace platform;

namespace {
// FillFrom drops these command ids while copying; the separators around them are still appended.
constexpr int kLeftOut[] = {32972, 33300, 33318, 33339, 33340, 33355, 33363,
                            33364, 33365, 33374, 33474, 33509, 33523};

// Splits at the first tab: "Open\tCtrl+O" gives "Open" and "Ctrl+O". Without a tab the second part
// is empty, which callers read as "no accelerator".
std::pair<std::string, std::string> SplitTab(const std::string& text) {
    size_t tab = text.find('\t');
    if (tab == std::string::npos)
        return {text, {}};
    return {text.substr(0, tab), text.substr(tab + 1)};
}

// Menu texts carry '&' before their mnemonic letter; the drawn label shows
// the letter alone.
std::string WithoutMnemonics(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        // The character after '&' is copied unexamined, so "R&&B" becomes "R&B" and "&File"
        // becomes "File". A '&' at the very end has nothing to mark and stays.
        if (s[i] == '&' && i + 1 < s.size())
            ++i;
        out += s[i];
    }
    return out;
}
} // namespace

COwnerDrawMenu::COwnerDrawMenu() {
    background_ = new CDIB();
}

COwnerDrawMenu::~COwnerDrawMenu() {
    delete background_;
}

bool COwnerDrawMenu::LeftOut(int id) {
    for (int l : kLeftOut)
        if (l == id)
            return true;
    return false;
}

// Measures with the selected font, while the columns themselves are measured with the normal one.
// Before the first append there is no text to measure.
void COwnerDrawMenu::Remeasure() {
    if (!measuringText_.empty())
        Widen(TextSize(SelectedFont(), measuringText_));
}

void COwnerDrawMenu::MeasureLabel(const std::string& label) {
    const std::string display = "     " + label + (hasSubmenus_ ? " >" : "");
    const Size l = TextSize(NormalFont(), display);
    // The height is taken along with a new widest label only, so a narrower label never changes
    // it. The width starts at 5, so a label has to exceed that to count.
    if (l.cx > widestLabelWidth_) {
        widestLabelWidth_ = l.cx;
        itemHeight_ = l.cy + 2;
        widestLabel_ = display;
    }
}

void COwnerDrawMenu::MeasureAppended(const std::string& text) {
    auto [label, accel] = SplitTab(WithoutMnemonics(text));
    MeasureLabel(label);
    if (!accel.empty()) {
        const Size a = TextSize(NormalFont(), accel);
        if (a.cx > widestAccelWidth_) {
            widestAccelWidth_ = a.cx;
            widestAccel_ = accel;
        }
    }
    // The widest label and the widest accelerator may come from different items: 120 and 40 pixels
    // make a row of 160 even if no single item needs both. The joined text lets Remeasure repeat
    // this for the selected font.
    itemWidth_ = widestLabelWidth_ + widestAccelWidth_;
    measuringText_ = widestLabel_ + "\t" + widestAccel_;
    Remeasure();
}

// Has to run before the child is filled, since appending measures with its fonts. The child loads
// a picture of its own instead of sharing the pointer, because each menu deletes its picture in
// its destructor.
void COwnerDrawMenu::InitChild(COwnerDrawMenu& child) const {
    child.menuId_ = menuId_;
    child.backgroundPath_ = backgroundPath_;
    delete child.background_;
    child.background_ = nullptr;
    TheControlHost().LoadSkinBitmap(backgroundPath_.c_str(), &child.background_);
    child.ApplyFont(DefaultFont());
    child.SetFontHeights(11, 11);
    child.SetBackColors(normalBack_, selectedBack_);
    child.SetTextColors(normalText_, selectedText_);
}

void COwnerDrawMenu::FillFrom(const void* itemsPtr, COwnerDrawMenu* top, int depth) {
    // The header passes the items untyped; callers must hand over a vector of MenuItem, as nothing
    // checks the cast.
    const auto& items = *static_cast<const std::vector<MenuItem>*>(itemsPtr);
    for (const MenuItem& it : items) {
        if (it.popup) {
            if (this == top)
                hasSubmenus_ = 1;
            // The resource's own items run at depth 0, so popups met at depths 0 and 1 are built,
            // giving three menu levels in all.
            if (depth >= 2)
                continue; // deeper levels are not built
            auto child = std::make_unique<COwnerDrawMenu>();
            InitChild(*child);
            COwnerDrawMenu* c = child.get();
            top->children_.push_back(std::move(child));
            c->FillFrom(&it.items, top, depth + 1);
            // The item keeps a bare character pointer, which drawItem reads back. The string sits
            // in its own allocation because a short string stored directly in the vector would
            // move its characters when the vector grows.
            auto title = std::make_unique<std::string>(it.text);
            uintptr_t data = reinterpret_cast<uintptr_t>(title->c_str());
            top->titles_.push_back(std::move(title));
            // A popup item's label is measured like any other.
            MeasureLabel(SplitTab(WithoutMnemonics(it.text)).first);
            itemWidth_ = std::max(itemWidth_, widestLabelWidth_ + widestAccelWidth_);
            appendPopup(MF_OWNERDRAW, c, {}, data);
            continue;
        }
        if (it.separator() || it.id == 0) {
            AppendItem(0, {});
            continue;
        }
        if (LeftOut(it.id))
            continue;
        AppendItem(it.id, it.text);
    }
}

// A null path counts as an empty one. The font is applied before filling because the column widths
// depend on it, and a resource without popup items leaves the menu empty.
void COwnerDrawMenu::LoadOwnerDrawMenu(int menuId, const char* backgroundPath) {
    backgroundPath_ = backgroundPath ? backgroundPath : "";
    delete background_;
    background_ = nullptr;
    TheControlHost().LoadSkinBitmap(backgroundPath_.c_str(), &background_);
    ApplyFont(DefaultFont());
    menuId_ = menuId;
    if (const std::vector<MenuItem>* items = FirstPopupItems(menuId))
        FillFrom(items, this, 0);
}

std::string COwnerDrawMenu::ItemText(int id) const {
    const MenuResource* menu = ResourceMenu(menuId_);
    if (!menu)
        return "KeinMenu";
    const MenuItem* it = FindCommand(menu->items, id);
    return it ? it->text : std::string();
}

void COwnerDrawMenu::drawItem(DrawItemInfo& di) {
    Canvas& dc = *di.dc;
    if (di.flags & MF_SEPARATOR) {
        dc.fillRect(di.rect, normalBack_);
        // The solid fill beneath remains visible when there is no picture; otherwise the whole
        // picture is fitted to the row.
        if (background_ && background_->HasPicture())
            background_->Draw(dc, di.rect.left, di.rect.top, di.rect.width(), di.rect.height(), 0,
                              0, background_->Width(), background_->Height());
        return;
    }
    // Popups skip the lookup by id and use the title stored in the item data, which also serves
    // commands the resource does not know.
    std::string text = (di.flags & MF_POPUP) ? std::string() : ItemText(di.id);
    if (text.empty() && di.data)
        text = reinterpret_cast<const char*>(di.data);
    dc.setBkMode(TRANSPARENT);
    auto [label, accel] = SplitTab(WithoutMnemonics(text));
    auto drawText = [&](bool selected) {
        const ScopedFont selectedFont(dc, selected ? &SelectedFont() : &NormalFont());
        dc.setTextColor((di.state & ODS_DISABLED) ? Rgb(128, 128, 128)
                        : selected                ? selectedText_
                                                  : normalText_);
        dc.drawText(DisplayLabel(label, (di.state & ODS_CHECKED) != 0), di.rect,
                    DT_LEFT | DT_TOP | DT_SINGLELINE);
        // Accelerators share one left edge: with a right edge of 200, a widest accelerator of 40
        // and submenus, it is 200 - 40 - 10 = 150.
        int left = di.rect.right - widestAccelWidth_ - (hasSubmenus_ ? 10 : 0);
        if (!accel.empty())
            dc.drawText(accel, {left, di.rect.top, di.rect.right, di.rect.bottom},
                        DT_LEFT | DT_TOP | DT_SINGLELINE);
    };
    ForEachPass(di, [&](bool selected, bool whole) {
        // A popup item's row is filled only when the whole menu is drawn.
        if (whole || !text.empty())
            dc.fillRect(di.rect, selected ? selectedBack_ : normalBack_);
        drawText(selected);
        if (selected && di.id) {
            std::string prompt = LoadResString(static_cast<uint32_t>(di.id));
            // Only the part before the line break is the prompt. Without a break, find returns
            // npos and the whole string is kept.
            prompt = prompt.substr(0, prompt.find('\n'));
            TheControlHost().ShowMenuStatus(prompt.c_str());
        }
    });
}

void ShowSkinnedMenu(int menuId, platform::Point screen, platform::Window* owner) {
    COwnerDrawMenu menu;
    menu.SetBackColors(platform::Rgb(31, 82, 111), platform::Rgb(120, 154, 181));
    menu.SetTextColors(platform::Rgb(255, 255, 255), platform::Rgb(0, 0, 0));
    menu.LoadOwnerDrawMenu(menuId, "bitmaps\\menu.bmp");
    // Changes the top menu only; its submenus keep the heights 11 and 11 from InitChild.
    menu.SetFont(COwnerDrawMenu::DefaultFont());
    menu.SetFontHeights(11, 12);
    menu.track(screen, owner, platform::TPM_RIGHTBUTTON);
}
