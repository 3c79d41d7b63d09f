#include "studio/engine/tests/engine_fixture.h"

#include "platform/core/codepage.h"
#include "platform/profile/profile.h"
#include "platform/timer/periodic_timer.h"
#include "resources/studio/resource.h"
#include "studio/engine/output/dsound_errors.h"
#include "studio/engine/output/perf_counter.h"
#include "studio/engine/program/studio_memory.h"
#include "studio/engine/program/studio_profile.h"
#include "studio/engine/setups/setup_bank.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

using namespace studio;
using namespace studio::testing;

namespace {

class SoundOutput : public ::testing::Test {
protected:
    void SetUp() override {
        UseSourceStrings();
        SetStudioShell(&shell);
    }
    void TearDown() override {
        engine.reset();
        gClockMode = kClockModeBuffer;
        SetStudioShell(nullptr);
    }
    bool Open(platform::AudioBackend& system, uint32_t mode = 1) {
        engine = std::make_unique<CSoundEngine>(44100, clock);
        engine->SetOutputMode(mode);
        engine->SetDeviceFactory(SystemOf(system));
        if (!engine->OpenDevice())
            return false;
        channel = engine->GetOutputChannel(0);
        return engine->AllocMixBuffers(channel->bufferSize);
    }
    // One 4 ms tick of the program: time passes, the device plays, the engine
    // advances its clock and refills.
    void Tick() {
        clock.advance(4);
        system.service();
        std::lock_guard<std::recursive_mutex> lock(gEngineLock);
        engine->UpdateClock();
        engine->CallFillMasterBuffer();
    }
    uint32_t Unfilled() {
        uint32_t play = 0, write = 0;
        channel->secondary->getCurrentPosition(&play, &write);
        const uint32_t wp = static_cast<uint32_t>(channel->writePosition);
        return (play + channel->bufferSize - wp) % channel->bufferSize;
    }
    std::string Log(const char* key) {
        return platform::ProfileReadString(StudioLogPath(), "DirectSound0", key, "<missing>");
    }

    TempSettings settings;
    RecordingShell shell;
    platform::ManualClock clock;
    platform::NullAudioBackend system{clock, false};
    std::unique_ptr<CSoundEngine> engine;
    OutputChannel* channel = nullptr;
};

class NoDevices : public platform::AudioBackend {
public:
    std::string name() const override { return "null"; }
    std::vector<platform::AudioDeviceCaps> devices(platform::AudioDirection) override { return {}; }
    int supports(platform::AudioDirection, int, const platform::WaveFormat&) override {
        return platform::kAudioErrNoDriver;
    }
    std::unique_ptr<platform::AudioStream> openStream(platform::AudioDirection, int,
                                                      const platform::WaveFormat&, uint32_t,
                                                      platform::AudioStreamCallback&,
                                                      int& error) override {
        error = platform::kAudioErrNoDriver;
        return nullptr;
    }
};

} // namespace

TEST_F(SoundOutput, OpensTheChannelAndLogsItsDiagnostics) {
    ASSERT_TRUE(Open(system));
    EXPECT_EQ(channel->format->samplesPerSec, 44100u);
    EXPECT_EQ(channel->format->channels, 2);
    EXPECT_EQ(channel->bufferSize, 44100u);
    EXPECT_EQ(channel->bufferFrequency, 44100u);
    EXPECT_TRUE(channel->secondary->isPlaying());
    EXPECT_TRUE(channel->playClock->HasClockBuffer());
    EXPECT_EQ(channel->masterVolume.load(), 65024);
    EXPECT_EQ(channel->eqBands[9].frequency, 18000.0f);
    EXPECT_EQ(channel->primaryDriver, 1u);
    EXPECT_EQ(channel->deviceName, "primary sound-driver");
    ASSERT_FALSE(engine->GetDeviceTable().empty());
    EXPECT_EQ(engine->GetDeviceTable()[0].guid[0], 0);
    EXPECT_EQ(Log("Create DS-Object"), "O.K.");
    EXPECT_EQ(Log("Get DS-Object Props"), "O.K.");
    EXPECT_EQ(Log("DS-Driver"), "emulated.");
    EXPECT_EQ(Log("SetCooperative Level"), "O.K..");
    EXPECT_EQ(Log("SecondaryBuffer Play"), "<missing>");
    EXPECT_EQ(channel->deviceInfo,
              platform::Cp1252FromUtf8(
                  "mémoire matérielle disponible: 0 KO, tampon matériel disponible: 0 KO"));
    EXPECT_EQ(channel->speakerConfig, "Audioausgabe ist Stereo");
    EXPECT_TRUE(shell.boxes.empty());
    EXPECT_TRUE(engine->SetCooperativeLevel());

    // Nothing is written into files while the program runs from a CD-ROM.
    std::remove(StudioLogPath().c_str());
    gIniWritable = 0;
    engine->ReleaseOutput();
    EXPECT_TRUE(engine->RestoreOutput());
    gIniWritable = 1;
    EXPECT_EQ(Log("Create DS-Object"), "<missing>");
}

// Releasing the output and opening it again, or reopening it at another
// buffer size, keeps the channel's render record.
TEST_F(SoundOutput, AReopenedOutputKeepsItsChannelsRenderRecord) {
    ASSERT_TRUE(Open(system));
    const auto mark = [this] {
        channel->render.fileName = "take.wav";
        channel->render.blockBytes = 4096;
        channel->render.bytesRendered = 12345;
        channel->render.renderActive = 1;
    };
    const auto kept = [this] {
        EXPECT_EQ(channel->render.fileName, "take.wav");
        EXPECT_EQ(channel->render.blockBytes, 4096u);
        EXPECT_EQ(channel->render.bytesRendered, 12345u);
        EXPECT_EQ(channel->render.renderActive, 1u);
    };
    mark();
    engine->ReleaseOutput();
    ASSERT_TRUE(engine->RestoreOutput());
    ASSERT_EQ(engine->GetOutputChannel(0), channel);
    kept();
    ASSERT_TRUE(engine->SetDSBufferSize(channel->bufferSize * 2));
    kept();
}

// Without a device factory the studio's setting chooses the sound system.
TEST_F(SoundOutput, SoundSystemFromTheSettings) {
    const std::string wave = (settings.root() / "chosen.wav").string();
    ASSERT_TRUE(
        platform::ProfileWriteString(StudioIniPath(), "Options", "AudioSystem", "file:" + wave));
    EXPECT_EQ(StudioIniPath(), (settings.root() / "config" / "Tracvel" / "Tracvel.ini").string());
    engine = std::make_unique<CSoundEngine>(44100, clock);
    ASSERT_TRUE(engine->OpenDevice());
    channel = engine->GetOutputChannel(0);
    EXPECT_EQ(channel->device->name(), "file");
    EXPECT_TRUE(std::filesystem::exists(wave));
    EXPECT_EQ(Log("DS-Driver"), "emulated.");
    EXPECT_TRUE(shell.texts.empty());

    // A system that cannot be had: the silent stand-in plays, and the user is
    // told once, not at every reopen.
    engine.reset();
    ASSERT_TRUE(
        platform::ProfileWriteString(StudioIniPath(), "Options", "AudioSystem", "nonesuch"));
    engine = std::make_unique<CSoundEngine>(44100, clock);
    ASSERT_TRUE(engine->OpenDevice());
    EXPECT_EQ(engine->GetOutputChannel(0)->device->name(), "null");
    engine->ReleaseOutput();
    ASSERT_TRUE(engine->RestoreOutput());
    ASSERT_EQ(shell.texts.size(), 1u);
    EXPECT_NE(shell.texts[0].find("nonesuch"), std::string::npos);
}

TEST_F(SoundOutput, MonoModeBuffersAreMonoWhileTheFormatRecordIsStereo) {
    ASSERT_TRUE(Open(system, 4));
    EXPECT_EQ(channel->format->channels, 2);
    EXPECT_EQ(channel->format->samplesPerSec, 22050u);
    EXPECT_EQ(channel->secondary->format().channels, 1);
    EXPECT_EQ(channel->secondary->format().avgBytesPerSec, 44100u);
    EXPECT_EQ(channel->secondary->format().blockAlign, 2);
    EXPECT_EQ(channel->bufferFrequency, 22050u);
}

TEST_F(SoundOutput, DeviceFallbacks) {
    // A configured device that no longer exists: the default one opens and
    // the stored choice is cleared.
    engine = std::make_unique<CSoundEngine>(44100, clock);
    engine->SetDeviceFactory(SystemOf(system));
    const uint8_t gone[16] = {1, 2, 3};
    engine->SetConfiguredDevice(gone, "Gone");
    ASSERT_TRUE(engine->OpenDevice());
    channel = engine->GetOutputChannel(0);
    EXPECT_EQ(channel->primaryDriver, 1u);
    EXPECT_EQ(channel->deviceGuid[0], 0);
    uint8_t stored[16];
    engine->GetConfiguredDevice(stored, nullptr);
    EXPECT_EQ(stored[0], 0);

    // No device at all: the enumeration message and no output.
    NoDevices none;
    engine = std::make_unique<CSoundEngine>(44100, clock);
    engine->SetDeviceFactory(SystemOf(none));
    EXPECT_FALSE(engine->OpenDevice());
    ASSERT_EQ(shell.boxes.size(), 1u);
    EXPECT_EQ(shell.boxes[0], 12125);
    EXPECT_EQ(engine->GetOutputFormat(), nullptr);
}

TEST_F(SoundOutput, ClockFallsBackToTheTickClock) {
    // The file device takes one stream only, so the clock output cannot open.
    platform::FileAudioBackend file((settings.root() / "out.wav").string(), clock, false);
    ASSERT_TRUE(Open(file));
    EXPECT_FALSE(channel->playClock->HasClockBuffer());
    EXPECT_EQ(gClockMode.load(), kClockModeTick);
    int32_t last = 0;
    for (int i = 0; i < 50; ++i) {
        clock.advance(4);
        file.service();
        engine->UpdateClock();
        int32_t now = channel->playClock->GetPosition();
        ASSERT_GE(now, last);
        last = now;
    }
    EXPECT_EQ(last, 49 * 4); // the first update after the reset starts at 0
    // Switching the clock mode carries the time across.
    channel->playClock->PosToDouble();
    gClockMode = kClockModeBuffer;
    EXPECT_EQ(channel->playClock->GetPosition(), last);
    engine.reset(); // before the file device it plays on
}

TEST_F(SoundOutput, TickSkipsWhatItCannotMix) {
    ASSERT_TRUE(Open(system));
    // Two ticks within one millisecond: the second mixes nothing.
    clock.advance(10);
    engine->CallFillMasterBuffer();
    system.service();
    engine->CallFillMasterBuffer();
    EXPECT_EQ(engine->GetMixCount(), 0u);
    clock.advance(1);
    engine->CallFillMasterBuffer();
    EXPECT_EQ(engine->GetMixCount(), 1u);
    EXPECT_EQ(Unfilled(), 0u);

    // A write position outside the buffer restarts at 0.
    channel->writePosition = static_cast<int32_t>(channel->bufferSize) + 400;
    Tick();
    Tick();
    Tick();
    uint32_t play = 0, write = 0;
    channel->secondary->getCurrentPosition(&play, &write);
    EXPECT_EQ(static_cast<uint32_t>(channel->writePosition), play);

    // A stopped output: no block and no message.
    channel->secondary->stop();
    const uint64_t mixes = engine->GetMixCount();
    for (int i = 0; i < 5; ++i)
        Tick();
    EXPECT_EQ(engine->GetMixCount(), mixes);
    EXPECT_TRUE(shell.posts.empty());
    EXPECT_TRUE(shell.boxes.empty());

    // A released output mixes nothing; a restored one goes on.
    channel->secondary->play();
    engine->ReleaseOutput();
    EXPECT_EQ(engine->IsOutputReleased(), 1u);
    EXPECT_EQ(engine->GetOutputFormat(), nullptr);
    Tick();
    EXPECT_EQ(engine->GetMixCount(), mixes);
    ASSERT_TRUE(engine->RestoreOutput());
    EXPECT_EQ(engine->IsOutputReleased(), 0u);
    for (int i = 0; i < 5; ++i)
        Tick();
    EXPECT_GT(engine->GetMixCount(), mixes);
}

TEST_F(SoundOutput, BufferSizeChangeReopensTheOutput) {
    ASSERT_TRUE(Open(system));
    ASSERT_TRUE(engine->SetDSBufferSize(22051));
    EXPECT_EQ(engine->GetDSBufferSize(), 22048u);
    EXPECT_EQ(channel->bufferSize, 22048u);
    EXPECT_EQ(engine->GetTrack(0)->ringSize, 22048u);
    EXPECT_EQ(engine->IsOutputReleased(), 0u);
    for (int i = 0; i < 10; ++i)
        Tick();
    EXPECT_GT(engine->GetMixCount(), 0u);
}

namespace {

// Whether the timer thread would get the engine lock at this moment.
bool LockFreeForTheTimer() {
    bool free = false;
    std::thread([&free] {
        std::unique_lock<std::recursive_mutex> lock(gEngineLock, std::try_to_lock);
        free = lock.owns_lock();
    }).join();
    return free;
}

// A shell that notes at every box whether the timer could mix meanwhile.
class LockWatchingShell : public RecordingShell {
public:
    int MessageBoxId(int stringId, const std::string& text) override {
        lockFreeAtBox.push_back(LockFreeForTheTimer());
        return RecordingShell::MessageBoxId(stringId, text);
    }
    std::vector<bool> lockFreeAtBox;
};

} // namespace

// Reopening the output (a new buffer size, a restore after a release) opens
// the device and shows its boxes with the engine lock free, so the timer
// thread never stops for as long as a box stays open.
TEST_F(SoundOutput, ReopeningLeavesTheEngineLockFreeWhileTheDeviceOpensAndBoxesShow) {
    ASSERT_TRUE(Open(system));
    LockWatchingShell watching;
    SetStudioShell(&watching);
    NoDevices none;
    std::vector<bool> lockFreeAtOpen;
    bool offerNone = false;
    engine->SetDeviceFactory([&] {
        lockFreeAtOpen.push_back(LockFreeForTheTimer());
        platform::AudioBackend& chosen = offerNone ? static_cast<platform::AudioBackend&>(none)
                                                   : static_cast<platform::AudioBackend&>(system);
        return std::shared_ptr<platform::AudioBackend>(&chosen, [](platform::AudioBackend*) {});
    });

    ASSERT_TRUE(engine->SetDSBufferSize(22048));
    engine->ReleaseOutput();
    ASSERT_TRUE(engine->RestoreOutput());
    offerNone = true;
    EXPECT_FALSE(engine->SetDSBufferSize(44100));
    engine->ReleaseOutput();
    EXPECT_FALSE(engine->RestoreOutput());
    SetStudioShell(&shell);

    ASSERT_FALSE(lockFreeAtOpen.empty());
    EXPECT_EQ(std::count(lockFreeAtOpen.begin(), lockFreeAtOpen.end(), false), 0);
    ASSERT_EQ(watching.boxes, (std::vector<int>{IDS_DRIVER_ENUM_FAILED, IDS_DRIVER_ENUM_FAILED}));
    EXPECT_EQ(watching.lockFreeAtBox, (std::vector<bool>{true, true}));

    // The output comes back whole once a device is there again.
    offerNone = false;
    ASSERT_TRUE(engine->SetDSBufferSize(22048));
    EXPECT_EQ(channel->bufferSize, 22048u);
    EXPECT_EQ(engine->GetTrack(31)->ringSize, 22048u);
    for (int i = 0; i < 10; ++i)
        Tick();
    EXPECT_GT(engine->GetMixCount(), 0u);
}

TEST_F(SoundOutput, CountersTimeEachMix) {
    ASSERT_TRUE(Open(system));
    const uint32_t fills = gFillCounter.GetCount();
    const uint32_t periods = gCallFillCounter.GetCount();
    for (int i = 0; i < 20; ++i)
        Tick();
    const uint32_t mixes = static_cast<uint32_t>(engine->GetMixCount());
    ASSERT_GT(mixes, 1u);
    EXPECT_EQ(gFillCounter.GetCount() - fills, mixes);
    // The period counter runs from one mix to the next; an earlier engine
    // may have left it running.
    EXPECT_GE(gCallFillCounter.GetCount() - periods, mixes - 1);
    EXPECT_LE(gCallFillCounter.GetCount() - periods, mixes);
    EXPECT_LE(gFillCounter.GetMinMs(), gFillCounter.GetMaxMs());
    EXPECT_EQ(gFillCounter.GetThread(), std::this_thread::get_id());

    // A counter joins the program's list at its end and leaves it when it
    // goes.
    const size_t before = GetPerfCounters().size();
    std::vector<std::string> names;
    {
        CPerfCounter local("file IO", 3, "FileThreads");
        local.Stop(); // without a start: nothing
        EXPECT_EQ(local.GetCount(), 0u);
        local.Start();
        local.Stop();
        EXPECT_EQ(local.GetCount(), 1u);
        for (CPerfCounter* c : GetPerfCounters())
            names.push_back(c->GetGroup() + "/" + c->GetName());
        EXPECT_EQ(GetPerfCounters().back(), &local);
    }
    ASSERT_EQ(names.size(), before + 1);
    for (const char* engineCounter :
         {"SoundEngine/CallFillMasterBuffer", "SoundEngine/FillMasterBuffer"})
        EXPECT_NE(std::find(names.begin(), names.end(), engineCounter), names.end());
    EXPECT_EQ(names.back(), "FileThreads/file IO");
    EXPECT_EQ(GetPerfCounters().size(), before);
}

// The program's road: the periodic timer calls the refill every 4 ms; here
// each callback also moves the manual clock and lets the device play.
TEST_F(SoundOutput, PeriodicTimerKeepsTheRingFilled) {
    ASSERT_TRUE(Open(system));
    ScriptedVoices voices;
    voices.scripts[0].signal = [](int64_t i, int) { return static_cast<int16_t>(i % 1000); };
    engine->SetVoiceMixer(&voices);
    StartVoice(*engine, 0, 0, nullptr);

    constexpr int kTicks = 250;
    std::atomic<int> ticks{0}, inside{0}, overlaps{0}, underfilled{0}, backwards{0};
    std::atomic<int32_t> position{0};
    platform::PeriodicTimer timer;
    ASSERT_TRUE(timer.start(4, [&] {
        if (inside.fetch_add(1) != 0)
            overlaps.fetch_add(1);
        if (ticks.load() < kTicks) {
            Tick();
            if (Unfilled() >= 1000)
                underfilled.fetch_add(1);
            const int32_t now = channel->playClock->GetPosition();
            if (now < position.load())
                backwards.fetch_add(1);
            position.store(now);
            ticks.fetch_add(1);
        }
        inside.fetch_sub(1);
    }));
    // Waits for a count of callbacks, not for an amount of time.
    for (int i = 0; i < 6000 && ticks.load() < kTicks; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    timer.stop();
    ASSERT_EQ(ticks.load(), kTicks);
    EXPECT_EQ(overlaps.load(), 0);
    EXPECT_EQ(underfilled.load(), 0);
    EXPECT_EQ(backwards.load(), 0);
    // 250 ticks of 4 ms are one second of the device's own clock, played in
    // whole periods of 10 ms.
    EXPECT_GE(position.load(), 990);
    EXPECT_LE(position.load(), 1000);
    EXPECT_GE(engine->GetMixCount(), 95u);
    EXPECT_TRUE(shell.posts.empty());
}

// The timer thread records every mixed block into a slot while the GUI thread
// grows the slot's buffer: nothing is lost or doubled across the swaps.
TEST_F(SoundOutput, RecordingGrowsWhileTheTimerMixes) {
    ASSERT_TRUE(Open(system));
    CSetupBank bank;
    gSetupBanks[0] = &bank;
    SetupSlot* slot = bank.GetSlot(3);
    // A small format makes the buffer grow in steps of one output buffer.
    const platform::WaveFormat slowFormat = platform::MakePcmFormat(8000, 1, 8);
    slot->wave.format = &slowFormat;
    const uint32_t limit = 4 * 44100;
    engine->SetRecordingLimit(limit);
    ScriptedVoices voices;
    auto signal = [](int64_t i, int side) {
        return static_cast<int16_t>((i * 7 + side * 3) % 20000 - 10000);
    };
    voices.scripts[0].signal = signal;
    engine->SetVoiceMixer(&voices);
    StartVoice(*engine, 0, 0, nullptr);
    slot->recording = 1;
    engine->GrowRecordingBuffers();

    std::atomic<int> ticks{0};
    platform::PeriodicTimer timer;
    ASSERT_TRUE(timer.start(4, [&] {
        if (slot->recording.load()) {
            Tick();
            ticks.fetch_add(1);
        }
    }));
    int growths = 0;
    for (int i = 0; i < 20000 && slot->recording.load(); ++i) {
        const uint32_t before = slot->wave.sampleBytes;
        engine->GrowRecordingBuffers();
        growths += slot->wave.sampleBytes != before;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    timer.stop();
    gSetupBanks[0] = nullptr;
    ASSERT_EQ(slot->recording.load(), 0u);
    EXPECT_EQ(shell.Posts(WM_ENGINE_RECORDING_STOPPED).size(), 1u);
    EXPECT_GT(growths, 0);
    const uint32_t recorded = slot->wave.loopPosition.load();
    EXPECT_GT(recorded, 0u);
    EXPECT_LE(recorded, limit);
    const auto* data = reinterpret_cast<const int16_t*>(slot->wave.sampleData);
    for (uint32_t f = 0; f < recorded / 4; ++f) {
        ASSERT_EQ(data[2 * f], signal(f, 0)) << f;
        ASSERT_EQ(data[2 * f + 1], signal(f, 1)) << f;
    }
    MyFreeGlobalPtr(slot->wave.sampleData, static_cast<int32_t>(slot->wave.sampleBytes),
                    kMemSample);
    slot->wave.sampleData = nullptr;
}

// The error box shows the string table's text for each result.
TEST(SoundOutputErrors, BoxTextsByResult) {
    UseSourceStrings();
    RecordingShell shell;
    SetStudioShell(&shell);
    struct Case {
        int32_t result;
        int id;
        const char* text;
    };
    const Case cases[] = {
        {DSR_E_NOINTERFACE, 12144, "L'interface COM requise n'est pas disponible. "},
        {DSR_E_FAIL, 12143, "Une erreur inconnue s'est produite dans le sous-système DirectSound."},
        {DSR_CLASS_E_NOAGGREGATION, 12109, "L'objet ne prend pas en charge l'opération !"},
        {DSR_E_OUTOFMEMORY, 12122, "Impossible d'allouer suffisamment de mémoire !"},
        {DSR_E_INVALIDARG, 12119, "Paramètre incorrect communiqué à la fonction de retour."},
        {DSERR_ALLOCATED, 12108, "Ressources déjà utilisées par un autre appel !"},
        {DSERR_CONTROLUNAVAIL, 12112, "Commande non disponible !"},
        {DSERR_INVALIDCALL, 12121, "Le tampon n'est pas un tampon secondaire !"},
        {DSERR_PRIOLEVELNEEDED, 12106, "Il n'y a aucun niveau de priorité !"},
        {DSERR_NODRIVER, 12110, "Aucun pilote son disponible !"},
        {DSERR_BUFFERLOST, 12111, "Mémoire tampon perdue !"},
        {DSERR_BADFORMAT, 12077,
         "Impossible de créer un objet Directsound. Le périphérique requis est occupé ou le "
         "sous-système DirectSound n'est pas correctement installé."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        ReportDSoundError(c.result);
        ASSERT_EQ(shell.boxes.back(), c.id);
        EXPECT_EQ(shell.boxTexts.back(), platform::Cp1252FromUtf8(c.text));
    }
    EXPECT_EQ(LoadResString(12115),
              platform::Cp1252FromUtf8("Echec de l'appel du pilote principal DirectSound.\n"
                                       "Veuillez vérifier dans votre système que le "
                                       "périphérique de son est correctement installé."));
    EXPECT_EQ(std::string(LoadResString(1)), "");
    SetStudioShell(nullptr);
}
