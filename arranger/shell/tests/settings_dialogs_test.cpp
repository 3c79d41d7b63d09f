/*
 * Drives the settings dialogs modeless over the arrangement fixture: a test sets globals or object
 * fields, opens a dialog, works its controls by id and compares what was written back. The dialogs
 * write into program-wide settings, so the fixtures here keep the old values in SetUp and give
 * them back in TearDown. The table-driven tests open a fresh dialog for a case after its starting
 * values are in place, so reading is tested along with writing. Where a call would block in a
 * modal dialog, a scripted answer is queued first and pending() then shows whether it was used.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "arrange_fixture.h"
#include "arranger/model/core/program_settings.h"
#include "arranger/model/files/import_folders.h"
#include "arranger/model/project/play_list_entry.h"
#include "arranger/model/project/records.h"
#include "arranger/model/samples/sample.h"
#include "arranger/shell/dialogs/settings_dlgs.h"
#include "arranger/video/avi_video.h"
#include "arranger/video/video_effects.h"
#include "arranger/video/video_preview.h"
#include "libs/lists/lists.h"
#include "libs/processor/processor_info.h"
#include "platform/ui/controls.h"
#include "platform/ui/core/messages.h"
#include "resources/arranger/resource.h"

namespace {

using platform::IDCANCEL;
using platform::IDOK;
using platform::ModalKind;
using platform::ModalRequest;
using platform::ScriptedModalDriver;
namespace vm = video_mask;

// Sends the dialog the command that a press of the button would bring it. The message goes past
// the button itself, so a test that toggles a check box sets its state with checkButton first and
// clicks afterwards.
void Click(platform::Dialog& dlg, int id) {
    dlg.sendMessage(platform::WM_COMMAND, platform::MakeCommandWParam(id, platform::BN_CLICKED),
                    reinterpret_cast<platform::LParam>(dlg.getItem(id)));
}

// An arrangement with a selected video object on track 0, a selected
// picture object on track 1 and an unselected video object behind the
// first.
class MixKeyDialogTest : public ArrangeWindowTest {
protected:
    void SetUp() override {
        ArrangeWindowTest::SetUp();
        song = OpenArrangement(2);
        ASSERT_NE(song, nullptr);
        clip = OpenSample(1000, "Clip");
        still = OpenSample(1000, "Still");
        ASSERT_TRUE(clip && still);
        // The loop overwrites the whole flags word of the source's first track to turn a plain
        // sample into a video or a picture. The old word is kept first, because TearDown puts it
        // back.
        for (auto [source, kind] : {std::pair{clip, SI_KIND_VIDEO}, std::pair{still, SI_PICTURE}}) {
            SampleInfo* t = FirstTrack(source);
            saved.push_back({t, t->si_Flags});
            t->si_Flags = kind;
        }
        video = Place(0, clip, 0, PLE_SELECTED);
        picture = Place(1, still, 0, PLE_SELECTED);
        // Plays the same clip as the first object and differs from it in position and selection,
        // so a change to it means that a dialog ignored the selection.
        idle = Place(0, clip, 2000, 0);
        // The dialog remembers its position in these globals; resetting them here and in TearDown
        // keeps one test's window position out of the next.
        MixKeyDlgLeft = MixKeyDlgTop = -1;
    }
    void TearDown() override {
        // The objects go before the projects they play.
        for (auto [e, track] : placed) {
            // Takes Place back step by step. The sample is unlocked before the entry is freed,
            // because the pointer to it is read from the entry.
            RemoveNode(&e->ple_Node);
            --track->si_EntryCount;
            UnLockSample(e->ple_Sample);
            FreePlayListEntry(e);
        }
        // Runs before the base teardown, while the projects that own these tracks are still there.
        for (auto [track, flags] : saved)
            track->si_Flags = flags;
        MixKeyDlgLeft = MixKeyDlgTop = -1;
        ArrangeWindowTest::TearDown();
    }
    // Puts a 1000 long object, playing its source from the beginning, at the end of the track's
    // list and keeps the entry count in step with the list. The fixture owns the object and frees
    // it in TearDown, so a test may change its fields but must not free it.
    PlayListEntry* Place(int track, ProjektInfo* source, int32_t start, uint32_t flags) {
        SampleInfo* t = TrackAt(song, track);
        PlayListEntry* e = CreatePlayListEntry("TEST", __LINE__);
        // This lock is paired with the UnLockSample in TearDown.
        e->ple_Sample = LockSample(FirstTrack(source));
        e->ple_Projekt = source;
        e->ple_Start = start;
        e->ple_End = start + 1000;
        e->ple_SourceEnd = 1000;
        e->ple_LoopEnd = 1000;
        e->ple_Flags = flags;
        AddTail(&t->si_Entries, &e->ple_Node);
        ++t->si_EntryCount;
        placed.push_back({e, t});
        return e;
    }
    // Builds the dialog by hand instead of through RunMixKeyLevelDlg, so the test can move its
    // sliders while it is open. ReadFrom comes before the window is made, and the values come from
    // the first selected video object. The caller destroys the window. The check is an EXPECT
    // because a gtest ASSERT cannot stand in a function that returns a value.
    std::unique_ptr<CMixKeyLevelDlg> Open(uint32_t command) {
        auto dlg = std::make_unique<CMixKeyLevelDlg>(song, command, 307, g_pMainFrame);
        dlg->ReadFrom(FirstSelectedVideoEntry(song));
        EXPECT_TRUE(dlg->createModeless());
        return dlg;
    }
    // Gives null when the id is no slider. The callers use the result unchecked, so a wrong id
    // crashes the test rather than failing it.
    static platform::TrackBarControl* Slider(CMixKeyLevelDlg& dlg, int id) {
        return dynamic_cast<platform::TrackBarControl*>(dlg.getItem(id));
    }

    ProjektInfo* song = nullptr;
    ProjektInfo* clip = nullptr;
    ProjektInfo* still = nullptr;
    PlayListEntry* video = nullptr;
    PlayListEntry* picture = nullptr;
    PlayListEntry* idle = nullptr;
    // Tracks whose flags SetUp replaced, with the flags they had before.
    std::vector<std::pair<SampleInfo*, uint32_t>> saved;
    // Placed objects, each with the track whose list and count it was added to.
    std::vector<std::pair<PlayListEntry*, SampleInfo*>> placed;
};

// Both selected objects and the idle one start from the same mask and levels, so after the moves
// the first two must match the expected mask and the third must be unchanged. The masks also show
// what a move clears: with the toggle left off, the blue dialog drops the other key modes and
// kPunch, keeps kInvert and does not set kBlueKey.
TEST_F(MixKeyDialogTest, LevelsShowAsSlidersAndApplyToEverySelectedVideoObject) {
    struct Case {
        const char* what;
        uint32_t command;
        uint32_t maskBefore;
        int toggle; // clicked to this before the moves; -1 left as read
        // The position slider 469 ends at, also expected as the text of field 471.
        int moveB;
        // The position for slider 468, or -1 for the black and white dialogs, where that slider is
        // disabled.
        int moveA;
        uint32_t maskAfter; // of both selected objects
    } cases[] = {
        {"black off", 33256, 0x1000 | 0x8 | vm::kBlackKey, 0, 50, -1, 0x8},
        {"black kept on", 33256, 0x8 | vm::kBlackKey, -1, 50, -1, 0x8 | vm::kBlackKey},
        {"black on", 33256, 0x8, 1, 50, -1, 0x8 | vm::kBlackKey},
        {"blue clears the other modes", 33258,
         vm::kBlackKey | vm::kWhiteKey | vm::kColourKey | vm::kRatioKey | vm::kAlphaKey |
             vm::kPunch | vm::kInvert,
         -1, 30, 70, vm::kInvert},
        {"blue with the toggle", 33258, vm::kGreenKey, 1, 30, 70, vm::kBlueKey},
        {"green", 33358, vm::kBlueKey, 1, 20, 90, vm::kGreenKey},
        {"white", 33257, vm::kBlackKey, 1, 10, -1, vm::kWhiteKey},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (PlayListEntry* e : {video, picture, idle}) {
            e->ple_VideoEffects = c.maskBefore;
            e->ple_VideoParams[kBlackKeyLevel] = 128;
            e->ple_VideoParams[kWhiteKeyLevel] = 128;
        }
        // Opened after the fields are set, since Open reads them from the first selected object.
        auto dlg = Open(c.command);
        const bool level = c.command == 33256 || c.command == 33257;
        if (level) {
            // 100 - 12800 / 255 = 50.
            EXPECT_EQ(Slider(*dlg, 469)->getPos(), 50);
            EXPECT_EQ(dlg->getItemText(471), "50");
            EXPECT_FALSE(dlg->getItem(468)->isEnabled());
            EXPECT_FALSE(dlg->getItem(472)->isEnabled());
        } else {
            EXPECT_TRUE(dlg->getItem(468)->isEnabled());
        }
        if (c.toggle >= 0) {
            dlg->checkButton(479, c.toggle);
            Click(*dlg, 479);
        }
        // A move to the value shown already is no move.
        Slider(*dlg, 469)->moveTo(c.moveB == 50 ? 40 : 50);
        // A target of 50 is reached by way of 40 and a target of 30 by way of 50, so this last
        // move does change the position and is the one whose result is checked.
        Slider(*dlg, 469)->moveTo(c.moveB);
        if (c.moveA >= 0)
            Slider(*dlg, 468)->moveTo(c.moveA);
        for (PlayListEntry* e : {video, picture}) {
            EXPECT_EQ(e->ple_VideoEffects, c.maskAfter);
            if (c.command == 33256) {
                // The level runs against the slider. Position 50 leaves 100 - 50 = 50 percent of
                // 255, which is 127.5 and is cut to 127, so the 128 that was shown as 50 does not
                // come back.
                EXPECT_EQ(e->ple_VideoParams[kBlackKeyLevel], 127u);
            }
            if (c.command == 33257) {
                // Position 10 leaves 90 percent of 255, which is 229.5, cut to 229.
                EXPECT_EQ(e->ple_VideoParams[kWhiteKeyLevel], 229u);
            }
            if (c.command == 33258) {
                // The colour keys store the slider positions unscaled: 469 gives the low limit and
                // 468 the high one.
                EXPECT_EQ(e->ple_VideoParams2[kBlueKeyLow], uint32_t(c.moveB));
                EXPECT_EQ(e->ple_VideoParams2[kBlueKeyHigh], uint32_t(c.moveA));
            }
            if (c.command == 33358) {
                EXPECT_EQ(e->ple_VideoParams2[kGreenKeyLow], uint32_t(c.moveB));
                EXPECT_EQ(e->ple_VideoParams2[kGreenKeyHigh], uint32_t(c.moveA));
            }
        }
        EXPECT_EQ(idle->ple_VideoEffects, c.maskBefore) << "not selected";
        EXPECT_EQ(dlg->getItemText(471), std::to_string(c.moveB));
        dlg->destroy();
    }
}

// Runs the dialog through its modal entry points. RunMixKeyLevelDlg returns 1 for OK and 0 for
// Cancel, and also 0 when nothing is selected.
TEST_F(MixKeyDialogTest, TheCommandsOpenItWithTheirCaptionOnlyOverASelectedVideoObject) {
    EXPECT_TRUE(services.OffersVideoWindowCommand(33256));
    EXPECT_TRUE(services.OffersVideoWindowCommand(33358));
    ScriptedModalDriver::Answer a;
    a.templateId = 221;
    a.endCode = IDOK;
    a.inspect = [](ModalRequest& r) { EXPECT_EQ(r.caption, "Valeur limite de White Box"); };
    driver.expect(a);
    services.RunVideoWindowCommand(33257, song, 308);
    EXPECT_EQ(driver.pending(), 0u);
    driver.expectDialog(221, IDCANCEL);
    EXPECT_EQ(RunMixKeyLevelDlg(song, 33258, 309), 0);
    driver.expectDialog(221, IDOK);
    EXPECT_EQ(RunMixKeyLevelDlg(song, 33258, 309), 1);
    // Nothing selected: no dialog.
    video->ple_Flags = picture->ple_Flags = 0;
    // The return value alone cannot tell a cancelled dialog from one that was not opened, so the
    // count of dialogs the driver has seen is compared too.
    const size_t runs = driver.seen().size();
    EXPECT_EQ(RunMixKeyLevelDlg(song, 33256, 307), 0);
    EXPECT_EQ(driver.seen().size(), runs);
}

TEST_F(MixKeyDialogTest, TheSecondRunOpensWhereTheFirstClosed) {
    auto first = Open(33256);
    const platform::Rect r = first->windowRect();
    first->moveWindow(platform::Rect::fromSize(123, 77, r.width(), r.height()));
    // Closing is what stores the position: the globals are checked before the window is destroyed.
    // The second dialog is opened for another command, so the commands share one remembered
    // position.
    first->sendMessage(platform::WM_CLOSE, 0, 0);
    EXPECT_EQ(MixKeyDlgLeft, 123);
    EXPECT_EQ(MixKeyDlgTop, 77);
    first->destroy();
    auto second = Open(33258);
    EXPECT_EQ(second->windowRect().left, 123);
    EXPECT_EQ(second->windowRect().top, 77);
    second->destroy();
}

// The key level shows at once in the preview's picture: a dark picture over
// a test picture, keyed out at the highest black level.
TEST_F(MixKeyDialogTest, ThePreviewShowsTheLevelAsItMoves) {
    // Deselects the objects from SetUp, so that Open reads the dark clip placed below and the
    // slider changes that clip.
    video->ple_Flags = picture->ple_Flags = 0;
    const std::string dir = std::filesystem::path(HDDirectory).string();
    // Renders a two second uncompressed clip with ffmpeg into the projects folder and makes a
    // video project of it. Raw bgr24 keeps the dark grey at its exact value, on which the
    // brightness limits below depend. A failed project comes back as null and is caught by the
    // ASSERT after both calls.
    const auto make = [&](const char* name, const char* source) {
        const std::string out = dir + "/" + name;
        const std::string cmd = std::string("ffmpeg -nostdin -loglevel fatal -y -f lavfi -i ") +
                                source + " -c:v rawvideo -pix_fmt bgr24 '" + out + "'";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
        return CreateVideoProject(out.c_str(), song);
    };
    ProjektInfo* lower = make("lower.avi", "testsrc=size=64x48:rate=25:duration=2");
    ProjektInfo* upper = make("upper.avi", "color=c=0x101010:size=64x48:rate=25:duration=2");
    ASSERT_TRUE(lower && upper);
    VideoPreviewSurface surface;
    surface.Resize(64, 48);
    SetVideoPreviewSurface(&surface);
    for (SampleInfo* t : Tracks(song))
        t->si_Volume = 32768;
    Place(0, lower, 0, 0)->ple_End = 44100;
    PlayListEntry* keyed = Place(1, upper, 0, PLE_SELECTED);
    keyed->ple_End = 44100;
    keyed->ple_VideoParams[kBlackKeyLevel] = 0;
    // The objects from SetUp end at 1000 while the two clips run on to 44100, so the position
    // shown lies in the clips.
    song->pi_MarkedRange.mr_Start = 1000;
    auto dlg = Open(33256);
    // The key is switched on before the first picture is taken, so the two pictures differ by the
    // level alone.
    dlg->checkButton(479, 1);
    Click(*dlg, 479);
    // A copy, because the slider move draws into the same surface again.
    const std::vector<uint8_t> opaque = surface.composite;
    // Position 0 is the highest level, 100 percent of 255, up from the 0 set above.
    Slider(*dlg, 469)->moveTo(0);
    EXPECT_EQ(keyed->ple_VideoParams[kBlackKeyLevel], 255u);
    const std::vector<uint8_t> keyedOut = surface.composite;
    EXPECT_NE(opaque, keyedOut);
    // The dark picture hides the test picture until it is keyed out.
    size_t bright = 0;
    for (size_t i = 40; i < keyedOut.size(); ++i)
        bright += keyedOut[i] > 0x40;
    // The dark clip's bytes are 0x10, so values above 0x40 come from the test picture below it.
    // More than a quarter of them must show through.
    EXPECT_GT(bright, keyedOut.size() / 4);
    // Before the key takes effect nothing may exceed 0x20, which leaves some room above the clip's
    // own 0x10.
    for (size_t i = 40; i < opaque.size(); ++i)
        ASSERT_LE(opaque[i], 0x20) << i;
    dlg->destroy();
    // The surface is a local, so the preview must let go of it before the test returns.
    SetVideoPreviewSurface(nullptr);
}

// The settings of the system settings dialog, kept and given back.
class SystemSettingsDialogTest : public ArrangeWindowTest {
protected:
    void SetUp() override {
        ArrangeWindowTest::SetUp();
        savedInfo = gProcessorInfo;
        savedFlags2 = OptionFlags2;
    }
    // A dialog is still open here when a failed ASSERT ended the test early. It goes before the
    // base teardown because the main frame is its parent.
    void TearDown() override {
        if (dlg && dlg->exists())
            dlg->destroy();
        dlg.reset();
        gProcessorInfo = savedInfo;
        OptionFlags2 = savedFlags2;
        ArrangeWindowTest::TearDown();
    }
    // A failed ASSERT in here leaves this method but not the test that called it.
    void Open() {
        dlg = std::make_unique<CSystemSettingsDlg>(g_pMainFrame);
        ASSERT_TRUE(dlg->createModeless());
    }
    void Ok() { dlg->sendMessage(platform::WM_COMMAND, IDOK, 0); }
    std::unique_ptr<CSystemSettingsDlg> dlg;
    CProcessorInfo savedInfo;
    uint32_t savedFlags2 = 0;
};

// The buffer buttons halve or double a setting and the count buttons step it by one, stopping at
// the ends of the range. For instance 131072 doubles to 262144 and the second click changes
// nothing, while 2048 halved twice is 512.
TEST_F(SystemSettingsDialogTest, TheStepButtonsKeepTheirRangesAndWriteAtOnce) {
    struct Case {
        const char* what;
        // Sets bit 0x20 of OptionFlags2, which decides the variable a button writes: 128 doubles
        // StudioBuffer without it and StudioBufferDirectSound with it.
        bool ring;
        int32_t* setting;
        int32_t before;
        std::vector<int> clicks;
        int32_t after;
        int edit;
    } cases[] = {
        {"64 halves no further", false, &StudioBuffer, 64, {127}, 64, 118},
        {"128 halves", false, &StudioBuffer, 128, {127}, 64, 118},
        {"131072 doubles once", false, &StudioBuffer, 131072, {128, 128}, 262144, 118},
        {"ring multitrack", true, &StudioBufferDirectSound, 4096, {128}, 8192, 118},
        {"audio buffer", false, &TestBuffer1, 2048, {125, 125}, 512, 115},
        {"ring audio buffer", true, &TestBuffer2, 262144, {126}, 262144, 115},
        {"count 2 goes no lower", false, &PlayBufferNumber, 2, {136}, 2, 122},
        {"count 9 goes no higher", false, &PlayBufferNumber, 8, {137, 137}, 9, 122},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OptionFlags2 = c.ring ? (OptionFlags2 | 0x20) : (OptionFlags2 & ~0x20u);
        *c.setting = c.before;
        Open();
        for (int id : c.clicks)
            Click(*dlg, id);
        EXPECT_EQ(*c.setting, c.after);
        EXPECT_EQ(dlg->getItemText(c.edit), std::to_string(c.after));
        // Cancel keeps what the buttons wrote.
        dlg->sendMessage(platform::WM_COMMAND, IDCANCEL, 0);
        EXPECT_EQ(*c.setting, c.after);
        dlg->destroy();
    }
}

// Checks what OK stores and that one refused field keeps the dialog open with the settings as they
// were. The buffer count is brought into the range of the output: 3 becomes 1 with ring output,
// and 1 becomes 2 without it.
TEST_F(SystemSettingsDialogTest, OkStoresTheFieldsAndRefusesWhatTheSettingsCannotHold) {
    struct Case {
        const char* what;
        bool ring;
        int32_t count;
        // Texts by control id, put into the fields after the dialog has filled them.
        std::map<int, std::string> typed;
        bool refused; // a message, the dialog stays open, nothing stored
        int32_t countAfter;
        // The field is in kByte and the setting in bytes, held in 32 signed bits. 2097151 * 1024 =
        // 2147482624 still fits, while 2097152 * 1024 = 2147483648 is one above the largest value.
        int32_t maxWaveLen;
    } cases[] = {
        {"ring output takes one buffer", true, 3, {}, false, 1, 1000 * 1024},
        {"wave-out two at least", false, 1, {}, false, 2, 1000 * 1024},
        {"kByte times 1024", false, 4, {{106, "2097151"}}, false, 4, 2097151 * 1024},
        {"2097152 kByte overflow", false, 4, {{106, "2097152"}}, true, 4, 1000 * 1024},
        {"a folder of 300 bytes", false, 4, {{101, std::string(300, 'a')}}, true, 4, 1000 * 1024},
        {"259 bytes fit", false, 4, {{108, "/" + std::string(258, 'v')}}, false, 4, 1000 * 1024},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OptionFlags2 = c.ring ? (OptionFlags2 | 0x20) : (OptionFlags2 & ~0x20u);
        PlayBufferNumber = c.count;
        MaxWaveLen = 1000 * 1024;
        const std::string import = ImportDirectory1;
        const std::string vip = VipDirectory;
        Open();
        for (const auto& [id, text] : c.typed)
            dlg->setItemText(id, text);
        // Queued before OK is pressed, because the message box runs inside that call.
        if (c.refused)
            driver.expectMessageBox(IDOK);
        Ok();
        EXPECT_EQ(driver.pending(), 0u);
        EXPECT_EQ(dlg->ended(), !c.refused);
        EXPECT_EQ(PlayBufferNumber, c.countAfter);
        EXPECT_EQ(MaxWaveLen, c.maxWaveLen);
        EXPECT_EQ(ImportDirectory1, import);
        // The accepted folder is stored exactly as typed, with no slash added.
        EXPECT_EQ(VipDirectory, c.typed.count(108) ? c.typed.at(108) : vip);
        dlg->destroy();
        std::snprintf(VipDirectory, sizeof VipDirectory, "%s", vip.c_str());
    }
    // The last message belongs to the 300 byte folder, as the case after it is accepted without
    // one. This check therefore depends on the order of the table.
    EXPECT_NE(driver.seen().back().text.find("trop long"), std::string::npos);
}

TEST_F(SystemSettingsDialogTest, ABrowseButtonWritesTheChosenFolderAtOnce) {
    struct Case {
        int button;
        int edit;
        char* folder;
        // The expected captions are in Latin-1 bytes. The literals are split after the escapes
        // because a hex escape takes in all hex digits that follow: unsplit, the f of "finir"
        // would become part of \xE9.
        const char* title;
    } cases[] = {
        {129, 101, ImportDirectory1,
         "D\xE9"
         "finir le chemin d'acc\xE8"
         "s pour l'Import/Export..."},
        {130, 104, HDDirectory,
         "D\xE9"
         "finir le chemin d'acc\xE8"
         "s pour les projets-HD..."},
        {138, 109, AltHDDirectory,
         "D\xE9"
         "finir le chemin d'acc\xE8"
         "s pour les projets-HD..."},
        {132, 108, VipDirectory,
         "D\xE9"
         "finir le chemin d'acc\xE8"
         "s pour les projets virtuels..."},
    };
    // Worked out once before the loop, since one of the cases rewrites HDDirectory itself.
    const std::string chosen = std::filesystem::path(HDDirectory).parent_path().string();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        const std::string before = c.folder;
        Open();
        ScriptedModalDriver::Answer a;
        a.kind = ModalKind::FileDialog;
        a.endCode = IDOK;
        // The scripted dialog returns a file name inside the folder. The setting must hold the
        // folder part alone, with its closing slash.
        a.result = chosen + "/DUMMY.XXX";
        // Capturing the case by reference is fine here, as the answer is used up by the click in
        // the same pass of the loop.
        a.inspect = [&c](ModalRequest& r) { EXPECT_EQ(r.caption, c.title); };
        driver.expect(a);
        Click(*dlg, c.button);
        EXPECT_EQ(std::string(c.folder), chosen + "/");
        EXPECT_EQ(dlg->getItemText(c.edit), chosen + "/");
        // A cancelled browse keeps the folder.
        ScriptedModalDriver::Answer no;
        no.kind = ModalKind::FileDialog;
        no.endCode = IDCANCEL;
        driver.expect(no);
        Click(*dlg, c.button);
        EXPECT_EQ(std::string(c.folder), chosen);
        EXPECT_EQ(driver.pending(), 0u);
        dlg->destroy();
        std::snprintf(c.folder, kSettingsPathChars, "%s", before.c_str());
    }
}

// The processor as scripted probes describe it.
bool NoCpuid(uint32_t, CpuidRegisters&) {
    return false;
}
// Reports SSE (bit 25) and MMX (bit 23) in EDX of leaf 1. Other leaves succeed with all registers
// zero.
bool SseCpuid(uint32_t leaf, CpuidRegisters& r) {
    r = {};
    if (leaf == 1)
        r.edx = (1u << 25) | (1u << 23);
    return true;
}
bool Runs() {
    return true;
}
bool Faults() {
    return false;
}

// The box needs both the cpuid bit and a probe that runs; if either is missing it is disabled and
// unticked. A click writes to gProcessorInfo at once, without OK.
TEST_F(SystemSettingsDialogTest, TheSseBoxFollowsTheProcessor) {
    struct Case {
        const char* what;
        ProcessorProbes probes;
        bool enabled;
        bool ticked;
    } cases[] = {
        {"SSE that runs", {SseCpuid, Runs}, true, true},
        {"SSE that faults", {SseCpuid, Faults}, false, false},
        {"no cpuid", {NoCpuid, Runs}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Puts the scripted processor into the global the dialog reads, so it must come before
        // Open. TearDown restores the real one.
        gProcessorInfo.Detect(c.probes);
        Open();
        EXPECT_EQ(dlg->getItem(483)->isEnabled(), c.enabled);
        EXPECT_EQ(dlg->isButtonChecked(483), c.ticked ? 1 : 0);
        if (c.enabled) {
            dlg->checkButton(483, 0);
            Click(*dlg, 483);
            EXPECT_EQ(gProcessorInfo.useSse, 0);
            EXPECT_FALSE(gProcessorInfo.UsesSse());
            dlg->checkButton(483, 1);
            Click(*dlg, 483);
            EXPECT_TRUE(gProcessorInfo.UsesSse());
        }
        dlg->destroy();
    }
}

// Keeps both option words, which these tests overwrite whole, and gives them back afterwards.
class AVOptionsDialogTest : public ArrangeWindowTest {
protected:
    void SetUp() override {
        ArrangeWindowTest::SetUp();
        flags = OptionFlags;
        flags2 = OptionFlags2;
    }
    void TearDown() override {
        OptionFlags = flags;
        OptionFlags2 = flags2;
        ArrangeWindowTest::TearDown();
    }
    // Opens, sets the boxes (id, checked), presses OK.
    void Run(const std::vector<std::pair<int, int>>& boxes, bool clickBeat = false) {
        CAVOptionsDlg dlg(g_pMainFrame);
        ASSERT_TRUE(dlg.createModeless());
        for (auto [id, on] : boxes)
            dlg.checkButton(id, on);
        // Sends the click of box 300 after the boxes are set, so that its handler works on the new
        // states. Without it the boxes are first read at OK.
        if (clickBeat)
            Click(dlg, 300);
        dlg.sendMessage(platform::WM_COMMAND, IDOK, 0);
        dlg.destroy();
    }
    uint32_t flags = 0, flags2 = 0;
};

TEST_F(AVOptionsDialogTest, EachBoxGoesBothWays) {
    struct Case {
        int id;
        uint32_t* word;
        uint32_t bit;
        // False for bits stored the other way round, where ticking the box clears the bit.
        bool setWhenOn;
    } cases[] = {
        {295, &OptionFlags, 0x800000, false},   {298, &OptionFlags, 0x1000000, false},
        {299, &OptionFlags, 0x10000000, false}, {293, &OptionFlags, 0x200000, true},
        {294, &OptionFlags, 0x400000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        for (int on : {1, 0}) {
            // Background bits outside the tested ones; they must come through OK unchanged.
            OptionFlags = 0x5;
            OptionFlags2 = 0x3;
            Run({{c.id, on}});
            // Box 295 is stored inverted: ticked gives (true == false), so its bit must be clear,
            // and unticked gives (false == false), so it must be set.
            const bool set = (on == 1) == c.setWhenOn;
            EXPECT_EQ((*c.word & c.bit) != 0, set);
            EXPECT_EQ(OptionFlags & ~c.bit, 0x5u);
            EXPECT_EQ(OptionFlags2, 0x3u);
        }
    }
    // The dialog shows what is stored.
    OptionFlags = 0x800000 | 0x200000;
    OptionFlags2 = 0x100 | 0x80 | 0x10;
    CAVOptionsDlg dlg(g_pMainFrame);
    ASSERT_TRUE(dlg.createModeless());
    // Inverted: 0x800000 is set, so 295 is off, and 0x1000000 is clear, so 298 is on.
    EXPECT_EQ(dlg.isButtonChecked(295), 0);
    EXPECT_EQ(dlg.isButtonChecked(298), 1);
    EXPECT_EQ(dlg.isButtonChecked(293), 1);
    EXPECT_EQ(dlg.isButtonChecked(294), 0);
    // In OptionFlags2 bit 0x100 ticks 300, 0x80 ticks 643 and 0x10 ticks 538.
    EXPECT_EQ(dlg.isButtonChecked(300), 1);
    EXPECT_EQ(dlg.isButtonChecked(643), 1);
    EXPECT_EQ(dlg.isButtonChecked(538), 1);
    EXPECT_TRUE(dlg.getItem(642)->isEnabled());
    dlg.destroy();
}

// Box 300 stands for 0x100, 642 for 0x40 and 643 for 0x80. Clicking 300 off takes all three from
// 0x1FF and leaves 0x3F; clicking it on adds 0x100 and 0x40, so 0x1 becomes 0x141. Unticking just
// 642 and 643 keeps 0x100, so 0x1C1 becomes 0x101.
TEST_F(AVOptionsDialogTest, TheBeatMarkerBitsAndTheCdBox) {
    struct Case {
        const char* what;
        uint32_t before;
        std::vector<std::pair<int, int>> boxes;
        bool clickBeat;
        // Written to the profile before the dialog opens. With 0, box 538 has no effect either way
        // and bit 0x10 stays as it was.
        long cdSupport;
        uint32_t after;
    } cases[] = {
        {"300 off clears only its three bits", 0x1FF, {{300, 0}}, true, 1, 0x3F},
        {"300 on chooses 642", 0x1, {{300, 1}}, true, 1, 0x141},
        {"643 sets both", 0x1, {{300, 1}, {642, 0}, {643, 1}}, false, 1, 0x1C1},
        {"neither clears both", 0x1C1, {{642, 0}, {643, 0}}, false, 1, 0x101},
        {"538 without CD support", 0x0, {{538, 1}}, false, 0, 0x0},
        {"538 with CD support", 0x0, {{538, 1}}, false, 1, 0x10},
        {"538 off with CD support", 0x10, {{538, 0}}, false, 1, 0x0},
        {"538 off without CD support", 0x10, {{538, 0}}, false, 0, 0x10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(theApp.WriteProfileNumber("Special", "AudioCDFileManager", c.cdSupport));
        OptionFlags2 = c.before;
        Run(c.boxes, c.clickBeat);
        EXPECT_EQ(OptionFlags2, c.after);
    }
}

} // namespace
