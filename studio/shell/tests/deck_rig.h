#pragma once

// The program's sound road for deck tests: an engine on the file device, the
// media manager and both decks' banks installed as the program's, and the
// engine timer stepped by hand.

#include "platform/audio/null_backend.h"
#include "studio/engine/output/engine_timer.h"
#include "studio/engine/setups/setup_bank.h"
#include "studio/engine/tests/media_fixture.h"
#include "studio/shell/window/deck_transport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace studio::testing {

class SilentBox : public PlayListBox {
public:
    void ResetItems() override {}
    int AddItem(const std::string&) override { return 0; }
    int GetItemCount() const override { return 0; }
    void SetCurSel(int) override {}
    void SetDeckEntry(int, int) override {}
};

class DeckRig {
public:
    // out: the WAVE file the device writes.
    DeckRig(const std::string& out, RecordingShell& shell)
        : file(out, clock, false), engine(44100, clock), shell_(shell) {
        engine.SetDeviceFactory(SystemOf(file));
        EXPECT_TRUE(engine.OpenDevice());
        EXPECT_TRUE(engine.AllocMixBuffers(engine.GetOutputChannel(0)->bufferSize));
        engine.SetBufferMode(1);
        bufferFrames = engine.GetOutputChannel(0)->bufferSize / 4;
        SetMainEngine(&engine);
        SetTimerClock(&clock);
        io = std::make_unique<CMediaIO>(false);
        SetMediaIO(io.get());
        left.NewSetup(0);
        right.NewSetup(1);
        left.ResetNoteLists();
        right.ResetNoteLists();
        gSetupBanks[0] = &left;
        gSetupBanks[1] = &right;
    }
    ~DeckRig() {
        gTimerRunning = 0;
        left.FreeAllSlots();
        right.FreeAllSlots();
        gSetupBanks[0] = gSetupBanks[1] = nullptr;
        SetMediaIO(nullptr);
        io.reset();
        SetTimerClock(nullptr);
        SetMainEngine(nullptr);
    }
    DeckRig(const DeckRig&) = delete;
    DeckRig& operator=(const DeckRig&) = delete;

    // One 4 ms tick of the engine timer and the device; the notes and deck
    // requests it posted are handled as the main window does. The decks
    // whose songs ended in it, for the caller to hand on.
    std::vector<int> Tick(CDeckTransport& decks) {
        clock.advance(4);
        file.service();
        EngineTimerProc();
        left.DrainSequenceEvents();
        right.DrainSequenceEvents();
        const auto notes = shell_.Posts(platform::MM_MIM_DATA);
        for (; midi_ < notes.size(); ++midi_)
            OnMidiInData(notes[midi_].wparam, static_cast<uint32_t>(notes[midi_].lparam), 0, 127);
        const auto asked = shell_.Posts(WM_ENGINE_DECK_REQUEST);
        for (; requests_ < asked.size(); ++requests_)
            decks.OnDeckRequest(static_cast<uint32_t>(asked[requests_].wparam),
                                static_cast<int>(asked[requests_].lparam));
        std::vector<int> ended;
        const auto ends = shell_.Posts(WM_SEQUENCE_END);
        for (; ends_ < ends.size(); ++ends_)
            ended.push_back(static_cast<int>(ends[ends_].lparam));
        return ended;
    }

    platform::ManualClock clock;
    platform::FileAudioBackend file;
    CSoundEngine engine;
    std::unique_ptr<CMediaIO> io;
    CSetupBank left, right;
    uint32_t bufferFrames = 0;

private:
    RecordingShell& shell_;
    size_t midi_ = 0, requests_ = 0, ends_ = 0;
};

} // namespace studio::testing
