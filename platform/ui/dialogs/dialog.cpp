/*
 * Builds dialogs from resource templates, runs them modally or modelessly, and moves values
 * between controls and variables. doModal hands a ModalRequest to the current modal driver, which
 * can run the event loop or answer through the request's callbacks; either way the result ends in
 * endCode_. updateData drives doDataExchange in both directions, and the ddx functions share one
 * DataExchange whose failed flag stops the rest after the first bad field. Message boxes use the
 * same driver, and their button texts can be replaced for the whole program.
 */
#include "platform/ui/dialogs/dialog.h"

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QEventLoop>
#include <QMessageBox>
#include <QPushButton>
#include <QWidget>
#include <cmath>
#include <cstdio>

#include "platform/ui/controls/button_texts.h"
#include "platform/ui/core/documents/codepage.h"
#include "platform/ui/core/messages/modal_driver.h"
#include "platform/ui/windows/resources.h"

namespace platform {

// Multiplies by 6/4 and rounds halves away from zero, the same on both sides: 7 gives 44 / 4 = 11
// and -7 gives -11. The 64-bit product cannot overflow for any int.
int DialogUnitsToPixelsX(int units) {
    int64_t v = static_cast<int64_t>(units) * 6;
    return static_cast<int>(v >= 0 ? (v + 2) / 4 : -((-v + 2) / 4));
}

// The same rounding with 13/8: 10 units give 134 / 8 = 16 pixels.
int DialogUnitsToPixelsY(int units) {
    int64_t v = static_cast<int64_t>(units) * 13;
    return static_cast<int>(v >= 0 ? (v + 4) / 8 : -((-v + 4) / 8));
}

// Width and height are converted on their own and then added, so equal sizes stay equal at any
// position. With x = 1 and w = 1 the right edge is 2 + 2 = 4, whereas converting 2 units at once
// would give 3.
Rect DialogUnitsToPixels(int x, int y, int w, int h) {
    int l = DialogUnitsToPixelsX(x), t = DialogUnitsToPixelsY(y);
    return {l, t, l + DialogUnitsToPixelsX(w), t + DialogUnitsToPixelsY(h)};
}

namespace {
// The message is a printf format: it must take two ints when integer is set and two doubles
// otherwise. An empty one selects the default text.
std::string FormatRange(const std::string& message, double lo, double hi, bool integer) {
    std::string fmt = message;
    if (fmt.empty())
        fmt = integer ? "Enter a number from %d to %d." : "Enter a number from %g to %g.";
    char buf[512];
    if (integer)
        std::snprintf(buf, sizeof buf, fmt.c_str(), static_cast<int>(lo), static_cast<int>(hi));
    else
        std::snprintf(buf, sizeof buf, fmt.c_str(), lo, hi);
    return buf;
}

// The whole text must be one decimal number, with spaces allowed around it: " 12 " gives 12, while
// "12a" and "" fail. On failure out keeps its value.
bool ParseInt(const std::string& s, int& out) {
    const char* p = s.c_str();
    while (*p == ' ')
        ++p;
    char* end = nullptr;
    long v = std::strtol(p, &end, 10);
    if (end == p)
        return false;
    while (*end == ' ')
        ++end;
    if (*end)
        return false;
    out = static_cast<int>(v);
    return true;
}

// A comma is taken as the decimal point, so "2,5" reads as 2.5. "1,234.5" becomes "1.234.5" and
// fails at the second point.
bool ParseDouble(const std::string& s, double& out) {
    std::string t = s;
    for (char& c : t)
        if (c == ',')
            c = '.';
    const char* p = t.c_str();
    char* end = nullptr;
    double v = std::strtod(p, &end);
    // strtod also reads "nan" and "inf", which no range test refuses.
    if (end == p || !std::isfinite(v))
        return false;
    while (*end == ' ')
        ++end;
    if (*end)
        return false;
    out = v;
    return true;
}
} // namespace

Dialog::Dialog(int templateId, Window* parent) : templateId_(templateId), parentWindow_(parent) {}

Dialog::~Dialog() {
    if (exists())
        destroy();
}

// Creates the window, then its controls, then lets onInitDialog fill them, and shows the result
// last. Gives false when there are no resources, no such template or no window; a control that
// cannot be created is merely left out.
bool Dialog::build(bool visible) {
    const ResourceModule* res = CurrentResources();
    template_ = res ? res->script().dialog(templateId_) : nullptr;
    if (!template_)
        return false;
    const DialogTemplate& t = *template_;
    // WS_VISIBLE is removed so that the half-built dialog does not appear; the visible argument
    // decides at the end. WS_CHILD is put back further down, where the child case is placed.
    uint32_t style = t.style & ~WS_VISIBLE & ~WS_CHILD;
    if (!(t.style & WS_CHILD))
        style |= WS_POPUP;
    if ((style & DS_MODALFRAME) && !(style & WS_THICKFRAME))
        style |= WS_DLGFRAME;
    Rect client = DialogUnitsToPixels(0, 0, t.width, t.height);
    setStyle(style);
    // The template gives the size of the client area, so the frame is added around it. The style
    // has to be set before this call, as the margins are those of the window's own frame.
    Rect m = nonClientMargins();
    int w = client.width() + m.left + m.right, h = client.height() + m.top + m.bottom;
    // The template position counts from the parent's client corner, or from the work area when
    // there is no live parent.
    Rect base = parentWindow_ && parentWindow_->exists()
                    ? Rect::fromSize(parentWindow_->clientToScreen({0, 0}).x,
                                     parentWindow_->clientToScreen({0, 0}).y, 0, 0)
                    : WorkArea();
    Rect r = Rect::fromSize(base.left + DialogUnitsToPixelsX(t.x),
                            base.top + DialogUnitsToPixelsY(t.y), w, h);
    Window* owner = parentWindow_ && parentWindow_->exists() ? parentWindow_->topLevel() : nullptr;
    if (t.style & WS_CHILD) {
        // A child dialog (a bar or a page) sits in its parent's client area.
        style |= WS_CHILD;
        setStyle(style);
        owner = parentWindow_;
        r = Rect::fromSize(DialogUnitsToPixelsX(t.x), DialogUnitsToPixelsY(t.y), w, h);
    }
    if (!create(t.caption, style, r, owner, 0))
        return false;
    for (const DialogControl& c : t.controls) {
        auto ctl = MakeControl(c.className);
        Rect cr = DialogUnitsToPixels(c.x, c.y, c.width, c.height);
        if (!ctl->create(c.text, (c.style | WS_CHILD) & ~WS_POPUP, cr, this, c.id))
            continue;
        // owned_ keeps the controls alive; they are released only by doModal, by subclassItem or
        // with the dialog.
        owned_.push_back(std::move(ctl));
    }
    // A top-level dialog placed at 0,0 in its template counts as having no position and is centred
    // as well.
    if (!(style & WS_CHILD) && (t.style & DS_CENTER || (t.x == 0 && t.y == 0)))
        centerWindow(owner);
    // The controls must exist by now, since the default onInitDialog writes values into them. A
    // false result means the override chose the focus itself, and the search for the first enabled
    // tab stop is skipped.
    bool focus = onInitDialog();
    if (focus) {
        for (Window* c : children()) {
            if ((c->style() & WS_TABSTOP) && c->isEnabled()) {
                c->setFocus();
                break;
            }
        }
    }
    if (visible)
        showWindow(SW_SHOW);
    return true;
}

// Both flags are reset so that the same object can be opened again. The template is looked up here
// because its WS_VISIBLE bit decides whether the window is shown at once.
bool Dialog::createModeless() {
    modal_ = false;
    ended_ = false;
    const ResourceModule* res = CurrentResources();
    const DialogTemplate* t = res ? res->script().dialog(templateId_) : nullptr;
    return buildWindow(!t || (t->style & WS_VISIBLE));
}

// Returns the code given to endDialog, or -1 when the window could not be built. The window and
// the template's controls are gone on return, so the caller must read results from variables
// filled by updateData, not from the controls.
int Dialog::doModal() {
    modal_ = true;
    ended_ = false;
    endCode_ = -1;
    if (!buildWindow(false))
        return -1;
    ModalRequest req;
    req.kind = ModalKind::Dialog;
    req.templateId = templateId_;
    req.caption = text();
    // Lets a driver fill in a control by id, choosing the setter by control type. A button that
    // cannot be checked falls through the chain to setText, and an unknown id is ignored.
    req.setValue = [this](int id, const std::string& v) {
        Window* w = item(id);
        if (auto* b = dynamic_cast<ButtonControl*>(w); b && b->isCheckable())
            b->setCheck(std::atoi(v.c_str()));
        else if (auto* cb = dynamic_cast<ComboBoxControl*>(w))
            cb->setCurSel(std::atoi(v.c_str()));
        else if (auto* lb = dynamic_cast<ListBoxControl*>(w))
            lb->setCurSel(std::atoi(v.c_str()));
        else if (auto* sb = dynamic_cast<ScrollBarControl*>(w))
            sb->setScrollPos(std::atoi(v.c_str()));
        else if (auto* tb = dynamic_cast<TrackBarControl*>(w))
            tb->moveTo(std::atoi(v.c_str()));
        else if (w)
            w->setText(v);
    };
    // The counterpart of setValue: state, index or position as decimal text, otherwise the
    // control's text, and an empty string for an unknown id.
    req.value = [this](int id) -> std::string {
        Window* w = item(id);
        if (auto* b = dynamic_cast<ButtonControl*>(w); b && b->isCheckable())
            return std::to_string(b->getCheck());
        if (auto* cb = dynamic_cast<ComboBoxControl*>(w))
            return std::to_string(cb->getCurSel());
        if (auto* lb = dynamic_cast<ListBoxControl*>(w))
            return std::to_string(lb->getCurSel());
        if (auto* sb = dynamic_cast<ScrollBarControl*>(w))
            return std::to_string(sb->getScrollPos());
        if (auto* tb = dynamic_cast<TrackBarControl*>(w))
            return std::to_string(tb->getPos());
        return w ? w->text() : std::string();
    };
    Window* owner = parentWindow_ && parentWindow_->exists() ? parentWindow_->topLevel() : nullptr;
    req.run = [this, owner] {
        if (owner)
            owner->enableWindow(false);
        // Modal for the window system as well, so no other window of the
        // program takes input while the loop runs.
        if (widget())
            widget()->setWindowModality(Qt::ApplicationModal);
        showWindow(SW_SHOW);
        if (widget()) {
            widget()->raise();
            widget()->activateWindow();
        }
        QEventLoop loop;
        // endDialog sets ended_, and the second test covers a window destroyed some other way.
        // Waiting for events keeps the loop from spinning.
        while (!ended_ && exists())
            loop.processEvents(QEventLoop::WaitForMoreEvents);
        // Only hidden here; doModal destroys the window after the driver has returned.
        if (exists())
            showWindow(SW_HIDE);
        if (owner)
            owner->enableWindow(true);
        return endCode_;
    };
    int code = CurrentModalDriver().runModal(req);
    // Skipped when run ended the dialog, because endDialog has then set ended_.
    if (!ended_ && exists()) {
        // A scripted answer: press the button of that code.
        Window* button = item(code);
        // Goes through WM_COMMAND so that the same handlers run as for a click, including the
        // checks in onOK.
        sendMessage(WM_COMMAND, MakeCommandWParam(code, BN_CLICKED),
                    reinterpret_cast<LParam>(button));
        // The handler may leave the dialog open, for example when onOK refuses a field or nothing
        // handles the code. The driver's code then still ends it.
        if (!ended_)
            endDialog(code);
    }
    // The window is destroyed before its control objects are released.
    if (exists())
        destroy();
    owned_.clear();
    return endCode_;
}

// A modal dialog only records the result here, since its loop must still notice ended_ and doModal
// cleans up. A modeless one has no loop and is destroyed at once.
void Dialog::endDialog(int code) {
    endCode_ = code;
    ended_ = true;
    if (!modal_ && exists())
        destroy();
}

bool Dialog::onInitDialog() {
    updateData(false);
    return true;
}

// A refused field keeps the dialog open, with the focus where failExchange put it.
void Dialog::onOK() {
    if (!updateData(true))
        return;
    endDialog(IDOK);
}

// Nothing is exchanged, so the bound variables keep what they had.
void Dialog::onCancel() {
    endDialog(IDCANCEL);
}

// With save true values go from the controls to the variables, with false the other way. Fields
// exchanged before a failing one have already been stored.
bool Dialog::updateData(bool save) {
    DataExchange dx{this, save, false};
    doDataExchange(dx);
    return !dx.failed;
}

void Dialog::setItemText(int id, const std::string& text) {
    if (Window* w = item(id))
        w->setText(text);
}

std::string Dialog::getItemText(int id) const {
    Window* w = item(id);
    return w ? w->text() : std::string();
}

void Dialog::setItemInt(int id, int value) {
    setItemText(id, std::to_string(value));
}

// Gives 0 for unreadable text; only ok tells that apart from a typed 0. ok may be null.
int Dialog::getItemInt(int id, bool* ok) const {
    int v = 0;
    bool good = ParseInt(getItemText(id), v);
    if (ok)
        *ok = good;
    return good ? v : 0;
}

// A control that is not a ButtonControl, such as one put in by subclassItem, gets the request as a
// message instead.
void Dialog::checkButton(int id, int state) {
    if (auto* b = dynamic_cast<ButtonControl*>(item(id)))
        b->setCheck(state);
    else if (Window* w = item(id))
        w->sendMessage(BM_SETCHECK, static_cast<WParam>(state), 0);
}

int Dialog::isButtonChecked(int id) const {
    if (auto* b = dynamic_cast<ButtonControl*>(item(id)))
        return b->getCheck();
    Window* w = item(id);
    return w ? static_cast<int>(w->sendMessage(BM_GETCHECK, 0, 0)) : 0;
}

// Replaces a template control by the caller's own object with the same id, place, text and style.
// The caller keeps ownership, as control is not added to owned_, so it must outlive its use in the
// dialog. False when the id is missing or already belongs to control.
bool Dialog::subclassItem(int id, Window& control) {
    Window* old = item(id);
    if (!old || old == &control)
        return false;
    // Everything needed from the old control is copied first, because the erase below deletes it
    // if it is in owned_.
    Rect r = old->windowRect();
    std::string text = old->text();
    uint32_t style = old->style();
    Window* parent = old->parent();
    old->destroy();
    // Compares the pointer only and never follows it.
    std::erase_if(owned_, [old](const std::unique_ptr<Window>& w) { return w.get() == old; });
    return control.create(text, style, r, parent, id);
}

// Makes a control tall enough for its wrapped text and returns the pixels added, 0 if it already
// fits. Three lines of 13 pixels in a control 26 high give 39 - 26 = 13.
int Dialog::growItemToText(int id) {
    Window* w = item(id);
    if (!w)
        return 0;
    const Rect r = w->windowRect();
    const int lines = static_cast<int>(WrapText(nullptr, w->text(), r.width()).size());
    const int grow = lines * TextLineHeight(nullptr) - r.height();
    if (grow <= 0)
        return 0;
    // Only controls that start at or below the old bottom edge move; those beside the text stay.
    // The dialog then grows by the same amount, so the lower margin is kept.
    for (Window* c : children())
        if (c != w && c->windowRect().top >= r.bottom)
            c->moveWindow(c->windowRect().offset(0, grow));
    w->moveWindow({r.left, r.top, r.right, r.bottom + grow});
    const Rect d = windowRect();
    moveWindow({d.left, d.top, d.right, d.bottom + grow});
    return grow;
}

// Centres over the given window, or in the work area without one: a width of 300 in an area 800
// wide starts 250 from its left edge.
void Dialog::centerWindow(Window* over) {
    Rect area = over && over->exists() ? over->screenRect() : WorkArea();
    Rect r = windowRect();
    int x = area.left + (area.width() - r.width()) / 2;
    int y = area.top + (area.height() - r.height()) / 2;
    moveWindow(Rect::fromSize(x, y, r.width(), r.height()));
}

// A positive maxLen is applied twice: as a typing limit when an edit control is filled, and as a
// cut in bytes when saving, which also covers text that was not typed. Zero or less means no
// limit.
void Dialog::ddxText(DataExchange& dx, int id, std::string& value, int maxLen) {
    if (dx.failed)
        return;
    if (dx.save) {
        value = getItemText(id);
        if (maxLen > 0 && static_cast<int>(value.size()) > maxLen)
            value.resize(static_cast<size_t>(maxLen));
    } else {
        if (auto* e = dynamic_cast<EditControl*>(item(id)); e && maxLen > 0)
            e->setLimitText(maxLen);
        setItemText(id, value);
    }
}

// The message comes first, because closing its box could otherwise take the focus away from the
// faulty field.
void Dialog::failExchange(DataExchange& dx, int id, const std::string& message) {
    ShowMessageBox(this, message, text(), MB_OK | MB_ICONEXCLAMATION);
    if (Window* w = item(id))
        w->setFocus();
    dx.failed = true;
}

void Dialog::ddxInt(DataExchange& dx, int id, int& value, int minValue, int maxValue,
                    const std::string& rangeMessage) {
    if (dx.failed)
        return;
    if (!dx.save) {
        setItemInt(id, value);
        return;
    }
    int v = 0;
    // Both limits are allowed values. On failure the variable keeps its old value.
    if (!ParseInt(getItemText(id), v) || v < minValue || v > maxValue) {
        failExchange(dx, id, FormatRange(rangeMessage, minValue, maxValue, true));
        return;
    }
    value = v;
}

void Dialog::ddxDouble(DataExchange& dx, int id, double& value, double minValue, double maxValue,
                       const std::string& rangeMessage) {
    if (dx.failed)
        return;
    if (!dx.save) {
        char buf[64];
        // %g writes six significant digits, so 0.12345678 appears as 0.123457, and saving reads
        // back that text.
        std::snprintf(buf, sizeof buf, "%g", value);
        setItemText(id, buf);
        return;
    }
    double v = 0;
    if (!ParseDouble(getItemText(id), v) || v < minValue || v > maxValue) {
        failExchange(dx, id, FormatRange(rangeMessage, minValue, maxValue, false));
        return;
    }
    value = v;
}

void Dialog::ddxCheck(DataExchange& dx, int id, int& value) {
    if (dx.failed)
        return;
    if (dx.save)
        value = isButtonChecked(id);
    else
        checkButton(id, value);
}

// Links a group of radio buttons to the index of the checked one. The group starts at firstId and
// runs through the following siblings until one has WS_GROUP; with the second of three checked the
// value is 1, with none checked -1.
void Dialog::ddxRadio(DataExchange& dx, int firstId, int& value) {
    if (dx.failed)
        return;
    Window* first = item(firstId);
    if (!first || !first->parent())
        return;
    const auto& sib = first->parent()->children();
    auto it = std::find(sib.begin(), sib.end(), first);
    int index = 0;
    if (dx.save)
        value = -1;
    for (; it != sib.end(); ++it) {
        // The first button normally has WS_GROUP itself, so it is exempt from the test that ends
        // the group.
        if (it != std::find(sib.begin(), sib.end(), first) && ((*it)->style() & WS_GROUP))
            break;
        auto* b = dynamic_cast<ButtonControl*>(*it);
        if (!b)
            continue;
        uint32_t type = b->style() & BS_TYPEMASK;
        // Labels and other buttons inside the group are passed over without using up an index.
        if (type != BS_RADIOBUTTON && type != BS_AUTORADIOBUTTON)
            continue;
        if (dx.save) {
            if (b->getCheck())
                value = index;
        } else {
            b->setCheck(index == value ? 1 : 0);
        }
        ++index;
    }
}

void Dialog::ddxComboIndex(DataExchange& dx, int id, int& value) {
    auto* c = dynamic_cast<ComboBoxControl*>(item(id));
    // A missing or different control leaves the variable as it was.
    if (dx.failed || !c)
        return;
    if (dx.save)
        value = c->getCurSel();
    else
        c->setCurSel(value);
}

void Dialog::ddxScroll(DataExchange& dx, int id, int& value) {
    auto* s = dynamic_cast<ScrollBarControl*>(item(id));
    if (dx.failed || !s)
        return;
    if (dx.save)
        value = s->getScrollPos();
    else
        s->setScrollPos(value);
}

LResult Dialog::onMessage(uint32_t msg, WParam wparam, LParam lparam) {
    switch (msg) {
    case WM_COMMAND: {
        int id = static_cast<int>(LoWord(wparam));
        int code = static_cast<int>(HiWord(wparam));
        // OK and Cancel are handled before routing, so a command with these ids never reaches
        // routeCommand, wherever it came from.
        if (code == BN_CLICKED && id == IDOK) {
            onOK();
            return 0;
        }
        if (code == BN_CLICKED && id == IDCANCEL) {
            onCancel();
            return 0;
        }
        // Only commands without a control behind them are routed further. Notices from controls
        // end here unless a derived class handles them first.
        if (lparam == 0 && routeCommand(id))
            return 0;
        return 0;
    }
    case WM_CLOSE:
        // Closing the window counts as Cancel, so a modal loop ends with IDCANCEL.
        onCancel();
        return 0;
    case WM_ERASEBKGND: {
        auto* c = CanvasFromParam(wparam);
        CtlColor cc;
        cc.kind = CTLCOLOR_DLG;
        cc.control = this;
        // The dialog asks itself for its background, so a derived class can answer by setting a
        // brush or a colour in cc. The message is sent and not posted because cc lives on the
        // stack.
        sendMessage(WM_CTLCOLOR, CTLCOLOR_DLG, reinterpret_cast<LParam>(&cc));
        if (c)
            c->fillRect(clientRect(), cc.brushSet ? cc.brush : cc.bkColor);
        return 1;
    }
    default:
        return Window::onMessage(msg, wparam, lparam);
    }
}

// Enter is taken only if there is an OK item; otherwise the key goes on to the focused control.
// Both keys become WM_COMMAND, so they follow the path of a click.
bool Dialog::preTranslateMessage(uint32_t msg, WParam wparam, LParam lparam) {
    if (msg == WM_KEYDOWN && wparam == VK_ESCAPE) {
        sendMessage(WM_COMMAND, MakeCommandWParam(IDCANCEL, BN_CLICKED), 0);
        return true;
    }
    if (msg == WM_KEYDOWN && wparam == VK_RETURN && item(IDOK)) {
        sendMessage(WM_COMMAND, MakeCommandWParam(IDOK, BN_CLICKED), 0);
        return true;
    }
    return false;
}

namespace {
// Created on first use, so it is ready even if called while other globals are still being
// initialised.
std::function<std::string(int)>& ButtonTexts() {
    static std::function<std::string(int)> texts;
    return texts;
}
} // namespace

void SetButtonTexts(std::function<std::string(int code)> texts) {
    ButtonTexts() = std::move(texts);
}

// An empty result tells the callers to keep Qt's own text; that is also the result before
// SetButtonTexts was called.
std::string ButtonText(int code) {
    return ButtonTexts() ? ButtonTexts()(code) : std::string();
}

void ApplyButtonTexts(QWidget* dialog) {
    const std::pair<QDialogButtonBox::StandardButton, int> kinds[] = {
        {QDialogButtonBox::Ok, IDOK},        {QDialogButtonBox::Cancel, IDCANCEL},
        {QDialogButtonBox::Yes, IDYES},      {QDialogButtonBox::No, IDNO},
        {QDialogButtonBox::Abort, IDABORT},  {QDialogButtonBox::Retry, IDRETRY},
        {QDialogButtonBox::Ignore, IDIGNORE}};
    for (QDialogButtonBox* box : dialog->findChildren<QDialogButtonBox*>())
        for (const auto& [kind, code] : kinds)
            if (QPushButton* button = box->button(kind)) {
                const std::string own = ButtonText(code);
                if (!own.empty())
                    button->setText(QString::fromUtf8(Utf8FromCp1252(own)));
            }
}

int ShowMessageBox(Window* owner, const std::string& text, const std::string& caption,
                   uint32_t style) {
    ModalRequest req;
    req.kind = ModalKind::MessageBox;
    req.text = text;
    req.caption = caption;
    req.style = style;
    // Capturing by reference holds because runModal is called before this function returns.
    req.run = [&]() -> int {
        QWidget* parent = owner && owner->exists() ? owner->topLevel()->widget() : nullptr;
        QMessageBox box(parent);
        box.setText(QString::fromUtf8(Utf8FromCp1252(text)));
        box.setWindowTitle(QString::fromUtf8(Utf8FromCp1252(caption)));
        uint32_t icon = style & 0xF0;
        box.setIcon(icon == MB_ICONHAND          ? QMessageBox::Critical
                    : icon == MB_ICONQUESTION    ? QMessageBox::Question
                    : icon == MB_ICONEXCLAMATION ? QMessageBox::Warning
                    : icon == MB_ICONASTERISK    ? QMessageBox::Information
                                                 : QMessageBox::NoIcon);
        struct B {
            QMessageBox::StandardButton b;
            int code;
        };
        std::vector<B> buttons;
        switch (style & MB_TYPEMASK) {
        case MB_OKCANCEL:
            buttons = {{QMessageBox::Ok, IDOK}, {QMessageBox::Cancel, IDCANCEL}};
            break;
        case MB_ABORTRETRYIGNORE:
            buttons = {{QMessageBox::Abort, IDABORT},
                       {QMessageBox::Retry, IDRETRY},
                       {QMessageBox::Ignore, IDIGNORE}};
            break;
        case MB_YESNOCANCEL:
            buttons = {{QMessageBox::Yes, IDYES},
                       {QMessageBox::No, IDNO},
                       {QMessageBox::Cancel, IDCANCEL}};
            break;
        case MB_YESNO:
            buttons = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}};
            break;
        case MB_RETRYCANCEL:
            buttons = {{QMessageBox::Retry, IDRETRY}, {QMessageBox::Cancel, IDCANCEL}};
            break;
        default:
            buttons = {{QMessageBox::Ok, IDOK}};
            break;
        }
        // Qt arranges the buttons itself; the order in the vector matters only for the default
        // button below.
        QMessageBox::StandardButtons all;
        for (const B& b : buttons)
            all |= b.b;
        box.setStandardButtons(all);
        for (const B& b : buttons)
            if (QAbstractButton* button = box.button(b.b)) {
                button->setProperty("endCode", b.code);
                const std::string own = ButtonText(b.code);
                if (!own.empty())
                    button->setText(QString::fromUtf8(Utf8FromCp1252(own)));
            }
        // The default-button bits count from 0: 0x100 gives 1, the second button. An index beyond
        // the list leaves the choice to Qt.
        const size_t preferred = (style & MB_DEFMASK) >> 8;
        if (preferred < buttons.size())
            box.setDefaultButton(buttons[preferred].b);
        auto pressed = static_cast<QMessageBox::StandardButton>(box.exec());
        for (const B& b : buttons)
            if (b.b == pressed)
                return b.code;
        // Reached when no listed button matches the result. A box with only OK then answers IDOK,
        // the others IDCANCEL, even those without a Cancel button.
        return (style & MB_TYPEMASK) == MB_OK ? IDOK : IDCANCEL;
    };
    return CurrentModalDriver().runModal(req);
}

} // namespace platform
