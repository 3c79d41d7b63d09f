#pragma once

#include <string>
#include <vector>

#include "platform/ui/windows/window.h"

namespace platform {

// List-box styles.
inline constexpr uint32_t LBS_NOTIFY = 0x1;
inline constexpr uint32_t LBS_OWNERDRAWFIXED = 0x10;
inline constexpr uint32_t LBS_HASSTRINGS = 0x40;
inline constexpr uint32_t LBS_MULTICOLUMN = 0x200;
inline constexpr uint32_t LBS_EXTENDEDSEL = 0x800;

// One draw request of an owner-drawn list: the item (-1 for an empty list),
// what to draw (ODA_...), its state (ODS_SELECTED) and its rectangle, on the
// canvas of the list's client area.
struct DrawItemRequest {
    int index = -1;
    uint32_t action = ODA_DRAWENTIRE;
    uint32_t state = 0;
    Rect rect;
    Canvas* dc = nullptr;
};

// A list box of fixed-height items that it does not draw itself: every
// visible item is drawn by `drawItem` through the canvas. Keeps the top
// index, the selection (single, or extended with LBS_EXTENDEDSEL) and, with
// LBS_MULTICOLUMN, columns of a set width filled top to bottom. With redraw
// off, changes only mark the list for painting once it is back on.
class OwnerDrawListBox : public Window {
public:
    virtual void drawItem(DrawItemRequest& request) {}

    int addString(const std::string& text);
    int insertString(int index, const std::string& text);
    int deleteString(int index);
    void resetContent();
    int getCount() const { return static_cast<int>(items_.size()); }
    std::string getText(int index) const;
    // -1 when no item has that text (case ignored).
    int findStringExact(const std::string& text) const;

    void setItemHeight(int h);
    int getItemHeight() const { return itemHeight_; }
    int getTopIndex() const { return top_; }
    int setTopIndex(int index);
    // The item's rectangle in client coordinates (also for items out of view).
    Rect getItemRect(int index) const;
    // The item under a client point, or -1.
    int itemFromPoint(Point p) const;
    int itemsPerColumn() const;
    void setColumnWidth(int w);
    int getColumnWidth() const { return columnWidth_; }

    int getCurSel() const { return caret_; }
    // Single selection: selects the item (-1 none). Extended: the item
    // becomes the caret and the only selected one.
    int setCurSel(int index);
    // Extended selection: one item (-1: every item) on or off.
    int setSel(int index, bool on);
    bool getSel(int index) const;
    int getSelCount() const;
    std::vector<int> getSelItems() const;

    void setRedraw(bool on);
    bool redrawOn() const { return redraw_; }

    LResult onMessage(uint32_t msg, WParam wparam, LParam lparam) override;

private:
    struct Item {
        std::string text;
        bool selected = false;
    };
    bool extended() const { return (style() & LBS_EXTENDEDSEL) != 0; }
    bool multiColumn() const { return (style() & LBS_MULTICOLUMN) != 0; }
    void changed();
    // Paints what is pending before a selection changes, so that a
    // selection request draws over the state it changes from.
    void flushPaint();
    // Draws one item at once with a selection request.
    void drawSelection(int index);
    void paint(Canvas& dc);
    void notify(int code);

    std::vector<Item> items_;
    int itemHeight_ = 16;
    int top_ = 0;
    int caret_ = -1;
    int anchor_ = -1;
    int columnWidth_ = 100;
    bool redraw_ = true;
};

} // namespace platform
