/*
 * Puts Windows-style control classes on top of Qt widgets. A control builds its Qt widget when
 * WM_CREATE arrives, hands it to setInnerWidget and connects its signals, which turn into
 * WM_COMMAND or scroll messages to the parent. Statics, group boxes and owner-drawn buttons have
 * no Qt widget. Text lives twice, as Windows-1252 in the window and as a QString in the widget,
 * and WM_SETTEXT and the change signals keep the two equal. The setting_ flag marks changes made
 * by the program, so that the signals they raise are not reported as the user's. MakeControl picks
 * the class by name.
 */
#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/tree_view.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyledItemDelegate>
#include <QTextCursor>
#include <QTextOption>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdlib>
#include <map>

#include "platform/ui/core/documents/codepage.h"

namespace platform {

namespace {
// Window texts are Windows-1252 bytes and Qt's are Unicode, so a text going to a widget passes
// through here and one coming back passes through S. Comparisons are made on the Windows-1252
// side.
QString Q(const std::string& s) {
    return QString::fromUtf8(Utf8FromCp1252(s));
}
std::string S(const QString& s) {
    return Cp1252FromUtf8(s.toUtf8().toStdString());
}

// Button texts carry '&' mnemonics; Qt takes them the same way.
QString ButtonText(const std::string& s) {
    return Q(s);
}

// Gives the widget the colours the parent answered with; a brush, when set, wins over the
// background colour. Several palette roles get the same colour because Qt's widgets differ in
// which they read: views and edits use Base and Text, buttons use Button and ButtonText.
void ApplyColours(QWidget* w, const CtlColor& c) {
    QPalette p = w->palette();
    QColor bk(PixelFromColorRef(c.brushSet ? c.brush : c.bkColor));
    QColor fg(PixelFromColorRef(c.textColor));
    p.setColor(QPalette::Base, bk);
    p.setColor(QPalette::Window, bk);
    p.setColor(QPalette::Button, bk);
    p.setColor(QPalette::Text, fg);
    p.setColor(QPalette::WindowText, fg);
    p.setColor(QPalette::ButtonText, fg);
    // A disabled control's text and marks in the system's grey text colour,
    // as the static controls draw theirs.
    const QColor grey(128, 128, 128);
    // This has to follow the calls above, because setColor without a group writes the disabled
    // group too and would undo the grey.
    for (QPalette::ColorRole role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, grey);
    w->setPalette(p);
    w->setAutoFillBackground(true);
}

std::map<std::string, ControlFactory>& Factories() {
    // Built on first use, so a class can be registered during static initialisation whatever the
    // order of the files.
    static std::map<std::string, ControlFactory> f;
    return f;
}

std::string Lower(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}
} // namespace

namespace {
ColorRef gDialogBack = Rgb(192, 192, 192);
ColorRef gDialogText = Rgb(0, 0, 0);
} // namespace

// Stores the pair for later readers; nothing is repainted here.
void SetDialogColors(ColorRef background, ColorRef text) {
    gDialogBack = background;
    gDialogText = text;
}

ColorRef DialogBackColor() {
    return gDialogBack;
}

ColorRef DialogTextColor() {
    return gDialogText;
}

// Asks the parent for a control's colours. The parent gets a pointer to c and writes its answer
// there, so the pointer is good for the length of the call alone. Without a parent, or when it
// changes nothing, the defaults stand, with white behind edits and lists.
CtlColor QueryCtlColor(Window* control, int kind) {
    CtlColor c;
    c.kind = kind;
    c.control = control;
    if (kind == CTLCOLOR_EDIT || kind == CTLCOLOR_LISTBOX) {
        c.bkColor = Rgb(255, 255, 255);
        c.brush = c.bkColor;
    }
    if (control && control->parent())
        control->parent()->sendMessage(WM_CTLCOLOR, static_cast<WParam>(kind),
                                       reinterpret_cast<LParam>(&c));
    return c;
}

// The parent finds the control's id and the notification code in wparam and the control itself in
// lparam. A control without a parent reports to nobody.
void NotifyParent(Window* control, int code) {
    if (control && control->parent())
        control->parent()->sendMessage(WM_COMMAND, MakeCommandWParam(control->id(), code),
                                       reinterpret_cast<LParam>(control));
}

LResult StaticControl::onMessage(uint32_t msg, WParam wparam, LParam lparam) {
    switch (msg) {
    case WM_ERASEBKGND:
        // WM_PAINT fills the whole client rectangle, so there is nothing to erase beforehand.
        return 1;
    case WM_PAINT: {
        auto* dc = CanvasFromParam(lparam);
        CtlColor c = QueryCtlColor(this, CTLCOLOR_STATIC);
        Rect r = clientRect();
        dc->fillRect(r, c.brushSet ? c.brush : c.bkColor);
        dc->setBkMode(TRANSPARENT);
        dc->setTextColor(isEnabled() ? c.textColor : Rgb(128, 128, 128));
        // The low two bits of the style are compared as one value, not tested bit by bit.
        uint32_t align = (style() & 0x3) == SS_CENTER  ? DT_CENTER
                         : (style() & 0x3) == SS_RIGHT ? DT_RIGHT
                                                       : DT_LEFT;
        std::string t;
        // Drops the mnemonic marks, which drawText is not to show. "&File" becomes "File"; in
        // "A&&B" the first mark stays and the second, followed by B, goes, which gives "A&B".
        for (size_t i = 0; i < text().size(); ++i) {
            if (text()[i] == '&' && i + 1 < text().size() && text()[i + 1] != '&')
                continue;
            t += text()[i];
        }
        dc->drawText(t, r, align | DT_WORDBREAK);
        return 0;
    }
    case WM_SETTEXT: {
        LResult res = Window::onMessage(msg, wparam, lparam);
        // The text is drawn by WM_PAINT and not by a Qt widget, so a new one shows after a
        // repaint.
        invalidate();
        return res;
    }
    case WM_LBUTTONDOWN:
        // Clicks are reported just by statics that ask for it with SS_NOTIFY.
        if (style() & SS_NOTIFY)
            NotifyParent(this, BN_CLICKED);
        return 0;
    case WM_LBUTTONDBLCLK:
        if (style() & SS_NOTIFY)
            NotifyParent(this, STN_DBLCLK);
        return 0;
    default:
        return Window::onMessage(msg, wparam, lparam);
    }
}

// Answers 0 or 1. A push button, a group box and a button not yet created have neither widget and
// answer 0.
int ButtonControl::getCheck() const {
    if (check_)
        return check_->isChecked() ? 1 : 0;
    if (radio_)
        return radio_->isChecked() ? 1 : 0;
    return 0;
}

// Qt does not emit clicked for setChecked, so a change made here sends no BN_CLICKED to the
// parent.
void ButtonControl::setCheck(int state) {
    if (check_)
        check_->setChecked(state != 0);
    if (radio_)
        radio_->setChecked(state != 0);
}

void ButtonControl::clicked() {
    uint32_t type = style() & BS_TYPEMASK;
    if (type == BS_AUTORADIOBUTTON && parent()) {
        // Uncheck the other radio buttons of the group: from the group's
        // first button (WS_GROUP) to the next group.
        const auto& sib = parent()->children();
        auto self = std::find(sib.begin(), sib.end(), this);
        auto first = self;
        // Walks back to the nearest sibling with WS_GROUP, or to the first child if there is none.
        // With siblings A (group), B, C, D (group), a click on C starts at A and the loop below
        // ends before D.
        while (first != sib.begin() && !((*first)->style() & WS_GROUP))
            --first;
        for (auto it = first; it != sib.end(); ++it) {
            if (it != first && ((*it)->style() & WS_GROUP))
                break;
            if (*it != this)
                if (auto* b = dynamic_cast<ButtonControl*>(*it))
                    if ((b->style() & BS_TYPEMASK) == BS_AUTORADIOBUTTON)
                        b->setCheck(0);
        }
        // With Qt's own exclusion off, a click on a checked radio button has just unchecked it.
        // Setting it again keeps one button of the group checked.
        setCheck(1);
    }
    NotifyParent(this, BN_CLICKED);
}

LResult ButtonControl::onMessage(uint32_t msg, WParam wparam, LParam lparam) {
    uint32_t type = style() & BS_TYPEMASK;
    switch (msg) {
    case WM_CREATE: {
        if (type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_3STATE ||
            type == BS_AUTO3STATE) {
            check_ = new QCheckBox(ButtonText(text()));
            bool autoCheck = type == BS_AUTOCHECKBOX || type == BS_AUTO3STATE;
            // Qt has already flipped the mark when clicked arrives. For the types that do not
            // check themselves it is flipped back, and the parent decides with BM_SETCHECK after
            // the BN_CLICKED.
            QObject::connect(check_, &QCheckBox::clicked, [this, autoCheck](bool) {
                if (!autoCheck)
                    check_->setChecked(!check_->isChecked());
                clicked();
            });
            setInnerWidget(check_);
        } else if (type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON) {
            radio_ = new QRadioButton(ButtonText(text()));
            // Qt's exclusion goes by parent widget and knows nothing of WS_GROUP; clicked() does
            // that work instead.
            radio_->setAutoExclusive(false);
            bool autoCheck = type == BS_AUTORADIOBUTTON;
            QObject::connect(radio_, &QRadioButton::clicked, [this, autoCheck](bool) {
                if (!autoCheck)
                    radio_->setChecked(!radio_->isChecked());
                clicked();
            });
            setInnerWidget(radio_);
        } else if (type != BS_GROUPBOX && type != BS_OWNERDRAW) {
            // Types not named above end up here as push buttons. Group boxes and owner-drawn
            // buttons get no widget, and WM_PAINT serves them.
            push_ = new QPushButton(ButtonText(text()));
            push_->setDefault(type == BS_DEFPUSHBUTTON);
            push_->setFocusPolicy(Qt::StrongFocus);
            QObject::connect(push_, &QPushButton::clicked, [this](bool) { clicked(); });
            setInnerWidget(push_);
        }
        // At most one of the three exists. The colours are asked for once, now, so the parent must
        // be able to answer while its children are being created.
        for (QWidget* w : {static_cast<QWidget*>(push_), static_cast<QWidget*>(check_),
                           static_cast<QWidget*>(radio_)})
            if (w)
                ApplyColours(w, QueryCtlColor(this, CTLCOLOR_BTN));
        return 0;
    }
    case WM_SETTEXT: {
        // The base class stores the text first, because text() is what goes to the widget below.
        LResult r = Window::onMessage(msg, wparam, lparam);
        if (push_)
            push_->setText(ButtonText(text()));
        if (check_)
            check_->setText(ButtonText(text()));
        if (radio_)
            radio_->setText(ButtonText(text()));
        invalidate();
        return r;
    }
    case BM_GETCHECK:
        return getCheck();
    case BM_SETCHECK:
        setCheck(static_cast<int>(wparam));
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_PAINT: {
        auto* dc = CanvasFromParam(lparam);
        CtlColor c = QueryCtlColor(this, CTLCOLOR_BTN);
        Rect r = clientRect();
        dc->fillRect(r, c.brushSet ? c.brush : c.bkColor);
        if (type == BS_GROUPBOX) {
            Size ext = dc->textExtent(text());
            // The frame's top edge runs through the middle of the caption: a text 16 pixels high
            // puts it at 8.
            int y = ext.cy / 2;
            dc->frameRect({0, y, r.right, r.bottom}, Rgb(128, 128, 128));
            // Opaque text in the background colour blanks out the frame line behind the caption.
            dc->setBkMode(OPAQUE);
            dc->setBkColor(c.brushSet ? c.brush : c.bkColor);
            dc->setTextColor(c.textColor);
            if (!text().empty())
                dc->textOut(8, 0, text());
        }
        return 0;
    }
    default:
        return Window::onMessage(msg, wparam, lparam);
    }
}

void EditControl::setLimitText(int n) {
    // Zero or less lifts the limit to 32767, which is QLineEdit's own default.
    if (line_)
        line_->setMaxLength(n > 0 ? n : 32767);
}

// Selects from start up to but not including end; a negative end means the end of the text.
// QLineEdit wants a length, so 2 to 5 becomes start 2 and length 3.
void EditControl::setSel(int start, int end) {
    if (line_)
        line_->setSelection(start, (end < 0 ? line_->text().size() : end) - start);
    if (multi_) {
        QTextCursor c = multi_->textCursor();
        const int last = static_cast<int>(multi_->toPlainText().size());
        // QTextCursor does not move to a position outside the text, so both ends are clamped. The
        // first call sets the anchor, and the second drags the caret away from it.
        c.setPosition(std::clamp(start, 0, last));
        c.setPosition(end < 0 ? last : std::clamp(end, 0, last), QTextCursor::KeepAnchor);
        multi_->setTextCursor(c);
    }
}

void EditControl::setReadOnly(bool on) {
    // The style bit is kept in step with the widget. WM_CREATE reads it, so a call made before the
    // widget exists takes effect then.
    setStyle(on ? style() | ES_READONLY : style() & ~ES_READONLY);
    if (line_)
        line_->setReadOnly(on);
    if (multi_)
        multi_->setReadOnly(on);
}

void EditControl::cut() {
    // A read-only text must not lose anything, but the selection still reaches the clipboard.
    if (readOnly())
        return copy();
    if (line_)
        line_->cut();
    if (multi_)
        multi_->cut();
}

void EditControl::copy() {
    if (line_)
        line_->copy();
    if (multi_)
        multi_->copy();
}

void EditControl::paste() {
    if (readOnly())
        return;
    if (line_)
        line_->paste();
    if (multi_)
        multi_->paste();
}

// Copies the widget's text into the window after a change. It calls the base class directly, since
// going through this class's WM_SETTEXT would lead back to the widget. One of the two widgets has
// to exist.
void EditControl::syncText() {
    std::string t = S(line_ ? line_->text() : multi_->toPlainText());
    Window::onMessage(WM_SETTEXT, 0, reinterpret_cast<LParam>(t.c_str()));
}

LResult EditControl::onMessage(uint32_t msg, WParam wparam, LParam lparam) {
    switch (msg) {
    case WM_CREATE: {
        QWidget* w;
        if (style() & ES_MULTILINE) {
            multi_ = new QPlainTextEdit(Q(text()));
            multi_->setReadOnly(style() & ES_READONLY);
            // textChanged comes for typing and for setPlainText alike. With setting_ on, the text
            // is still copied, but the change neither counts as the user's nor sends EN_CHANGE;
            // WM_SETTEXT sends that itself.
            QObject::connect(multi_, &QPlainTextEdit::textChanged, [this] {
                syncText();
                if (!setting_) {
                    modified_ = true;
                    NotifyParent(this, EN_CHANGE);
                }
            });
            w = multi_;
        } else {
            line_ = new QLineEdit(Q(text()));
            line_->setReadOnly(style() & ES_READONLY);
            line_->setFrame(true);
            if (style() & ES_PASSWORD)
                line_->setEchoMode(QLineEdit::Password);
            line_->setAlignment((style() & ES_RIGHT)    ? Qt::AlignRight
                                : (style() & ES_CENTER) ? Qt::AlignHCenter
                                                        : Qt::AlignLeft);
            // textEdited comes just for the user's edits and textChanged for the program's too. So
            // a text set by the program sends EN_CHANGE but leaves modified_ alone.
            QObject::connect(line_, &QLineEdit::textEdited,
                             [this](const QString&) { modified_ = true; });
            QObject::connect(line_, &QLineEdit::textChanged, [this](const QString&) {
                syncText();
                NotifyParent(this, EN_CHANGE);
            });
            // Qt emits this on Return as well as on loss of focus, so EN_KILLFOCUS can arrive
            // while the field still has the focus.
            QObject::connect(line_, &QLineEdit::editingFinished,
                             [this] { NotifyParent(this, EN_KILLFOCUS); });
            w = line_;
        }
        ApplyColours(w, QueryCtlColor(this, CTLCOLOR_EDIT));
        setInnerWidget(w);
        return 0;
    }
    case WM_SETTEXT: {
        LResult r = Window::onMessage(msg, wparam, lparam);
        // The widget is touched only when its text differs. This spares the caret and the undo
        // history, and a text equal to the shown one sends no EN_CHANGE.
        if (line_ && S(line_->text()) != text())
            line_->setText(Q(text()));
        if (multi_ && S(multi_->toPlainText()) != text()) {
            setting_ = true;
            multi_->setPlainText(Q(text()));
            setting_ = false;
            NotifyParent(this, EN_CHANGE);
        }
        return r;
    }
    // The Qt widget paints its own background.
    case WM_ERASEBKGND:
        return 1;
    default:
        return Window::onMessage(msg, wparam, lparam);
    }
}

int ListBoxControl::addString(const std::string& s) {
    list_->addItem(Q(s));
    return list_->count() - 1;
}
int ListBoxControl::insertString(int index, const std::string& s) {
    // An index outside the list, such as -1, appends. The result is the row really used.
    if (index < 0 || index > list_->count())
        index = list_->count();
    list_->insertItem(index, Q(s));
    return index;
}
int ListBoxControl::deleteString(int index) {
    if (index < 0 || index >= list_->count())
        return -1;
    // takeItem hands the item over to the caller, who has to delete it. The result is the number
    // of rows left, or -1 for a row that does not exist.
    delete list_->takeItem(index);
    return list_->count();
}
void ListBoxControl::resetContent() {
    // Clearing takes the current row away, which would otherwise reach the parent as a selection
    // change.
    setting_ = true;
    list_->clear();
    setting_ = false;
}
int ListBoxControl::getCount() const {
    return list_->count();
}
int ListBoxControl::getCurSel() const {
    return list_->currentRow();
}
// Selects without telling the parent. An index of -1 clears the current row and returns -1, so
// that result alone does not mean a failure.
int ListBoxControl::setCurSel(int index) {
    setting_ = true;
    list_->setCurrentRow(index);
    setting_ = false;
    return index >= 0 && index < list_->count() ? index : -1;
}
std::string ListBoxControl::getText(int index) const {
    // item gives null for a row outside the list, which turns into an empty text.
    QListWidgetItem* it = list_->item(index);
    return it ? S(it->text()) : std::string();
}
// Compares whole texts, case included, and returns the first match or -1.
int ListBoxControl::findStringExact(const std::string& s) const {
    for (int i = 0; i < list_->count(); ++i)
        if (S(list_->item(i)->text()) == s)
            return i;
    return -1;
}

int ListBoxControl::setSel(int index, bool on) {
    setting_ = true;
    // A negative index runs through the whole list. Otherwise the loop makes one pass: with index
    // 2 it handles row 2 and ends at 3, where i == index fails.
    for (int i = index < 0 ? 0 : index; i < list_->count() && (index < 0 || i == index); ++i)
        list_->item(i)->setSelected(on);
    setting_ = false;
    return index < list_->count() ? 0 : -1;
}
bool ListBoxControl::getSel(int index) const {
    QListWidgetItem* it = list_->item(index);
    return it != nullptr && it->isSelected();
}
int ListBoxControl::setItemData(int index, uintptr_t data) {
    QListWidgetItem* it = list_->item(index);
    if (it == nullptr)
        return -1;
    // Kept as a 64-bit number, wide enough for a pointer. The list does not own what it points to.
    it->setData(Qt::UserRole, QVariant::fromValue<qulonglong>(data));
    return 0;
}
// Returns 0 for a missing row as well as for one without data, so the two cannot be told apart
// here.
uintptr_t ListBoxControl::getItemData(int index) const {
    QListWidgetItem* it = list_->item(index);
    return it ? static_cast<uintptr_t>(it->data(Qt::UserRole).toULongLong()) : 0;
}

namespace {
// Draws an item's text at the list's tab positions.
class TabStopDelegate : public QStyledItemDelegate {
public:
    TabStopDelegate(QObject* parent, QList<QTextOption::Tab> tabs)
        : QStyledItemDelegate(parent), tabs_(std::move(tabs)) {}
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        const QString text = opt.text;
        // The style draws the item without its text, which leaves background, selection and focus
        // mark as usual. The text follows below, where the tab positions can be given.
        opt.text.clear();
        const QWidget* w = opt.widget;
        QStyle* style = w ? w->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, w);
        QTextOption to(Qt::AlignLeft | Qt::AlignVCenter);
        to.setTabs(tabs_);
        painter->save();
        painter->setPen(opt.palette.color(
            (opt.state & QStyle::State_Selected) ? QPalette::HighlightedText : QPalette::Text));
        painter->drawText(QRectF(opt.rect.adjusted(2, 0, -2, 0)), text, to);
        painter->restore();
    }

private:
    QList<QTextOption::Tab> tabs_;
};
} // namespace

// Needs the list widget, so it can be called after WM_CREATE and not before. A stop of 40 units
// lands at 60 pixels from the left edge of the text.
void ListBoxControl::setTabStops(const std::vector<int>& stops) {
    QList<QTextOption::Tab> tabs;
    // Dialog units of the fixed base width of 6 pixels (4 units).
    for (int du : stops)
        tabs.append(QTextOption::Tab(du * 6.0 / 4.0, QTextOption::LeftTab));
    // The list is the delegate's parent and frees it, because setItemDelegate does not take
    // ownership.
    list_->setItemDelegate(new TabStopDelegate(list_, tabs));
}

LResult ListBoxControl::onMessage(uint32_t msg, WParam wparam, LParam lparam) {
    if (msg == WM_CREATE) {
        list_ = new QListWidget();
        if ((style() & 0x808u) != 0) {
            // Multiple (0x8) or extended (0x800) selection.
            list_->setSelectionMode((style() & 0x8u) != 0 ? QAbstractItemView::MultiSelection
                                                          : QAbstractItemView::ExtendedSelection);
            // With several rows selectable, the current row and the selection change
            // independently, so the selection's own signal is the one to follow.
            QObject::connect(list_, &QListWidget::itemSelectionChanged, [this] {
                if (!setting_)
                    NotifyParent(this, LBN_SELCHANGE);
            });
        } else {
            // With a single selection the current row is the selected one, whether the mouse or
            // the keyboard moved it.
            QObject::connect(list_, &QListWidget::currentRowChanged, [this](int) {
                if (!setting_)
                    NotifyParent(this, LBN_SELCHANGE);
            });
        }
        QObject::connect(list_, &QListWidget::itemDoubleClicked,
                         [this](QListWidgetItem*) { NotifyParent(this, LBN_DBLCLK); });
        ApplyColours(list_, QueryCtlColor(this, CTLCOLOR_LISTBOX));
        setInnerWidget(list_);
        return 0;
    }
    if (msg == WM_ERASEBKGND)
        return 1;
    return Window::onMessage(msg, wparam, lparam);
}

namespace {
// A combo box that reports the closing of its list.
class NotifyingCombo : public QComboBox {
public:
    std::function<void()> closed;
    void hidePopup() override {
        // The list is closed first, so the handler already finds the box in its closed state.
        QComboBox::hidePopup();
        if (closed)
            closed();
    }
};
} // namespace

int ComboBoxControl::addString(const std::string& s) {
    // Qt may select a row by itself when the first one goes into an empty box. The flag keeps that
    // from reaching the parent as CBN_SELCHANGE.
    setting_ = true;
    combo_->addItem(Q(s));
    setting_ = false;
    return combo_->count() - 1;
}
int ComboBoxControl::insertString(int index, const std::string& s) {
    if (index < 0 || index > combo_->count())
        index = combo_->count();
    setting_ = true;
    combo_->insertItem(index, Q(s));
    setting_ = false;
    return index;
}
int ComboBoxControl::deleteString(int index) {
    if (index < 0 || index >= combo_->count())
        return -1;
    // Removing a row can shift or change the current one, which is not a choice by the user.
    setting_ = true;
    combo_->removeItem(index);
    setting_ = false;
    return combo_->count();
}
void ComboBoxControl::resetContent() {
    setting_ = true;
    combo_->clear();
    setting_ = false;
}
int ComboBoxControl::getCount() const {
    return combo_->count();
}
int ComboBoxControl::getCurSel() const {
    return combo_->currentIndex();
}
// Selects silently. An index of -1 leaves no row selected and returns -1, as an index outside the
// list does.
int ComboBoxControl::setCurSel(int index) {
    setting_ = true;
    combo_->setCurrentIndex(index);
    setting_ = false;
    return index >= 0 && index < combo_->count() ? index : -1;
}
std::string ComboBoxControl::getLBText(int index) const {
    return index >= 0 && index < combo_->count() ? S(combo_->itemText(index)) : std::string();
}
int ComboBoxControl::setItemData(int index, uintptr_t data) {
    if (index < 0 || index >= combo_->count())
        return -1;
    combo_->setItemData(index, QVariant::fromValue<qulonglong>(data));
    return 0;
}
uintptr_t ComboBoxControl::getItemData(int index) const {
    if (index < 0 || index >= combo_->count())
        return 0;
    return static_cast<uintptr_t>(combo_->itemData(index).toULongLong());
}
// The text the closed box shows: the selected row's, else what was typed in an editable box, else
// the placeholder that WM_SETTEXT put into a drop list.
std::string ComboBoxControl::shownText() const {
    if (combo_->currentIndex() >= 0)
        return S(combo_->currentText());
    return combo_->isEditable() ? S(combo_->currentText()) : S(combo_->placeholderText());
}
int ComboBoxControl::findStringExact(const std::string& s) const {
    for (int i = 0; i < combo_->count(); ++i)
        if (S(combo_->itemText(i)) == s)
            return i;
    return -1;
}

LResult ComboBoxControl::onMessage(uint32_t msg, WParam wparam, LParam lparam) {
    switch (msg) {
    case WM_CREATE: {
        auto* c = new NotifyingCombo();
        combo_ = c;
        // The low two style bits hold the kind of box; just CBS_DROPDOWN gets an edit field.
        combo_->setEditable((style() & 0x3) == CBS_DROPDOWN);
        c->closed = [this] { NotifyParent(this, CBN_CLOSEUP); };
        QObject::connect(combo_, &QComboBox::currentIndexChanged, [this](int) {
            if (!setting_)
                NotifyParent(this, CBN_SELCHANGE);
        });
        // activated comes when the user picks a row, even the one already selected, while
        // currentIndexChanged needs a real change. It does not come for changes made by the
        // program, so no flag is tested.
        QObject::connect(combo_, &QComboBox::activated,
                         [this](int) { NotifyParent(this, CBN_SELENDOK); });
        if (combo_->isEditable())
            QObject::connect(combo_, &QComboBox::editTextChanged, [this](const QString& t) {
                // The window's copy of the text is updated even while setting_ is on; the flag
                // holds back just the message. Calling the base class avoids a round trip through
                // WM_SETTEXT.
                std::string s = S(t);
                Window::onMessage(WM_SETTEXT, 0, reinterpret_cast<LParam>(s.c_str()));
                if (!setting_)
                    NotifyParent(this, CBN_EDITCHANGE);
            });
        ApplyColours(combo_, QueryCtlColor(this, CTLCOLOR_EDIT));
        setInnerWidget(combo_);
        // A template gives the height of the open list; the closed box is
        // one line high.
        if (widget())
            widget()->resize(widget()->width(), std::min(widget()->height(), 22));
        return 0;
    }
    case WM_SETTEXT: {
        LResult r = Window::onMessage(msg, wparam, lparam);
        if (combo_ && combo_->isEditable()) {
            // The caller knows the text it sets, so no CBN_EDITCHANGE goes out.
            setting_ = true;
            combo_->setEditText(Q(text()));
            setting_ = false;
        } else if (combo_) {
            // A drop list has no edit field: its text stands where no row
            // is selected.
            combo_->setPlaceholderText(Q(text()));
        }
        return r;
    }
    case WM_ERASEBKGND:
        return 1;
    default:
        return Window::onMessage(msg, wparam, lparam);
    }
}

void ScrollBarControl::setScrollRange(int minPos, int maxPos, bool) {
    min_ = minPos;
    max_ = maxPos;
    // setRange may move the bar's value to fit the new limits. The bar is set back to pos_ as far
    // as they allow, and none of this is reported as scrolling.
    setting_ = true;
    bar_->setRange(minPos, maxPos);
    bar_->setValue(pos_);
    setting_ = false;
}
void ScrollBarControl::getScrollRange(int* minPos, int* maxPos) const {
    if (minPos)
        *minPos = min_;
    if (maxPos)
        *maxPos = max_;
}
int ScrollBarControl::setScrollPos(int pos, bool) {
    int old = pos_;
    // The limits may be stored in either order, and std::clamp needs the lower one first.
    pos_ = std::clamp(pos, std::min(min_, max_), std::max(min_, max_));
    setting_ = true;
    bar_->setValue(pos_);
    bar_->setSliderPosition(pos_);
    setting_ = false;
    // The caller gets the position from before the call.
    return old;
}
int ScrollBarControl::getScrollPos() const {
    return pos_;
}

// The code goes where WM_COMMAND has the control's id and the position where it has the
// notification code. The parent is expected to answer by calling setScrollPos.
void ScrollBarControl::scrolled(int code, int pos) {
    if (!parent())
        return;
    uint32_t msg = (style() & SBS_VERT) ? WM_VSCROLL : WM_HSCROLL;
    parent()->sendMessage(msg, MakeCommandWParam(code, pos), reinterpret_cast<LParam>(this));
}

LResult ScrollBarControl::onMessage(uint32_t msg, WParam wparam, LParam lparam) {
    if (msg == WM_CREATE) {
        bar_ = new QScrollBar((style() & SBS_VERT) ? Qt::Vertical : Qt::Horizontal);
        bar_->setRange(min_, max_);
        bar_->setPageStep(1);
        QObject::connect(bar_, &QScrollBar::actionTriggered, [this](int action) {
            if (setting_)
                return;
            // Qt has moved the slider by now but not yet its value. The wanted position is noted
            // and the slider put back: a drag from 10 to 14 returns to 10, sends SB_THUMBTRACK
            // with 14, and the bar moves if the parent sets 14.
            int requested = bar_->sliderPosition();
            // The owner moves the bar itself, as the window code expects.
            bar_->setSliderPosition(pos_);
            switch (action) {
            case QAbstractSlider::SliderSingleStepSub:
                scrolled(SB_LINEUP, 0);
                break;
            case QAbstractSlider::SliderSingleStepAdd:
                scrolled(SB_LINEDOWN, 0);
                break;
            case QAbstractSlider::SliderPageStepSub:
                scrolled(SB_PAGEUP, 0);
                break;
            case QAbstractSlider::SliderPageStepAdd:
                scrolled(SB_PAGEDOWN, 0);
                break;
            case QAbstractSlider::SliderMove:
                scrolled(SB_THUMBTRACK, requested);
                break;
            default:
                break;
            }
        });
        QObject::connect(bar_, &QScrollBar::sliderReleased, [this] {
            // The final position goes out before SB_ENDSCROLL, so a parent that acts on the end
            // already has it.
            scrolled(SB_THUMBPOSITION, bar_->sliderPosition());
            scrolled(SB_ENDSCROLL, 0);
        });
        setInnerWidget(bar_);
        return 0;
    }
    if (msg == WM_ERASEBKGND)
        return 1;
    return Window::onMessage(msg, wparam, lparam);
}

// Takes the limits in either order and stores them sorted, which the clamp in setPos relies on.
// Before WM_CREATE there is no slider; the values are kept and given to it then.
void TrackBarControl::setRange(int minPos, int maxPos) {
    min_ = std::min(minPos, maxPos);
    max_ = std::max(minPos, maxPos);
    setting_ = true;
    if (slider_)
        slider_->setRange(min_, max_);
    setting_ = false;
    // Brings the position inside the new range: at 80, a new range of 0 to 50 moves it to 50.
    setPos(pos_);
}

void TrackBarControl::setPageSize(int size) {
    page_ = std::max(1, size);
    if (slider_)
        slider_->setPageStep(page_);
}

// Moves the slider without a message to the parent, as setting_ silences valueChanged.
void TrackBarControl::setPos(int pos) {
    pos_ = std::clamp(pos, min_, max_);
    setting_ = true;
    if (slider_)
        slider_->setValue(pos_);
    setting_ = false;
}

// Moves as if the user had dragged and let go. setPos is silent, so both messages are sent by
// hand.
void TrackBarControl::moveTo(int pos) {
    setPos(pos);
    notify(TB_THUMBTRACK);
    notify(TB_ENDTRACK);
}

void TrackBarControl::notify(int code) {
    if (parent())
        parent()->sendMessage((style() & TBS_VERT) ? WM_VSCROLL : WM_HSCROLL,
                              MakeCommandWParam(code, pos_), reinterpret_cast<LParam>(this));
}

LResult TrackBarControl::onMessage(uint32_t msg, WParam wparam, LParam lparam) {
    if (msg == WM_CREATE) {
        slider_ = new QSlider((style() & TBS_VERT) ? Qt::Vertical : Qt::Horizontal);
        slider_->setRange(min_, max_);
        slider_->setPageStep(page_);
        slider_->setValue(pos_);
        // Covers dragging, keys and the wheel alike. pos_ is updated first because notify reads
        // the position from it.
        QObject::connect(slider_, &QSlider::valueChanged, [this](int value) {
            if (setting_)
                return;
            pos_ = value;
            notify(TB_THUMBTRACK);
        });
        QObject::connect(slider_, &QSlider::sliderReleased, [this] { notify(TB_ENDTRACK); });
        ApplyColours(slider_, QueryCtlColor(this, CTLCOLOR_STATIC));
        setInnerWidget(slider_);
        return 0;
    }
    if (msg == WM_ERASEBKGND)
        return 1;
    return Window::onMessage(msg, wparam, lparam);
}

void UpDownControl::step(int delta) {
    if (buddy_) {
        // What the user typed is where the step starts.
        const std::string& typed = buddy_->text();
        char* end = nullptr;
        // Base 16 accepts the 0x that showInBuddy writes. The number counts just when the whole
        // text was read: "12" sets 12, while "12a" or an empty field leaves pos_ as it was.
        const long v = std::strtol(typed.c_str(), &end, base_ == 16 ? 16 : 10);
        if (!typed.empty() && end && *end == 0)
            pos_ = static_cast<int>(v);
    }
    // The limits may be given either way round; up goes towards the upper.
    const int direction = upper_ >= lower_ ? 1 : -1;
    // With upper 0 and lower 100 the direction is -1, so the up arrow takes 50 to 49, towards the
    // upper limit. At a limit the position stays, but the parent is told all the same.
    pos_ = std::clamp(pos_ + delta * direction, std::min(lower_, upper_), std::max(lower_, upper_));
    showInBuddy();
    if (parent())
        parent()->sendMessage(WM_VSCROLL, MakeCommandWParam(SB_THUMBPOSITION, pos_),
                              reinterpret_cast<LParam>(this));
}

void UpDownControl::showInBuddy() {
    if (!buddy_)
        return;
    char text[16];
    // Hexadecimal shows the low 16 bits in four digits, so -1 appears as 0xFFFF.
    if (base_ == 16)
        std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(pos_) & 0xFFFFu);
    else
        std::snprintf(text, sizeof text, "%d", pos_);
    buddy_->setText(text);
}

LResult UpDownControl::onMessage(uint32_t msg, WParam wparam, LParam lparam) {
    switch (msg) {
    case WM_CREATE: {
        auto* box = new QWidget;
        auto* layout = new QVBoxLayout(box);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        // The up arrow is added first and so stands on top. Its click passes 1 to step, and the
        // lower one's passes -1.
        for (int delta : {1, -1}) {
            auto* arrow = new QToolButton;
            arrow->setArrowType(delta > 0 ? Qt::UpArrow : Qt::DownArrow);
            // An arrow held down keeps stepping, since Qt repeats clicked while it is pressed.
            arrow->setAutoRepeat(true);
            // The arrows take no focus, so the caret stays in the field beside them.
            arrow->setFocusPolicy(Qt::NoFocus);
            // Ignoring the size hints lets the two arrows shrink and share whatever height the
            // control has.
            arrow->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
            QObject::connect(arrow, &QToolButton::clicked, [this, delta] { step(delta); });
            layout->addWidget(arrow);
        }
        setInnerWidget(box);
        return 0;
    }
    case UDM_SETRANGE:
        // The upper limit is in the low word and the lower in the high word. The cast to 16 signed
        // bits keeps negative limits: 0xFFFF is -1.
        upper_ = static_cast<int16_t>(LoWord(static_cast<uintptr_t>(lparam)));
        lower_ = static_cast<int16_t>(HiWord(static_cast<uintptr_t>(lparam)));
        return 0;
    case UDM_GETRANGE:
        return MakeLParam(upper_, lower_);
    case UDM_SETPOS: {
        const int previous = pos_;
        // The position is signed and clamped like the limits. The buddy shows the new value, but
        // no WM_VSCROLL goes to the parent as it does after a step.
        pos_ = std::clamp(
            static_cast<int>(static_cast<int16_t>(LoWord(static_cast<uintptr_t>(lparam)))),
            std::min(lower_, upper_), std::max(lower_, upper_));
        showInBuddy();
        return previous;
    }
    case UDM_GETPOS:
        return pos_;
    case UDM_SETBUDDY: {
        Window* previous = buddy_;
        // The buddy is not owned, so it has to outlive its use here or be replaced first; 0
        // removes it. Its text stays as it is until the position or the base is set, or a step is
        // made.
        buddy_ = reinterpret_cast<Window*>(wparam);
        return reinterpret_cast<LResult>(previous);
    }
    case UDM_GETBUDDY:
        return reinterpret_cast<LResult>(buddy_);
    case UDM_SETBASE: {
        // Other bases are refused with 0, which cannot be mistaken for a previous base.
        if (wparam != 10 && wparam != 16)
            return 0;
        const int previous = base_;
        base_ = static_cast<int>(wparam);
        showInBuddy();
        return previous;
    }
    case UDM_GETBASE:
        return base_;
    case WM_ERASEBKGND:
        return 1;
    default:
        return Window::onMessage(msg, wparam, lparam);
    }
}

// Class names are kept in lower case, so their case does not matter. Registering a name again
// replaces the earlier factory.
void RegisterControlClass(const std::string& className, ControlFactory factory) {
    Factories()[Lower(className)] = std::move(factory);
}

std::unique_ptr<Window> MakeControl(const std::string& className) {
    std::string c = Lower(className);
    // Registered classes are looked up before the built-in names, so a program can put its own
    // class in place of "button" or "edit".
    auto it = Factories().find(c);
    if (it != Factories().end())
        return it->second();
    if (c == "button")
        return std::make_unique<ButtonControl>();
    if (c == "edit")
        return std::make_unique<EditControl>();
    if (c == "listbox")
        return std::make_unique<ListBoxControl>();
    if (c == "combobox")
        return std::make_unique<ComboBoxControl>();
    if (c == "scrollbar")
        return std::make_unique<ScrollBarControl>();
    if (c == "msctls_trackbar32")
        return std::make_unique<TrackBarControl>();
    if (c == "msctls_updown32")
        return std::make_unique<UpDownControl>();
    if (c == "systreeview32")
        return std::make_unique<TreeViewControl>();
    // An unknown class name gives a static control, so the caller gets a window in this case too.
    return std::make_unique<StaticControl>();
}

// Finds how wide a button's text is and how much width its style leaves for it. A real button is
// built on a hidden parent, because the room depends on the Qt style and font in use. If a window
// cannot be created, or the style has no Qt button, as for a group box, the default TextFit comes
// back.
TextFit MeasureButtonText(uint32_t style, const std::string& text, Size size) {
    Window parent;
    if (!parent.create({}, WS_POPUP, Rect::fromSize(0, 0, size.cx, size.cy), nullptr))
        return {};
    std::unique_ptr<Window> control = MakeControl("Button");
    TextFit fit;
    // WS_VISIBLE is taken out so that nothing flashes up on the screen.
    if (control->create(text, (style & ~WS_VISIBLE) | WS_CHILD,
                        Rect::fromSize(0, 0, size.cx, size.cy), &parent)) {
        auto* b = control->widget() ? control->widget()->findChild<QAbstractButton*>() : nullptr;
        if (b) {
            QStyleOptionButton o;
            o.initFrom(b);
            o.rect = QRect(0, 0, size.cx, size.cy);
            o.text = b->text();
            // The room beside a check or radio mark differs from that inside a push button's
            // frame, so the style is asked for the part that fits the type.
            const QStyle::SubElement room =
                qobject_cast<QRadioButton*>(b) ? QStyle::SE_RadioButtonContents
                : qobject_cast<QCheckBox*>(b)  ? QStyle::SE_CheckBoxContents
                                               : QStyle::SE_PushButtonContents;
            fit.room = b->style()->subElementRect(room, &o, b).width();
            // The mnemonic mark takes no width on the screen, so it is left out of the measure.
            // text() returns a copy, and the button keeps its own.
            fit.need = QFontMetrics(b->font()).horizontalAdvance(b->text().remove('&'));
        }
        // The child goes before the parent it was created in.
        control->destroy();
    }
    parent.destroy();
    return fit;
}

} // namespace platform
