// The synthesizer host against the plug-in of the build and a logging test
// plug-in: objects made from plug-in files, instances shared by stereo
// partners and copies, the messages as they arrive, the callback, drops, and
// offline renders whose onsets a detector finds on the pattern's steps.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "arranger/audio/engine_state.h"
#include "arranger/audio/midi/synth_host.h"
#include "arranger/audio/tests/playback_fixture.h"
#include "arranger/audio/tests/synth_fixture.h"
#include "arranger/model/files/media/media_kind.h"
#include "arranger/model/files/project/project_io.h"
#include "arranger/model/project/arrangement/entry_operations.h"
#include "arranger/model/project/arrangement/records.h"
#include "platform/audio/null_backend.h"
#include "platform/core/fixed_text.h"
#include "platform/mmio/mmio.h"
#include "platform/plugin/plugin.h"
#include "platform/profile/folders.h"
#include "platform/timer/clock.h"
#include "platform/timer/periodic_timer.h"

namespace {

// The logging plug-in's own view of what it received.
class PluginLog {
public:
    // Resolves the log's three functions and empties it, so messages from earlier tests don't
    // count. The load is checked with EXPECT because a fatal assertion cannot be used in a
    // constructor.
    PluginLog() {
        EXPECT_TRUE(library_.load(SynthPath("log_synth.syn"))) << library_.error();
        count_ = library_.function<int32_t (*)()>("LogSynthCount");
        at_ = library_.function<int32_t (*)(int32_t, TSynthHostRecord**)>("LogSynthMessage");
        clear_ = library_.function<void (*)()>("LogSynthClear");
        clear_();
    }
    // Copies the log in index order. The record pointers serve to tell instances apart: after a
    // close message the record may be gone, so compare the addresses and don't read through them.
    std::vector<std::pair<int32_t, TSynthHostRecord*>> Messages() const {
        std::vector<std::pair<int32_t, TSynthHostRecord*>> out;
        for (int32_t i = 0; i < count_(); ++i) {
            TSynthHostRecord* r = nullptr;
            const int32_t m = at_(i, &r);
            out.emplace_back(m, r);
        }
        return out;
    }
    // For tests that care about which messages came and in what order, but not about their
    // instance.
    std::vector<int32_t> Codes() const {
        std::vector<int32_t> out;
        for (const auto& m : Messages()) {
            out.push_back(m.first);
        }
        return out;
    }
    void Clear() { clear_(); }

private:
    platform::PluginLibrary library_;
    int32_t (*count_)() = nullptr;
    int32_t (*at_)(int32_t, TSynthHostRecord**) = nullptr;
    void (*clear_)() = nullptr;
};

using Messages = std::vector<int32_t>;

std::pair<int32_t, TSynthHostRecord*> Sent(int32_t message, TSynthHostRecord* record) {
    return {message, record};
}

// The logging plug-in's two-track object placed as a stereo pair on the
// first two tracks of a four-track arrangement.
class LoggedPairTest : public SynthHostTest {
protected:
    // The object's tracks 0 and 1 go to the same tracks of the arrangement with equal start and
    // length, which makes the two entries the stereo pair the tests rely on.
    void SetUp() override {
        SynthHostTest::SetUp();
        object = Object("log_synth.syn", nullptr);
        ASSERT_NE(object, nullptr);
        song = Song(4, 44100);
        left = PlaceSynth(song, 0, object, 0, 1000, 5000);
        right = PlaceSynth(song, 1, object, 1, 1000, 5000);
    }
    // Built with the fixture, before SetUp, so it also holds what creating and placing the object
    // sent. Tests clear it before the step they examine.
    PluginLog log;
    ProjektInfo* object = nullptr;
    ProjektInfo* song = nullptr;
    PlayListEntry* left = nullptr;
    PlayListEntry* right = nullptr;
};

TEST_F(SynthHostTest, OnlyBarePlugInFilesOfTheSynthFolderAreLoaded) {
    PluginLog log;
    ASSERT_EQ(ProbeSynthPlugin(SynthPath("log_synth.syn").c_str()), 1);
    EXPECT_EQ(CurrentFileFormat.channels, 2) << "an answer of 0 counts as two tracks";
    // Four bars at 120 BPM: 16 beats of half a second are 8 s, times 44100 is 352800.
    EXPECT_EQ(CurrentFileFormat.length, 352800);
    EXPECT_EQ(log.Codes(), (Messages{kSynthMsgQueryType}));

    const std::string outside = (folder / "log_synth.syn").string();
    // The copy has the same bytes as the plug-in accepted above, so only its location can cause
    // the refusal.
    std::filesystem::copy_file(SynthPath("log_synth.syn"), outside);
    log.Clear();
    // Probing and creating must both refuse each path: a copy in another folder, a file that is no
    // library, a plug-in without the entry point, a path that leaves the folder and returns, and a
    // missing file.
    for (const std::string& path :
         {outside, SynthPath("NotElf.syn"), SynthPath("no_entry_synth.syn"),
          SynthPath("../Synth/log_synth.syn"), SynthPath("missing.syn")}) {
        EXPECT_EQ(ProbeSynthPlugin(path.c_str()), 0) << path;
        EXPECT_EQ(CreateSynthObject(path.c_str(), nullptr), nullptr) << path;
    }
    EXPECT_TRUE(log.Codes().empty()) << "a copy outside the Synth folder is never run";
}

TEST_F(SynthHostTest, WithoutACurrentProjectAnObjectRunsTenThousandSecondsAt44100) {
    PluginLog log;
    ProjektInfo* object = Object("log_synth.syn", nullptr);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->pi_Rate, 44100);
    // 10000 s times 44100 frames; the product still fits in the signed 32-bit size.
    EXPECT_EQ(object->pi_Size, 441000000);
    EXPECT_EQ(object->pi_TrackCount, 2);
    EXPECT_NE(object->pi_SynthEntryPoint, nullptr);
    ProjektInfo* at48 = Object("log_synth.syn", Song(1, 48000));
    EXPECT_EQ(at48->pi_Size, 48000) << "one second at the current project's rate";
}

// Follows the shared record's count: 2 for the pair, 3 with the sharing copy, 2 once that is
// freed, 1 after the right entry is deleted. The left entry's deletion takes it to 0, and only
// then are the editor hidden and the instance closed.
TEST_F(LoggedPairTest, StereoPartnersShareOneRecordAndTheLastDeleteClosesIt) {
    ASSERT_NE(left->ple_Synth, nullptr);
    EXPECT_EQ(right->ple_Synth, left->ple_Synth);
    EXPECT_EQ(left->ple_Synth->sh_RefCount, 2);
    EXPECT_EQ(left->ple_Synth->sh_Owner, left);
    EXPECT_EQ(left->ple_Synth->sh_Size, kSynthHostRecordSize);
    EXPECT_EQ(left->ple_Synth->sh_Format.wf_SamplesPerSec, 44100u);

    // A second object of its own on the third track.
    PlayListEntry* other = PlaceSynth(song, 2, object, 0, 9000, 2000);
    ASSERT_NE(other->ple_Synth, left->ple_Synth);
    log.Clear();
    // Three entries exist but only two instances, so a broadcast made per entry would log three
    // messages.
    NotifyAllSynths(kSynthMsgTransportStart);
    const auto told = log.Messages();
    ASSERT_EQ(told.size(), 2u) << "each instance once";
    EXPECT_EQ(told[0], Sent(kSynthMsgTransportStart, left->ple_Synth));
    EXPECT_EQ(told[1], Sent(kSynthMsgTransportStart, other->ple_Synth));

    // Copies: mode 0 shares, mode 1 opens an instance with the source's
    // record bytes.
    PlayListEntry* shared = CreatePlayListEntry(__FILE__, __LINE__);
    EXPECT_EQ(CopyPlayListEntry(shared, left, 0), 1);
    EXPECT_EQ(shared->ple_Synth, left->ple_Synth);
    EXPECT_EQ(left->ple_Synth->sh_RefCount, 3);
    log.Clear();
    PlayListEntry* own = CreatePlayListEntry(__FILE__, __LINE__);
    EXPECT_EQ(CopyPlayListEntry(own, left, 1), 1);
    ASSERT_NE(own->ple_Synth, nullptr);
    EXPECT_NE(own->ple_Synth, left->ple_Synth);
    EXPECT_EQ(own->ple_Synth->sh_RefCount, 1);
    EXPECT_EQ(own->ple_Synth->sh_Owner, own);
    // Opening is the only message here: the new instance gets its state through the copied record
    // bytes, not through a save and load.
    EXPECT_EQ(log.Codes(), (Messages{kSynthMsgOpen}));
    PlayListEntry* none = CreatePlayListEntry(__FILE__, __LINE__);
    // The right entry shares the record without being its owner, which is the left one.
    EXPECT_EQ(CopyPlayListEntry(none, right, 1), 1);
    EXPECT_EQ(none->ple_Synth, nullptr) << "another track's copy is relinked later";
    for (PlayListEntry* e : {shared, own, none}) {
        FreePlayListEntry(e);
    }
    EXPECT_EQ(left->ple_Synth->sh_RefCount, 2);

    // Drops whatever freeing the copies sent, so the log below holds the two deletions alone.
    log.Clear();
    // Kept because the left entry is gone when the log is compared; only the address is used.
    TSynthHostRecord* record = left->ple_Synth;
    DeletePlayListEntry(TrackAt(song, 1), right);
    EXPECT_TRUE(log.Codes().empty());
    DeletePlayListEntry(TrackAt(song, 0), left);
    const auto closed = log.Messages();
    ASSERT_EQ(closed.size(), 2u);
    EXPECT_EQ(closed[0], Sent(kSynthMsgHideEditor, record));
    EXPECT_EQ(closed[1], Sent(kSynthMsgClose, record));
}

void* ChildOfEditor(void* window);
void* gEditor = nullptr;
// Its address stands for a window handle; the value is not used.
int gChild = 0;

// The parent hook for the drop test: the fake child leads to the editor, and another window has no
// parent, so the search ends there.
void* ChildOfEditor(void* window) {
    return window == &gChild ? gEditor : nullptr;
}

TEST_F(LoggedPairTest, TheCallbackAndDropsFindTheirEntry) {
    // No entry uses this record. The notice still names the left entry, so the 0 shows that the
    // record decides and the entry pointer alone is not enough.
    TSynthHostRecord stranger{};
    TSynthNotice unknown{0, 0, left, &stranger};
    EXPECT_EQ(SynthHostCallback(kSynthNoticePatternChanged, &unknown), 0);
    EXPECT_EQ(left->ple_Flags & PLE_REDRAW_SECTION, 0u);
    EXPECT_EQ(services.Count("RedrawArrangement"), 0);

    TSynthNotice known{0, 0, left, left->ple_Synth};
    // Called through the pointer in the record, the way a plug-in reaches the host, and not by the
    // function's name as above.
    EXPECT_EQ(left->ple_Synth->sh_Callback(kSynthNoticePatternChanged, &known), 1);
    EXPECT_NE(left->ple_Flags & PLE_REDRAW_SECTION, 0u);
    EXPECT_NE(right->ple_Flags & PLE_REDRAW_SECTION, 0u) << "and its stereo partner";
    EXPECT_EQ(services.Count("RedrawArrangement"), 1);
    // Notice 6 marks an editor as active and selects accelerator table 3; notice 7 undoes both and
    // returns to table 2. The calls collected below must show 3, then 2.
    EXPECT_EQ(SynthHostCallback(6, &known), 1);
    EXPECT_EQ(Playback().SynthEditorActive.load(), 1);
    EXPECT_EQ(SynthHostCallback(7, &known), 1);
    EXPECT_EQ(Playback().SynthEditorActive.load(), 0);
    const auto keys = services.Calls();
    std::vector<int64_t> tables;
    for (const auto& c : keys) {
        if (c.what == "SwitchAcceleratorTable") {
            tables.push_back(c.args[0]);
        }
    }
    EXPECT_EQ(tables, (std::vector<int64_t>{3, 2}));

    // Table 3 is table 2 without the keys the editor takes.
    const platform::AcceleratorTable* main = script().accelerators(2);
    const platform::AcceleratorTable* editor = script().accelerators(3);
    ASSERT_NE(main, nullptr);
    ASSERT_NE(editor, nullptr);
    // Counts the keys with Control or Alt in the main table. Equal counts together with the loop
    // below show that the editor's table keeps no plain key and has as many modified ones.
    size_t modified = 0;
    for (const platform::Accelerator& a : main->entries) {
        modified += a.control || a.alt ? 1 : 0;
    }
    EXPECT_EQ(editor->entries.size(), modified);
    for (const platform::Accelerator& a : editor->entries) {
        EXPECT_TRUE(a.control || a.alt) << a.key;
    }

    // Set before the hook is installed, since ChildOfEditor answers with this pointer.
    gEditor = left->ple_Synth->sh_EditorWindow;
    InstallSynthWindowParent(ChildOfEditor);
    log.Clear();
    // The file need not exist: the host only passes its path and the drop position to the plug-in
    // through the record.
    EXPECT_EQ(DropFileOnSynthEditor(song, 12, 34, &gChild, "C:\\HDP\\loop.mid"), 1);
    EXPECT_EQ(log.Codes(), (Messages{kSynthMsgFileDropped}));
    EXPECT_EQ(left->ple_Synth->sh_DropX, 12);
    EXPECT_STREQ(left->ple_Synth->sh_DropFile, "C:\\HDP\\loop.mid");
    // The hook gives this window no parent, so no entry is found.
    int elsewhere = 0;
    EXPECT_EQ(DropFileOnSynthEditor(song, 1, 1, &elsewhere, "x.mid"), 0);
    // The hook is global and would otherwise stay in force for later tests.
    InstallSynthWindowParent(nullptr);
}

TEST_F(LoggedPairTest, TheEditorShowsTheNumberedNameOfItsObject) {
    PlayListEntry* a = left;
    // Starts at 500, before the pair at 1000, yet gets number 3 below: the numbers follow the
    // tracks, not the start times.
    PlayListEntry* b = PlaceSynth(song, 2, object, 0, 500, 100);
    for (PlayListEntry* e : {a, right, b}) {
        // All three begin with the object's plain name, so the numbers seen later come from
        // opening the editor.
        platform::CopyCut(e->ple_Name, object->pi_Name);
    }
    log.Clear();
    ShowSynthEditor(b);
    EXPECT_STREQ(a->ple_Name, "log_synth.syn (1)");
    EXPECT_STREQ(right->ple_Name, "log_synth.syn (2)");
    EXPECT_STREQ(b->ple_Name, "log_synth.syn (3)");
    // The record carries the name too, so the plug-in's editor can show it.
    EXPECT_STREQ(b->ple_Synth->sh_Name, "log_synth.syn (3)");
    EXPECT_EQ(b->ple_Synth->sh_Owner, b);
    EXPECT_EQ(log.Codes(), (Messages{kSynthMsgShowEditor}));
}

TEST_F(LoggedPairTest, RenderedBlocksComeFromTheEntrysInstanceAtItsSourcePosition) {
    // Filled with -1, which the plug-in's constant 1000 cannot be mistaken for. With offset 4 and
    // 10 frames, indexes 4 to 13 are written and both neighbours must keep -1.
    std::vector<int16_t> block(64, -1);
    log.Clear();
    EXPECT_EQ(
        RenderSynthBlock(song, TrackAt(object, 1), right, block.data(), 4, 10, 77, 48000, 133.0),
        1);
    const auto sent = log.Messages();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].first, kSynthMsgRender);
    EXPECT_NE(sent[0].second, left->ple_Synth) << "message 7 goes with a render copy";
    EXPECT_EQ(block[3], -1);
    EXPECT_EQ(block[4], 1000);
    EXPECT_EQ(block[13], 1000);
    EXPECT_EQ(block[14], -1);
    // The block was rendered at 48000 and 133 BPM, but those values went into the copy; the record
    // shared by the pair keeps 44100 and tempo 0.
    EXPECT_EQ(left->ple_Synth->sh_Format.wf_SamplesPerSec, 44100u)
        << "the shared record is left as it was";
    EXPECT_EQ(left->ple_Synth->sh_Tempo, 0.0f);
    EXPECT_EQ(FourBarLength(120.0f, 44100), 352800);
}

TEST_F(LoggedPairTest, ThePatternPlaysTheObjectThroughTheEntrysInstanceForSixteenBeats) {
    const std::string path = (folder / "pattern.wav").string();
    platform::ManualClock clock;
    platform::FileAudioBackend backend(path, clock, false);
    platform::ManualTimer timer;
    // The environment holds the addresses of these locals, so it is replaced by an empty one
    // before they go out of scope.
    InstallPlaybackEnvironment({&backend, &frame, &clock, &timer});
    song->pi_Tempo = 240.0;
    log.Clear();
    ASSERT_EQ(PlaySynthPattern(left), 1);
    EXPECT_EQ(object->pi_SynthEntry, left);
    EXPECT_EQ(object->pi_SynthEntry2, right);
    // Sixteen beats at 240 BPM last 4 s, half the span at 120 BPM.
    EXPECT_EQ(object->pi_MarkedRange.mr_End, FourBarLength(240.0f, 44100));
    // Each pass moves the clock by 20 ms, feeds the device and handles what is pending. The limit
    // of 4000 passes, 80 s on the clock, keeps a playback that never ends from hanging the test.
    for (int i = 0; i < 4000 && Playback().PlayingFlag.load(); ++i) {
        clock.advance(20);
        backend.service();
        Pump();
        PollPlayPosition(&Playback().PlayUnits[0]);
    }
    // Needed when the loop ran into its limit. Stopping, closing and the last pump come before the
    // environment is removed, because they still work with the device and the clock.
    StopPlayback();
    CloseAllPlayUnits();
    Pump();
    InstallPlaybackEnvironment({});
    int renders = 0;
    for (const auto& m : log.Messages()) {
        renders += m.first == kSynthMsgRender ? 1 : 0;
    }
    EXPECT_GT(renders, 0);
    const std::vector<int16_t> played = ReadWaveData(path);
    // Fewer zeros than samples means that at least one sample was not silent.
    EXPECT_NE(std::count(played.begin(), played.end(), int16_t{0}),
              static_cast<long>(played.size()))
        << "the plug-in's constant is heard";
}

// Onset times in seconds that the detector finds in a WAVE file.
std::vector<double> Onsets(const std::string& wave) {
    const std::string command = "aubioonset -O energy -M 0.2 -i '" + wave + "' 2>/dev/null";
    std::vector<double> out;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe) {
        return out;
    }
    double t = 0;
    while (std::fscanf(pipe.get(), "%lf", &t) == 1) {
        out.push_back(t);
    }
    return out;
}

// One tempo and sample rate of the render test; name becomes the suffix of the test's name.
struct RenderCase {
    const char* name;
    double tempo;
    int32_t rate;
};

class SynthRenderTest : public SynthHostTest, public ::testing::WithParamInterface<RenderCase> {
protected:
    // Plays the arrangement once through the file device into path.
    void Render(ProjektInfo* song, const std::string& path) {
        platform::ManualClock clock;
        platform::FileAudioBackend backend(path, clock, false);
        platform::ManualTimer timer;
        InstallPlaybackEnvironment({&backend, &frame, &clock, &timer});
        song->pi_PlayFlags = PF_ONCE;
        song->pi_MarkedRange.mr_Start = 0;
        // The marked range covers the whole arrangement, so the silence before and after the
        // object is rendered too and onset times count from frame 0.
        song->pi_MarkedRange.mr_End = song->pi_Size;
        ASSERT_EQ(PlayDocument(song, 0, 0), 1);
        for (int i = 0; i < 4000 && Playback().PlayingFlag.load(); ++i) {
            clock.advance(20);
            backend.service();
            Pump();
            PollPlayPosition(&Playback().PlayUnits[0]);
        }
        // Playback must have ended by itself and not through the loop's limit.
        EXPECT_EQ(Playback().PlayingFlag.load(), 0);
        CloseAllPlayUnits();
        Pump();
        InstallPlaybackEnvironment({});
    }
};

TEST_P(SynthRenderTest, NotesSoundOnTheirStepsAndASavedArrangementRendersTheSame) {
    const RenderCase& c = GetParam();
    // The onset detector is an outside program; without it the test is skipped, not failed.
    if (std::system("command -v aubioonset >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "aubioonset is not installed (tools/install-deps)";
    }
    ProjektInfo* song = Song(2, c.rate);
    song->pi_Tempo = c.tempo;
    // The plug-in rounds a step to whole samples, half way to even.
    const double exact = c.rate * 15.0 / c.tempo;
    // A step is a quarter of a beat, 15 / tempo seconds. At 120 BPM and 44100 it is 5512.5
    // samples: half of that is 2756.25, rounded 2756, doubled 5512, the even neighbour. At 140 BPM
    // it is exactly 4725, at 48000 and 120 BPM exactly 6000.
    const double step = std::fabs(exact - std::trunc(exact)) == 0.5 ? 2.0 * std::round(exact / 2.0)
                                                                    : std::round(exact);
    const int32_t at = c.rate / 4;
    const int32_t length = static_cast<int32_t>(16 * step);
    // A quarter second of silence before the object and half a second after: at 120 BPM and 44100
    // that is 11025 + 88192 + 22050 = 121267 frames.
    song->pi_Size = at + length + c.rate / 2;
    ProjektInfo* object = Object("Ravlin.syn", song);
    ASSERT_NE(object, nullptr);
    PlayListEntry* e = PlaceSynth(song, 0, object, 0, at, length);
    const std::vector<uint8_t> state = QuarterNotes();
    ASSERT_EQ(LoadState(e, state), 1);
    // A quiet sine, under one percent of full scale, sounds beneath the notes. The detector must
    // still find just the four onsets.
    ProjektInfo* tone = Source("tone.wav", length, 1, [rate = c.rate](int32_t f, int32_t) {
        return static_cast<int16_t>(300.0 * std::sin(2.0 * M_PI * 220.0 * f / rate));
    });
    Place(song, 1, tone, at, 0, length);
    tone->pi_Changes = 1;

    const std::string first = (folder / "first.wav").string();
    Render(song, first);
    const std::vector<double> onsets = Onsets(first);
    ASSERT_EQ(onsets.size(), 4u) << ::testing::PrintToString(onsets);
    for (int k = 0; k < 4; ++k) {
        // Quarter notes lie four steps apart. At 120 BPM and 44100, note 1 is due at (11025 +
        // 22048) / 44100, about 0.75 s. The 15 ms allowed are far less than a step of 125 ms.
        const double want = (at + 4 * k * step) / c.rate;
        EXPECT_NEAR(onsets[static_cast<size_t>(k)], want, 0.015) << "note " << k;
    }
    std::printf("[ onsets   ] %s:", c.name);
    for (double t : onsets) {
        std::printf(" %.4f", t);
    }
    std::printf(" (steps of %.0f samples)\n", step);

    // Saved, read again and rendered: the same bytes.
    std::snprintf(song->pi_Name, sizeof song->pi_Name, "Synth.VIP");
    std::snprintf(song->pi_Folder, sizeof song->pi_Folder, "%s", folder.c_str());
    ASSERT_EQ(SaveProject(0, song), 1) << ::testing::PrintToString(services.Texts("MessageBox"));
    const std::string saved = (folder / "Synth.VIP").string();
    const std::vector<uint8_t> synt = ChunkData(saved, "synt");
    EXPECT_EQ(synt.size(), 1036u);
    EXPECT_EQ(synt, state) << "message 6 writes the state that message 5 read";
    // The first arrangement is dropped before loading, so the second render depends on what was
    // saved.
    Forget(song);
    // Clears the calls made while saving, so the dialogs counted below belong to the load.
    services.Clear();
    ProjektInfo* again = LoadProject(saved.c_str(), nullptr, 0);
    ASSERT_NE(again, nullptr) << ::testing::PrintToString(services.Texts("MessageBox"));
    EXPECT_EQ(services.Count("MessageDlg") + services.Count("MessageHelpDlg") +
                  services.Count("MessageBox"),
              0)
        << "no question about the object's span";
    const std::string second = (folder / "second.wav").string();
    Render(again, second);
    const std::vector<int16_t> a = ReadWaveData(first);
    const std::vector<int16_t> b = ReadWaveData(second);
    // Two samples per frame: the recording must run past the object's end, or two equally
    // truncated files would pass as the same.
    ASSERT_GT(a.size(), static_cast<size_t>(2 * (at + length)));
    // Compared as a plain condition, so a failure prints the message and not both recordings.
    EXPECT_TRUE(a == b) << "the second render differs";
}

// The first case has a step of 5512.5 samples and so exercises the rounding; the other two have
// whole steps. The names must be unique and free of spaces, as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(Tempi, SynthRenderTest,
                         ::testing::Values(RenderCase{"At120Bpm44k", 120.0, 44100},
                                           RenderCase{"At140Bpm44k", 140.0, 44100},
                                           RenderCase{"At120Bpm48k", 120.0, 48000}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
