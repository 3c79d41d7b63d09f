#include "arranger/shell/controls/owner_draw_menu.h"

#include <cstring>

#include "arranger/model/core/error_report.h"
#include "arranger/shell/controls/control_host.h"
#include "arranger/video/dib.h"
#include "platform/ui/font.h"
#include "platform/ui/resources.h"

using namespace platform;

namespace {
constexpr int kLeftOut[] = {32972, 33300, 33318, 33339, 33340, 33355, 33363,
                            33364, 33365, 33374, 33474, 33509, 33523};

LogFont DefaultMenuFont() {
    LogFont lf;
    lf.height = -11;
    lf.weight = 400;
    lf.outPrecision = 1;
    lf.clipPrecision = 2;
    lf.quality = 4;
    lf.pitchAndFamily = 0x22;
    lf.faceName = "Arial";
    return lf;
}

const MenuItem* FindById(const std::vector<MenuItem>& items, int id) {
    for (const MenuItem& it : items) {
        if (!it.popup && it.id == id && !it.separator())
            return &it;
        if (it.popup)
            if (const MenuItem* f = FindById(it.items, id))
                return f;
    }
    return nullptr;
}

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
        if (s[i] == '&' && i + 1 < s.size())
            ++i;
        out += s[i];
    }
    return out;
}
} // namespace

COwnerDrawMenu::COwnerDrawMenu() {
    background_ = new CDIB();
    normalFont_ = selectedFont_ = DefaultMenuFont();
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

std::string COwnerDrawMenu::DisplayLabel(const std::string& label, bool checked) {
    return (checked ? "  > " : "     ") + label;
}

void COwnerDrawMenu::SetBackColors(ColorRef normal, ColorRef selected) {
    normalBack_ = normal;
    selectedBack_ = selected;
}

void COwnerDrawMenu::SetTextColors(ColorRef normal, ColorRef selected) {
    normalText_ = normal;
    selectedText_ = selected;
}

void COwnerDrawMenu::SetFont(const LogFont& font) {
    normalFont_ = selectedFont_ = font;
    normalFont_.height = -normalHeight_;
    selectedFont_.height = -selectedHeight_;
    Measure();
}

void COwnerDrawMenu::SetFontHeights(int normal, int selected) {
    normalHeight_ = normal;
    selectedHeight_ = selected;
    normalFont_.height = -normal;
    selectedFont_.height = -selected;
    Measure();
}

void COwnerDrawMenu::Measure() {
    if (measuringText_.empty())
        return;
    Font selected(selectedFont_);
    Canvas dc;
    dc.selectFont(&selected);
    Size s = dc.textExtent(measuringText_);
    if (s.cx > itemWidth_) {
        itemWidth_ = s.cx;
        itemHeight_ = s.cy + 2;
    }
}

void COwnerDrawMenu::AppendItem(int id, const std::string& text) {
    if (text.empty()) {
        appendItem(MF_SEPARATOR | MF_OWNERDRAW, id, {});
        return;
    }
    auto [label, accel] = SplitTab(WithoutMnemonics(text));
    std::string display = "     " + label + (hasSubmenus_ ? " >" : "");
    Font normal(normalFont_);
    Canvas dc;
    dc.selectFont(&normal);
    dc.setBkMode(TRANSPARENT);
    Size l = dc.textExtent(display);
    if (l.cx > widestLabelWidth_) {
        widestLabelWidth_ = l.cx;
        itemHeight_ = l.cy + 2;
        widestLabel_ = display;
    }
    if (!accel.empty()) {
        Size a = dc.textExtent(accel);
        if (a.cx > widestAccelWidth_) {
            widestAccelWidth_ = a.cx;
            widestAccel_ = accel;
        }
    }
    itemWidth_ = widestLabelWidth_ + widestAccelWidth_;
    measuringText_ = widestLabel_ + "\t" + widestAccel_;
    Measure();
    appendItem(MF_OWNERDRAW, id, text);
}

void COwnerDrawMenu::InitChild(COwnerDrawMenu& child) const {
    child.menuId_ = menuId_;
    child.backgroundPath_ = backgroundPath_;
    delete child.background_;
    child.background_ = nullptr;
    TheControlHost().LoadSkinBitmap(backgroundPath_.c_str(), &child.background_);
    child.normalFont_ = child.selectedFont_ = DefaultMenuFont();
    child.SetFontHeights(11, 11);
    child.SetBackColors(normalBack_, selectedBack_);
    child.SetTextColors(normalText_, selectedText_);
}

void COwnerDrawMenu::FillFrom(const void* itemsPtr, COwnerDrawMenu* top, int depth) {
    const auto& items = *static_cast<const std::vector<MenuItem>*>(itemsPtr);
    for (const MenuItem& it : items) {
        if (it.popup) {
            if (this == top)
                hasSubmenus_ = 1;
            if (depth >= 2)
                continue; // deeper levels are not built
            auto child = std::make_unique<COwnerDrawMenu>();
            InitChild(*child);
            COwnerDrawMenu* c = child.get();
            top->children_.push_back(std::move(child));
            c->FillFrom(&it.items, top, depth + 1);
            auto title = std::make_unique<std::string>(it.text);
            uintptr_t data = reinterpret_cast<uintptr_t>(title->c_str());
            top->titles_.push_back(std::move(title));
            // A popup item is measured like any other.
            std::string t = it.text;
            auto [label, accel] = SplitTab(WithoutMnemonics(t));
            (void)accel;
            Font normal(normalFont_);
            Canvas dc;
            dc.selectFont(&normal);
            Size l = dc.textExtent("     " + label + (hasSubmenus_ ? " >" : ""));
            if (l.cx > widestLabelWidth_) {
                widestLabelWidth_ = l.cx;
                itemHeight_ = l.cy + 2;
                widestLabel_ = "     " + label + (hasSubmenus_ ? " >" : "");
            }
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

void COwnerDrawMenu::LoadOwnerDrawMenu(int menuId, const char* backgroundPath) {
    backgroundPath_ = backgroundPath ? backgroundPath : "";
    delete background_;
    background_ = nullptr;
    TheControlHost().LoadSkinBitmap(backgroundPath_.c_str(), &background_);
    normalFont_ = selectedFont_ = DefaultMenuFont();
    normalFont_.height = -normalHeight_;
    selectedFont_.height = -selectedHeight_;
    menuId_ = menuId;
    const ResourceModule* res = CurrentResources();
    const MenuResource* menu = res ? res->script().menu(menuId) : nullptr;
    if (!menu || menu->items.empty() || !menu->items[0].popup)
        return;
    FillFrom(&menu->items[0].items, this, 0);
}

std::string COwnerDrawMenu::ItemText(int id) const {
    const ResourceModule* res = CurrentResources();
    const MenuResource* menu = res ? res->script().menu(menuId_) : nullptr;
    if (!menu)
        return "KeinMenu";
    const MenuItem* it = FindById(menu->items, id);
    return it ? it->text : std::string();
}

void COwnerDrawMenu::measureItem(MeasureItemInfo& mi) {
    mi.width = itemWidth_;
    mi.height = (mi.flags & MF_SEPARATOR) ? 10 : itemHeight_;
}

void COwnerDrawMenu::drawItem(DrawItemInfo& di) {
    Canvas& dc = *di.dc;
    if (di.flags & MF_SEPARATOR) {
        dc.fillRect(di.rect, normalBack_);
        if (background_ && background_->HasPicture())
            background_->Draw(dc, di.rect.left, di.rect.top, di.rect.width(), di.rect.height(), 0,
                              0, background_->Width(), background_->Height());
        return;
    }
    std::string text = (di.flags & MF_POPUP) ? std::string() : ItemText(di.id);
    if (text.empty() && di.data)
        text = reinterpret_cast<const char*>(di.data);
    dc.setBkMode(TRANSPARENT);
    auto [label, accel] = SplitTab(WithoutMnemonics(text));
    auto drawText = [&](bool selected) {
        Font font(selected ? selectedFont_ : normalFont_);
        const ScopedFont selectedFont(dc, &font);
        dc.setTextColor((di.state & ODS_DISABLED) ? Rgb(128, 128, 128)
                        : selected                ? selectedText_
                                                  : normalText_);
        dc.drawText(DisplayLabel(label, (di.state & ODS_CHECKED) != 0), di.rect,
                    DT_LEFT | DT_TOP | DT_SINGLELINE);
        int left = di.rect.right - widestAccelWidth_ - (hasSubmenus_ ? 10 : 0);
        if (!accel.empty())
            dc.drawText(accel, {left, di.rect.top, di.rect.right, di.rect.bottom},
                        DT_LEFT | DT_TOP | DT_SINGLELINE);
    };
    const bool selected = (di.state & ODS_SELECTED) != 0;
    if (di.action & ODA_DRAWENTIRE) {
        dc.fillRect(di.rect, normalBack_);
        drawText(false);
    }
    if (selected && (di.action & (ODA_DRAWENTIRE | ODA_SELECT))) {
        if (!text.empty())
            dc.fillRect(di.rect, selectedBack_);
        drawText(true);
        if (di.id) {
            std::string prompt = LoadResString(static_cast<uint32_t>(di.id));
            prompt = prompt.substr(0, prompt.find('\n'));
            TheControlHost().ShowMenuStatus(prompt.c_str());
        }
        return;
    }
    if (!selected && (di.action & ODA_SELECT)) {
        if (!text.empty())
            dc.fillRect(di.rect, normalBack_);
        drawText(false);
    }
}

void ShowSkinnedMenu(int menuId, platform::Point screen, platform::Window* owner) {
    COwnerDrawMenu menu;
    menu.SetBackColors(platform::Rgb(31, 82, 111), platform::Rgb(120, 154, 181));
    menu.SetTextColors(platform::Rgb(255, 255, 255), platform::Rgb(0, 0, 0));
    menu.LoadOwnerDrawMenu(menuId, "bitmaps\\menu.bmp");
    platform::LogFont lf;
    lf.height = -11;
    lf.weight = 400;
    lf.pitchAndFamily = 0x22; // variable pitch, Swiss
    lf.outPrecision = 1;
    lf.clipPrecision = 2;
    lf.quality = 4;
    lf.faceName = "Arial";
    menu.SetFont(lf);
    menu.SetFontHeights(11, 12);
    menu.track(screen, owner, platform::TPM_RIGHTBUTTON);
}
