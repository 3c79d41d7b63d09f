/*
 * Parses small resource scripts and checks what ResourceScript holds afterwards: strings, menus,
 * accelerators, bitmaps, cursors and dialogs, and the file, line and message of faults. Scripts
 * are either given as text through parse or written into a temporary folder and loaded from there,
 * which is how includes get real files to open. The suites with other names are aliases of one
 * fixture, so a test in any of them starts with a new, empty folder.
 */
#include "platform/rc/resource_script.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

using platform::Accelerator;
using platform::DialogControl;
using platform::MenuItem;
using platform::ResourceError;
using platform::ResourceScript;

namespace {

// Gives a test its own folder, made in SetUp and removed with its contents in TearDown, so files
// written by one test cannot be seen by another.
class RcScript : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/rc_test_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // Creates missing parent folders, so a name may contain some, as in "parts/ids.h". The stream
    // is a temporary that closes at the end of its statement, so the file is complete when the
    // path is returned.
    std::string write(const std::string& name, const std::string& text) {
        std::string path = dir_ + "/" + name;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    // main.rc need not exist: its path supplies the folder for includes and the name for faults. A
    // failure is reported with EXPECT because ASSERT cannot be used in a function that returns a
    // value, so the calling test goes on with whatever script it gets.
    ResourceScript parse(const std::string& text) {
        ResourceScript script;
        ResourceError error;
        EXPECT_TRUE(script.loadText(text, dir_ + "/main.rc", &error)) << error.text();
        return script;
    }

    std::string dir_;
};

using RcStringTable = RcScript;

TEST_F(RcStringTable, EscapesAndWindows1252) {
    // literal is the spelling in the script, bytes the Windows-1252 result. The case with \0 gives
    // its length, as the constructor would otherwise stop at the zero byte. "Gr\xF6\xDF" is split
    // from the "e" after it because a C++ hex escape would take the e as another digit.
    struct Case {
        const char* literal;
        std::string bytes;
    } cases[] = {
        {R"("line\nnext")", "line\nnext"},
        {R"("a\tb\\c")", "a\tb\\c"},
        {R"("say ""hi""")", "say \"hi\""},
        {R"("C:\windows\pbrush.exe")", "C:\\windows\\pbrush.exe"},
        {R"("\x41\102\0")", std::string("AB\0", 3)},
        {R"("Opération réussie")", "Op\xE9ration r\xE9ussie"},
        {R"("Größe: 5 €")", "Gr\xF6\xDF"
                            "e: 5 \x80"},
        {R"("l’œil – «ok»")", "l\x92\x9C"
                              "il \x96 \xABok\xBB"},
        {R"(L"wide")", "wide"},
    };
    for (const Case& c : cases) {
        ResourceScript script =
            parse(std::string("STRINGTABLE\nBEGIN\n  7, ") + c.literal + "\nEND\n");
        ASSERT_NE(script.string(7), nullptr) << c.literal;
        EXPECT_EQ(*script.string(7), c.bytes) << c.literal;
    }
}

TEST_F(RcStringTable, IncludesAndDefinesRelativeToIncludingFile) {
    // The second #include of this file in main.rc finds IDS_H defined and skips the body. The "int
    // code_only" line must be dropped, since a header yields only its directives, and IDS_LONG
    // checks a value continued on the next line.
    write("parts/ids.h", "#ifndef IDS_H\n#define IDS_H\n"
                         "// shared with the code\n"
                         "#define IDS_BASE 1000 /* first */\n"
                         "#define IDS_NEXT (IDS_BASE + 1)\n"
                         "#define IDS_LONG \\\n    (IDS_BASE | 0x400)\n"
                         "#define TITLE \"not a number\"\n"
                         "int code_only = 1;\n"
                         "#endif\n");
    // "ids.h" is found beside this file in parts, not beside main.rc. Braces stand for BEGIN and
    // END here, and the comma after a string's id appears in one entry only, as it is optional.
    write("parts/texts.rc", "#include \"ids.h\"\n"
                            "STRINGTABLE\n{\n IDS_BASE \"first\"\n IDS_NEXT, \"second\"\n"
                            " IDS_LONG \"third\"\n}\n");
    write("main.rc", "#pragma code_page(65001)\n"
                     "#include \"parts/texts.rc\"\n"
                     "#include \"parts/ids.h\"\n"
                     "STRINGTABLE DISCARDABLE\nLANGUAGE 12, 1\nBEGIN\n IDS_BASE+2 \"last\"\nEND\n");
    ResourceScript script;
    ResourceError error;
    // Uses load, so main.rc itself is read from disk here, unlike in the tests that go through
    // parse.
    ASSERT_TRUE(script.load(dir_ + "/main.rc", &error)) << error.text();
    EXPECT_EQ(*script.string(1000), "first");
    EXPECT_EQ(*script.string(1001), "second");
    // IDS_LONG is 1000 | 0x400, that is 0x3E8 | 0x400 = 0x7E8 = 2024.
    EXPECT_EQ(*script.string(2024), "third");
    EXPECT_EQ(*script.string(1002), "last");
    EXPECT_EQ(script.string(999), nullptr);
    EXPECT_EQ(script.define("IDS_NEXT"), 1001);
    // A define whose value is a string or is empty has no number, so define gives no value for it,
    // though the name is defined.
    EXPECT_FALSE(script.define("TITLE").has_value());
    EXPECT_FALSE(script.define("IDS_H").has_value());
    // Two strings tables in two files end up in one set: three entries from texts.rc and one from
    // main.rc.
    EXPECT_EQ(script.strings().size(), 4u);
}

using RcMenus = RcScript;

TEST_F(RcMenus, PlainAndExtendedTrees) {
    ResourceScript script = parse(R"(
#define IDR_MAIN 128
#define ID_OPEN 33001
IDR_MAIN MENU DISCARDABLE
BEGIN
    POPUP "&Fichier"
    BEGIN
        MENUITEM "&Ouvrir...\tCtrl+O", ID_OPEN
        MENUITEM "Enregistrer", ID_OPEN + 1, GRAYED, CHECKED
        MENUITEM SEPARATOR
        POPUP "Récents", INACTIVE
        BEGIN
            MENUITEM "vide", 33010 MENUBREAK
        END
    END
    MENUITEM "&Aide", 33100, HELP
END
129 MENUEX
BEGIN
    POPUP "&Edit", 200, MFT_STRING, MFS_ENABLED, 77
    BEGIN
        MENUITEM "Cut", 201, , MFS_GRAYED
        MENUITEM "", 0, MFT_SEPARATOR
        MENUITEM "Mode", 202, MFT_RADIOCHECK, MFS_CHECKED | MFS_DEFAULT
        MENUITEM SEPARATOR
    END
END
)");
    const platform::MenuResource* plain = script.menu(128);
    ASSERT_NE(plain, nullptr);
    EXPECT_FALSE(plain->extended);
    ASSERT_EQ(plain->items.size(), 2u);
    const MenuItem& file = plain->items[0];
    EXPECT_TRUE(file.popup);
    EXPECT_EQ(file.text, "&Fichier");
    ASSERT_EQ(file.items.size(), 4u);
    EXPECT_EQ(file.items[0].text, "&Ouvrir...\tCtrl+O");
    EXPECT_EQ(file.items[0].id, 33001);
    EXPECT_EQ(file.items[0].state, 0u);
    // The id is an expression, ID_OPEN + 1 = 33002, followed by two options that must both take
    // effect.
    EXPECT_EQ(file.items[1].id, 33002);
    EXPECT_TRUE(file.items[1].grayed());
    EXPECT_TRUE(file.items[1].checked());
    EXPECT_TRUE(file.items[2].separator());
    // Split because the c of "cents" would be read as part of the hex escape.
    EXPECT_EQ(file.items[3].text, "R\xE9"
                                  "cents");
    // INACTIVE disables without graying, so the state is exactly this one flag.
    EXPECT_EQ(file.items[3].state, MenuItem::kDisabled);
    // This item has no comma between its id and MENUBREAK; the option must be read all the same.
    EXPECT_EQ(file.items[3].items.at(0).type, MenuItem::kMenuBreak);
    EXPECT_EQ(plain->items[1].type, MenuItem::kRightJustify);

    const platform::MenuResource* ex = script.menu(129);
    ASSERT_NE(ex, nullptr);
    EXPECT_TRUE(ex->extended);
    const MenuItem& edit = ex->items.at(0);
    EXPECT_EQ(edit.id, 200);
    // The fields after a MENUEX popup's text are id, type, state and help id, so the last number,
    // 77, lands here.
    EXPECT_EQ(edit.helpId, 77u);
    ASSERT_EQ(edit.items.size(), 4u);
    // The type of this item is left empty between two commas, and MFS_GRAYED must still be read as
    // the state. It stands for both flags.
    EXPECT_EQ(edit.items[0].state, MenuItem::kGrayed | MenuItem::kDisabled);
    // An item typed MFT_SEPARATOR and the short form MENUITEM SEPARATOR, checked below, have to
    // look the same to callers.
    EXPECT_TRUE(edit.items[1].separator());
    EXPECT_EQ(edit.items[2].type, MenuItem::kRadioCheck);
    EXPECT_EQ(edit.items[2].state, MenuItem::kChecked | MenuItem::kDefault);
    EXPECT_TRUE(edit.items[3].separator());
}

TEST_F(RcScript, AcceleratorForms) {
    ResourceScript script = parse(R"(
#define ID_SAVE 57603
2 ACCELERATORS
BEGIN
    "S", ID_SAVE, VIRTKEY, CONTROL
    "^C", 101
    "a", 102, ASCII
    "z", 103, VIRTKEY, SHIFT, ALT, NOINVERT
    VK_F5, 104, VIRTKEY
    VK_DELETE, 105, VIRTKEY CONTROL SHIFT
    65, 106, VIRTKEY
END
)");
    const platform::AcceleratorTable* table = script.accelerators(2);
    ASSERT_NE(table, nullptr);
    // The rows follow the order of the script. "^C" gives control character 3, C being the third
    // letter; "z" becomes 'Z' because it is a VIRTKEY, while the ASCII "a" keeps its case. VK_F5
    // and VK_DELETE are 0x74 and 0x2E, and the latter's options are separated by blanks instead of
    // commas.
    struct Expected {
        uint16_t key;
        int command;
        bool virtKey, shift, control, alt, noInvert;
    } expected[] = {
        {'S', 57603, true, false, true, false, false}, {3, 101, false, false, false, false, false},
        {'a', 102, false, false, false, false, false}, {'Z', 103, true, true, false, true, true},
        {0x74, 104, true, false, false, false, false}, {0x2E, 105, true, true, true, false, false},
        {65, 106, true, false, false, false, false},
    };
    // Has to stop the test on a mismatch, since the loop below indexes both lists with the same i.
    ASSERT_EQ(table->entries.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        const Accelerator& a = table->entries[i];
        const Expected& e = expected[i];
        EXPECT_EQ(a.key, e.key) << i;
        EXPECT_EQ(a.command, e.command) << i;
        EXPECT_EQ(a.virtKey, e.virtKey) << i;
        EXPECT_EQ(a.shift, e.shift) << i;
        EXPECT_EQ(a.control, e.control) << i;
        EXPECT_EQ(a.alt, e.alt) << i;
        EXPECT_EQ(a.noInvert, e.noInvert) << i;
    }
}

TEST_F(RcScript, BitmapsByNumberAndName) {
    write("ids.h", "#define IDB_LOGO 192\n");
    // After C++ unescaping, the first path has a doubled backslash in the script and the second a
    // single one; both must come out with a forward slash. The bitmap files are not created, so
    // parsing has to succeed without them.
    ResourceScript script = parse("#include \"ids.h\"\n"
                                  "IDB_LOGO BITMAP \"bitmaps\\\\logo.bmp\"\n"
                                  "193 BITMAP \"bitmaps\\skin.bmp\"\n"
                                  "DBUU BITMAP MOVEABLE PURE \"/abs/dbuu.bmp\"\n"
                                  "1011 CURSOR \"drag.cur\"\n");
    ASSERT_NE(script.bitmap(192), nullptr);
    EXPECT_EQ(script.bitmap(192)->file, "bitmaps/logo.bmp");
    // file keeps the name as given apart from its slashes, while path is joined to the script's
    // folder. The absolute name further down stays as it is.
    EXPECT_EQ(script.bitmap(192)->path, dir_ + "/bitmaps/logo.bmp");
    EXPECT_EQ(script.bitmap(193)->file, "bitmaps/skin.bmp");
    // The resource is declared as DBUU, so names are looked up without regard to case.
    ASSERT_NE(script.bitmap("dbuu"), nullptr);
    EXPECT_EQ(script.bitmap("DBUU")->path, "/abs/dbuu.bmp");
    EXPECT_EQ(script.bitmap(194), nullptr);
    ASSERT_NE(script.cursor(1011), nullptr);
    // Counts 192, 193 and DBUU; the cursor is kept apart.
    EXPECT_EQ(script.bitmaps().size(), 3u);
}

using RcDialogs = RcScript;

TEST_F(RcDialogs, TemplateWithControls) {
    ResourceScript script = parse(R"(
#define IDD_RANGE 112
#define IDC_NAME 1000
IDD_RANGE DIALOGEX 10, 20, 186, 95
STYLE DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU
EXSTYLE WS_EX_TOOLWINDOW
CAPTION "Liste des régions"
FONT 8, "MS Sans Serif", 400, 0, 0x1
BEGIN
    CONTROL "Nom:", IDC_STATIC, "Static", SS_LEFT, 7, 7, 40, 8
    CONTROL "", IDC_NAME + 1, "SkinFader", 0x2 | WS_TABSTOP | NOT WS_VISIBLE, 50, 7, 60, 12, WS_EX_CLIENTEDGE
    CONTROL "List", 1003, LISTBOX, LBS_SORT, 7, 30, 100, 40
    CONTROL 192, 1004, STATIC, SS_BITMAP, 120, 30, 20, 20
    EDITTEXT IDC_NAME, 50, 20, 60, 12, ES_AUTOHSCROLL | NOT WS_BORDER
    DEFPUSHBUTTON "OK", IDOK, 129, 7, 50, 14
END
)");
    const platform::DialogTemplate* d = script.dialog(112);
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(d->extended);
    EXPECT_EQ(d->x, 10);
    EXPECT_EQ(d->y, 20);
    EXPECT_EQ(d->width, 186);
    EXPECT_EQ(d->height, 95);
    EXPECT_EQ(d->style, 0x80C80080u | 0x40u); // DS_SETFONT comes with FONT
    EXPECT_EQ(d->exStyle, 0x80u);
    EXPECT_EQ(d->caption, "Liste des r\xE9gions");
    EXPECT_EQ(d->fontFace, "MS Sans Serif");
    EXPECT_EQ(d->fontSize, 8);
    EXPECT_EQ(d->fontWeight, 400);
    EXPECT_EQ(d->fontCharset, 1);
    ASSERT_EQ(d->controls.size(), 6u);

    const DialogControl& label = d->controls[0];
    EXPECT_EQ(label.text, "Nom:");
    // IDC_STATIC is a built-in constant with the value -1; the script does not define it.
    EXPECT_EQ(label.id, -1);
    EXPECT_EQ(label.className, "Static");
    // SS_LEFT is 0, so what remains is WS_CHILD (0x40000000) and WS_VISIBLE (0x10000000), which a
    // CONTROL gets without asking.
    EXPECT_EQ(label.style, 0x50000000u);
    EXPECT_EQ(label.x, 7);
    EXPECT_EQ(label.width, 40);
    EXPECT_EQ(label.height, 8);

    const DialogControl& fader = d->controls[1];
    EXPECT_EQ(fader.id, 1001);
    EXPECT_EQ(fader.className, "SkinFader");
    // NOT takes WS_VISIBLE out of the defaults: 0x40000000 for WS_CHILD, 0x10000 for WS_TABSTOP
    // and the 0x2 as written.
    EXPECT_EQ(fader.style, 0x40010002u);
    EXPECT_EQ(fader.exStyle, 0x200u);

    EXPECT_EQ(d->controls[2].className, "ListBox");
    // A number in place of the text is kept in textId, here the id of the bitmap to show.
    EXPECT_EQ(d->controls[3].textId, 192);
    EXPECT_EQ(d->controls[3].style, 0x5000000Eu);

    const DialogControl* edit = d->control(1000);
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->className, "Edit");
    // An EDITTEXT starts from 0x50810000; NOT WS_BORDER removes 0x800000 and ES_AUTOHSCROLL adds
    // 0x80.
    EXPECT_EQ(edit->style, 0x50010080u);
    EXPECT_EQ(d->control(1)->style, 0x50010001u);
    EXPECT_EQ(d->control(999), nullptr);
}

TEST_F(RcDialogs, ShortFormsAreControlsWithDefaultStyles) {
    // Expected styles are the form's defaults joined with the options on the line. LTEXT brings
    // WS_GROUP (0x20000) and PUSHBUTTON WS_TABSTOP (0x10000). For the LISTBOX, 0x50000000 with
    // WS_BORDER 0x800000, WS_VSCROLL 0x200000, LBS_USETABSTOPS 0x80 and LBS_NOTIFY 0x1 makes
    // 0x50A00081. EDITTEXT, LISTBOX, COMBOBOX and SCROLLBAR take no text, so their id comes first.
    struct Case {
        const char* line;
        const char* className;
        uint32_t style;
    } cases[] = {
        {"LTEXT \"t\", 10, 1, 2, 3, 4", "Static", 0x50020000},
        {"RTEXT \"t\", 10, 1, 2, 3, 4", "Static", 0x50020002},
        {"CTEXT \"t\", 10, 1, 2, 3, 4, SS_NOPREFIX", "Static", 0x50020081},
        {"PUSHBUTTON \"t\", 10, 1, 2, 3, 4", "Button", 0x50010000},
        {"DEFPUSHBUTTON \"t\", 10, 1, 2, 3, 4, NOT WS_TABSTOP", "Button", 0x50000001},
        {"CHECKBOX \"t\", 10, 1, 2, 3, 4", "Button", 0x50010002},
        {"AUTOCHECKBOX \"t\", 10, 1, 2, 3, 4", "Button", 0x50010003},
        {"RADIOBUTTON \"t\", 10, 1, 2, 3, 4", "Button", 0x50010004},
        {"AUTORADIOBUTTON \"t\", 10, 1, 2, 3, 4, WS_GROUP", "Button", 0x50030009},
        {"GROUPBOX \"t\", 10, 1, 2, 3, 4", "Button", 0x50000007},
        {"EDITTEXT 10, 1, 2, 3, 4, ES_MULTILINE | ES_READONLY", "Edit", 0x50810804},
        {"LISTBOX 10, 1, 2, 3, 4, LBS_USETABSTOPS | WS_VSCROLL", "ListBox", 0x50A00081},
        {"COMBOBOX 10, 1, 2, 3, 4, CBS_DROPDOWNLIST | CBS_SORT", "ComboBox", 0x50010103},
        {"SCROLLBAR 10, 1, 2, 3, 4, SBS_VERT", "ScrollBar", 0x50000001},
    };
    // The id and the four coordinates all differ, so fields read in the wrong order would show up.
    for (const Case& c : cases) {
        ResourceScript script =
            parse(std::string("5 DIALOG 0, 0, 100, 50\nBEGIN\n  ") + c.line + "\nEND\n");
        ASSERT_NE(script.dialog(5), nullptr) << c.line;
        const DialogControl* ctl = script.dialog(5)->control(10);
        ASSERT_NE(ctl, nullptr) << c.line;
        EXPECT_EQ(ctl->className, c.className) << c.line;
        EXPECT_EQ(ctl->style, c.style) << c.line;
        EXPECT_EQ(ctl->x, 1);
        EXPECT_EQ(ctl->y, 2);
        EXPECT_EQ(ctl->width, 3);
        EXPECT_EQ(ctl->height, 4);
    }
}

TEST_F(RcScript, FaultsGiveFileLineAndMessage) {
    write("bad.h", "#define GOOD 1\n#define BAD (2 +\n");
    write("inner.rc", "STRINGTABLE\nBEGIN\n  1 \"unclosed\nEND\n");
    struct Case {
        const char* script;
        const char* file; // relative to the folder; "main.rc" for the script itself
        int line;
        const char* message;
    } cases[] = {
        {"1 RCDATA \"x\"\n", "main.rc", 1, "unknown resource type 'RCDATA'"},
        {"STRINGTABLE\nBEGIN\n 5 \"a\"\n 5 \"b\"\nEND\n", "main.rc", 4, "string 5 defined twice"},
        {"STRINGTABLE\nBEGIN\n IDS_MISSING \"a\"\nEND\n", "main.rc", 3,
         "IDS_MISSING is not defined"},
        {"\n#include \"nowhere.h\"\n", "main.rc", 2, "cannot open include file \"nowhere.h\""},
        {"#include \"inner.rc\"\n", "inner.rc", 3, "string not closed"},
        {"#include \"bad.h\"\n1 MENU\nBEGIN\n MENUITEM \"x\", BAD\nEND\n", "bad.h", 2,
         "BAD is not a number"},
        {"STRINGTABLE\nBEGIN\n 1 \"arrow \xE2\x86\x92\"\nEND\n", "main.rc", 3,
         "character U+2192 has no Windows-1252 form"},
        {"1 MENU\nBEGIN\n MENUITEM \"x\", 5\n", "main.rc", 3, "expected MENUITEM, POPUP or END"},
        {"1 DIALOGEX 0, 0, 10\nBEGIN\nEND\n", "main.rc", 2, "expected ','"},
        {"1 DIALOG 0, 0, 10, 10\nBEGIN\n BUTTON 1, 2\nEND\n", "main.rc", 3,
         "expected a control but found 'BUTTON'"},
        {"2 ACCELERATORS\nBEGIN\n \"^C\", 5, VIRTKEY\nEND\n", "main.rc", 3,
         "bad control character key"},
        {"#if 1\n#endif\n", "main.rc", 1, "#if is not supported"},
        {"#ifdef X\n", "main.rc", 1, "#ifdef or #ifndef without #endif"},
        {"#define A 1\n#define A 2\n", "main.rc", 2, "A defined again with another value"},
    };
    for (const Case& c : cases) {
        ResourceScript script;
        ResourceError error;
        EXPECT_FALSE(script.loadText(c.script, dir_ + "/main.rc", &error)) << c.script;
        EXPECT_EQ(error.file, dir_ + "/" + c.file) << c.script;
        EXPECT_EQ(error.line, c.line) << c.script;
        // Looks for a part of the message, so the wording around it may change without breaking
        // the case.
        EXPECT_NE(error.message.find(c.message), std::string::npos)
            << c.script << " gave: " << error.text();
    }
}

TEST_F(RcScript, MissingScriptLeavesObjectEmpty) {
    // Fills the script first, so that the check on string 1 below shows the failed load cleared
    // the old contents. none.rc is not written anywhere in the folder.
    ResourceScript script = parse("STRINGTABLE { 1 \"kept?\" }");
    ResourceError error;
    EXPECT_FALSE(script.load(dir_ + "/none.rc", &error));
    EXPECT_EQ(error.file, dir_ + "/none.rc");
    EXPECT_EQ(script.string(1), nullptr);
}

} // namespace
