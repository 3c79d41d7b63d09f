#pragma once

#include <QImage>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/windows/window.h"

namespace platform {

// Item flags of a popup menu.
inline constexpr uint32_t MF_STRING = 0x0;
inline constexpr uint32_t MF_GRAYED = 0x1;
inline constexpr uint32_t MF_DISABLED = 0x2;
inline constexpr uint32_t MF_CHECKED = 0x8;
inline constexpr uint32_t MF_POPUP = 0x10;
inline constexpr uint32_t MF_OWNERDRAW = 0x100;
inline constexpr uint32_t MF_SEPARATOR = 0x800;

// Tracking flags.
inline constexpr uint32_t TPM_LEFTBUTTON = 0x0;
inline constexpr uint32_t TPM_RIGHTBUTTON = 0x2;
inline constexpr uint32_t TPM_RETURNCMD = 0x100;

struct MeasureItemInfo {
    int id = 0;
    uintptr_t data = 0;
    uint32_t flags = 0; // the item's MF_ flags
    int width = 0;
    int height = 0;
};

struct DrawItemInfo {
    uint32_t action = ODA_DRAWENTIRE;
    uint32_t state = 0;
    Canvas* dc = nullptr;
    Rect rect;
    int id = 0;
    uintptr_t data = 0;
    uint32_t flags = 0; // the item's MF_ flags
};

class PopupMenu;

// A menu opened from a title of a menu bar. Left and Right at the menu's
// first level, Alt with a title's letter and the mouse on another title end
// the menu and name the title whose menu opens in its place.
struct MenuBarLink {
    std::function<int(Point screen)> titleAt;                 // -1: no title there
    std::function<int(char letter, int after)> titleOfLetter; // the next title with that letter
    int current = 0;                                          // the title of this menu
    int titles = 1;                                           // how many titles the bar has
    bool keyboard = false; // in: opened from the keyboard (the first item is selected)
    int next = -1;         // out: the title to open next, -1 none
};

struct MenuEntry {
    int id = 0;
    std::string text; // "label\taccelerator", Windows-1252
    uint32_t flags = 0;
    PopupMenu* submenu = nullptr; // not owned
    uintptr_t data = 0;
    bool separator() const { return (flags & MF_SEPARATOR) != 0; }
    bool disabled() const { return (flags & (MF_GRAYED | MF_DISABLED)) != 0; }
};

// Our own popup menu: items measured and drawn by the menu object (owner
// draw, overridable), keyboard navigation, cascades, and `track`, which
// runs the menu modally (through the modal driver) and returns the chosen
// command or sends it to the owner.
class PopupMenu {
public:
    virtual ~PopupMenu() = default;

    void appendItem(uint32_t flags, int id, const std::string& text, uintptr_t data = 0);
    void appendPopup(uint32_t flags, PopupMenu* submenu, const std::string& text,
                     uintptr_t data = 0);
    void appendSeparator(uint32_t flags = 0) { appendItem(MF_SEPARATOR | flags, 0, {}); }
    void removeAll() { entries_.clear(); }
    const std::vector<MenuEntry>& entries() const { return entries_; }
    int count() const { return static_cast<int>(entries_.size()); }
    bool checkItem(int id, bool checked);
    bool enableItem(int id, bool enabled);

    // Owner draw: the size of an item and its drawing. The defaults measure
    // and draw the text in the system's menu look.
    virtual void measureItem(MeasureItemInfo& mi);
    virtual void drawItem(DrawItemInfo& di);

    // Shows the menu with its top-left corner at a screen point and returns
    // the chosen command (0 when none). Without TPM_RETURNCMD the command
    // is also sent to the owner as WM_COMMAND. Before it shows, the owner's
    // update handlers enable, check or rename the items of every level; a
    // command that nobody answers for is disabled.
    int track(Point screen, Window* owner, uint32_t flags = 0, MenuBarLink* bar = nullptr);

    // Item rectangles inside the menu window (as measured) and its size.
    std::vector<Rect> layout();
    Size size();
    // The menu drawn as it shows, with the item at index `highlight`
    // selected (-1 none).
    QImage render(int highlight = -1);
    // Border of the menu window, in pixels.
    static constexpr int kBorder = 2;

private:
    friend class MenuWindow;
    void paintItem(Canvas& dc, const Rect& r, int index, bool selected, uint32_t action);
    void updateItems(Window* owner, int depth);
    std::vector<MenuEntry> entries_;
};

} // namespace platform
