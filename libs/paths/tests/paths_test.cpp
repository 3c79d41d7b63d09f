/*
 * Checks the path functions with tables of input and expected text, or with single calls where one
 * case is enough. Calls that write into a sized buffer use the template forms, except in the
 * setter table, which passes the size by hand. For results that do not fit, the return value, the
 * buffer's text and the report are checked together.
 */
#include "libs/paths/paths.h"
#include "libs/report/report_sink.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(Paths, ConcatPathPutsOneSeparatorBetweenFolderAndName) {
    struct Case {
        const char* folder;
        const char* name;
        const char* joined;
    };
    const Case cases[] = {
        {"C:/HDP", "song.VIP", "C:/HDP/song.VIP"},
        {"C:/HDP/", "song.VIP", "C:/HDP/song.VIP"},
        {"C:\\HDP\\", "song.VIP", "C:\\HDP\\song.VIP"}, // from a stored file
        {"", "song.VIP", "song.VIP"},                   // never a path from the root
    };
    for (const Case& c : cases) {
        char out[kMaxPath];
        EXPECT_TRUE(ConcatPath(out, c.folder, c.name));
        EXPECT_STREQ(out, c.joined);
        // One table serves both functions: each adds '/', and a folder's own closing '\' is kept,
        // not doubled or changed.
        EXPECT_TRUE(ConcatUrlPath(out, c.folder, c.name));
        EXPECT_STREQ(out, c.joined);
    }
}

TEST(Paths, ChangeFileExtensionKeepsAnExtensionUnlessForced) {
    struct Case {
        const char* path;
        int force;
        const char* result;
    };
    const Case cases[] = {
        {"C:/HDP/song", 0, "C:/HDP/song.WAV"},
        {"C:/HDP/song", 1, "C:/HDP/song.WAV"},
        {"C:/HDP/song.vip", 0, "C:/HDP/song.vip"},
        {"C:/HDP/song.vip", 1, "C:/HDP/song.WAV"},
        {"C:/my.folder/song", 0, "C:/my.folder/song.WAV"}, // a dot of the folder is no extension
        {"song.S0\xB0", 1, "song.WAV"},
    };
    for (const Case& c : cases) {
        char path[kMaxPath];
        std::strcpy(path, c.path);
        // True is expected even where the old extension stays: keeping it counts as success.
        EXPECT_TRUE(ChangeFileExtension(path, ".WAV", c.force));
        EXPECT_STREQ(path, c.result) << c.path;
    }
}

TEST(Paths, HasExtensionIgnoresCase) {
    struct Case {
        const char* path;
        bool has;
    };
    const Case cases[] = {
        {"/home/u/three.vip", true},  {"/home/u/three.VIP", true}, {"C:/x/Song.Vip", true},
        {"/home/u/three.ply", false}, {"/home/u/three", false},    {"/home/my.vip/three", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EndsInExtension(c.path, ".VIP"), c.has) << c.path;
}

TEST(Paths, EachSetterForcesItsExtension) {
    using Setter = bool (*)(char*, std::size_t, int);
    struct Case {
        Setter set;
        const char* ext;
    };
    const Case cases[] = {
        {SetHdpExtension, ".HDP"}, {SetRapExtension, ".RAP"}, {SetWavExtension, ".WAV"},
        {SetVipExtension, ".VIP"}, {SetAscExtension, ".ASC"}, {SetQavExtension, ".QAV"},
        {SetQmpExtension, ".QMP"}, {SetAviExtension, ".AVI"}, {SetWmaExtension, ".WMA"},
        {SetItrExtension, ".ITR"}, {SetIunExtension, ".IUN"},
    };
    for (const Case& c : cases) {
        char path[kMaxPath] = "D:/x/take.old";
        EXPECT_TRUE(c.set(path, sizeof path, 1));
        EXPECT_EQ(std::string(path), std::string("D:/x/take") + c.ext);
        // Without force, the second call must leave the extension that the first one set.
        EXPECT_TRUE(c.set(path, sizeof path, 0));
        EXPECT_EQ(std::string(path), std::string("D:/x/take") + c.ext);
    }
}

TEST(Paths, PartsOfAPath) {
    char out[kMaxPath];
    EXPECT_TRUE(GetFileNamePart("C:/HDP/song.S0\xB0", out));
    EXPECT_STREQ(out, "song.S0\xB0");
    EXPECT_TRUE(GetFolderPart("C:/HDP/song.S0\xB0", out));
    EXPECT_STREQ(out, "C:/HDP/");
    EXPECT_TRUE(GetFolderPart("C:\\HDP\\song.wav", out));
    EXPECT_STREQ(out, "C:\\HDP\\");
    EXPECT_TRUE(GetFileNamePart("song", out));
    EXPECT_STREQ(out, "song");

    PathParts parts;
    // Both spellings must give the same parts; "HDP" must not end up as the name.
    for (const char* folder : {"C:/HDP", "C:/HDP/"}) {
        EXPECT_TRUE(SplitFolderPath(folder, &parts));
        EXPECT_STREQ(parts.drive, "C:");
        EXPECT_STREQ(parts.dir, "/HDP/");
        EXPECT_STREQ(parts.name, "");
        EXPECT_STREQ(parts.ext, "");
    }
    // A bare drive gets no separator, or dir would come out as "/".
    EXPECT_TRUE(SplitFolderPath("C:", &parts));
    EXPECT_STREQ(parts.drive, "C:");
    EXPECT_STREQ(parts.dir, "");
}

TEST(Paths, ResultsThatDoNotFitAreRefusedWithAReport) {
    ReportCapture reports;
    const std::string folder(250, 'f');

    char out[kMaxPath];
    // 250 + 1 + 22 characters make 273, and out holds 259 besides the zero.
    EXPECT_FALSE(ConcatPath(out, folder.c_str(), "a-name-of-twenty-chars"));
    EXPECT_STREQ(out, "");

    // In place: the path keeps its old text.
    char small[12] = "abcdefgh.x";
    // "abcdefgh.WAV" has 12 characters and needs 13 bytes with its zero, one more than the array
    // has.
    EXPECT_FALSE(SetWavExtension(small, 1));
    EXPECT_STREQ(small, "abcdefgh.x");

    char name[8];
    EXPECT_FALSE(GetFileNamePart("C:/HDP/longname.wav", name));
    EXPECT_STREQ(name, "");

    // One report for each refused call: a failure met in an inner function must not be reported
    // again by its caller.
    ASSERT_EQ(reports.Reports().size(), 3u);
    // A match at position 0 checks only how the text begins; what follows the function name is
    // left open.
    EXPECT_EQ(reports.Reports()[0].rfind("Sorry, Internal Error!\n Path too long in ConcatPath", 0),
              0u);
}

TEST(Paths, StripDegreeSignCutsOnlyThatByte) {
    char a[] = "song.H0\xB0";
    EXPECT_TRUE(StripDegreeSign(a));
    EXPECT_STREQ(a, "song.H0");
    // The name now ends in '0', so a second call must cut nothing.
    EXPECT_FALSE(StripDegreeSign(a));
    EXPECT_STREQ(a, "song.H0");
}

} // namespace
