/*
 * Checks that the pictures, cursors and resource scripts the shell depends on exist and have the
 * expected form, and that the two language scripts agree. File names go through ProgramFilePath
 * and the skin loader, while scripts are parsed directly, so most of this needs no running window.
 * The language tests flatten menus to lists of ids with MenuCommands and compare those, or search
 * them for the edit commands. The palette test checks sample entries of the built colour table.
 */
#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "arranger/shell/host/skin.h"
#include "arranger/shell/tests/shell_fixture.h"
#include "platform/profile/folders.h"
#include "platform/rc/resource_script.h"
#include "platform/ui/drawing/cursor.h"
#include "resources/arranger/shell_ids.h"

namespace {

// Takes names as the program spells them, with backslashes; ProgramFilePath makes them a path that
// can be looked up.
bool Exists(const std::string& relative) {
    return std::filesystem::exists(ProgramFilePath(relative.c_str()));
}

TEST_F(ShellTest, EverySkinFileAndResourceBitmapExists) {
    std::vector<std::string> names(kSkinFiles, kSkinFiles + kSkinImageCount);
    char name[64];
    // Two digits and a state letter give cmd00u to cmd17s, 36 names in all.
    for (int i = 0; i < 18; ++i)
        for (const char* s : {"u", "s"}) {
            std::snprintf(name, sizeof name, "bitmaps\\cmd%02d%s.bmp", i, s);
            names.push_back(name);
        }
    // The same scheme gives col00u to col20s, 42 names.
    for (int i = 0; i < 21; ++i)
        for (const char* s : {"u", "s"}) {
            std::snprintf(name, sizeof name, "bitmaps\\col%02d%s.bmp", i, s);
            names.push_back(name);
        }
    // These follow no numbering and are listed by hand; for several of them only one of the two
    // states is named.
    for (const char* n : {"menu",
                          "MenuMinimize_u",
                          "MenuMinimize_d",
                          "MenuCascade_u",
                          "MenuCascade_d",
                          "MenuClose_u",
                          "MenuClose_d",
                          "KXBtn_20_18_u",
                          "KXBtn_60_18_d",
                          "KXBtn_75_18_u",
                          "KXBtn_100_18_d",
                          "KXBtn_150_30_u",
                          "KXBtnRed_60_18_u",
                          "KXBtnRed_60_18_d",
                          "KXBtnECLeft_u",
                          "KXBtnECRight_d",
                          "KXBtnSCLeft_u",
                          "KXBtnSCRight_u",
                          "KXBtnRangeLeft_u",
                          "KXBtnRangeRight_d",
                          "KXBtnToStart_u",
                          "KXBtnToEnd_d"})
        names.push_back(std::string("bitmaps\\") + n + ".bmp");
    for (const char* n : {"KXFader_Thumb", "KXFader_ThumbV", "KXFadeBK_150_18", "KXFadeBK_18_150",
                          "KXFadeBK_18_73"})
        names.push_back(std::string("Bitmaps\\") + n + ".bmp"); // spelled with a capital
    for (const std::string& n : names)
        EXPECT_TRUE(Exists(n)) << n;

    for (const char* script : {"/Briv40.rc", "/english/Briv40.rc"}) {
        platform::ResourceScript rc;
        ASSERT_TRUE(rc.load(platform::ResourceFolder("arranger") + script)) << script;
        // Script bitmaps are looked up by id and yield a path of their own, so they bypass
        // ProgramFilePath.
        for (int id : {192, 193, 195, 196, 197, 198, 489}) {
            const platform::FileResource* b = rc.bitmap(id);
            // Stops the test here, since the next line reads through the pointer.
            ASSERT_NE(b, nullptr) << id;
            EXPECT_TRUE(std::filesystem::exists(b->path)) << b->path;
        }
        const platform::FileResource* icon = rc.icon(2);
        ASSERT_NE(icon, nullptr) << script;
        EXPECT_TRUE(std::filesystem::exists(icon->path)) << icon->path;
        // The view's cursors: pictures with a clear surround.
        for (int id = 1007; id <= 1018; ++id) {
            const platform::FileResource* c = rc.cursor(id);
            ASSERT_NE(c, nullptr) << id;
            const platform::CursorPicture p = platform::LoadCursorFile(c->path);
            // Must precede the pixel checks, which need a loaded picture.
            ASSERT_FALSE(p.isNull()) << c->path;
            EXPECT_EQ(p.image.width(), 32) << id;
            EXPECT_EQ(p.image.height(), 32) << id;
            // The alpha byte: clear in the corner, drawn at the hot spot.
            EXPECT_EQ(p.image.pixel(0, 0) >> 24, 0u) << id;
            // Reading at the hot spot also relies on it lying inside the 32 by 32 picture.
            EXPECT_EQ(p.image.pixel(p.hotSpot.x, p.hotSpot.y) >> 24, 255u) << id;
        }
    }

    // Every skin file is 24-bit.
    for (const std::string& n : names) {
        // The loader creates the object and the caller owns it, hence the delete in each round.
        CDIB* dib = nullptr;
        ASSERT_EQ(LoadSkinBitmap(n.c_str(), &dib), 1) << n;
        EXPECT_EQ(dib->Header().biBitCount, 24) << n;
        delete dib;
    }
}

TEST_F(ShellTest, AMissingSkinFileGivesAnEmptyPictureThatDrawsNothing) {
    CDIB* dib = nullptr;
    platform::Palette* pal = nullptr;
    // Failure is reported by the 0, yet an object is still handed out, so callers can draw without
    // a null check and must still delete it.
    EXPECT_EQ(LoadSkinBitmap("bitmaps\\NoSuchFile.bmp", &dib, &pal), 0);
    ASSERT_NE(dib, nullptr);
    EXPECT_FALSE(dib->HasPicture());
    platform::Image img = platform::MakeImage(20, 20);
    platform::Canvas dc(&img);
    // Fills the canvas with a known colour first; finding it unchanged after Draw proves that
    // nothing was painted.
    dc.fillRect({0, 0, 20, 20}, platform::Rgb(9, 9, 9));
    dib->Draw(dc, 0, 0);
    EXPECT_EQ(dc.getPixel(3, 3), platform::Rgb(9, 9, 9));
    delete dib;
    // Deleting is fine even if the failed load left this null.
    delete pal;
}

TEST(ProgramPalette, EntriesAndRamps) {
    platform::Palette p;
    BuildProgramPalette(p);
    // The table stops at 166 entries, short of the 256 that an 8-bit palette can hold.
    ASSERT_EQ(p.entries.size(), 166u);
    EXPECT_EQ(p.version, 0x300);
    EXPECT_EQ(p.entries[17], (platform::PaletteEntry{255, 0, 255, 0}));
    // Indices are written as start plus step, so this is entry 35, step 15 of the run that begins
    // at 20.
    EXPECT_EQ(p.entries[20 + 15], (platform::PaletteEntry{15, 120, 120, 0}));
    EXPECT_EQ(p.entries[68 + 3], (platform::PaletteEntry{48, 174, 174, 0}));
    EXPECT_EQ(p.entries[84 + 1], (platform::PaletteEntry{109, 108, 166, 0}));
    EXPECT_EQ(p.entries[117], (platform::PaletteEntry{0, 0, 96, 0}));
    EXPECT_EQ(p.entries[118 + 15], (platform::PaletteEntry{162, 162, 162, 0}));
    platform::PaletteEntry same[16];
    // Equal ends are the edge case: there is no difference to spread, so all sixteen entries must
    // hold the one colour.
    FillPaletteRamp(same, {7, 8, 9, 0}, {7, 8, 9, 0});
    for (const auto& e : same)
        EXPECT_EQ(e, (platform::PaletteEntry{7, 8, 9, 0}));
}

// The commands of a menu tree, in order.
void MenuCommands(const std::vector<platform::MenuItem>& items, std::vector<int>& out) {
    for (const platform::MenuItem& i : items) {
        // Every item is recorded, a popup with its own id ahead of its children. Two lists are
        // therefore equal only if the items match in number and order, not just as a set.
        out.push_back(i.id);
        MenuCommands(i.items, out);
    }
}

TEST(LanguageModule, HoldsEveryStringDialogAndMenuOfTheProgram) {
    platform::ResourceScript own, english;
    ASSERT_TRUE(own.load(platform::ResourceFolder("arranger") + "/Briv40.rc"));
    ASSERT_TRUE(english.load(platform::ResourceFolder("arranger") + "/english/Briv40.rc"));
    // The comparison runs from the program's own script to the English one; anything extra in the
    // English script is not reported.
    for (const auto& [id, text] : own.strings())
        EXPECT_NE(english.string(id), nullptr) << "string " << id << " " << text;
    for (const platform::DialogTemplate& d : own.dialogs()) {
        const platform::DialogTemplate* e = english.dialog(d.name.id);
        ASSERT_NE(e, nullptr) << "dialog " << d.name.id;
        // Must hold before the loop, which indexes both lists with one counter. Controls are
        // compared by position, so the order has to match as well.
        ASSERT_EQ(e->controls.size(), d.controls.size()) << "dialog " << d.name.id;
        for (size_t i = 0; i < d.controls.size(); ++i)
            EXPECT_EQ(e->controls[i].id, d.controls[i].id) << "dialog " << d.name.id;
    }
    for (const platform::MenuResource& m : own.menus()) {
        const platform::MenuResource* e = english.menu(m.name.id);
        ASSERT_NE(e, nullptr) << "menu " << m.name.id;
        std::vector<int> a, b;
        MenuCommands(m.items, a);
        MenuCommands(e->items, b);
        EXPECT_EQ(a, b) << "menu " << m.name.id;
    }
}

// Both languages put the range and object edits on the Edit menu and on the
// keys a user expects of them.
TEST(LanguageModule, TheEditMenuAndKeysCutCopyPasteAndDelete) {
    // Letters serve as virtual key codes in their capital form, and 0x2E is the Delete key. It
    // appears twice because Delete with and without Control sends different commands.
    const struct {
        uint16_t key;
        bool control;
        int command;
    } keys[] = {{'X', true, 57635},
                {'C', true, 57634},
                {'V', true, 57637},
                {0x2E, true, 32804},
                {0x2E, false, 33076}};
    for (const char* file : {"/Briv40.rc", "/english/Briv40.rc"}) {
        platform::ResourceScript script;
        ASSERT_TRUE(script.load(platform::ResourceFolder("arranger") + file));
        const platform::MenuResource* edit = script.menu(IDM_EDIT);
        const platform::AcceleratorTable* table = script.accelerators(IDR_MAINFRAME);
        ASSERT_NE(edit, nullptr) << file;
        ASSERT_NE(table, nullptr) << file;
        std::vector<int> commands;
        MenuCommands(edit->items, commands);
        for (const auto& k : keys) {
            EXPECT_NE(std::find(commands.begin(), commands.end(), k.command), commands.end())
                << file << " " << k.command;
            // Stays 0 when no entry fits, which equals none of the commands, so an unbound key
            // fails. If several entries fit, the last one counts.
            int found = 0;
            for (const platform::Accelerator& a : table->entries)
                if (a.virtKey && a.key == k.key && a.control == k.control && !a.shift && !a.alt)
                    found = a.command;
            EXPECT_EQ(found, k.command) << file << " key " << k.key;
        }
    }
}

} // namespace
