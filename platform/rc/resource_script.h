#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Where and why a script could not be read. file is the path of the script
// (or include) holding the fault, line is 1-based (0 when no line applies).
struct ResourceError {
    std::string file;
    int line = 0;
    std::string message;

    // "file:line: message"
    std::string text() const;
};

// A resource is named by a number or, when its name is neither a number nor
// a #define, by an upper-cased name (bitmap buttons load "DBUU", "DBUD" ...).
struct ResourceName {
    int id = -1;
    std::string name;

    bool isNumber() const { return name.empty(); }
};

// All texts below are Windows-1252 bytes, converted from the UTF-8 script.

// One item of a menu tree. Plain menus and extended menus give the same
// record: the options of a plain menu are stored as the type and state bits.
struct MenuItem {
    // type bits
    static constexpr uint32_t kMenuBarBreak = 0x20;
    static constexpr uint32_t kMenuBreak = 0x40;
    static constexpr uint32_t kOwnerDraw = 0x100;
    static constexpr uint32_t kRadioCheck = 0x200;
    static constexpr uint32_t kSeparator = 0x800;
    static constexpr uint32_t kRightJustify = 0x4000; // HELP
    // state bits
    static constexpr uint32_t kGrayed = 0x1;
    static constexpr uint32_t kDisabled = 0x2; // INACTIVE
    static constexpr uint32_t kChecked = 0x8;
    static constexpr uint32_t kHilite = 0x80;
    static constexpr uint32_t kDefault = 0x1000;

    std::string text; // with its '&' mnemonic and "\t" accelerator column
    int id = 0;       // command id; 0 for separators and plain popups
    uint32_t type = 0;
    uint32_t state = 0;
    uint32_t helpId = 0;
    bool popup = false;
    std::vector<MenuItem> items; // the popup's items

    bool separator() const { return (type & kSeparator) != 0; }
    bool grayed() const { return (state & kGrayed) != 0; }
    bool checked() const { return (state & kChecked) != 0; }
};

struct MenuResource {
    ResourceName name;
    bool extended = false; // MENUEX
    std::vector<MenuItem> items;
};

// One entry of an accelerator table. key is a virtual-key code when virtKey
// is set, else a character code ("^C" gives the control code 3).
struct Accelerator {
    uint16_t key = 0;
    int command = 0;
    bool virtKey = false;
    bool shift = false;
    bool control = false;
    bool alt = false;
    bool noInvert = false;
};

struct AcceleratorTable {
    ResourceName name;
    std::vector<Accelerator> entries;
};

// A resource kept in a file of its own: BITMAP, CURSOR, ICON.
struct FileResource {
    ResourceName name;
    std::string file; // as written, with '/' for every '\'
    std::string path; // file joined to the folder of the script that names it
};

// One control of a dialog template. The short forms (LTEXT, PUSHBUTTON,
// EDITTEXT ...) are stored as the CONTROL they stand for, with their class
// and default style bits.
struct DialogControl {
    std::string text;
    std::optional<int> textId; // a control whose text is a number (icons, bitmaps)
    int id = 0;
    std::string className; // "Button", "Edit", "Static", "ListBox", "ComboBox",
                           // "ScrollBar", or a registered class name as written
    uint32_t style = 0;    // WS_CHILD | WS_VISIBLE included unless NOT given
    uint32_t exStyle = 0;
    int x = 0, y = 0, width = 0, height = 0; // dialog units
    uint32_t helpId = 0;
};

struct DialogTemplate {
    ResourceName name;
    bool extended = false;                   // DIALOGEX
    int x = 0, y = 0, width = 0, height = 0; // dialog units
    uint32_t style = 0; // STYLE, else WS_POPUP | WS_BORDER | WS_SYSMENU; CAPTION adds
                        // WS_CAPTION, FONT adds DS_SETFONT
    uint32_t exStyle = 0;
    uint32_t helpId = 0;
    std::string caption;
    std::optional<ResourceName> menu;
    std::string className;
    std::string fontFace; // empty without FONT
    int fontSize = 0;     // points
    int fontWeight = 0;
    bool fontItalic = false;
    int fontCharset = 0;
    std::vector<DialogControl> controls;

    // The first control with this id, or null.
    const DialogControl* control(int id) const;
};

// A resource script read with its includes. The id headers ("x.h") give
// #defines only; included scripts ("y.rc") add their resources. Relative
// include and file names are taken from the folder of the including file.
class ResourceScript {
public:
    // Reads the script at path (a file-system path). On failure returns
    // false, fills error when given, and leaves the object empty.
    [[nodiscard]] bool load(const std::string& path, ResourceError* error = nullptr);
    // The same for a script held in text; path names it in errors and gives
    // the folder for its includes.
    [[nodiscard]] bool loadText(std::string_view text, const std::string& path,
                                ResourceError* error = nullptr);

    // Null when the script has no such resource.
    const std::string* string(int id) const;
    const DialogTemplate* dialog(int id) const;
    const DialogTemplate* dialog(std::string_view name) const;
    const MenuResource* menu(int id) const;
    const MenuResource* menu(std::string_view name) const;
    const AcceleratorTable* accelerators(int id) const;
    const AcceleratorTable* accelerators(std::string_view name) const;
    const FileResource* bitmap(int id) const;
    const FileResource* bitmap(std::string_view name) const;
    const FileResource* cursor(int id) const;
    const FileResource* icon(int id) const;

    // The value of a #define of the script or its headers.
    std::optional<long> define(std::string_view name) const;

    const std::map<int, std::string>& strings() const { return strings_; }
    const std::vector<DialogTemplate>& dialogs() const { return dialogs_; }
    const std::vector<MenuResource>& menus() const { return menus_; }
    const std::vector<AcceleratorTable>& acceleratorTables() const { return accelerators_; }
    const std::vector<FileResource>& bitmaps() const { return bitmaps_; }
    const std::vector<FileResource>& cursors() const { return cursors_; }
    const std::vector<FileResource>& icons() const { return icons_; }

private:
    friend class ScriptParser;

    std::map<int, std::string> strings_;
    std::vector<DialogTemplate> dialogs_;
    std::vector<MenuResource> menus_;
    std::vector<AcceleratorTable> accelerators_;
    std::vector<FileResource> bitmaps_;
    std::vector<FileResource> cursors_;
    std::vector<FileResource> icons_;
    std::map<std::string, long, std::less<>> defines_;
};

} // namespace platform
