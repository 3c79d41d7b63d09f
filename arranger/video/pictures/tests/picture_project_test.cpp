#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "arranger/model/core/app_state.h"
#include "arranger/model/files/media_loader.h"
#include "arranger/model/project/document_core.h"
#include "arranger/model/project/projekt.h"
#include "arranger/model/project/projekt_info.h"
#include "arranger/model/samples/sample_info.h"
#include "arranger/model/testing/recording_services.h"
#include "arranger/model/testing/state_fixture.h"
#include "arranger/video/pictures/picture_project.h"

namespace {

class PictureProjectTest : public ArrangerStateTest {
protected:
    void SetUp() override {
        ArrangerStateTest::SetUp();
        ASSERT_EQ(InitDefaults(), 1);
        MakeFolder("brivio-pictures");
        InstallPictureObjects();
    }
    void TearDown() override {
        CloseAllProjects();
        FreeAppState();
        ArrangerStateTest::TearDown();
    }
    std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
        const std::string path = (folder / name).string();
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return path;
    }
    RecordingServices services;
};

// A 1 x 1 24-bit BMP of the colour 0x112233.
std::vector<uint8_t> TinyBmp() {
    std::vector<uint8_t> b = {'B', 'M', 58, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,  40,
                              0,   0,   0,  1, 0, 0, 0, 1, 0, 0, 0,  1, 0, 24, 0};
    b.resize(54, 0);
    b.insert(b.end(), {0x33, 0x22, 0x11, 0});
    return b;
}

TEST_F(PictureProjectTest, LoadingAPictureFileMakesAOneSecondPictureObject) {
    ProjektInfo* p = LoadMediaFile(Write("tiny.bmp", TinyBmp()).c_str(), 0, nullptr, 0.0f, nullptr);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->pi_PictureBlockSize, 44);
    ASSERT_NE(p->pi_PictureBlock, nullptr);
    const uint8_t* block = static_cast<const uint8_t*>(p->pi_PictureBlock);
    EXPECT_EQ(block[40], 0x33);
    EXPECT_EQ(block[42], 0x11);
    EXPECT_EQ(p->pi_Rate, 44100);
    EXPECT_EQ(gAppState->as_PhysicalProjectCount, 1);
}

TEST_F(PictureProjectTest, AnUnreadablePictureLeavesNoProject) {
    std::vector<uint8_t> bad = TinyBmp();
    bad[18] = 0; // width 0
    EXPECT_EQ(LoadMediaFile(Write("bad.bmp", bad).c_str(), 0, nullptr, 0.0f, nullptr), nullptr);
    EXPECT_EQ(gAppState->as_PhysicalProjectCount, 0);
    EXPECT_EQ(services.Texts("MessageBox").back(), "Graphic Error # 15 !");
}

} // namespace
