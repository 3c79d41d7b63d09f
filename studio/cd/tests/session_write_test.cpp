/*
 * Writes whole sessions from TOC text and checks what reaches the recorder. Burn reads the text
 * into a CToc, gives it an audio source, opens the recorder and runs SetSpeed, BeginWrite,
 * PrepareSession, WriteSession and EndWrite in that order. Some tests write to the image recorder,
 * which is set up from an ini text and leaves files that cdrdao, cd-info and python3 read back;
 * others use a fake recorder that keeps the calls and descriptors it gets. The recorder system is
 * program-wide, so each test sets its own.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/cd/cd_recorder.h"
#include "platform/cd/testing/recorder_fake.h"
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
using cdtest::gHeard;

constexpr uint32_t kSector = 2352;

// Returns the command's output with the error stream mixed in. The exit code is dropped, so a tool
// that fails shows up as text that does not match, and a pipe that cannot be opened as an empty
// string.
std::string Sh(const std::string& command) {
    std::string out;
    FILE* p = ::popen((command + " 2>&1").c_str(), "r");
    if (p == nullptr)
        return out;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0)
        out.append(buffer, n);
    ::pclose(p);
    return out;
}

// The program area as the play list would render it: the tones at their
// positions, silence elsewhere.
class ProgramSource : public studio::CdAudioSource {
public:
    // Answers each request in full. A null buffer just moves the position on. Past the end of
    // bytes the rest is zeros: with 3,292,800 bytes held, a request for 2,352 at 3,292,000 copies
    // 800 and clears 1,552. The inner min keeps the subtraction from wrapping once at lies beyond
    // the end.
    uint32_t Render(void* buffer, uint32_t count) override {
        if (buffer != nullptr) {
            const size_t n = std::min<size_t>(count, bytes.size() - std::min(at, bytes.size()));
            std::memcpy(buffer, bytes.data() + at, n);
            std::memset(static_cast<uint8_t*>(buffer) + n, 0, count - n);
        }
        at += count;
        return count;
    }
    std::vector<uint8_t> bytes;
    size_t at = 0;
};

// Three tones: 440 Hz for 6 s after a 2 s pause, 660 Hz for 5 s with a
// subindex 3 s in, 880 Hz for 5.5 s.
constexpr uint32_t kTrackStarts[] = {150, 600, 975}; // index points, sectors
// The %s takes what a case adds to track 1. INDEX times and FILE positions have to agree: 8 s is
// 352,800 samples and sector 600, 13 s is 573,300 and sector 975. The last tone ends at 815,850
// samples, 1,387.5 sectors, so the disc comes to 1,388.
const char kTones[] = "PAUSE AT 0\n"
                      "INDEX AT 00:02:00 ISRC DEA123456789%s\n"
                      "FILE \"tones\" AT 88200 TO 264600\n"
                      "INDEX AT 00:08:00\n"
                      "SUBINDEX AT 00:11:00\n"
                      "FILE \"tones\" AT 352800 TO 220500\n"
                      "INDEX AT 00:13:00\n"
                      "FILE \"tones\" AT 573300 TO 242550\n";

class SessionWriteTest : public cdtest::CdTest {
protected:
    void SetUp() override {
        CdTest::SetUp();
        fs::create_directories(dir / "discs");
        Listen();
    }

    // Each tone goes to the byte offset of its track's index point, so the source's bytes can be
    // compared directly with the disc's. 1,400 sectors leave room for the last tone, which ends in
    // sector 1,387.
    void Tones() {
        const struct {
            int hz;
            const char* seconds;
            uint32_t at; // bytes
        } tones[] = {
            {440, "6", 150 * kSector}, {660, "5", 600 * kSector}, {880, "5.5", 975 * kSector}};
        source.bytes.assign(1400 * kSector, 0);
        for (const auto& t : tones) {
            const fs::path raw = dir / ("tone" + std::to_string(t.hz) + ".raw");
            // Raw output has no header, so the file's first byte belongs to the first sample.
            Sh("sox -n -r 44100 -c 2 -b 16 -e signed -L -t raw '" + raw.string() + "' synth " +
               t.seconds + " sine " + std::to_string(t.hz));
            std::ifstream f(raw, std::ios::binary);
            const std::vector<uint8_t> data((std::istreambuf_iterator<char>(f)),
                                            std::istreambuf_iterator<char>());
            ASSERT_FALSE(data.empty());
            std::memcpy(source.bytes.data() + t.at, data.data(), data.size());
        }
    }

    // The ini file is complete before the recorder system is made, since the temporary stream
    // closes at the end of its statement. The system stays owned by image; the program gets a bare
    // pointer.
    void Script(const std::string& ini) {
        std::ofstream(dir / "discs" / "recorder.ini") << ini;
        image = platform::CreateImageRecorder((dir / "discs").string());
        studio::SetCdRecorderSystem(image.get());
    }

    // Prepares and writes text's TOC; what PrepareSession and WriteSession
    // gave (false for a session not written).
    std::pair<bool, bool> Burn(const std::string& text, bool simulate = false, uint32_t speed = 4) {
        studio::CToc toc;
        EXPECT_TRUE(studio::ReadTocDocument(text, toc)) << text;
        // Back to the start of the program area, since the burns of a test share one source.
        source.at = 0;
        toc.SetAudioSource(&source);
        studio::CCdRecorder recorder(&bar, 'R');
        EXPECT_TRUE(recorder.isOpen());
        EXPECT_TRUE(recorder.SetSpeed(speed, simulate));
        const platform::RecorderConf conf = *recorder.GetConf();
        EXPECT_TRUE(recorder.BeginWrite());
        const bool prepared = toc.PrepareSession(recorder, conf, &bar);
        // Copied before the write, because the TOC is local to this call and a failed write drops
        // its descriptor.
        if (prepared)
            descriptor = *toc.descriptor();
        const bool written = prepared && toc.WriteSession(recorder, conf, &bar);
        recorder.EndWrite();
        return {prepared, written};
    }

    ProgramSource source;
    studio::HeadlessCdrBar bar;
    std::unique_ptr<platform::CdRecorderSystem> image;
    platform::SessionDescriptor descriptor;
};

std::string Format(const char* pattern, const std::string& extra) {
    char buffer[1024];
    std::snprintf(buffer, sizeof buffer, pattern, extra.c_str());
    return buffer;
}

// cd-info's sector of each audio track.
std::vector<uint32_t> CdInfoTracks(const std::string& out) {
    std::vector<uint32_t> lsn;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        unsigned track = 0, lba = 0;
        char msf[16] = {}, type[16] = {};
        if (std::sscanf(line.c_str(), " %u: %15s %u %15s", &track, msf, &lba, type) == 4 &&
            std::string(type) == "audio")
            lsn.push_back(lba);
    }
    return lsn;
}

TEST_F(SessionWriteTest, ThreeTonesOntoTheImageRecorder) {
    Tones();
    const struct {
        const char* name;
        const char* ini;
        const char* head; // TOC lines before the tracks
        const char* track1;
        bool simulate;
        const char* mode;
        bool swapped;
        bool preEmphasis;
    } cases[] = {
        {"disc at once", "", "CATALOG 1234567890123\n", "", false, "DAO", false, false},
        {"track at once", "[Recorder]\nCapabilities=0x1F0A\n", "CATALOG 1234567890123\n", "", false,
         "TAO", false, false},
        {"most significant byte first", "[Recorder]\nCapabilities=0x5F9A\n",
         "CATALOG 1234567890123\n", "", false, "DAO", true, false},
        {"simulation", "", "CATALOG 1234567890123\n", "", true, "DAO", false, false},
        {"pre-emphasis", "", "CATALOG 1234567890123\n", " PREEMPHASIS", false, "DAO", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty folder for each case, so that its disc is disc1 again and no file of an earlier
        // case can satisfy a check.
        fs::remove_all(dir / "discs");
        fs::create_directories(dir / "discs");
        Script(c.ini);
        gHeard.clear();
        const std::string toc = std::string(c.head) + Format(kTones, c.track1);
        EXPECT_EQ(Burn(toc, c.simulate), std::make_pair(true, true));
        ASSERT_FALSE(gHeard.empty());
        EXPECT_EQ(gHeard.back(), Text(c.simulate ? IDS_CDR_SIMULATED : IDS_CDR_WRITTEN));
        const fs::path base = dir / "discs" / "disc1";
        std::ifstream logFile(base.string() + ".log");
        std::stringstream log;
        log << logFile.rdbuf();
        EXPECT_NE(log.str().find(std::string("mode=") + c.mode + "\n"), std::string::npos)
            << log.str();
        EXPECT_NE(log.str().find(std::string("simulate=") + (c.simulate ? "1" : "0")),
                  std::string::npos);
        if (c.simulate) {
            EXPECT_FALSE(fs::exists(base.string() + ".bin"));
            continue;
        }
        const std::string tocFile = base.string() + ".toc";
        // cdrdao gets the bare name from inside the folder, because its report repeats the name as
        // given. 1,388 blocks are 18 s (1,350) and 38 frames.
        const std::string info =
            Sh("cd '" + (dir / "discs").string() + "' && cdrdao toc-info disc1.toc");
        EXPECT_NE(info.find("disc1.toc: 3 tracks, length 00:18:38, 1388 blocks"), std::string::npos)
            << info;
        const std::string shown =
            Sh("cd '" + (dir / "discs").string() + "' && cdrdao show-toc disc1.toc");
        EXPECT_NE(shown.find("START  00:02:00(   150)"), std::string::npos) << shown;
        // The subindex 3 s after track 2's index point, sector 600.
        EXPECT_NE(shown.find("INDEX  2 00:11:00(   825)"), std::string::npos) << shown;
        EXPECT_NE(shown.find("ISRC DE A12 34 56789"), std::string::npos) << shown;
        EXPECT_NE(shown.find("CATALOG NUMBER: 1234567890123"), std::string::npos) << shown;
        // The search starts at the line break and takes in the indent, so a line with another word
        // ahead of PRE-EMPHASIS does not count. The line also has to be missing when the TOC does
        // not ask for it.
        EXPECT_EQ(shown.find("\n          PRE-EMPHASIS") != std::string::npos, c.preEmphasis)
            << shown;
        const std::string readTest =
            Sh("cd '" + (dir / "discs").string() + "' && cdrdao read-test disc1.toc");
        EXPECT_NE(readTest.find("Read 1388 blocks."), std::string::npos) << readTest;

        // cdrdao's samples at each track's index point are the source's.
        const std::string samples =
            Sh("cd '" + (dir / "discs").string() +
               "' && cdrdao show-data disc1.toc 2>/dev/null | awk -F: '$1+0==88200||$1+0==352800||"
               "$1+0==573300'");
        // Built in the form of cdrdao's sample listing: position, then left and right. The
        // positions 88,200, 352,800 and 573,300 in the awk filter are sectors 150, 600 and 975
        // times 588.
        std::string wantSamples;
        for (uint32_t sector : kTrackStarts) {
            int16_t lr[2];
            std::memcpy(lr, source.bytes.data() + sector * kSector, sizeof lr);
            char line[64];
            std::snprintf(line, sizeof line, "%7u:%6d %6d\n", sector * 588, lr[0], lr[1]);
            wantSamples += line;
        }
        EXPECT_EQ(samples, wantSamples);

        const std::string cdInfo =
            Sh("cd-info --no-device-info --no-cddb --cue-file='" + base.string() + ".cue'");
        const std::vector<uint32_t> lsn = CdInfoTracks(cdInfo);
        ASSERT_EQ(lsn, std::vector<uint32_t>(std::begin(kTrackStarts), std::end(kTrackStarts)))
            << cdInfo;
        for (uint32_t sector : lsn) {
            // Read ten sectors into the track, because a sine starts from zero, where swapped
            // bytes would look the same. 16 bytes are four stereo samples.
            const std::string got = Sh("python3 -c \"import sys; f=open(sys.argv[1],'rb'); "
                                       "f.seek(int(sys.argv[2])*2352+2352*10);"
                                       " print(f.read(16).hex())\" '" +
                                       base.string() + ".bin' " + std::to_string(sector));
            std::vector<uint8_t> want(source.bytes.begin() + (sector + 10) * kSector,
                                      source.bytes.begin() + (sector + 10) * kSector + 16);
            // The source's bytes are little-endian and this case's disc holds them the other way
            // round, so the expected bytes are swapped, not the ones read.
            if (c.swapped)
                studio::SwapBytes16(want.data(), want.size());
            char hex[40] = {};
            for (int i = 0; i < 16; ++i)
                std::snprintf(hex + 2 * i, 3, "%02x", want[static_cast<size_t>(i)]);
            EXPECT_EQ(got, std::string(hex) + "\n") << sector;
        }
    }
}

// count lines of the pattern, %d standing for 1, 2, ...; the second %d
// (when there is one) for the same number times step.
std::string Repeat(const std::string& pattern, int count, int step = 0) {
    // Both numbers are passed each time; a pattern with a single %d leaves the second unused,
    // which printf permits. With %2$d and %1$d a pattern can take them in reverse: i = 2 and a
    // step of 2,646,000 give FILE at 5,292,000 and INDEX at 2:00:00, the same moment.
    std::string out;
    for (int i = 1; i <= count; ++i) {
        char line[128];
        std::snprintf(line, sizeof line, pattern.c_str(), i, i * step);
        out += line;
    }
    return out;
}

// A session offered to the recorder: the recorder's script, the TOC, the
// answers to its questions, and what comes of it.
struct BurnCase {
    const char* name;
    const char* ini;
    std::string toc;
    std::deque<int> answers;
    bool prepared;
    bool written;
    int box;   // the last box's text, 0 none
    int heard; // the last message to the callbacks, 0 none
};

class BurnCheckTest : public SessionWriteTest {
protected:
    // Runs one case on an empty folder with a new recorder made from its script. The box and the
    // message are compared by their first 20 characters, so values filled in further on do not
    // matter. A disc image must exist exactly when the case says it was written.
    void Check(const BurnCase& c) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir / "discs");
        fs::create_directories(dir / "discs");
        Script(c.ini);
        gHeard.clear();
        shell.texts.clear();
        shell.answers = c.answers;
        EXPECT_EQ(Burn(c.toc), std::make_pair(c.prepared, c.written));
        if (c.box != 0) {
            ASSERT_FALSE(shell.texts.empty());
            EXPECT_EQ(shell.texts.back().substr(0, 20), Text(c.box).substr(0, 20));
        } else {
            // With no box expected, none at all may have come up; heard = 0 is looser and leaves
            // the messages unchecked.
            EXPECT_TRUE(shell.texts.empty());
        }
        if (c.heard != 0) {
            ASSERT_FALSE(gHeard.empty());
            EXPECT_EQ(gHeard.back().substr(0, 20), Text(c.heard).substr(0, 20));
        }
        EXPECT_EQ(fs::exists(dir / "discs" / "disc1.bin"), c.written);
    }
};

TEST_F(BurnCheckTest, TheTocIsCheckedBeforeTheRecorderWrites) {
    Tones();
    const std::string tones = Format(kTones, "");
    // The first two counts go just past what a CD can number: 1 + 99 indexes make 100 tracks
    // against 99, and a track's index numbers end at 99 with the first as its start, so 98
    // subindexes fit and 99 do not. In the third case the tones need 1,388 sectors and the blank
    // disc has 1,000.
    const BurnCase cases[] = {
        {"100 indexes",
         "",
         "INDEX AT 0\n" +
             Repeat("FILE \"a\" AT %2$d TO 44100\nINDEX AT %1$d:00:00\n", 99, 44100 * 60),
         {},
         false,
         false,
         IDS_CDR_TOO_MANY_INDEXES,
         0},
        {"99 subindexes",
         "",
         "INDEX AT 0\n" + Repeat("SUBINDEX AT %d\n", 99),
         {},
         false,
         false,
         IDS_CDR_TOO_MANY_SUBINDEXES,
         0},
        {"needed above free",
         "[Discs]\nSequence=blank 1000\n",
         tones,
         {},
         false,
         false,
         0,
         IDS_CDR_NO_SPACE},
        {"a pause the recorder changed",
         "[Recorder]\nPauseChange=2:75\n",
         tones,
         {},
         false,
         false,
         IDS_TOC_CHANGED,
         0},
        {"a length the recorder changed",
         "[Recorder]\nLengthChange=1:10\n",
         tones,
         {},
         false,
         false,
         IDS_TOC_CHANGED,
         0},
    };
    for (const BurnCase& c : cases)
        Check(c);
}

TEST_F(BurnCheckTest, WhatTheRecorderRefusesIsAskedOrReported) {
    Tones();
    const std::string tones = Format(kTones, "");
    // The second track's pause runs from 10 s to 12 s, and file b fills its first second, samples
    // 441,000 to 485,100. That is the audio in a pause which the RefusePauseAudio scripts turn
    // down.
    const std::string pauseAudio = "INDEX AT 0\nFILE \"a\" AT 0 TO 441000\nPAUSE AT 00:10:00\n"
                                   "FILE \"b\" AT 441000 TO 44100\nINDEX AT 00:12:00\n"
                                   "FILE \"c\" AT 529200 TO 88200\n";
    // An answer of 2 gives the session up and 1 carries on with it; the first two cases have the
    // same script and TOC and differ in that answer. The empty list belongs to the case in which
    // no box comes up.
    const BurnCase cases[] = {
        {"audio in a pause refused, cancelled",
         "[Recorder]\nRefusePauseAudio=1\n",
         pauseAudio,
         {2},
         false,
         false,
         IDS_CDR_NO_PAUSE_AUDIO,
         0},
        {"audio in a pause refused, accepted",
         "[Recorder]\nRefusePauseAudio=1\n",
         pauseAudio,
         {1},
         true,
         true,
         IDS_CDR_NO_PAUSE_AUDIO,
         IDS_CDR_WRITTEN},
        {"subindexes the recorder lacks",
         "[Recorder]\nCapabilities=0x4F8A\n",
         tones,
         {2},
         false,
         false,
         IDS_CDR_NO_SUBINDEX,
         0},
        {"a closed session without that capability",
         "[Recorder]\nCapabilities=0x1F8A\n",
         "LASTSESSION FIXED\n" + tones,
         {2},
         false,
         false,
         IDS_CDR_NO_SAO,
         0},
        {"a disc that cannot be written",
         "[Discs]\nSequence=closed\n",
         tones,
         {},
         false,
         false,
         0,
         IDS_CDR_DEVICE_ERROR},
    };
    for (const BurnCase& c : cases)
        Check(c);
}

TEST_F(SessionWriteTest, TheDescriptorFollowsTheToc) {
    platform::testing::FakeCdRecorder fake;
    fake.conf.capabilities |= platform::kCdrCapLastTrackField;
    studio::SetCdRecorderSystem(&fake);
    const std::string text =
        "LASTSECTOR AT 2000\nCATALOG 1234567890123\n" + Format(kTones, " COPYPROT COPYGEN");
    EXPECT_EQ(Burn(text).first, true);
    ASSERT_EQ(fake.sent.size(), 1u);
    const platform::SessionDescriptor& d = fake.sent[0];
    EXPECT_EQ(d.dao, 0xFF);
    EXPECT_EQ(d.closing, 0);
    EXPECT_EQ(d.firstTrack, 1);
    EXPECT_EQ(d.trackCount, 3);
    EXPECT_STREQ(d.catalog, "1234567890123");
    // Lengths and pauses are in sectors. Track 1 runs from 150 to 600, track 2 from 600 to 975,
    // with its subindex 3 x 75 = 225 after its index point, and track 3 from 975 to 2,000.
    const struct {
        uint32_t length, pause, flags, last;
        std::vector<uint32_t> subIndexes;
        const char* isrc;
    } tracks[] = {
        {450,
         150,
         0x10 | platform::kTrackCopyBit | platform::kTrackGeneration,
         0,
         {},
         "DEA123456789"},
        {375, 0, 0x10 | 1 << 8, 0, {225}, ""},
        // The last track reaches the TOC's last sector.
        {1025, 0, 0x10, 150, {}, ""},
    };
    for (int t = 0; t < 3; ++t) {
        SCOPED_TRACE(t);
        const platform::TrackDescriptor& got = d.tracks[t];
        EXPECT_EQ(got.length, tracks[t].length);
        EXPECT_EQ(got.pause, tracks[t].pause);
        EXPECT_EQ(got.flags, tracks[t].flags);
        EXPECT_EQ(got.lastField, tracks[t].last);
        EXPECT_EQ(std::vector<uint32_t>(got.subIndexes, got.subIndexes + got.subIndexCount()),
                  tracks[t].subIndexes);
        EXPECT_STREQ(got.isrc, tracks[t].isrc);
    }
    EXPECT_TRUE(shell.texts.empty());
}

TEST_F(SessionWriteTest, ARecorderReportingNoSpeedStillSteps) {
    Tones();
    Script("[Recorder]\nReportedSpeed=0\n");
    // The process has to be back at this priority once the write is over, whatever it ran at
    // meanwhile.
    const int before = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::getpid()));
    EXPECT_EQ(Burn(Format(kTones, ""), false, 1), std::make_pair(true, true));
    EXPECT_EQ(::getpriority(PRIO_PROCESS, static_cast<id_t>(::getpid())), before);
    // 1x: 75 sectors a second, a step every 5 seconds of audio.
    EXPECT_EQ(bar.steps, 3);
    // Lead-in, lead-out and program in sectors. The 12,638 in all take 168.5 s at 75 a second,
    // just under the three minutes that the 03 below stands for.
    EXPECT_EQ(bar.range, 4500u + 6750u + 1388u);
    EXPECT_EQ(bar.texts[1], Text(IDS_CDR_DURATION, {studio::MsgArg::Str("03")}));
}

class ShortSource : public studio::CdAudioSource {
public:
    // Claims half of the request and leaves the buffer alone, which the writer has to take as a
    // read error.
    uint32_t Render(void*, uint32_t count) override { return count / 2; }
};

TEST_F(SessionWriteTest, AFailureStopsTheWritingAndClosesTheTrack) {
    Tones();
    const struct {
        const char* name;
        bool shortRead;
        const char* failing;
        std::vector<std::string> heard;
    } cases[] = {
        {"a source that reads short",
         true,
         "",
         {Text(IDS_CDR_READ_ERROR, {studio::MsgArg::Str("tones")}), Text(IDS_CDR_WRITE_FAILED)}},
        {"a recorder that fails a write",
         false,
         "DevWrite",
         {Text(IDS_CDR_DEVICE_ERROR, {studio::MsgArg::Str("panne simulée")}),
          Text(IDS_CDR_WRITE_FAILED)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fake for each case, so the counted calls are this case's own. It is declared ahead
        // of the recorder and so outlives it.
        platform::testing::FakeCdRecorder fake;
        if (*c.failing != 0)
            fake.FailOn(c.failing);
        studio::SetCdRecorderSystem(&fake);
        gHeard.clear();
        studio::CToc toc;
        ASSERT_TRUE(studio::ReadTocDocument(Format(kTones, ""), toc));
        ShortSource shortSource;
        source.at = 0;
        toc.SetAudioSource(c.shortRead ? static_cast<studio::CdAudioSource*>(&shortSource)
                                       : &source);
        studio::CCdRecorder recorder(&bar, 'R');
        const platform::RecorderConf conf = *recorder.GetConf();
        ASSERT_TRUE(recorder.BeginWrite());
        ASSERT_TRUE(toc.PrepareSession(recorder, conf, &bar));
        EXPECT_FALSE(toc.WriteSession(recorder, conf, &bar));
        // Compared as a whole list: the cause comes first, then the general message, and nothing
        // else is heard.
        EXPECT_EQ(gHeard, c.heard);
        // The short read is noticed before a block goes out, so DevWrite is not called; the
        // failing write is tried once and not repeated.
        EXPECT_EQ(fake.Calls("DevWrite").size(), c.shortRead ? 0u : 1u);
        // A read error ends the writing at once; a failed write still closes
        // its track.
        EXPECT_EQ(
            fake.Calls("DevCloseTrack"),
            std::vector<std::string>{c.shortRead ? "DevCloseTrack 8 0" : "DevCloseTrack 8 1"});
        // After a failure the TOC must no longer count as writing and must have given up its
        // descriptor.
        EXPECT_FALSE(toc.isWriting());
        EXPECT_EQ(toc.descriptor(), nullptr);
        recorder.EndWrite();
    }
}

TEST_F(SessionWriteTest, TheDiscsOfTheSequenceFollowEachOther) {
    Tones();
    // Script is called once, so both burns use the same recorder system, which moves on to the
    // next disc for the second. The first disc has room for the 1,388 sectors of the tones; the
    // second refuses the write.
    Script("[Discs]\nSequence=appendable 300000,notwritable\n");
    const struct {
        bool written;
        uint32_t leadOut;
    } discs[] = {{true, 2250}, {false, 0}};
    int n = 0;
    for (const auto& d : discs) {
        SCOPED_TRACE(n);
        // Cleared so that the range checked below was set by this burn.
        bar.range = 0;
        EXPECT_EQ(Burn(Format(kTones, "")).second, d.written);
        if (d.written) {
            // A later session has the short lead-out.
            EXPECT_EQ(bar.range, 4500u + d.leadOut + 1388u);
            std::ifstream log(dir / "discs" / ("disc" + std::to_string(n + 1) + ".log"));
            std::stringstream text;
            text << log.rdbuf();
            EXPECT_NE(text.str().find("leadout=" + std::to_string(d.leadOut) + "\n"),
                      std::string::npos)
                << text.str();
            ++n;
        }
    }
    EXPECT_FALSE(fs::exists(dir / "discs" / "disc2.bin"));
}

} // namespace
