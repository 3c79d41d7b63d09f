/*
 * Checks the reading and setting of file attribute bits on real files in a temporary folder. The
 * bits depend on the kind of entry, a leading dot in the name and the write permission, and of
 * these a change reaches just the last.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "arranger/shell/frame/file_panel/file_attributes.h"

namespace {

TEST(FileAttributes, BitsFollowTheModeAndSettingChangesOnlyWriting) {
    const std::filesystem::path dir =
        std::filesystem::path(::testing::TempDir()) / ("attr_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir / "sub");
    std::ofstream(dir / "take.wav") << "x";
    std::ofstream(dir / ".hidden") << "x";
    const struct {
        std::string path;
        int result;
        uint32_t bits;
    } cases[] = {
        {(dir / "take.wav").string(), 0, 0x20},
        {(dir / ".hidden").string(), 0, 0x22},
        {(dir / "sub").string(), 0, 0x10},
        {(dir / "missing").string(), 1, 0xDEAD},
    };
    for (const auto& c : cases) {
        // Set anew for each case, so the missing file's row proves that a failed call leaves the
        // caller's value untouched.
        uint32_t bits = 0xDEAD;
        EXPECT_EQ(GetFileAttr(c.path.c_str(), &bits), c.result) << c.path;
        EXPECT_EQ(bits, c.bits) << c.path;
    }
    const std::string take = (dir / "take.wav").string();
    EXPECT_EQ(SetFileAttr(take.c_str(), 0x01 | 0x80 | 0x04), 0);
    uint32_t bits = 0;
    EXPECT_EQ(GetFileAttr(take.c_str(), &bits), 0);
    // Of the three bits passed in, 0x01 alone takes effect: 0x20 | 0x01 = 0x21.
    EXPECT_EQ(bits, 0x21u);
    EXPECT_EQ(SetFileAttr(take.c_str(), 0x20), 0);
    EXPECT_EQ(GetFileAttr(take.c_str(), &bits), 0);
    EXPECT_EQ(bits, 0x20u);
    EXPECT_EQ(SetFileAttr((dir / "missing").string().c_str(), 0), 1);
    std::filesystem::remove_all(dir);
}

} // namespace
