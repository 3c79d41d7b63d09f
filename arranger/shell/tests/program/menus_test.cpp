/*
 * Checks the owner-drawn menus and the menu bar that opens them. The MenuTest cases write a small
 * resource script to a temporary file, load it as the current resources and build menus from it,
 * then compare entries, measured sizes and drawn pixels with expected values. The last case starts
 * the whole program instead and follows one command from the opened menu to the toolbar it hides.
 * Current resources are global state, so the fixture puts the program's own back after each test.
 */
#include <fstream>
#include <string>
#include <unistd.h>

#include "arranger/shell/controls/owner_draw_menu.h"
#include "arranger/shell/dialogs/common/dialog_bars.h"
#include "arranger/shell/frame/windows/main_frame.h"
#include "arranger/shell/frame/windows/menu_bar.h"
#include "arranger/shell/tests/shell_fixture.h"
#include "platform/ui/drawing/font.h"
#include "platform/ui/windows/resources.h"

using namespace platform;

namespace {

// Menu 900 lists five items, but 33509 is dropped on loading, so the long label is entry 2 and the
// vocoder entry 3. Menu 901 nests one popup to give a submenu mark to measure.
const char* kMenus = R"(
900 MENU
BEGIN
    POPUP "Top"
    BEGIN
        MENUITEM "&Open\tCtrl+O", 100
        MENUITEM SEPARATOR
        MENUITEM "Left out", 33509
        MENUITEM "A long label", 101, CHECKED
        MENUITEM "Vocoder...", 33508
    END
END
901 MENU
BEGIN
    POPUP "Top"
    BEGIN
        MENUITEM "A", 102
        POPUP "Sub"
        BEGIN
            MENUITEM "B", 103
        END
    END
END
STRINGTABLE
BEGIN
    100 "Opens a file\nOpen"
END
)";

class MenuTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        // The process id keeps test processes that run at the same time from sharing one script
        // file.
        path = ::testing::TempDir() + "menus_test_" + std::to_string(getpid()) + ".rc";
        // The temporary stream closes at the end of this statement, so the script is complete on
        // disk before load reads it.
        std::ofstream(path) << kMenus;
        ASSERT_TRUE(module.load(path));
        SetCurrentResources(&module);
    }
    void TearDown() override {
        SetCurrentResources(&theApp.OwnResources());
        std::filesystem::remove(path);
        ShellTest::TearDown();
    }
    // Measures with the font the expected widths rest on; a negative height asks for character
    // height, not cell height. The font is declared before the canvas and so outlives its
    // selection there.
    static int Width(const std::string& text) {
        LogFont lf;
        lf.height = -11;
        lf.faceName = "Arial";
        Font f(lf);
        Canvas dc;
        dc.selectFont(&f);
        return dc.textExtent(text).cx;
    }
    void Load(COwnerDrawMenu& m, int id) {
        m.SetBackColors(Rgb(31, 82, 111), Rgb(120, 154, 181));
        m.SetTextColors(Rgb(255, 255, 255), Rgb(0, 0, 0));
        m.LoadOwnerDrawMenu(id, "bitmaps\\menu.bmp");
    }
    std::string path;
    ResourceModule module;
};

TEST_F(MenuTest, ItemsAreMeasuredWithIndentAndAcceleratorColumn) {
    COwnerDrawMenu m;
    Load(m, 900);
    // A left-out command never appears; the vocoder does.
    ASSERT_EQ(m.count(), 4);
    EXPECT_EQ(m.entries()[3].id, 33508);
    EXPECT_TRUE(m.entries()[1].separator());
    EXPECT_EQ(m.WidestAccelerator(), Width("Ctrl+O"));
    // A lower bound, since the row may add margins: the widest label with its five-space indent,
    // plus the accelerator column.
    EXPECT_GE(m.ItemWidth(), Width("     A long label") + Width("Ctrl+O"));
    MeasureItemInfo item{100, 0, MF_OWNERDRAW, 0, 0}, sep{0, 0, MF_SEPARATOR, 0, 0};
    m.measureItem(item);
    m.measureItem(sep);
    EXPECT_EQ(item.width, m.ItemWidth());
    EXPECT_EQ(sep.height, 10);
    EXPECT_EQ(COwnerDrawMenu::DisplayLabel("Label", false), "     Label");
    EXPECT_EQ(COwnerDrawMenu::DisplayLabel("Label", true), "  > Label");
}

TEST_F(MenuTest, AMenuWithSubmenusMeasuresTheMark) {
    COwnerDrawMenu m;
    Load(m, 901);
    EXPECT_TRUE(m.HasSubmenus());
    ASSERT_EQ(m.Children().size(), 1u);
    EXPECT_FALSE(m.Children()[0]->HasSubmenus());
    ASSERT_EQ(m.count(), 2);
    EXPECT_NE(m.entries()[1].submenu, nullptr);
    EXPECT_STREQ(reinterpret_cast<const char*>(m.entries()[1].data), "Sub");
    EXPECT_GE(m.ItemWidth(), Width("     Sub >"));
}

TEST_F(MenuTest, SelectedRowsAndSeparatorsDrawInTheSkinColours) {
    COwnerDrawMenu m;
    Load(m, 900);
    // Row -1 draws the menu with nothing highlighted, row 0 with the first item highlighted.
    Image normal = m.render(-1), selected = m.render(0);
    std::vector<Rect> rows = m.layout();
    // Near the right edge and just under the top, clear of the text, so the pixel shows the row's
    // background.
    Point inRow0{rows[0].right - 2, rows[0].top + 1};
    EXPECT_EQ(PixelAt(normal, inRow0.x, inRow0.y), Rgb(31, 82, 111));
    EXPECT_EQ(PixelAt(selected, inRow0.x, inRow0.y), Rgb(120, 154, 181));
    EXPECT_EQ(rows[1].height(), 10);
    // The separator shows the menu picture stretched over its row.
    EXPECT_NE(PixelAt(normal, rows[1].left + 20, rows[1].top + 4), Rgb(31, 82, 111));
}

TEST_F(ShellTest, TheFileMenuOpensBelowTheBarAndSendsTheChosenCommand) {
    ASSERT_TRUE(theApp.InitInstance("-e"));
    ASSERT_NE(MenuBar, nullptr);
    Rect w = g_pMainFrame->screenRect();
    EXPECT_EQ(MenuBar->MenuPosition(0), (Point{w.left + 8, w.top + 38}));
    EXPECT_EQ(MenuBar->MenuPosition(1).x - MenuBar->MenuPosition(0).x, 74);

    ASSERT_TRUE(g_pMainFrame->ToolBar()->isVisible());
    ScriptedModalDriver::Answer pick;
    pick.kind = ModalKind::PopupMenu;
    pick.endCode = 33298;
    // Runs while the popup is up, the one moment at which the button can be seen held down.
    pick.inspect = [](ModalRequest&) {
        EXPECT_TRUE(MenuBar->Button(1)->shownDown());
        EXPECT_FALSE(MenuBar->Button(0)->shownDown());
    };
    // Must be queued before OpenMenu, which does not return until the popup has been answered.
    driver.expect(pick);
    MenuBar->OpenMenu(1);
    EXPECT_FALSE(MenuBar->Button(1)->shownDown());
    EXPECT_FALSE(g_pMainFrame->ToolBar()->isVisible());
    EXPECT_EQ(g_pMainFrame->FileManagerBar()->TopOffset(), 17);

    // A highlighted item shows its prompt without the tip.
    MenuBar->ShowStatus("first");
    MenuBar->ShowStatus("second");
    EXPECT_STREQ(MenuBar->StatusText(), "second");
    COwnerDrawMenu file;
    file.SetBackColors(Rgb(31, 82, 111), Rgb(120, 154, 181));
    file.LoadOwnerDrawMenu(4, "bitmaps\\menu.bmp");
    // Drawing with a highlighted row also sends that item's prompt to the status text, so render
    // has an effect beyond the picture.
    file.render(0);
    // The literal is split because a hex escape takes in every hex digit that follows, and the
    // next letter, e, is one.
    EXPECT_STREQ(MenuBar->StatusText(), "Cr\xE9"
                                        "e un nouveau projet"); // Windows-1252
    // Overlong text is cut, not refused: 199 of the 300 characters stay.
    std::string longText(300, 'x');
    MenuBar->ShowStatus(longText.c_str());
    EXPECT_EQ(std::strlen(MenuBar->StatusText()), 199u);
    // The bar cannot be closed.
    MenuBar->sendMessage(WM_CLOSE, 0, 0);
    EXPECT_TRUE(MenuBar->exists());
    theApp.ExitInstance();
}

} // namespace
