/*
 * Reads a Windows resource script, from a file or from text, into dialogs, menus, accelerator
 * tables, strings and file resources, and looks them up by number or name. loadText has the lexer
 * turn the text into tokens, then ScriptParser walks them by recursive descent, one resource per
 * statement. Number expressions are computed during the walk, and a #define is evaluated when
 * first needed by swapping its tokens in for those of the script. Results gather in a separate
 * object that replaces the current one only on success. A fault in a statement travels as a
 * ScriptFault up to loadText, which empties the object and fills the error.
 */
#include "platform/rc/resource_script.h"

#include "platform/rc/script_constants.h"
#include "platform/rc/script_lexer.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <set>
#include <sstream>

namespace platform {

namespace {

constexpr uint32_t kChildVisible = 0x40000000u | 0x10000000u; // WS_CHILD | WS_VISIBLE
// The style of a dialog without a STYLE statement, 0x80880000. With CAPTION and FONT or-ed in by
// dialog() it becomes 0x80C80040.
constexpr uint32_t kPopupBorderSysMenu = 0x80000000u | 0x00800000u | 0x00080000u;
// Holds the kBorder bit as well, so a captioned dialog has a border whatever its STYLE says.
constexpr uint32_t kCaption = 0x00C00000u;
constexpr uint32_t kSetFont = 0x40u;
constexpr uint32_t kGroup = 0x00020000u;
constexpr uint32_t kTabStop = 0x00010000u;
constexpr uint32_t kBorder = 0x00800000u;

bool SameNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // The cast matters: toupper is undefined for a negative char, which bytes from 0x80
               // up give where char is signed.
               return std::toupper(static_cast<unsigned char>(x)) ==
                      std::toupper(static_cast<unsigned char>(y));
           });
}

std::string Upper(std::string_view s) {
    std::string u(s);
    for (char& c : u)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return u;
}

// A short control form: its class and the style bits it starts from.
struct ShortForm {
    const char* keyword;
    const char* className;
    // Or-ed with kChildVisible in controlTail; a NOT in the script can still clear any of these
    // bits.
    uint32_t style;
    // False when the statement starts with the id; control() then skips the text field and its
    // comma.
    bool hasText;
};

// The low bits are styles of the window class, so the same value means different things in
// different rows: 0x2 is right alignment for Static but a check box for Button.
constexpr ShortForm kShortForms[] = {
    {"LTEXT", "Static", 0x0 | kGroup, true},
    {"RTEXT", "Static", 0x2 | kGroup, true},
    {"CTEXT", "Static", 0x1 | kGroup, true},
    {"PUSHBUTTON", "Button", 0x0 | kTabStop, true},
    {"DEFPUSHBUTTON", "Button", 0x1 | kTabStop, true},
    {"PUSHBOX", "Button", 0xA | kTabStop, true},
    {"CHECKBOX", "Button", 0x2 | kTabStop, true},
    {"AUTOCHECKBOX", "Button", 0x3 | kTabStop, true},
    {"STATE3", "Button", 0x5 | kTabStop, true},
    {"AUTO3STATE", "Button", 0x6 | kTabStop, true},
    {"RADIOBUTTON", "Button", 0x4 | kTabStop, true},
    {"AUTORADIOBUTTON", "Button", 0x9 | kTabStop, true},
    {"GROUPBOX", "Button", 0x7, true},
    {"EDITTEXT", "Edit", 0x0 | kBorder | kTabStop, false},
    {"LISTBOX", "ListBox", 0x1 | kBorder, false},
    {"COMBOBOX", "ComboBox", 0x1 | kTabStop, false},
    {"SCROLLBAR", "ScrollBar", 0x0, false},
};

// The spelling stored in className when CONTROL names its class by a bare word in any case.
constexpr const char* kControlClasses[] = {"Button",  "Edit",      "Static",
                                           "ListBox", "ScrollBar", "ComboBox"};

constexpr const char* kMemoryOptions[] = {"PRELOAD",  "LOADONCALL",  "FIXED",
                                          "MOVEABLE", "DISCARDABLE", "PURE",
                                          "IMPURE",   "SHARED",      "NONSHARED"};

// Names compare exactly because resourceName has already upper-cased them. A numbered and a named
// resource never match, even though a named one carries the default id -1.
bool SameName(const ResourceName& a, const ResourceName& b) {
    return a.name.empty() ? b.name.empty() && a.id == b.id : a.name == b.name;
}

std::string Describe(const ResourceName& n) {
    return n.isNumber() ? std::to_string(n.id) : n.name;
}

// The isNumber test keeps a search for id -1 from hitting a named resource, whose id stays at -1.
// checkUnique has refused duplicates, so the first match is the only one.
template <typename T> const T* FindById(const std::vector<T>& v, int id) {
    for (const T& r : v)
        if (r.name.isNumber() && r.name.id == id)
            return &r;
    return nullptr;
}

template <typename T> const T* FindByName(const std::vector<T>& v, std::string_view name) {
    // Stored names are upper case, so upper-casing the query makes the lookup ignore case: "dbuu"
    // finds DBUU.
    std::string u = Upper(name);
    for (const T& r : v)
        if (!r.name.isNumber() && r.name.name == u)
            return &r;
    return nullptr;
}

} // namespace

// Reads the token list of a script into a ResourceScript.
class ScriptParser {
public:
    // Takes over the tokens but only refers to the lexer and the result, so both must outlive the
    // parser. The token list must not be empty and must close with an End token, on which peek,
    // next and the loops rely.
    ScriptParser(ScriptLexer& lexer, std::vector<ScriptToken> tokens, ResourceScript& out)
        : lexer_(lexer), tokens_(std::move(tokens)), out_(out) {}

    void run() {
        while (peek().kind != ScriptToken::End)
            statement();
        // Runs after the statements so that values already worked out for them come from values_.
        // A bad #define that a statement used has thrown before this point and failed the load; a
        // bad one that no statement needed is merely left out here.
        for (const auto& [name, define] : lexer_.defines()) {
            try {
                out_.defines_[name] = static_cast<long>(defineValue(name, define));
            } catch (const ScriptFault&) {
                // Guards and texts are #defines too; only numbers are kept.
            }
        }
    }

private:
    // A style expression kept as two masks, because the default bits it modifies are known only to
    // the caller.
    struct Style {
        uint32_t set = 0;
        uint32_t clear = 0;
        // Clearing comes last, so NOT wins over a set bit wherever it was written. With base
        // 0x50000000, set 0x00020000 and clear 0x10000000 the result is 0x40020000.
        uint32_t over(uint32_t base) const { return (base | set) & ~clear; }
    };

    const ScriptToken& peek(size_t k = 0) const {
        // Clamped to the last token, so looking past the end yields End again instead of reading
        // outside the vector.
        return tokens_[std::min(pos_ + k, tokens_.size() - 1)];
    }
    // Does not move past the final End token, so repeated calls at the end keep returning it. The
    // reference stays good while a #define is evaluated, since defineValue moves the vector away
    // and back without moving its elements.
    const ScriptToken& next() {
        const ScriptToken& t = peek();
        if (pos_ < tokens_.size() - 1)
            ++pos_;
        return t;
    }
    // Callers count on this not returning: several value-returning methods end in a call to it.
    [[noreturn]] void fail(const ScriptToken& at, const std::string& message) const {
        lexer_.fail(at.file, at.line, message);
    }
    // Names a token for an error message. The content of a string is left out.
    static std::string Shown(const ScriptToken& t) {
        switch (t.kind) {
        case ScriptToken::End:
            return "the end of the file";
        case ScriptToken::String:
            return "a string";
        default:
            return "'" + t.text + "'";
        }
    }
    bool isWord(const ScriptToken& t, std::string_view word) const {
        // Only Name tokens match, so a quoted "END" is text and does not close a block.
        return t.kind == ScriptToken::Name && SameNoCase(t.text, word);
    }
    // The accept methods consume the token only on a match; the expect methods fail on a mismatch.
    // Parsing needs no backtracking because of this.
    bool acceptWord(std::string_view word) {
        if (!isWord(peek(), word))
            return false;
        next();
        return true;
    }
    void expectWord(std::string_view word) {
        if (!acceptWord(word))
            fail(peek(), "expected " + std::string(word) + " but found " + Shown(peek()));
    }
    bool acceptPunct(char c) {
        if (peek().kind != ScriptToken::Punct || peek().text[0] != c)
            return false;
        next();
        return true;
    }
    void expectComma() {
        if (!acceptPunct(','))
            fail(peek(), "expected ',' but found " + Shown(peek()));
    }
    const ScriptToken& expectString() {
        if (peek().kind != ScriptToken::String)
            fail(peek(), "expected a string but found " + Shown(peek()));
        return next();
    }

    // Whether the next token can start a number expression.
    bool startsExpression() const {
        // Lets extendedMenuFields tell an omitted field from a given one. The words that may
        // follow a menu item must be excluded, or BEGIN after an empty field would be looked up as
        // a constant and fail.
        const ScriptToken& t = peek();
        if (t.kind == ScriptToken::Number)
            return true;
        if (t.kind == ScriptToken::Punct)
            return t.text == "(" || t.text == "-" || t.text == "~" || t.text == "+";
        if (t.kind != ScriptToken::Name)
            return false;
        for (const char* stop : {"BEGIN", "END", "MENUITEM", "POPUP"})
            if (SameNoCase(t.text, stop))
                return false;
        return true;
    }

    // Each level below calls the next tighter one: | then ^ then & then + and - then * and / then
    // the unary signs. So 1 | 2 + 3 * 4 is 1 | 14, which is 15.
    long long expression() { return orExpr(); }
    long long orExpr() {
        long long v = xorExpr();
        while (acceptPunct('|'))
            v |= xorExpr();
        return v;
    }
    long long xorExpr() {
        long long v = andExpr();
        while (acceptPunct('^'))
            v ^= andExpr();
        return v;
    }
    long long andExpr() {
        long long v = addExpr();
        while (acceptPunct('&'))
            v &= addExpr();
        return v;
    }
    long long addExpr() {
        long long v = mulExpr();
        // Looping rather than recursing makes the operators group from the left: 10 - 3 - 2 is 5,
        // not 9.
        while (true) {
            if (acceptPunct('+'))
                v += mulExpr();
            else if (acceptPunct('-'))
                v -= mulExpr();
            else
                return v;
        }
    }
    long long mulExpr() {
        long long v = unary();
        while (true) {
            if (acceptPunct('*')) {
                v *= unary();
            } else if (peek().kind == ScriptToken::Punct && peek().text == "/") {
                // The operator token is kept so that a division by zero is reported where the
                // slash stands.
                const ScriptToken& at = next();
                long long d = unary();
                if (d == 0)
                    fail(at, "division by zero");
                v /= d;
            } else {
                return v;
            }
        }
    }
    long long unary() {
        if (acceptPunct('-'))
            return -unary();
        if (acceptPunct('+'))
            return unary();
        // Inside an ordinary expression NOT is the bitwise complement. style() takes a NOT at the
        // start of a term before it gets here and treats it as bits to clear.
        if (acceptPunct('~') || acceptWord("NOT"))
            return ~unary();
        return primary();
    }
    long long primary() {
        const ScriptToken& t = next();
        if (t.kind == ScriptToken::Number)
            return t.number;
        if (t.kind == ScriptToken::Punct && t.text == "(") {
            long long v = expression();
            if (!acceptPunct(')'))
                fail(peek(), "expected ')' but found " + Shown(peek()));
            return v;
        }
        if (t.kind == ScriptToken::Name)
            return nameValue(t);
        fail(t, "expected a number but found " + Shown(t));
    }

    long long nameValue(const ScriptToken& t) {
        // The script's own #defines come before the built-in constants, so a script may redefine
        // one. The lexer has read the whole text by now, so where a #define stands relative to its
        // use makes no difference here.
        auto it = lexer_.defines().find(t.text);
        if (it != lexer_.defines().end())
            return defineValue(t.text, it->second);
        if (auto v = BuiltInConstant(t.text))
            return *v;
        fail(t, t.text + " is not defined");
    }

    // Evaluates a #define as an expression of its own and caches the result. It is not pasted in
    // as text: with A defined as 1 + 2, A * 3 gives 9. Other #defines in the value come back here
    // through nameValue.
    long long defineValue(const std::string& name, const ScriptDefine& define) {
        if (auto it = values_.find(name); it != values_.end())
            return it->second;
        // A name already in the set is being evaluated further up the call chain. Without this
        // test, A defined as B and B as A would recurse without end.
        if (!evaluating_.insert(name).second)
            lexer_.fail(define.file, define.line, name + " is defined through itself");
        // The parsing methods read only tokens_ and pos_, so the place in the script is put aside
        // and the same methods run over the value.
        std::vector<ScriptToken> saved = std::move(tokens_);
        size_t savedPos = pos_;
        tokens_ = lexer_.tokenize(define);
        pos_ = 0;
        // Puts the outer tokens and position back on return or throw, which nested evaluation and
        // the handler in run() need. It is declared after saved and so destroyed before it. The
        // name may live in a token of saved; moving the vector leaves it in place.
        struct Restore {
            ScriptParser& p;
            std::vector<ScriptToken>& saved;
            size_t pos;
            const std::string& name;
            ~Restore() {
                p.tokens_ = std::move(saved);
                p.pos_ = pos;
                p.evaluating_.erase(name);
            }
        } restore{*this, saved, savedPos, name};
        if (peek().kind == ScriptToken::End)
            lexer_.fail(define.file, define.line, name + " has no value");
        long long v = 0;
        try {
            v = expression();
        } catch (const ScriptFault& fault) {
            // Reports the #define rather than its use. Faults nest: A defined as A gives "A is not
            // a number (A is defined through itself)".
            lexer_.fail(define.file, define.line,
                        name + " is not a number (" + fault.message + ")");
        }
        // Tokens left over mean the value only began like a number, as in 5 apples, so it is
        // refused rather than cut short.
        if (peek().kind != ScriptToken::End)
            lexer_.fail(define.file, define.line, name + " is not a number");
        values_[name] = v;
        return v;
    }

    // Narrows to int, so 0xFFFFFFFF and -1 give the same id.
    int id() { return static_cast<int>(expression()); }

    // Style expression: bits or-ed together, "NOT x" clears x from the
    // default bits of the statement.
    Style style() {
        Style s;
        do {
            // Each term is read with xorExpr, one level below |, so that the | stays for this loop
            // and a NOT after it is seen here. Reading a full expression would swallow NOT as a
            // complement.
            if (acceptWord("NOT"))
                s.clear |= static_cast<uint32_t>(xorExpr());
            else
                s.set |= static_cast<uint32_t>(xorExpr());
        } while (acceptPunct('|'));
        return s;
    }

    ResourceName resourceName(const ScriptToken& t) {
        ResourceName n;
        if (t.kind == ScriptToken::Number) {
            n.id = static_cast<int>(t.number);
        } else if (t.kind == ScriptToken::Name) {
            // A #define turns a name into a number, and its value must then be numeric or the load
            // fails. Built-in constants are not consulted, so a resource may share a name with
            // one.
            auto it = lexer_.defines().find(t.text);
            if (it != lexer_.defines().end())
                n.id = static_cast<int>(defineValue(t.text, it->second));
            else
                n.name = Upper(t.text);
        } else {
            fail(t, "expected a resource name but found " + Shown(t));
        }
        return n;
    }

    void skipMemoryOptions() {
        // The options may come in any number and order; nothing of them is stored.
        while (std::any_of(std::begin(kMemoryOptions), std::end(kMemoryOptions),
                           [&](const char* w) { return isWord(peek(), w); }))
            next();
    }

    // LANGUAGE, CHARACTERISTICS and VERSION carry nothing the program uses.
    bool skipInfoStatement() {
        // Each value is taken as exactly one token, not as an expression.
        if (acceptWord("LANGUAGE")) {
            next();
            expectComma();
            next();
            return true;
        }
        if (acceptWord("CHARACTERISTICS") || acceptWord("VERSION")) {
            next();
            return true;
        }
        return false;
    }

    void skipInfoStatements() {
        while (skipInfoStatement()) {
        }
    }

    void statement() {
        if (skipInfoStatement())
            return;
        // Must be tested before a name is read, as a string table has none and its keyword would
        // be taken for one.
        if (acceptWord("STRINGTABLE")) {
            stringTable();
            return;
        }
        const ScriptToken& nameToken = next();
        ResourceName name = resourceName(nameToken);
        const ScriptToken& type = next();
        if (type.kind != ScriptToken::Name)
            fail(type, "expected a resource type but found " + Shown(type));
        skipMemoryOptions();
        // The type token is handed on as the place to report a duplicate.
        if (isWord(type, "MENU") || isWord(type, "MENUEX"))
            menu(name, isWord(type, "MENUEX"), type);
        else if (isWord(type, "ACCELERATORS"))
            accelerators(name, type);
        else if (isWord(type, "DIALOG") || isWord(type, "DIALOGEX"))
            dialog(name, isWord(type, "DIALOGEX"), type);
        else if (isWord(type, "BITMAP"))
            fileResource(name, out_.bitmaps_, "bitmap", type);
        else if (isWord(type, "CURSOR"))
            fileResource(name, out_.cursors_, "cursor", type);
        else if (isWord(type, "ICON"))
            fileResource(name, out_.icons_, "icon", type);
        else
            fail(type, "unknown resource type '" + type.text + "'");
    }

    // Called before the body is parsed, so a duplicate is reported at its type word and not at
    // some later token. Each kind of resource has its own list, so a menu and a dialog may share
    // an id.
    template <typename T>
    void checkUnique(const std::vector<T>& v, const ResourceName& name, const char* what,
                     const ScriptToken& at) {
        for (const T& r : v)
            if (SameName(r.name, name))
                fail(at, std::string(what) + " " + Describe(name) + " defined twice");
    }

    void stringTable() {
        skipMemoryOptions();
        skipInfoStatements();
        expectWord("BEGIN");
        while (!acceptWord("END")) {
            const ScriptToken& at = peek();
            // Gives the missing END its own message; id() would only complain that it expected a
            // number.
            if (at.kind == ScriptToken::End)
                fail(at, "STRINGTABLE without END");
            int n = id();
            acceptPunct(',');
            const ScriptToken& text = expectString();
            // All string tables fill one map, so an id repeated in another table fails too.
            // emplace leaves the first text in place when the id is taken.
            if (!out_.strings_.emplace(n, text.text).second)
                fail(at, "string " + std::to_string(n) + " defined twice");
        }
    }

    void menu(const ResourceName& name, bool extended, const ScriptToken& at) {
        checkUnique(out_.menus_, name, "menu", at);
        skipInfoStatements();
        MenuResource m;
        m.name = name;
        m.extended = extended;
        m.items = menuItems(extended);
        out_.menus_.push_back(std::move(m));
    }

    // The options of a plain menu item, after its text and id.
    void plainMenuOptions(MenuItem& item) {
        while (true) {
            // Commas are skipped freely, so options may be parted by commas, spaces or both. The
            // first token that is not an option is left for menuItems.
            if (acceptPunct(','))
                continue;
            if (acceptWord("CHECKED"))
                item.state |= MenuItem::kChecked;
            else if (acceptWord("GRAYED"))
                item.state |= MenuItem::kGrayed;
            else if (acceptWord("INACTIVE"))
                item.state |= MenuItem::kDisabled;
            else if (acceptWord("HELP"))
                item.type |= MenuItem::kRightJustify;
            else if (acceptWord("MENUBARBREAK"))
                item.type |= MenuItem::kMenuBarBreak;
            else if (acceptWord("MENUBREAK"))
                item.type |= MenuItem::kMenuBreak;
            else
                return;
        }
    }

    // The optional fields of an extended item: [, [id] [, [type] [, [state] [, helpId]]]].
    void extendedMenuFields(MenuItem& item, int count) {
        // Starts from the item's current values so that an omitted field keeps its default. After
        // an item's text, ", 5, , 8" gives id 5, leaves type at 0 and sets state to 8.
        long long values[4] = {item.id, item.type, item.state, item.helpId};
        // A plain item passes 3 and a POPUP 4, as only the latter takes a help id. A further comma
        // stays unread and makes menuItems fail.
        for (int k = 0; k < count && acceptPunct(','); ++k) {
            if (startsExpression())
                values[k] = expression();
        }
        item.id = static_cast<int>(values[0]);
        item.type = static_cast<uint32_t>(values[1]);
        item.state = static_cast<uint32_t>(values[2]);
        item.helpId = static_cast<uint32_t>(values[3]);
    }

    // Reads one BEGIN ... END block and calls itself for each POPUP, so the nesting of the script
    // becomes the tree of items. A missing END shows up as the unexpected end of the file in the
    // last branch.
    std::vector<MenuItem> menuItems(bool extended) {
        expectWord("BEGIN");
        std::vector<MenuItem> items;
        while (!acceptWord("END")) {
            MenuItem item;
            if (acceptWord("MENUITEM")) {
                if (acceptWord("SEPARATOR")) {
                    item.type = MenuItem::kSeparator;
                } else {
                    item.text = expectString().text;
                    if (extended) {
                        extendedMenuFields(item, 3);
                    } else {
                        // The comma between text and id may be missing.
                        acceptPunct(',');
                        item.id = id();
                        plainMenuOptions(item);
                    }
                }
            } else if (acceptWord("POPUP")) {
                item.popup = true;
                item.text = expectString().text;
                if (extended)
                    extendedMenuFields(item, 4);
                else
                    plainMenuOptions(item);
                item.items = menuItems(extended);
            } else {
                fail(peek(), "expected MENUITEM, POPUP or END but found " + Shown(peek()));
            }
            items.push_back(std::move(item));
        }
        return items;
    }

    void accelerators(const ResourceName& name, const ScriptToken& at) {
        checkUnique(out_.accelerators_, name, "accelerator table", at);
        skipInfoStatements();
        AcceleratorTable table;
        table.name = name;
        expectWord("BEGIN");
        while (!acceptWord("END")) {
            const ScriptToken& event = peek();
            if (event.kind == ScriptToken::End)
                fail(event, "ACCELERATORS without END");
            Accelerator a;
            std::string keyText;
            long long keyValue = 0;
            // The key can't be converted yet: its meaning depends on VIRTKEY, which follows the
            // command. Text and number are therefore held until the options are read.
            bool isText = event.kind == ScriptToken::String;
            if (isText)
                keyText = next().text;
            else
                keyValue = expression();
            expectComma();
            a.command = id();
            bool ascii = false;
            while (true) {
                if (acceptPunct(','))
                    continue;
                if (acceptWord("VIRTKEY"))
                    a.virtKey = true;
                else if (acceptWord("ASCII"))
                    ascii = true;
                else if (acceptWord("NOINVERT"))
                    a.noInvert = true;
                else if (acceptWord("SHIFT"))
                    a.shift = true;
                else if (acceptWord("CONTROL"))
                    a.control = true;
                else if (acceptWord("ALT"))
                    a.alt = true;
                else
                    break;
            }
            if (ascii && a.virtKey)
                fail(event, "an accelerator is either ASCII or VIRTKEY");
            if (isText) {
                if (keyText.size() == 2 && keyText[0] == '^') {
                    // The control code is the upper-cased character less 0x40: ^c becomes 0x43 and
                    // gives 3. The range 0x40 to 0x5F keeps the result within 0 to 31.
                    int c = std::toupper(static_cast<unsigned char>(keyText[1]));
                    if (a.virtKey || c < 0x40 || c > 0x5F)
                        fail(event, "bad control character key \"" + keyText + "\"");
                    a.key = static_cast<uint16_t>(c - 0x40);
                } else if (keyText.size() == 1) {
                    auto c = static_cast<unsigned char>(keyText[0]);
                    // Virtual-key codes of letters equal their upper-case ASCII codes, so "c" with
                    // VIRTKEY gives 0x43. As a character it stays 0x63, since case counts there.
                    a.key = a.virtKey && c < 0x80 ? static_cast<uint16_t>(std::toupper(c)) : c;
                } else {
                    fail(event, "an accelerator key is one character or ^ and a letter");
                }
            } else {
                // Checked before the cast, which would otherwise silently wrap a larger value into
                // the 16-bit key.
                if (keyValue < 0 || keyValue > 0xFFFF)
                    fail(event, "accelerator key out of range");
                a.key = static_cast<uint16_t>(keyValue);
            }
            table.entries.push_back(a);
        }
        out_.accelerators_.push_back(std::move(table));
    }

    void fileResource(const ResourceName& name, std::vector<FileResource>& into, const char* what,
                      const ScriptToken& at) {
        checkUnique(into, name, what, at);
        const ScriptToken& t = expectString();
        FileResource r;
        r.name = name;
        // File names keep their bytes: a backslash, single or doubled, is a separator.
        const std::string& raw = t.raw;
        // Works on the raw text, as escape handling would turn the \b of res\button.bmp into
        // something else. Both res\a.bmp and res\\a.bmp give res/a.bmp.
        for (size_t i = 0; i < raw.size(); ++i) {
            if (raw[i] == '\\') {
                r.file.push_back('/');
                if (i + 1 < raw.size() && raw[i + 1] == '\\')
                    ++i;
            } else if (raw[i] == '"') {
                // A quote inside the raw text is written doubled; one is kept and the second
                // skipped.
                r.file.push_back('"');
                ++i;
            } else {
                r.file.push_back(raw[i]);
            }
        }
        if (r.file.empty())
            fail(t, std::string("empty file name of ") + what + " " + Describe(name));
        r.path = r.file;
        if (r.file[0] != '/') {
            // Uses the file that holds this token, so a name in an included script is relative to
            // that script's folder. With app/main.rc, res/a.bmp becomes app/res/a.bmp; a script
            // path without a slash leaves the name as it is.
            const std::string& script = lexer_.files()[t.file];
            size_t slash = script.rfind('/');
            if (slash != std::string::npos)
                r.path = script.substr(0, slash + 1) + r.file;
        }
        into.push_back(std::move(r));
    }

    void dialog(const ResourceName& name, bool extended, const ScriptToken& at) {
        checkUnique(out_.dialogs_, name, "dialog", at);
        DialogTemplate d;
        d.name = name;
        d.extended = extended;
        d.x = id();
        expectComma();
        d.y = id();
        expectComma();
        d.width = id();
        expectComma();
        d.height = id();
        if (extended && acceptPunct(','))
            d.helpId = static_cast<uint32_t>(expression());
        // Empty until a STYLE is seen, which keeps STYLE 0 apart from no STYLE at all.
        std::optional<Style> dialogStyle;
        bool hasCaption = false;
        // The statements may come in any order, and a repeated one replaces the earlier value. At
        // the end of the file nothing matches and the last branch fails, so the loop can't hang.
        while (!isWord(peek(), "BEGIN")) {
            const ScriptToken& t = peek();
            if (skipInfoStatement())
                continue;
            if (acceptWord("STYLE")) {
                dialogStyle = style();
            } else if (acceptWord("EXSTYLE")) {
                d.exStyle = style().over(0);
            } else if (acceptWord("CAPTION")) {
                d.caption = expectString().text;
                hasCaption = true;
            } else if (acceptWord("MENU")) {
                d.menu = resourceName(next());
            } else if (acceptWord("CLASS")) {
                const ScriptToken& c = next();
                if (c.kind != ScriptToken::String && c.kind != ScriptToken::Name)
                    fail(c, "expected a class name but found " + Shown(c));
                d.className = c.text;
            } else if (acceptWord("FONT")) {
                d.fontSize = id();
                expectComma();
                d.fontFace = expectString().text;
                // Weight, italic and charset are nested because each can be given only if the one
                // before it is.
                if (acceptPunct(',')) {
                    d.fontWeight = id();
                    if (acceptPunct(',')) {
                        d.fontItalic = expression() != 0;
                        if (acceptPunct(','))
                            d.fontCharset = id();
                    }
                }
            } else {
                fail(t, "expected a dialog statement or BEGIN but found " + Shown(t));
            }
        }
        // Worked out after the loop because CAPTION and FONT may stand before STYLE. Their bits
        // are or-ed in last, so a NOT in STYLE can't remove them.
        d.style = dialogStyle ? dialogStyle->over(0) : kPopupBorderSysMenu;
        // Tests the flag, not the text, so an empty caption still gives a title bar.
        if (hasCaption)
            d.style |= kCaption;
        if (!d.fontFace.empty())
            d.style |= kSetFont;
        expectWord("BEGIN");
        while (!acceptWord("END"))
            d.controls.push_back(control());
        out_.dialogs_.push_back(std::move(d));
    }

    // A string is the text itself; anything else is read as a number and kept in textId, leaving
    // text empty.
    void controlText(DialogControl& c) {
        if (peek().kind == ScriptToken::String)
            c.text = next().text;
        else
            c.textId = id();
        expectComma();
    }

    void controlRect(DialogControl& c) {
        c.x = id();
        expectComma();
        c.y = id();
        expectComma();
        c.width = id();
        expectComma();
        c.height = id();
    }

    // The optional [, style [, exstyle [, helpId]]] after a control's fields;
    // the style is already read for CONTROL.
    void controlTail(DialogControl& c, bool withStyle, uint32_t defaultStyle) {
        Style s;
        if (withStyle && acceptPunct(','))
            s = style();
        // For a PUSHBUTTON the base is 0x50010000; a style of NOT 0x00010000 turns it into
        // 0x50000000. Without a style field s is empty and the base stands.
        c.style = s.over(defaultStyle | kChildVisible);
        // The comma tested here follows the style, or the rectangle when the style was read
        // earlier.
        if (acceptPunct(',')) {
            c.exStyle = style().over(0);
            if (acceptPunct(','))
                c.helpId = static_cast<uint32_t>(expression());
        }
    }

    DialogControl control() {
        const ScriptToken& kw = next();
        DialogControl c;
        if (isWord(kw, "CONTROL")) {
            controlText(c);
            c.id = id();
            expectComma();
            const ScriptToken& cls = next();
            // A quoted class is kept as written, since it may be any registered class. A bare word
            // must be one of kControlClasses.
            if (cls.kind == ScriptToken::String) {
                c.className = cls.text;
            } else {
                for (const char* known : kControlClasses)
                    if (isWord(cls, known))
                        c.className = known;
                if (c.className.empty())
                    fail(cls, "unknown control class " + Shown(cls));
            }
            expectComma();
            Style s = style();
            expectComma();
            controlRect(c);
            controlTail(c, false, 0);
            // Must follow controlTail, which also writes c.style and would overwrite the parsed
            // style with the bare default.
            c.style = s.over(kChildVisible);
            return c;
        }
        for (const ShortForm& f : kShortForms) {
            if (!isWord(kw, f.keyword))
                continue;
            c.className = f.className;
            if (f.hasText)
                controlText(c);
            c.id = id();
            expectComma();
            controlRect(c);
            controlTail(c, true, f.style);
            return c;
        }
        // The loop in dialog() calls this until END, so a dialog that is never closed ends here.
        if (kw.kind == ScriptToken::End)
            fail(kw, "dialog without END");
        fail(kw, "expected a control but found " + Shown(kw));
    }

    // Supplies the #defines, their tokens and the file names, and raises the faults.
    ScriptLexer& lexer_;
    std::vector<ScriptToken> tokens_;
    size_t pos_ = 0;
    ResourceScript& out_;
    // Values of #defines already evaluated; failed ones are not entered.
    std::map<std::string, long long> values_;
    // Names whose evaluation is under way, used to detect a #define that leads back to itself.
    std::set<std::string> evaluating_;
};

std::string ResourceError::text() const {
    return file + ":" + std::to_string(line) + ": " + message;
}

const DialogControl* DialogTemplate::control(int id) const {
    for (const DialogControl& c : controls)
        if (c.id == id)
            return &c;
    return nullptr;
}

bool ResourceScript::load(const std::string& path, ResourceError* error) {
    // Binary mode hands the bytes to the lexer unchanged, line ends included.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    if (in)
        content << in.rdbuf();
    // An empty file is not an error: inserting no characters sets the fail bit of content, not of
    // in, so the text is simply empty.
    if (!in) {
        *this = ResourceScript();
        if (error)
            *error = ResourceError{path, 0, "cannot open the resource script"};
        return false;
    }
    return loadText(content.str(), path, error);
}

bool ResourceScript::loadText(std::string_view text, const std::string& path,
                              ResourceError* error) {
    // Filled apart from *this so that a half-read script is never visible. A load, good or failed,
    // replaces the contents, so pointers from earlier lookups must not be used after it.
    ResourceScript result;
    try {
        ScriptLexer lexer;
        std::vector<ScriptToken> tokens = lexer.run(text, path);
        // The parser is a temporary that refers to lexer and result, both of which outlive it in
        // this block.
        ScriptParser(lexer, std::move(tokens), result).run();
    } catch (const ScriptFault& fault) {
        *this = ResourceScript();
        if (error)
            *error = ResourceError{fault.file, fault.line, fault.message};
        return false;
    }
    *this = std::move(result);
    return true;
}

const std::string* ResourceScript::string(int id) const {
    auto it = strings_.find(id);
    return it == strings_.end() ? nullptr : &it->second;
}

const DialogTemplate* ResourceScript::dialog(int id) const {
    return FindById(dialogs_, id);
}
const DialogTemplate* ResourceScript::dialog(std::string_view name) const {
    return FindByName(dialogs_, name);
}
const MenuResource* ResourceScript::menu(int id) const {
    return FindById(menus_, id);
}
const MenuResource* ResourceScript::menu(std::string_view name) const {
    return FindByName(menus_, name);
}
const AcceleratorTable* ResourceScript::accelerators(int id) const {
    return FindById(accelerators_, id);
}
const AcceleratorTable* ResourceScript::accelerators(std::string_view name) const {
    return FindByName(accelerators_, name);
}
const FileResource* ResourceScript::bitmap(int id) const {
    return FindById(bitmaps_, id);
}
const FileResource* ResourceScript::bitmap(std::string_view name) const {
    return FindByName(bitmaps_, name);
}
// Cursors and icons are looked up by number only; named ones can be found through cursors() and
// icons().
const FileResource* ResourceScript::cursor(int id) const {
    return FindById(cursors_, id);
}
const FileResource* ResourceScript::icon(int id) const {
    return FindById(icons_, id);
}

std::optional<long> ResourceScript::define(std::string_view name) const {
    // Case counts here, unlike in resource names. The map's transparent comparator lets a
    // string_view be searched without building a string. A #define whose value is not a number was
    // never stored and gives nullopt.
    auto it = defines_.find(name);
    if (it == defines_.end())
        return std::nullopt;
    return it->second;
}

} // namespace platform
