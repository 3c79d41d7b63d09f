/*
 * Shows a plug-in's controls in a modeless window, one group of controls per page, and passes
 * changes on to the running plug-in. The node holds the state that outlives the window: page index
 * and count, saved placement and the pointer to the open window. CreatePropertyPage must set the
 * page numbers before OpenPropertyWindow builds or refills the window, which then calls ShowPage.
 * A change goes from onMessage through PageControlChanged to the plug-in and back into the row.
 * Closing saves the placement, clears the node's pointer and deletes the window object.
 */
#include "arranger/shell/dialogs/objects/filter_properties_dlg.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "arranger/effects/plugins/plugin_chain.h"
#include "arranger/model/core/error_report.h"
#include "arranger/shell/host/frame_host.h"
#include "platform/core/codepage.h"
#include "platform/ui/controls/controls.h"

using namespace platform;

namespace {

constexpr int kRowHeight = 26;
constexpr int kPageWidth = 320;
constexpr int kFirstRowId = 2000;
constexpr int kSliderSteps = 1000;

uint32_t GetLe32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void PutLe32(uint8_t* p, int32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(uint32_t(v) >> (8 * i));
}

// Reads the layout that BytesFromPlacement writes: little-endian 32-bit fields at fixed offsets.
// The length at offset 0 is not checked.
WindowPlacement PlacementFromBytes(const ::PlacementBytes& b) {
    WindowPlacement wp;
    wp.flags = int(GetLe32(b.data() + 4));
    wp.showCmd = int(GetLe32(b.data() + 8));
    wp.minPosition = {int(int32_t(GetLe32(b.data() + 12))), int(int32_t(GetLe32(b.data() + 16)))};
    wp.maxPosition = {int(int32_t(GetLe32(b.data() + 20))), int(int32_t(GetLe32(b.data() + 24)))};
    wp.normalPosition = {int(int32_t(GetLe32(b.data() + 28))), int(int32_t(GetLe32(b.data() + 32))),
                         int(int32_t(GetLe32(b.data() + 36))),
                         int(int32_t(GetLe32(b.data() + 40)))};
    return wp;
}

::PlacementBytes BytesFromPlacement(const WindowPlacement& wp) {
    ::PlacementBytes b{};
    // The first field is the record's length: eleven fields of 4 bytes, 44 in all. A change to the
    // layout must be made in PlacementFromBytes too.
    PutLe32(b.data(), 44);
    PutLe32(b.data() + 4, wp.flags);
    PutLe32(b.data() + 8, wp.showCmd);
    PutLe32(b.data() + 12, wp.minPosition.x);
    PutLe32(b.data() + 16, wp.minPosition.y);
    PutLe32(b.data() + 20, wp.maxPosition.x);
    PutLe32(b.data() + 24, wp.maxPosition.y);
    PutLe32(b.data() + 28, wp.normalPosition.left);
    PutLe32(b.data() + 32, wp.normalPosition.top);
    PutLe32(b.data() + 36, wp.normalPosition.right);
    PutLe32(b.data() + 40, wp.normalPosition.bottom);
    return b;
}

// The cast is unchecked, so propertiesWindow must hold a CFilterPropertiesDlg or null; null stays
// null.
CFilterPropertiesDlg* WindowOf(PlugInNode* node) {
    return static_cast<CFilterPropertiesDlg*>(node->propertiesWindow);
}

// Integer and on/off controls are rounded to whole numbers, others get two decimals: 2.6 shows as
// "3" for an integer control and as "2.60" otherwise.
std::string ValueText(const platform::fx::ControlPort& c, float v) {
    char text[32];
    if (c.integer || c.toggled)
        std::snprintf(text, sizeof text, "%d", static_cast<int>(std::lround(v)));
    else
        std::snprintf(text, sizeof text, "%.2f", v);
    return text;
}

} // namespace

// One control of the page: its label, the control and the value shown.
struct CFilterPropertiesDlg::Row {
    // Index into the plug-in's full control list, not the row's position on the page.
    size_t control = 0;
    StaticControl label;
    StaticControl value;
    ButtonControl check;
    ComboBoxControl choices;
    ScrollBarControl slider;
    enum class Kind { Toggle, Choice, Slider } kind = Kind::Slider;
};

// Pages follow the first appearance of their group, and controls without a group come last on an
// untitled page. With the groups EQ, none, Comp, EQ for controls 0 to 3, the pages are EQ {0, 3},
// Comp {2} and untitled {1}. A node without an instance has no pages.
std::vector<FilterPage> FilterPagesOf(PlugInNode* node) {
    std::vector<FilterPage> pages;
    if (!node->instance)
        return pages;
    const auto& controls = node->Instance().Controls();
    FilterPage ungrouped{"", {}};
    for (size_t i = 0; i < controls.size(); ++i) {
        const auto& c = controls[i];
        if (c.group.empty()) {
            ungrouped.controls.push_back(i);
            continue;
        }
        // Matches by the converted label rather than the group's key, so groups with equal labels
        // share a page.
        auto it = std::find_if(pages.begin(), pages.end(), [&](const FilterPage& p) {
            return p.title == Cp1252FromUtf8(c.groupLabel);
        });
        if (it == pages.end())
            pages.push_back({Cp1252FromUtf8(c.groupLabel), {i}});
        else
            it->controls.push_back(i);
    }
    if (!ungrouped.controls.empty())
        pages.push_back(std::move(ungrouped));
    return pages;
}

CFilterPropertiesDlg::CFilterPropertiesDlg(PlugInNode* node, Window* parent)
    : Dialog(IDD_FILTER_PROPERTIES, parent), node_(node), pages_(FilterPagesOf(node)) {}

CFilterPropertiesDlg::~CFilterPropertiesDlg() = default;

// Sized for the page with the most controls, so that turning pages needs no resizing. Five rows
// give 5 * 26 + 28 = 158 in height.
Size CFilterPropertiesDlg::PageSize() const {
    size_t rows = 1;
    for (const FilterPage& p : pages_)
        rows = std::max(rows, p.controls.size());
    return {kPageWidth, static_cast<int>(rows) * kRowHeight + 28};
}

bool CFilterPropertiesDlg::onInitDialog() {
    Dialog::onInitDialog();
    if (auto* combo = dynamic_cast<ComboBoxControl*>(getItem(IDC_FILTER_PRESETS))) {
        if (node_->instance) {
            for (const std::string& label : node_->Instance().PresetLabels()) {
                std::string text = Cp1252FromUtf8(label);
                if (text.size() > 128)
                    text.resize(128);
                // The position in the combo is later passed to ApplyPreset as the preset's index,
                // so the labels are added in the plug-in's order and none may be skipped.
                combo->addString(text);
            }
        }
        if (combo->getCount() > 0)
            combo->setCurSel(0);
    }
    return true;
}

// Destroys the child windows that exist before releasing their objects. Each row has used just one
// of its three control types, hence the test for existence.
void CFilterPropertiesDlg::ClearPage() {
    if (title_ && title_->exists())
        title_->destroy();
    title_.reset();
    for (auto& row : rows_)
        for (Window* w : {static_cast<Window*>(&row->label), static_cast<Window*>(&row->value),
                          static_cast<Window*>(&row->check), static_cast<Window*>(&row->choices),
                          static_cast<Window*>(&row->slider)})
            if (w->exists())
                w->destroy();
    rows_.clear();
}

void CFilterPropertiesDlg::SetRowValue(Row& row, float v) {
    const auto& c = node_->Instance().Controls()[row.control];
    switch (row.kind) {
    case Row::Kind::Toggle:
        row.check.setCheck(v > 0.5f ? 1 : 0);
        break;
    case Row::Kind::Choice: {
        // Picks the scale point nearest to the value; on a tie the earlier one stays. With points
        // 0, 1 and 2, a value of 1.5 selects 1. ShowPage creates this kind only with at least one
        // scale point, so index 0 is valid.
        int best = 0;
        for (size_t i = 0; i < c.scalePoints.size(); ++i)
            if (std::abs(c.scalePoints[i].first - v) <
                std::abs(c.scalePoints[size_t(best)].first - v))
                best = int(i);
        row.choices.setCurSel(best);
        break;
    }
    case Row::Kind::Slider: {
        // An empty range leaves the slider at 0 and avoids dividing by zero. On a logarithmic
        // control from 20 to 20000, a value of about 632 gives t = 0.5 and position 500.
        double t = 0;
        if (c.maximum > c.minimum) {
            if (c.logarithmic && c.minimum > 0)
                t = std::log(v / c.minimum) / std::log(c.maximum / c.minimum);
            else
                t = (v - c.minimum) / (c.maximum - c.minimum);
        }
        row.slider.setScrollPos(
            static_cast<int>(std::lround(std::clamp(t, 0.0, 1.0) * kSliderSteps)));
        break;
    }
    }
    row.value.setText(ValueText(c, v));
}

// Rebuilds the rows from the plug-in's present values, so it also serves as the refresh after a
// preset.
void CFilterPropertiesDlg::ShowPage() {
    ClearPage();
    if (pages_.empty() || !node_->instance)
        return;
    // pageIndex counts from 1, pages_ from 0. The test above guarantees at least one page, which
    // clamp needs for a valid range.
    const int index = std::clamp(node_->pageIndex, 1, static_cast<int>(pages_.size())) - 1;
    const FilterPage& page = pages_[size_t(index)];
    const auto& controls = node_->Instance().Controls();
    int y = 44;
    // The window keeps the plug-in's name; the page says which group it shows.
    if (!page.title.empty()) {
        title_ = std::make_unique<StaticControl>();
        (void)title_->create(page.title, WS_CHILD | WS_VISIBLE, Rect::fromSize(8, y, 300, 18),
                             this);
        y += 20;
    }
    for (size_t control : page.controls) {
        const auto& c = controls[control];
        // Rows live on the heap so that their controls keep their addresses while rows_ grows;
        // WM_HSCROLL finds its row by the slider's address.
        auto row = std::make_unique<Row>();
        row->control = control;
        // The ID encodes the row's position, which onMessage recovers by subtracting kFirstRowId:
        // the third row has 2002 and index 2.
        const int id = kFirstRowId + static_cast<int>(rows_.size());
        (void)row->label.create(Cp1252FromUtf8(c.name), WS_CHILD | WS_VISIBLE,
                                Rect::fromSize(8, y + 2, 90, 18), this);
        if (c.toggled) {
            row->kind = Row::Kind::Toggle;
            (void)row->check.create("", WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX | WS_TABSTOP,
                                    Rect::fromSize(100, y, 20, 20), this, id);
        } else if (!c.scalePoints.empty() && c.integer) {
            // A control with scale points that is not an integer gets a slider instead, since its
            // value may lie between the points.
            row->kind = Row::Kind::Choice;
            (void)row->choices.create("", WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST | WS_TABSTOP,
                                      Rect::fromSize(100, y, 150, 120), this, id);
            for (const auto& [v, label] : c.scalePoints)
                row->choices.addString(Cp1252FromUtf8(label));
        } else {
            row->kind = Row::Kind::Slider;
            (void)row->slider.create("", WS_CHILD | WS_VISIBLE | WS_TABSTOP,
                                     Rect::fromSize(100, y + 2, 150, 16), this, id);
            row->slider.setScrollRange(0, kSliderSteps);
        }
        (void)row->value.create("", WS_CHILD | WS_VISIBLE, Rect::fromSize(256, y + 2, 56, 18),
                                this);
        SetRowValue(*row, node_->Instance().Control(control));
        rows_.push_back(std::move(row));
        y += kRowHeight;
    }
}

// Turns a user's change into a value, sends it to the plug-in and shows it. The code and position
// matter to sliders alone; commands pass zeros.
void CFilterPropertiesDlg::PageControlChanged(size_t index, int code, int pos) {
    Row& row = *rows_[index];
    const auto& c = node_->Instance().Controls()[row.control];
    // Starts from the present value, so a choice without a valid selection writes back what was
    // there.
    float v = node_->Instance().Control(row.control);
    switch (row.kind) {
    case Row::Kind::Toggle:
        v = row.check.getCheck() ? c.maximum : c.minimum;
        break;
    case Row::Kind::Choice: {
        const int sel = row.choices.getCurSel();
        if (sel >= 0 && size_t(sel) < c.scalePoints.size())
            v = c.scalePoints[size_t(sel)].first;
        break;
    }
    case Row::Kind::Slider: {
        // During a drag the new position comes with the message, while the other codes step from
        // the slider's stored position: 10 is one hundredth of the travel, 100 a tenth.
        int p = row.slider.getScrollPos();
        if (code == SB_THUMBTRACK || code == SB_THUMBPOSITION)
            p = pos;
        else if (code == SB_LINEUP)
            p -= 10;
        else if (code == SB_LINEDOWN)
            p += 10;
        else if (code == SB_PAGEUP)
            p -= 100;
        else if (code == SB_PAGEDOWN)
            p += 100;
        p = std::clamp(p, 0, kSliderSteps);
        const double t = double(p) / kSliderSteps;
        // The inverse of the mapping in SetRowValue, and the two must change together. From 20 to
        // 20000, position 500 gives 20 * 1000^0.5, about 632.
        if (c.logarithmic && c.minimum > 0)
            v = static_cast<float>(c.minimum * std::pow(c.maximum / c.minimum, t));
        else
            v = static_cast<float>(c.minimum + t * (c.maximum - c.minimum));
        if (c.integer)
            v = std::round(v);
        break;
    }
    }
    // The audio thread copies the value into the port before its next run.
    node_->Instance().SetControl(row.control, v);
    // Moves the slider to the value really set. On an integer control from 0 to 4, position 400
    // gives 1.6, is rounded to 2 and puts the slider at 500.
    SetRowValue(row, v);
}

LResult CFilterPropertiesDlg::onMessage(uint32_t msg, WParam wp, LParam lp) {
    switch (msg) {
    case WM_COMMAND: {
        const int id = LoWord(wp);
        const int code = HiWord(wp);
        if (id == IDC_FILTER_PRESETS && code == CBN_CLOSEUP) {
            auto* combo = dynamic_cast<ComboBoxControl*>(getItem(IDC_FILTER_PRESETS));
            const int sel = combo ? combo->getCurSel() : -1;
            // The preset may have changed the values shown, so the page is built anew; if it is
            // not applied, the page stays as it is.
            if (sel >= 0 && node_->instance && node_->Instance().ApplyPreset(size_t(sel)))
                ShowPage();
            return 0;
        }
        if (id == IDC_FILTER_NEXT) {
            if (node_->pageIndex < node_->pageCount) {
                // Moves the page number first, then refills this window; the argument 1 asks for
                // that, where 0 would merely bring the window to the front. Going from page 2 of 3
                // to page 3 enables Back and disables Next.
                CreatePropertyPage(node_, +1);
                OpenPropertyWindow(node_, 1);
                if (Window* back = getItem(IDC_FILTER_BACK))
                    back->enableWindow(true);
                if (node_->pageIndex == node_->pageCount)
                    if (Window* next = getItem(IDC_FILTER_NEXT))
                        next->enableWindow(false);
            }
            return 0;
        }
        if (id == IDC_FILTER_BACK) {
            if (node_->pageIndex >= 2) {
                CreatePropertyPage(node_, -1);
                OpenPropertyWindow(node_, 1);
                if (Window* next = getItem(IDC_FILTER_NEXT))
                    next->enableWindow(true);
                if (node_->pageIndex == 1)
                    if (Window* back = getItem(IDC_FILTER_BACK))
                        back->enableWindow(false);
            }
            return 0;
        }
        if (id >= kFirstRowId && id < kFirstRowId + static_cast<int>(rows_.size())) {
            PageControlChanged(size_t(id - kFirstRowId), 0, 0);
            return 0;
        }
        return Dialog::onMessage(msg, wp, lp);
    }
    case WM_HSCROLL:
        for (size_t i = 0; i < rows_.size(); ++i)
            if (reinterpret_cast<LParam>(&rows_[i]->slider) == lp) {
                // The position travels in the upper 16 bits of wp, which is enough for a range
                // that ends at 1000.
                PageControlChanged(i, LoWord(wp), static_cast<int16_t>(HiWord(wp)));
                return 0;
            }
        return Dialog::onMessage(msg, wp, lp);
    case WM_CLOSE:
        // The placement is saved first, because SaveNodePlacement finds the window through the
        // node's pointer and would drop the saved one if that were null. destroy comes last, since
        // postNcDestroy deletes this object and no member may be touched afterwards.
        SaveNodePlacement(node_);
        ClearPage();
        node_->propertiesWindow = nullptr;
        // The next window opens on the first page, which fits the disabled Back button it starts
        // with.
        node_->pageIndex = 1;
        destroy();
        return 0;
    default:
        return Dialog::onMessage(msg, wp, lp);
    }
}

// The window owns itself once created, so it must be allocated with new and not deleted by others.
void CFilterPropertiesDlg::postNcDestroy() {
    delete this;
}

// Creates no window: it stores the page count and moves the page number by step, kept within 1 and
// the count. Step 0 keeps a valid page and brings an invalid one into range. Without pages it
// tells the user and returns false.
bool CreatePropertyPage(PlugInNode* node, int32_t step) {
    const size_t count = FilterPagesOf(node).size();
    if (count == 0) {
        MessageBoxStr("No special property page available!");
        return false;
    }
    node->pageCount = static_cast<int32_t>(count);
    node->pageIndex = std::clamp(node->pageIndex + step, 1, node->pageCount);
    return true;
}

// Returns 1 if the node has no pages, otherwise 0, even when the window could not be created. With
// reuse 0 an open window is just shown and focused; with another value it is refilled for the
// node's present page.
int32_t OpenPropertyWindow(PlugInNode* node, int32_t reuse) {
    if (FilterPagesOf(node).empty())
        return 1;
    CFilterPropertiesDlg* dlg = WindowOf(node);
    if (dlg && reuse == 0) {
        dlg->showWindow(SW_SHOW);
        dlg->setFocus();
        return 0;
    }
    if (!dlg) {
        dlg = new CFilterPropertiesDlg(node, MainFrameWindow());
        if (!dlg->createModeless()) {
            // The node's pointer is set after this point, so a failed creation leaves no dangling
            // pointer there.
            delete dlg;
            return 0;
        }
        node->propertiesWindow = dlg;
        const Size page = dlg->PageSize();
        // A saved placement with show state 0 is dropped in favour of the default position and the
        // page's size with room for the margins.
        if (node->savedPlacement && PlacementShowState(*node->savedPlacement) != 0) {
            dlg->setPlacement(PlacementFromBytes(*node->savedPlacement));
        } else {
            node->savedPlacement.reset();
            dlg->moveWindow(0, 40, page.cx + 20, page.cy + 70);
        }
        dlg->showWindow(SW_SHOW);
        Window* back = dlg->getItem(IDC_FILTER_BACK);
        Window* next = dlg->getItem(IDC_FILTER_NEXT);
        if (back)
            back->enableWindow(false);
        if (next)
            next->enableWindow(node->pageCount > 1);
    }
    dlg->setText(node->name);
    dlg->ShowPage();
    return 0;
}

int32_t ShowFilterProperties(PlugInChain* chain, int32_t n) {
    if (!chain || n < 0 || size_t(n) >= chain->plugIns.size())
        return platform::fx::kFail;
    PlugInNode* node = chain->plugIns[size_t(n)].get();
    // An open window keeps its page and just comes to the front; page numbers are prepared when a
    // new one is needed.
    if (!node->propertiesWindow && !CreatePropertyPage(node, 0))
        return 0;
    OpenPropertyWindow(node, 0);
    return 0;
}

// Without an open window this discards the saved placement, so it must run while the node still
// points to its window.
void SaveNodePlacement(PlugInNode* node) {
    if (CFilterPropertiesDlg* dlg = WindowOf(node)) {
        WindowPlacement wp;
        dlg->getPlacement(wp);
        node->savedPlacement = BytesFromPlacement(wp);
    } else {
        node->savedPlacement.reset();
    }
}

void ClosePropertyWindow(PlugInNode* node) {
    // Goes through WM_CLOSE so that the placement is saved and the node's pointer cleared, which
    // destroying the window directly would miss.
    if (CFilterPropertiesDlg* dlg = WindowOf(node))
        dlg->sendMessage(WM_CLOSE, 0, 0);
}

void OpenNodeWindow(PlugInNode* node) {
    if (CreatePropertyPage(node, 0))
        OpenPropertyWindow(node, 0);
}
