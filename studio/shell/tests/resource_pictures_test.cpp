/*
 * Checks that the pictures named by the studio's resource ids can be loaded, first directly by id
 * and then through the application's own start-up step. The fixture makes the resource script
 * current, which both ways of loading rely on. List icons and dialog colours are shared beyond the
 * application object, so the second test clears the former first and sets the latter again at its
 * end.
 */
#include <gtest/gtest.h>

#include "platform/ui/controls/controls.h"

#include "platform/ui/drawing/canvas.h"
#include "platform/ui/drawing/cursor.h"
#include "platform/ui/windows/application.h"
#include "platform/ui/windows/resources.h"
#include "resources/studio/resource.h"
#include "studio/engine/program/studio_strings.h"
#include "studio/lists/my_list_box.h"
#include "studio/shell/studio_app.h"

namespace studio::testing {
namespace {

using namespace platform;

class ResourcePicturesTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureUiApplication();
        ASSERT_TRUE(resources.load(StudioResourceScriptPath()));
        SetCurrentResources(&resources);
    }
    // Clears the pointer while the module it refers to is still a member of the living fixture.
    void TearDown() override { SetCurrentResources(nullptr); }
    ResourceModule resources;
};

TEST_F(ResourcePicturesTest, EveryPictureOfTheStartAndTheMainWindowIsFound) {
    std::vector<int> bitmaps(std::begin(kListIconIds), std::end(kListIconIds));
    bitmaps.push_back(IDB_MENU);
    for (int id : bitmaps)
        EXPECT_FALSE(LoadImageFile(ResourceBitmapPath(id)).isNull()) << "bitmap " << id;
    for (int id : {IDI_MAIN_WINDOW, IDI_STUDIO, IDI_MAIN_CLASS})
        EXPECT_FALSE(LoadImageFile(ResourceIconPath(id)).isNull()) << "icon " << id;
    for (int id : {IDC_POINT_CURSOR, IDC_GRAB_CURSOR, IDC_OPEN_HAND_CURSOR, IDC_MAIN_CURSOR}) {
        const CursorPicture c = LoadResourceCursor(id);
        // A null picture has to stop the test, since the lines below read its pixels.
        ASSERT_FALSE(c.isNull()) << "cursor " << id;
        EXPECT_TRUE(c.image.rect().contains(c.hotSpot.x, c.hotSpot.y)) << id;
        // A shape on a clear ground: the corner away from the hot spot shows
        // what lies beneath.
        EXPECT_EQ(qAlpha(c.image.pixel(c.image.width() - 1, c.image.height() - 1)), 0) << id;
        // The hot spot must lie on a fully opaque pixel, while the far corner has alpha 0.
        EXPECT_EQ(qAlpha(c.image.pixel(c.hotSpot.x, c.hotSpot.y)), 255) << id;
    }
}

TEST_F(ResourcePicturesTest, TheStartUpHoldsItsCursorsAndTheListsDecorations) {
    // Emptied first, so that icons found below were put there by LoadResourcePictures and not by
    // an earlier test.
    SetListIcons({});
    CTolvarApp app;
    app.LoadResourcePictures();
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(app.Cursor(i).isNull()) << i;
    for (int i = 0; i < kListIconCount; ++i)
        EXPECT_FALSE(ListIcons()[static_cast<size_t>(i)].isNull()) << kListIconIds[i];
    // The program's dialogs take the studio's background with black text.
    platform::Window text;
    const platform::CtlColor asked = platform::QueryCtlColor(&text, platform::CTLCOLOR_STATIC);
    EXPECT_EQ(asked.bkColor, platform::Rgb(188, 178, 168));
    EXPECT_EQ(asked.textColor, platform::Rgb(0, 0, 0));
    // Gives later tests a light grey ground and colour 0 for text in place of what the application
    // set.
    platform::SetDialogColors(platform::Rgb(192, 192, 192), 0);
}

} // namespace
} // namespace studio::testing
