/*
 * Checks the online mode: handing tracks over, loading received files, writing track and universal
 * files, users leaving, starting the mode and sending waves. A test prepares the tracks of the
 * arrangement ROOM.VIP, calls a function of the mode and compares the ordered list of what it
 * asked of a fake host, then the owners, flags or tempo it left. The mode finds its host, user
 * name, player number and folder in global state, which the fixture sets before each test. Files
 * are really written, and a Python script reads some of them back as a second opinion.
 */
#include "arranger/tools/online_mode.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "arranger/model/files/import_folders.h"
#include "arranger/model/files/project_io.h"
#include "arranger/model/project/header_buttons.h"
#include "arranger/model/project/play_list_entry.h"
#include "arranger/model/samples/sample.h"
#include "arranger/model/testing/projekt_records.h"
#include "arranger/model/tests/project_file_fixture.h"
#include "resources/arranger/shell_ids.h"

namespace {

// The fields choose which way the mode goes, and calls keeps the order of its requests. A message
// is recorded as its number, a blank and its text, so asking for track 1 shows as "403 Ann", 0x01,
// "1".
class FakeOnline : public OnlineHost {
public:
    bool FtpOpen() override { return ftp; }
    int SendInternetFile(const std::string& name) override {
        calls.push_back("send " + name);
        return 1;
    }
    bool DownloadInternetFile(const std::string& name) override {
        calls.push_back("download " + name);
        return downloads;
    }
    void CloseFtpConnection() override { calls.push_back("close"); }
    void DeleteInternetTempFiles() override { calls.push_back("cleanup"); }
    void Message(uint32_t id) override { calls.push_back("message " + std::to_string(id)); }
    int32_t AskYesNo(const std::string& text) override {
        calls.push_back("ask " + text);
        return answer;
    }
    const char* Text(uint32_t id) override { return LoadResString(id); }
    bool StartChatProgram() override {
        calls.push_back("chat");
        return chat;
    }
    void ReleaseInternetButton() override { calls.push_back("release"); }
    void ShowDisconnectNotice() override { calls.push_back("notice"); }
    void RedrawArrangement(ProjektInfo*) override {}
    void RedrawTrack(ProjektInfo*, int32_t) override {}
    ProjektInfo* ActiveArrangement() override { return room; }
    ProjektInfo* FirstArrangement() override { return room; }
    void Log(const std::string& line) override { log.push_back(line); }
    void SendMessage(const std::string& text, int32_t id) override {
        calls.push_back(std::to_string(id) + " " + text);
    }
    int LoadTrackFile(ProjektInfo*, int32_t index) override {
        calls.push_back("load track " + std::to_string(index));
        return loads;
    }
    // Sets the global player number as well as returning it, and 7 is the owner the hand-over test
    // then expects.
    int32_t ChoosePlayerNumber(ProjektInfo*) override {
        gAppState->as_PlayerNumber = 7;
        return 7;
    }
    std::string InternetFolder() override { return folder; }
    // On success the path keeps its folder and stem and gets the ending .QMP; on failure it is
    // left as it came, after the attempt has been recorded.
    bool EncodeSource(ProjektInfo* source, std::string* path) override {
        calls.push_back(std::string("encode ") + source->pi_Name);
        if (!encodes)
            return false;
        *path = path->substr(0, path->rfind('.')) + ".QMP";
        return true;
    }

    ProjektInfo* room = nullptr;
    bool ftp = true, chat = true, downloads = true, encodes = true;
    // 6 is yes and 7 is no, the values of IDYES and IDNO on Windows.
    int32_t answer = 6;
    // 0 makes the host refuse a track file after it was downloaded.
    int loads = 1;
    std::string folder;
    std::vector<std::string> calls, log;
};

// Every test starts with an arrangement of four tracks, indexes 0 to 3, and with this side as
// player 3 named Ann.
class OnlineModeTest : public ProjectFileTest {
protected:
    void SetUp() override {
        ProjectFileTest::SetUp();
        std::filesystem::create_directories(folder / "internet");
        // The closing slash is needed because file names are appended to the folder directly.
        host.folder = (folder / "internet").string() + "/";
        // The global folder must name the same place as the host's, since the tests open through
        // host.folder what the mode has written.
        std::snprintf(InternetDirectory, sizeof InternetDirectory, "%s", host.folder.c_str());
        NewProjektParams r = ArrangementRecord("ROOM.VIP", 4);
        host.room = NewDocumentFromRecord(&r);
        ASSERT_NE(host.room, nullptr);
        SetOnlineHost(&host);
        SetOnlineUserName("Ann");
        gAppState->as_PlayerNumber = 3;
    }
    void TearDown() override {
        // The host is a member of the fixture, so the mode must let go of it before the fixture
        // ends.
        SetOnlineHost(nullptr);
        ProjectFileTest::TearDown();
    }
    SampleInfo* Track(int i) { return TrackAt(host.room, i); }
    // Makes a source in memory with flag 0x2 set and an effect command of 77, two values that a
    // successful send has to clear.
    ProjektInfo* Source(const char* name) {
        NewProjektParams r = PhysicalRecord(name, MEM_RAM, 1000, 1, HDDirectory);
        ProjektInfo* p = NewDocumentFromRecord(&r);
        p->pi_OnlineFlags = 0x2;
        p->pi_EffectList[0].el_Command = 77;
        return p;
    }
    // Builds an object of 100 samples by hand and hangs it at the end of the track's list, so
    // callers place objects in the order of their starts. The list does not know the track's
    // count, which must be raised along with it.
    PlayListEntry* Place(int track, ProjektInfo* source, int32_t start, uint32_t flags) {
        PlayListEntry* e = CreatePlayListEntry("TEST", __LINE__);
        e->ple_Sample = LockSample(FirstTrack(source));
        e->ple_Projekt = source;
        e->ple_Start = start;
        e->ple_End = start + 100;
        e->ple_SourceEnd = 100;
        e->ple_Flags = flags;
        AddTail(&Track(track)->si_Entries, &e->ple_Node);
        ++Track(track)->si_EntryCount;
        return e;
    }
    // Returns the script's output line by line without the line ends. When the script cannot be
    // started the list is empty, so a comparison with expected lines fails instead of passing
    // unnoticed.
    std::vector<std::string> Walk(const std::string& name) {
        const std::string command = "/usr/bin/python3 " BRIVIO_SOURCE_DIR
                                    "/arranger/tools/tests/online_files.py '" +
                                    host.folder + name + "'";
        std::vector<std::string> lines;
        if (FILE* p = popen(command.c_str(), "r")) {
            char line[512];
            while (std::fgets(line, sizeof line, p)) {
                std::string s = line;
                s.pop_back();
                lines.push_back(s);
            }
            pclose(p);
        }
        return lines;
    }
    FakeOnline host;
};

} // namespace

// Tracks are counted from 0 in messages and file names but from 1 for the user: index 1 is
// ROOM01.ITR and "piste 2" in the question. Asking for a free track sends 403, takes it and sends
// its file; for an own track only the file goes out, and for another player's only the 403.
TEST_F(OnlineModeTest, TrackHandOverAsThePartsCasesHaveIt) {
    struct Case {
        const char* what;
        int32_t player;
        int32_t owner;   // of track 1 before
        const char* run; // "request", "gimme-yes", "gimme-no", "gimme-free"
        int32_t ownerAfter;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {"a free track is asked for and taken at once",
         3,
         0,
         "request",
         3,
         {"403 Ann\x01"
          "1",
          "send ROOM01.ITR"}},
        {"a free track asked for elsewhere becomes reserved", 3, 0, "gimme", kOwnerReserved, {}},
        {"an owner who refuses changes nothing",
         3,
         3,
         "gimme-no",
         3,
         {"ask Bob demande piste 2.\nVoulez-vous donner la piste?", "404 Bob\x01"
                                                                    "1\x01"
                                                                    "0"}},
        {"an owner who gives frees the track and holds it reserved",
         3,
         3,
         "gimme",
         kOwnerReserved,
         {"ask Bob demande piste 2.\nVoulez-vous donner la piste?", "404 Bob\x01"
                                                                    "1\x01"
                                                                    "1"}},
        {"another player's track is only asked for",
         3,
         9,
         "request",
         9,
         {"403 Ann\x01"
          "1"}},
        {"an own track is sent again", 3, 3, "request", 3, {"send ROOM01.ITR"}},
        {"player 0 draws a number first",
         0,
         0,
         "request",
         7,
         {"403 Ann\x01"
          "1",
          "send ROOM01.ITR"}},
    };
    for (const Case& c : cases) {
        gAppState->as_PlayerNumber = c.player;
        Track(1)->si_Owner = c.owner;
        host.calls.clear();
        host.answer = std::string(c.run) == "gimme-no" ? 7 : 6;
        // Only "request" asks from this side; every other word plays Bob asking for track 1, and
        // "gimme-no" differs from the rest just in the host's answer.
        if (std::string(c.run) == "request")
            RequestTrack(host.room, 1);
        else
            OnGimmeTrack("Bob\x01"
                         "1");
        EXPECT_EQ(Track(1)->si_Owner, c.ownerAfter) << c.what;
        EXPECT_EQ(host.calls, c.calls) << c.what;
    }
    // A reserved track also gets a name to show. The accented letters are single bytes, 0xE9, and
    // not UTF-8.
    Track(1)->si_Owner = 0;
    OnGimmeTrack("Bob\x01"
                 "1");
    EXPECT_STREQ(Track(1)->si_OwnerName, "r\xE9serv\xE9"); // the code page's
}

TEST_F(OnlineModeTest, AskingForATrackThatIsNotThereIsLoggedAndIgnored) {
    // With tracks 0 to 3, index 4 is the first that does not exist. The last two texts have no
    // number and no separator at all.
    for (const char* text : {"Bob\x01"
                             "4",
                             "Bob\x01"
                             "100",
                             "Bob\x01x", "Bob"}) {
        host.log.clear();
        host.calls.clear();
        OnGimmeTrack(text);
        EXPECT_TRUE(host.calls.empty()) << text;
        ASSERT_EQ(host.log.size(), 1u) << text;
        // Compares only the start of the line, because what follows depends on the text that was
        // sent.
        EXPECT_EQ(host.log[0].rfind("*******\tGIMME_TRACK\t(***No track", 0), 0u);
    }
}

TEST_F(OnlineModeTest, AReceivedTrackFileLoadsIntoTheTrackItsDigitsName) {
    // The fixture's arrangement has no track 12, so a larger one takes its place; 100 is still
    // beyond its end.
    NewProjektParams r = ::ArrangementRecord("ROOM.VIP", 8, 14);
    ProjektInfo* big = NewDocumentFromRecord(&r);
    ASSERT_NE(big, nullptr);
    host.room = big;
    struct Case {
        const char* name;
        std::vector<std::string> calls;
    } cases[] = {
        {"ROOM12.ITR", {"download ROOM12.ITR", "load track 12"}},
        {"room03.itr", {"download room03.itr", "load track 3"}},
        {"ROOM100.ITR", {}},
        {"OTHER01.ITR", {}},
        {"ROOM1x.ITR", {}},
        {"ROOM.ITR", {}},
    };
    // A name that gives no track is turned away before the download, so calls stays empty.
    // "ROOM.ITR" fails for having no digits, "ROOM1x.ITR" for the x, and "room03.itr" passes
    // because case does not matter.
    for (const Case& c : cases) {
        host.calls.clear();
        host.log.clear();
        LoadReceivedFile(c.name);
        EXPECT_EQ(host.calls, c.calls) << c.name;
        if (c.calls.empty()) {
            EXPECT_EQ(host.log.back(),
                      std::string("*******\tLOAD_FILE\t(***No track for ") + c.name + "***)");
        }
    }
    // A file the reader refuses is logged and counts as not loaded.
    host.loads = 0;
    // The download still takes place here; only the reading fails, and the return value is 0.
    host.log.clear();
    EXPECT_EQ(LoadReceivedFile("ROOM02.ITR"), 0);
    EXPECT_EQ(host.log.back(), "*******\tLOAD_FILE\t(***Damaged track file ROOM02.ITR***)");
}

TEST_F(OnlineModeTest, AUniversalFileCarriesTheTempoAndADamagedOneChangesNothing) {
    host.room->pi_Tempo = 95.5;
    std::string name;
    ASSERT_EQ(WriteUniversalFile(host.room, &name), 1);
    EXPECT_EQ(name.rfind("ROOM03", 0), 0u);
    EXPECT_EQ(name.substr(name.size() - 4), ".IUN");
    // Only this look at the bytes needs Python; the rest of the test runs without it.
    if (access("/usr/bin/python3", X_OK) == 0) {
        // The sizes nest: 8 bytes of tempo and an 8 byte header make 16, and the form name of 4
        // with another header of 8 makes 28. With the outer 8 bytes the file has 36.
        EXPECT_EQ(Walk(name), (std::vector<std::string>{"riff=RIFF size=28 rest=28 form=ZORP",
                                                        "chunk=INUN length=16",
                                                        "sub=IBPM length=8 tempo=95.5"}));
    }
    // Another tempo is set first, so that 95.5 can only come from the file.
    host.room->pi_Tempo = 120.0;
    EXPECT_EQ(LoadUniversalFile(host.room, name), 1);
    EXPECT_DOUBLE_EQ(host.room->pi_Tempo, 95.5);
    std::ifstream in(host.folder + name, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The tempo fills bytes 28 to 35. The first damage cuts it after 2 bytes, the second replaces
    // it with bytes that form a NaN, and the third changes the file's leading mark.
    for (const std::string& damaged :
         {bytes.substr(0, 30), bytes.substr(0, 28) + "\xff\xff\xff\xff\xff\xff\xff\x7f",
          std::string("RIFX") + bytes.substr(4)}) {
        std::ofstream(host.folder + "bad.IUN", std::ios::binary) << damaged;
        host.log.clear();
        EXPECT_EQ(LoadUniversalFile(host.room, "bad.IUN"), 0);
        // The tempo from the good load must still stand after each refusal.
        EXPECT_DOUBLE_EQ(host.room->pi_Tempo, 95.5);
        EXPECT_EQ(host.log, std::vector<std::string>{
                                "*******\tLOAD_FILE\t(***Damaged universal file bad.IUN***)"});
    }
}

TEST_F(OnlineModeTest, ATrackFileHoldsItsOwnerAtThePartsOffsets) {
    if (access("/usr/bin/python3", X_OK) != 0)
        GTEST_SKIP() << "needs /usr/bin/python3";
    Track(2)->si_Owner = 3;
    std::snprintf(Track(2)->si_OwnerName, sizeof Track(2)->si_OwnerName, "Ann");
    std::string name;
    ASSERT_EQ(WriteTrackFile(host.room, Track(2), 2, &name), 1);
    EXPECT_EQ(name, "ROOM02.ITR");
    const auto fields = Walk(name);
    ASSERT_EQ(fields.size(), 5u);
    EXPECT_EQ(fields[1], "chunk=INTR length=24");
    // The comparison begins at "tracks", so what the script prints earlier in this line is left
    // unchecked.
    EXPECT_EQ(fields[2].substr(fields[2].find("tracks")), "tracks=4 rate=44100 version=1");
    EXPECT_EQ(fields[3], "town=TOWN length=264 owner=3 name=Ann");
    EXPECT_EQ(fields[4], "next=LIST");
}

TEST_F(OnlineModeTest, AUserWhoLeavesFreesExactlyTheirTracks) {
    // "Bobby" begins with "Bob" and must stay, so names have to match as a whole. The different
    // owner numbers show which tracks were left alone.
    const char* owners[] = {"Bob", "Bobby", "Bob", "Ann"};
    for (int i = 0; i < 4; ++i) {
        Track(i)->si_Owner = 10 + i;
        std::snprintf(Track(i)->si_OwnerName, sizeof Track(i)->si_OwnerName, "%s", owners[i]);
    }
    OnUserLeaves("Bob");
    EXPECT_EQ(Track(0)->si_Owner, 0);
    EXPECT_EQ(Track(1)->si_Owner, 11);
    EXPECT_EQ(Track(2)->si_Owner, 0);
    EXPECT_STREQ(Track(2)->si_OwnerName, "libre");
    EXPECT_EQ(Track(3)->si_Owner, 13);
    // "Qu", 0x01, "t" ends the mode.
    host.ftp = false;
    // This text is not treated as a user's name: it sets the player number to -1, shows the notice
    // and removes the link flag from the tracks.
    OnUserLeaves(std::string("Qu\x01t"));
    EXPECT_EQ(gAppState->as_PlayerNumber, -1);
    EXPECT_EQ(host.calls.back(), "notice");
    EXPECT_EQ(Track(0)->si_TrackFlags & TF_LINKED, 0u);
}

TEST_F(OnlineModeTest, TheModeStartsOnlyWithoutAFileListConnectionAndWithTheChatProgram) {
    // -1 means that the mode is off, and a start that fails has to leave it so.
    gAppState->as_PlayerNumber = -1;
    host.ftp = true;
    StartInternetMode(host.room, -1, "Player 2");
    // The open connection is found before the chat program is tried, so no "chat" is recorded. The
    // button is released on either failure.
    EXPECT_EQ(host.calls, (std::vector<std::string>{
                              "message " + std::to_string(IDS_ONLINE_FTP_OPEN), "release"}));
    host.ftp = false;
    host.chat = false;
    host.calls.clear();
    StartInternetMode(host.room, -1, "Player 2");
    EXPECT_EQ(host.calls,
              (std::vector<std::string>{"chat", "message " + std::to_string(IDS_CHAT_NOT_STARTED),
                                        "release"}));
    EXPECT_EQ(gAppState->as_PlayerNumber, -1);
    host.chat = true;
    // A successful start sets player 0, which means that no number has been drawn yet; the first
    // request for a track draws one.
    StartInternetMode(host.room, -1, "Player 2");
    EXPECT_EQ(gAppState->as_PlayerNumber, 0);
    EXPECT_EQ(OnlineUserName(), "Player 2");
    for (SampleInfo* t : Tracks(host.room)) {
        EXPECT_EQ(t->si_Owner, 0);
        EXPECT_NE(t->si_TrackFlags & TF_LINKED, 0u);
    }
    host.calls.clear();
    // Starting again while the mode runs does not restart it. It sends the leave message whose
    // text OnUserLeaves takes as the end of the mode.
    StartInternetMode(host.room, -1, "Player 2");
    EXPECT_EQ(host.calls, std::vector<std::string>{"405 Qu\x01t"});
}

// Each selected source is compressed and sent once, keeps its objects'
// mix bits, stays selected, and every track holding one is requested; a
// source that could not be compressed is neither sent nor given a path.
TEST_F(OnlineModeTest, SendingWavesCompressesEachSourceOnceAndRequestsTheirTracks) {
    ProjektInfo* kick = Source("kick.wav");
    ProjektInfo* pad = Source("pad.wav");
    // Two selected objects share this source on different tracks, so it has to be encoded once
    // while both tracks are sent. The extra 0x400 must survive.
    PlayListEntry* a = Place(0, kick, 0, PLE_SELECTED | 0x400);
    PlayListEntry* b = Place(2, kick, 0, PLE_SELECTED);
    PlayListEntry* c = Place(2, pad, 200, PLE_SELECTED);
    // Not selected, so track 3 must not be sent although its source is.
    PlayListEntry* idle = Place(3, pad, 0, 0x400);
    // The tracks belong to this player already, so requesting them sends only the files, without a
    // 403 message first.
    for (int i = 0; i < 4; ++i)
        Track(i)->si_Owner = 3;
    SendWaveToFtp(host.room);
    const std::string kickPath = host.folder + "kick.QMP";
    const std::string padPath = host.folder + "pad.QMP";
    // All sources go out before the first track file. Waves are sent by full path, track files by
    // bare name.
    EXPECT_EQ(host.calls,
              (std::vector<std::string>{"encode kick.wav", "send " + kickPath, "encode pad.wav",
                                        "send " + padPath, "send ROOM00.ITR", "send ROOM02.ITR"}));
    EXPECT_STREQ(kick->pi_SourcePath, kickPath.c_str());
    EXPECT_EQ(kick->pi_OnlineFlags & 0x2, 0u);
    EXPECT_EQ(kick->pi_EffectList[0].el_Command, 0);
    EXPECT_EQ(a->ple_Flags, PLE_SELECTED | 0x400);
    EXPECT_EQ(b->ple_Flags, PLE_SELECTED);
    EXPECT_EQ(c->ple_Flags, PLE_SELECTED);
    EXPECT_EQ(idle->ple_Flags, 0x400u);

    host.calls.clear();
    host.encodes = false;
    ProjektInfo* bass = Source("bass.wav");
    Place(1, bass, 0, PLE_SELECTED);
    // The earlier objects lose their selection, so only the new source is handled in this round.
    a->ple_Flags = b->ple_Flags = c->ple_Flags = 0;
    SendWaveToFtp(host.room);
    // The failed source is not sent, but the track that holds it still is. Flag 0x2 stays set,
    // unlike after a success.
    EXPECT_EQ(host.calls, (std::vector<std::string>{"encode bass.wav", "send ROOM01.ITR"}));
    EXPECT_STREQ(bass->pi_SourcePath, "");
    EXPECT_EQ(bass->pi_OnlineFlags & 0x2, 0x2u);
}

// A received selection is remembered, not made the local one; the last
// object is the last one of the last track.
TEST_F(OnlineModeTest, AReceivedSelectionIsRememberedAndTheLastObjectIsTheLastTracks) {
    EXPECT_EQ(FindLastEntry(host.room), nullptr);
    ProjektInfo* kick = Source("kick.wav");
    PlayListEntry* a = Place(0, kick, 0, PLE_SELECTED | 0x40);
    PlayListEntry* b = Place(1, kick, 0, 0x40);
    // Tracks 0 and 1 hold objects, yet the result is null: only the last track is looked at, with
    // no search back through the others.
    EXPECT_EQ(FindLastEntry(host.room), nullptr);
    Place(3, kick, 0, 0);
    PlayListEntry* last = Place(3, kick, 500, PLE_SELECTED);
    EXPECT_EQ(FindLastEntry(host.room), last);
    MarkSelectedEntries(host.room);
    // The selected bit is replaced by 0x400000 and the other bits stay. An object that was not
    // selected, like the next one, does not change.
    EXPECT_EQ(a->ple_Flags, 0x400040u);
    EXPECT_EQ(b->ple_Flags, 0x40u);
    EXPECT_EQ(last->ple_Flags, 0x400000u);
}
