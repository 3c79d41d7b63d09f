/*
 * Runs CD writing against the libburn recorder without real hardware. One test offers no drive at
 * all; the other uses a file as the drive, which opens but cannot take audio, so the failure has
 * to surface in the write itself. The fixture's shell collects box texts, and gHeard collects
 * callback messages once Listen has been called.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/cd/burn_job.h"
#include "resources/studio/cdr_ids.h"
#include "studio/cd/cdr/cdr_device.h"
#include "studio/cd/cdr/messages.h"
#include "studio/cd/tests/cd_test_support.h"
#include "studio/cd/toc/toc.h"
#include "studio/cd/toc/toc_reader.h"
#include "studio/engine/program/studio_shell.h"
#include "studio/engine/program/studio_strings.h"

namespace {

namespace fs = std::filesystem;

class Silence : public studio::CdAudioSource {
public:
    uint32_t Render(void* buffer, uint32_t count) override {
        if (buffer != nullptr)
            std::memset(buffer, 0, count);
        return count;
    }
};

using BurnWriteTest = cdtest::CdTest;
using cdtest::gHeard;

TEST_F(BurnWriteTest, NoRecorderIsFound) {
    auto burn = platform::CreateLibburnRecorder();
    studio::SetCdRecorderSystem(burn.get());
    EXPECT_EQ(studio::SelectCdrDrive(nullptr, 0), nullptr);
    EXPECT_EQ(shell.texts, std::vector<std::string>{Text(IDS_CDR_NO_RECORDER)});
}

TEST_F(BurnWriteTest, AFileDriveRefusesAudioAndTheWriteFails) {
    const std::string target = (dir / "disc.bin").string();
    auto burn = platform::CreateLibburnRecorder({{'S', "stdio:" + target}});
    studio::SetCdRecorderSystem(burn.get());
    Listen();
    studio::CToc toc;
    // At 44,100 samples a second, 441,000 samples last 10 seconds, so the second index at 00:10:00
    // falls exactly where file "a" ends.
    ASSERT_TRUE(studio::ReadTocDocument(
        "INDEX AT 0\nFILE \"a\" TO 441000\nINDEX AT 00:10:00\nFILE \"b\" AT 441000 TO 441000\n",
        toc));
    Silence silence;
    toc.SetAudioSource(&silence);
    studio::HeadlessCdrBar bar;
    studio::CCdRecorder recorder(&bar, 'S');
    ASSERT_TRUE(recorder.isOpen());
    const platform::RecorderConf conf = *recorder.GetConf();
    // BeginWrite and PrepareSession must succeed first, so that the refusal is known to come from
    // WriteSession.
    ASSERT_TRUE(recorder.BeginWrite());
    ASSERT_TRUE(toc.PrepareSession(recorder, conf, &bar));
    EXPECT_FALSE(toc.WriteSession(recorder, conf, &bar));
    recorder.EndWrite();
    ASSERT_GE(gHeard.size(), 2u);
    // The device error is loaded with an empty argument to get its fixed beginning. A heard
    // message must start with it and be longer, which shows that it carries a reason.
    const std::string prefix =
        studio::MsgLoadString(IDS_CDR_DEVICE_ERROR, 1, {studio::MsgArg::Str("")});
    bool refused = false;
    for (const std::string& h : gHeard)
        refused = refused || (h.rfind(prefix, 0) == 0 && h.size() > prefix.size());
    EXPECT_TRUE(refused);
    EXPECT_EQ(gHeard.back(), Text(IDS_CDR_WRITE_FAILED));
    for (const std::string& h : gHeard)
        EXPECT_NE(h, Text(IDS_CDR_WRITTEN));
}

} // namespace
