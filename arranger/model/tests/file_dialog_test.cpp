#include "arranger/model/files/paths/file_dialog.h"
#include "arranger/model/testing/recording_services.h"
#include "libs/paths/paths.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

TEST(FileDialog, AcceptedFileFillsFolderNameAndLastChosenPath) {
    RecordingServices services;
    services.AcceptFileDialog("C:/VIP/song.VIP", 2);
    char folder[kMaxFolder] = "C:/VIP/";
    char name[kMaxPath] = "old.VIP";
    EXPECT_EQ(DoFileDialog(1852, folder, name, 1844), 1);
    EXPECT_STREQ(folder, "C:/VIP/");
    EXPECT_STREQ(name, "song.VIP");
    EXPECT_STREQ(LastChosenPath, "C:/VIP/song.VIP");

    // A cancelled save dialog: the remembered file type is offered, the last
    // chosen path is cleared, and the media preview is stopped in both runs.
    EXPECT_EQ(DoFileDialog(1860, folder, name, 1844), 0);
    EXPECT_STREQ(LastChosenPath, "");
    EXPECT_STREQ(name, "song.VIP");

    auto calls = services.Calls();
    std::vector<std::vector<int64_t>> dialogs;
    for (const auto& call : calls)
        if (call.what == "RunFileDialog")
            dialogs.push_back(call.args);
    ASSERT_EQ(dialogs.size(), 2u);
    EXPECT_EQ(dialogs[0], (std::vector<int64_t>{1, 0})); // open, first type
    EXPECT_EQ(dialogs[1], (std::vector<int64_t>{0, 2})); // save, remembered type
    EXPECT_EQ(services.Count("CloseMciPreview"), 2);
    EXPECT_NE(services.Texts("RunFileDialog")[0].find("C:/VIP|old.VIP"), std::string::npos);
}

} // namespace
