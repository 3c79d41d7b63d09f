#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/windows/window.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QScrollBar;
class QSlider;

namespace platform {

// Colours a control asks its parent for before it draws (WM_CTLCOLOR, the
// record in lParam, the kind in wParam). A handler that sets `brushSet`
// returns non-zero.
// The program-wide dialog background and text colour that dialogs and
// their static texts take unless a handler answers otherwise: light grey
// and black until a program sets its own.
void SetDialogColors(ColorRef background, ColorRef text);
ColorRef DialogBackColor();
ColorRef DialogTextColor();

struct CtlColor {
    int kind = CTLCOLOR_STATIC;
    Window* control = nullptr;
    ColorRef textColor = DialogTextColor();
    ColorRef bkColor = DialogBackColor();
    bool brushSet = false;
    ColorRef brush = DialogBackColor();
    bool transparent = false;
};

// Asks the control's parent for its colours.
CtlColor QueryCtlColor(Window* control, int kind);

// Edit styles.
inline constexpr uint32_t ES_CENTER = 0x1;
inline constexpr uint32_t ES_RIGHT = 0x2;
inline constexpr uint32_t ES_MULTILINE = 0x4;
inline constexpr uint32_t ES_PASSWORD = 0x20;
inline constexpr uint32_t ES_READONLY = 0x800;
inline constexpr uint32_t ES_NUMBER = 0x2000;

// Tells the parent: WM_COMMAND with the id and a notification code.
void NotifyParent(Window* control, int code);

// A static text drawn with the canvas: left, centred or right, in the
// parent's colours.
class StaticControl : public Window {
public:
    LResult onMessage(uint32_t msg, WParam wparam, LParam lparam) override;
};

// Push buttons, check boxes, radio buttons and group boxes by style.
class ButtonControl : public Window {
public:
    int getCheck() const;
    void setCheck(int state);
    // Check boxes and radio buttons; push buttons and group boxes are not.
    bool isCheckable() const { return check_ || radio_; }
    LResult onMessage(uint32_t msg, WParam wparam, LParam lparam) override;

private:
    void clicked();
    QPushButton* push_ = nullptr;
    QCheckBox* check_ = nullptr;
    QRadioButton* radio_ = nullptr;
};

class EditControl : public Window {
public:
    void setLimitText(int n);
    void setSel(int start, int end);
    LResult onMessage(uint32_t msg, WParam wparam, LParam lparam) override;
    void setReadOnly(bool on);
    bool readOnly() const { return (style() & ES_READONLY) != 0; }
    // The selection to and from the clipboard.
    void cut();
    void copy();
    void paste();
    // Set by typing and by the clipboard, not by a text the program sets.
    bool modified() const { return modified_; }
    void setModified(bool on) { modified_ = on; }

private:
    void syncText();
    QLineEdit* line_ = nullptr;
    QPlainTextEdit* multi_ = nullptr;
    bool setting_ = false;
    bool modified_ = false;
};

class ListBoxControl : public Window {
public:
    int addString(const std::string& s);
    int insertString(int index, const std::string& s);
    int deleteString(int index);
    void resetContent();
    int getCount() const;
    int getCurSel() const;
    int setCurSel(int index);
    std::string getText(int index) const;
    int findStringExact(const std::string& s) const;
    // With LBS_MULTIPLESEL or LBS_EXTENDEDSEL any number of items are
    // selected; a change reaches the parent as LBN_SELCHANGE.
    int setSel(int index, bool on);
    bool getSel(int index) const;
    int setItemData(int index, uintptr_t data);
    uintptr_t getItemData(int index) const;
    // Tab positions in dialog units for texts with tabs.
    void setTabStops(const std::vector<int>& stops);
    LResult onMessage(uint32_t msg, WParam wparam, LParam lparam) override;

private:
    QListWidget* list_ = nullptr;
    bool setting_ = false;
};

class ComboBoxControl : public Window {
public:
    int addString(const std::string& s);
    int insertString(int index, const std::string& s);
    int deleteString(int index);
    void resetContent();
    int getCount() const;
    int getCurSel() const;
    int setCurSel(int index);
    std::string getLBText(int index) const;
    int findStringExact(const std::string& s) const;
    int setItemData(int index, uintptr_t data);
    uintptr_t getItemData(int index) const; // 0 outside the list
    // What a drop list shows while no row is selected: its window text.
    std::string shownText() const;
    LResult onMessage(uint32_t msg, WParam wparam, LParam lparam) override;

private:
    QComboBox* combo_ = nullptr;
    bool setting_ = false;
};

class ScrollBarControl : public Window {
public:
    void setScrollRange(int minPos, int maxPos, bool redraw = true);
    void getScrollRange(int* minPos, int* maxPos) const;
    int setScrollPos(int pos, bool redraw = true);
    int getScrollPos() const;
    LResult onMessage(uint32_t msg, WParam wparam, LParam lparam) override;

private:
    void scrolled(int code, int pos);
    QScrollBar* bar_ = nullptr;
    int min_ = 0, max_ = 100, pos_ = 0;
    bool setting_ = false;
};

// The slider of the common controls ("msctls_trackbar32"): a position in a
// range, moved by the mouse and the keys. A move tells the parent with
// WM_HSCROLL (WM_VSCROLL with TBS_VERT): the scroll code (TB_THUMBTRACK
// while it moves, TB_ENDTRACK after) and the position, lParam the control.
inline constexpr uint32_t TBS_VERT = 0x2;
inline constexpr int TB_THUMBTRACK = 5;
inline constexpr int TB_ENDTRACK = 8;

class TrackBarControl : public Window {
public:
    void setRange(int minPos, int maxPos);
    int rangeMin() const { return min_; }
    int rangeMax() const { return max_; }
    void setPageSize(int size);
    int pageSize() const { return page_; }
    // Moves the slider without telling the parent (clamped to the range).
    void setPos(int pos);
    int getPos() const { return pos_; }
    // Moves it as the user does: the parent is told.
    void moveTo(int pos);
    LResult onMessage(uint32_t msg, WParam wparam, LParam lparam) override;

private:
    void notify(int code);
    QSlider* slider_ = nullptr;
    int min_ = 0, max_ = 100, page_ = 20, pos_ = 0;
    bool setting_ = false;
};

// The up-down control of the common controls ("msctls_updown32"): a
// position in a 16-bit range that its arrows step, shown in its buddy (an
// edit) in base 10 or 16. A step reads the buddy's number first, so what
// the user typed is stepped. The parent is told with WM_VSCROLL
// (SB_THUMBPOSITION and the position, lParam the control). Its messages
// (UDM_SETRANGE and the others) are in core/messages.h.

class UpDownControl : public Window {
public:
    int lower() const { return lower_; }
    int upper() const { return upper_; }
    int pos() const { return pos_; }
    int base() const { return base_; }
    Window* buddy() const { return buddy_; }
    // One arrow press: +1 up, -1 down (towards the upper or lower limit).
    void step(int delta);
    LResult onMessage(uint32_t msg, WParam wparam, LParam lparam) override;

private:
    void showInBuddy();
    int lower_ = 100, upper_ = 0, pos_ = 0, base_ = 10;
    Window* buddy_ = nullptr;
};

// Makes the control object for a class name of a dialog template:
// "Button", "Edit", "Static", "ListBox", "ComboBox", "ScrollBar",
// "msctls_trackbar32", "msctls_updown32", "SysTreeView32", or a class
// registered by the program. Unknown classes give a static.
using ControlFactory = std::function<std::unique_ptr<Window>()>;
void RegisterControlClass(const std::string& className, ControlFactory factory);
std::unique_ptr<Window> MakeControl(const std::string& className);

// The pixels a button's text needs and the room the button gives it, as a
// real control of that style and size draws it (its font, its indicator and
// margins). Zeros for a control that is not a push, radio or check button.
struct TextFit {
    int need = 0;
    int room = 0;
};
TextFit MeasureButtonText(uint32_t style, const std::string& text, Size size);

} // namespace platform
