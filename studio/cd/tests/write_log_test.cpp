// The CD-R write log: nested opens, the date line, and the messages as
// lines of the log or, with no log open, as boxes.

#include "studio/cd/cdr/write_log.h"

#include <fstream>
#include <sstream>

#include "resources/studio/cdr_ids.h"
#include "studio/cd/cdr/results.h"
#include "studio/cd/tests/cd_test_support.h"

namespace {

using WriteLogTest = cdtest::CdTest;

// Binary mode keeps the line ends as stored, so the expected text is compared down to its CR LF. A
// file that cannot be opened reads as an empty string.
std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST_F(WriteLogTest, NestedOpensNeedAsManyClosesAndAForcedCloseEndsAll) {
    studio::CdrWriteLog log;
    EXPECT_FALSE(log.Open("a")) << "no path, no log";
    log.SetPath((dir / "CDR-Log.txt").string());
    EXPECT_EQ(log.shortName(), "CDR-Log.txt");
    EXPECT_FALSE(log.Close(false));
    ASSERT_TRUE(log.Open("a"));
    ASSERT_TRUE(log.Open("b"));
    EXPECT_EQ(log.nesting(), 2);
    // The first plain close undoes one of the two opens and leaves the log open.
    EXPECT_TRUE(log.Close(false));
    EXPECT_TRUE(log.isOpen());
    EXPECT_TRUE(log.Close(false));
    EXPECT_FALSE(log.isOpen());
    ASSERT_TRUE(log.Open("c"));
    ASSERT_TRUE(log.Open("d"));
    // One forced close ends both opens.
    EXPECT_TRUE(log.Close(true));
    EXPECT_FALSE(log.isOpen());
}

TEST_F(WriteLogTest, MessagesBecomeLinesWhileOpenAndBoxesOtherwise) {
    studio::CdrWriteLog log;
    const std::string path = (dir / "CDR-Log.txt").string();
    log.SetPath(path);
    // The sink refers to the local log, so it has to be taken out again before the test returns.
    studio::SetCdrMessageSink(
        [&](int32_t type, const std::string& text) { return log.ShowCdrMessage(type, text); });
    Listen();
    ASSERT_TRUE(log.Open("ListName.TCX"));
    ASSERT_EQ(cdtest::gHeard.size(), 1u) << "the date line";
    log.ShowCdrMessage(0, "notice");
    log.ShowCdrMessage(2, "error");
    // Type 4 is answered with 1 but adds no line, as the text read back below shows.
    EXPECT_EQ(log.ShowCdrMessage(4, "nothing"), 1);
    log.Close(false);
    EXPECT_TRUE(shell.texts.empty()) << "no box while the log is open";
    // A notice is stored as its text alone; an error gets a heading line first.
    EXPECT_EQ(Read(path), "\r\nnotice\r\n" + Text(IDS_CDR_ERROR) + ":\r\nerror\r\n");
    for (int type : {4, -1})
        log.ShowCdrMessage(type, "nothing");
    EXPECT_TRUE(shell.texts.empty()) << "other types show nothing";
    // With the log closed, a warning goes to a box with its text unchanged.
    log.ShowCdrMessage(1, "warning");
    EXPECT_EQ(shell.texts, std::vector<std::string>{"warning"});
    studio::SetCdrMessageSink({});
}

} // namespace
