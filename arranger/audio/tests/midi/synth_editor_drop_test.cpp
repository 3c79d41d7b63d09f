// A pattern file dropped over the synthesizer's editor (offscreen) reaches
// the instance that shows it, through the host's drop and message 9.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "arranger/audio/tests/synth_fixture.h"
#include "platform/mmio/mmio.h"
#include "platform/ui/windows/application.h"
#include "platform/ui/windows/window.h"

namespace {

// The main-window hook's lambda captures nothing, so it reaches the fixture's window through this
// pointer, which SetUp fills before installing the hook.
platform::Window* gMain = nullptr;

class SynthEditorDrop : public SynthHostTest {
protected:
    void SetUp() override {
        // Set before the application is created, because Qt reads the platform then; the 0 keeps a
        // value already in the environment.
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        platform::EnsureUiApplication();
        SynthHostTest::SetUp();
        ASSERT_TRUE(main.create("Briv40", platform::WS_POPUP,
                                platform::Rect::fromSize(0, 0, 800, 600), nullptr));
        gMain = &main;
        InstallSynthMainWindow([]() -> void* { return gMain; });
        InstallSynthWindowParent([](void* w) -> void* {
            return w != nullptr ? static_cast<platform::Window*>(w)->parent() : nullptr;
        });
    }
    void TearDown() override {
        // The base fixture tears down while both window hooks are still installed; they are
        // removed afterwards.
        SynthHostTest::TearDown();
        InstallSynthMainWindow(nullptr);
        InstallSynthWindowParent(nullptr);
    }

    // Saves the entry's state to a file and returns the 48 bytes from offset 76. A file shorter
    // than 124 bytes gives an empty string, which cannot equal a sequence.
    std::string Notes(PlayListEntry* e) {
        const std::string path = (folder / "saved.bin").string();
        platform::MmioFile* f =
            platform::MmioOpen(path.c_str(), platform::kMmioCreate | platform::kMmioReadWrite);
        EXPECT_EQ(SaveSynthState(e, f), 1);
        platform::MmioClose(f);
        std::ifstream in(path, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), {});
        return bytes.size() >= 76 + 48 ? bytes.substr(76, 48) : std::string();
    }

    platform::Window main;
};

TEST_F(SynthEditorDrop, APatternFileDroppedOnTheEditorsChildLoads) {
    ProjektInfo* song = Song(1, 44100);
    song->pi_Size = 200000;
    ProjektInfo* object = Object("Ravlin.syn", song);
    ASSERT_NE(object, nullptr);
    PlayListEntry* e = PlaceSynth(song, 0, object, 0, 0, 100000);
    TSynthHostRecord* r = e->ple_Synth;
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->sh_MainWindow, &main);
    auto* editor = static_cast<platform::Window*>(r->sh_EditorWindow);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->parent(), &main);
    ShowSynthEditor(e);
    // Fatal on failure, because front() is called on this list below.
    ASSERT_FALSE(editor->children().empty());

    // Three characters and 45 dashes make 48, the length that Notes returns.
    const std::string seq = "g-3" + std::string(45, '-');
    const std::string pat = (folder / "bass.pat").string();
    std::ofstream(pat) << "[Pattern]\nGenerator=RavlinSynth 1.0\nSequence=" << seq
                       << "\nSlide=0000000000000000\nAccent=0000000000000000\n";
    // Dropped elsewhere: no editor takes it.
    EXPECT_EQ(DropFileOnSynthEditor(song, 5, 5, &main, pat.c_str()), 0);
    // Shows that the sequence was not there beforehand, so the match after the second drop comes
    // from that drop.
    EXPECT_NE(Notes(e), seq);
    // Dropped on a child of the editor (the grid): the instance loads it.
    EXPECT_EQ(DropFileOnSynthEditor(song, 5, 5, editor->children().front(), pat.c_str()), 1);
    // The hook reports the editor as the child's parent, which is how a drop on the grid finds the
    // entry.
    EXPECT_EQ(Notes(e), seq);
}

} // namespace
