/*
 * Opens, swaps and releases the studio's sound output. OpenDevice lists the devices, empties the
 * engine's channel, lets OpenChannel build a separate one step by step, and moves the finished
 * parts into the engine's channel. SetDSBufferSize and RestoreOutput both go through OpenDevice,
 * and ReleaseOutput undoes it. The engine lock guards the emptying and the swap but is free during
 * the opening itself. FreeChannel is the one place that takes a channel apart, whether it was
 * fully or only partly opened, and the released flag tells the other methods that a missing output
 * is intended.
 */
#include "platform/audio/audio_system.h"
#include "resources/studio/resource.h"
#include "studio/engine/output/dsound_errors.h"
#include "studio/engine/output/sound_engine.h"
#include "studio/engine/program/studio_memory.h"
#include "studio/engine/program/studio_profile.h"
#include "studio/engine/program/studio_shell.h"
#include "studio/engine/program/studio_strings.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <new>
#include <utility>

namespace studio {

namespace {

constexpr char kPrimaryDriverName[] = "primary sound-driver";

bool IsZeroGuid(const uint8_t guid[16]) {
    for (int i = 0; i < 16; ++i)
        if (guid[i] != 0)
            return false;
    return true;
}

// A device has no identifier of its own here; a stable one is made from its
// name, so a stored choice finds the same device again.
void GuidFromName(const std::string& name, uint8_t guid[16]) {
    // Two running 64-bit values, mixed differently from the same bytes, fill the 16 bytes.
    // Overflow wraps, as unsigned arithmetic does. Changing a constant or a step gives every
    // device a new identifier, so stored choices would no longer match.
    uint64_t h1 = 1469598103934665603ull, h2 = 1099511628211ull * 31;
    for (unsigned char c : name) {
        h1 = (h1 ^ c) * 1099511628211ull;
        h2 = (h2 ^ c) * 1469598103934665603ull + 0x9E3779B97F4A7C15ull;
    }
    std::memcpy(guid, &h1, 8);
    std::memcpy(guid + 8, &h2, 8);
    // An all-zero identifier stands for the default device, so a name that happened to give zero
    // is moved off it.
    if (IsZeroGuid(guid))
        guid[0] = 1;
}

std::string LogSection(uint32_t channelNumber) {
    char section[32];
    std::snprintf(section, sizeof section, "DirectSound%u", channelNumber);
    return section;
}

// Speaker configurations by the channel count the device offers.
std::string SpeakerText(uint16_t channels) {
    // Three channels and zero channels both give an empty text, while six fall to the default case
    // and give the surround text.
    switch (channels) {
    case 1:
        return "Audioausgabe ist Mono";
    case 2:
        return "Audioausgabe ist Stereo";
    case 4:
        return "Audioausgabe zu Quadrophonie";
    default:
        return channels > 4 ? "Audioausgabe zu Surround-Lautsprechern" : "";
    }
}

// GUI thread. When the chosen sound system cannot be had, the silent stand-in
// plays and the user is told why, once per run rather than at every reopen.
std::shared_ptr<platform::AudioBackend> CreateConfiguredSystem() {
    static std::atomic<bool> noticeShown{false};
    std::string notice;
    const std::string choice = platform::ResolveAudioChoice(
        GetStudioProfileString("Options", "AudioSystem", "auto"), platform::kStudioAudioEnv);
    std::shared_ptr<platform::AudioBackend> system(platform::CreateAudioBackend(choice, notice));
    // The flag is tested last, so an open without a notice does not use up the one showing.
    if (!notice.empty() && !noticeShown.exchange(true))
        MessageBoxStr(notice);
    return system;
}

} // namespace

void CSoundEngine::OnEnumDevice(std::vector<DSDeviceEntry>& table,
                                const platform::AudioDeviceCaps& caps, int index) {
    // Entries are dropped only at the end, so a position in the table is also the device's index
    // in the system's list. ChooseOutputDevice relies on that when its result is used to open the
    // device.
    if (static_cast<int>(table.size()) >= kMaxDSDevices)
        return;
    DSDeviceEntry entry;
    // The first device in the list counts as the default one and gets no identifier made from its
    // name.
    if (index > 0)
        GuidFromName(caps.name, entry.guid);
    entry.description = caps.name;
    table.push_back(entry);
}

bool CSoundEngine::OpenDevice() {
    devices_.clear();
    std::shared_ptr<platform::AudioBackend> system =
        deviceFactory_ ? deviceFactory_() : CreateConfiguredSystem();
    std::vector<platform::AudioDeviceCaps> list;
    if (system)
        list = system->devices(platform::AudioDirection::output);
    // Returning here leaves the old channel playing, since it has not been released yet; only the
    // device table is already empty.
    if (list.empty()) {
        MessageBoxId(IDS_DRIVER_ENUM_FAILED);
        return false;
    }
    for (size_t i = 0; i < list.size(); ++i)
        OnEnumDevice(devices_, list[i], static_cast<int>(i));

    // The device is opened into a channel of its own with the engine lock
    // free, since opening can take long and show message boxes; the timer
    // thread only waits for the release of the old channel and the swap.
    {
        // From here until the swap the engine has no output. If the opening fails, it stays
        // without one.
        std::lock_guard<std::recursive_mutex> lock(gEngineLock);
        FreeChannel(&channel_);
    }
    auto opened = std::make_unique<OutputChannel>();
    opened->channelNumber = 0;
    opened->primaryDriver = IsZeroGuid(configuredGuid_) ? 1 : 0;
    opened->bufferSize = dsBufferSize_;
    // OpenChannel takes the system from this member, so the device is opened on the same system
    // the table was filled from. It is cleared afterwards so that only the channel keeps the
    // system alive.
    pendingSystem_ = std::move(system);
    const bool ok = OpenChannel(opened.get());
    pendingSystem_.reset();
    if (!ok) {
        // OpenChannel may already have freed the channel; a second call finds null pointers and
        // does nothing more.
        FreeChannel(opened.get());
        return false;
    }
    // The lock is declared after the temporary channel and so is released before that emptied
    // channel is destroyed.
    std::lock_guard<std::recursive_mutex> lock(gEngineLock);
    AdoptChannel(channel_, *opened);
    return true;
}

// The render record is the channel's, not the device's: a render running
// while the output is reopened goes on into its file.
void CSoundEngine::AdoptChannel(OutputChannel& to, OutputChannel& from) {
    to.channelNumber = from.channelNumber;
    // The output buffer was built on a reference to the system. Moving the shared pointer leaves
    // the system where it is, so that reference stays valid.
    to.device = std::move(from.device);
    to.deviceIndex = from.deviceIndex;
    to.caps = from.caps;
    to.deviceInfo = std::move(from.deviceInfo);
    std::memcpy(to.deviceGuid, from.deviceGuid, sizeof(to.deviceGuid));
    to.primaryDriver = from.primaryDriver;
    to.deviceName = std::move(from.deviceName);
    to.speakerConfig = std::move(from.speakerConfig);
    to.secondary = std::move(from.secondary);
    to.bufferSize = from.bufferSize;
    to.bufferFrequency = from.bufferFrequency;
    // The raw pointers are taken and nulled in the source, so that each block keeps one owner. The
    // target's own must be null beforehand, which FreeChannel sees to in OpenDevice; otherwise
    // they would leak here.
    to.format = std::exchange(from.format, nullptr);
    to.writePosition = from.writePosition;
    to.playClock = std::move(from.playClock);
    std::copy(std::begin(from.eqBands), std::end(from.eqBands), std::begin(to.eqBands));
    std::copy(std::begin(from.eqStages), std::end(from.eqStages), std::begin(to.eqStages));
    to.renderBuffer = std::exchange(from.renderBuffer, RenderBuffer{});
    to.visualRing = std::exchange(from.visualRing, nullptr);
    to.masterVolume.store(from.masterVolume.load());
}

namespace {

// The index of the channel's device in the system's list: the primary
// driver's, or the configured one. A configured device that is gone gives
// the default one and clears the stored choice. -1 without devices.
int ChooseOutputDevice(OutputChannel* ch, const std::vector<DSDeviceEntry>& devices,
                       uint8_t (&configuredGuid)[16]) {
    if (devices.empty())
        return -1;
    if (ch->primaryDriver)
        return 0;
    int index = -1;
    // The search does not stop at a match: of two devices with the same name, and so the same
    // identifier, the later one is taken.
    for (size_t i = 0; i < devices.size(); ++i)
        if (std::memcmp(devices[i].guid, ch->deviceGuid, 16) == 0)
            index = static_cast<int>(i);
    if (index < 0) {
        index = 0;
        std::memset(ch->deviceGuid, 0, sizeof(ch->deviceGuid));
        // This is the engine's own stored identifier, passed by reference, so the next open goes
        // straight to the default device.
        std::memset(configuredGuid, 0, sizeof(configuredGuid));
        ch->primaryDriver = 1;
    }
    return index;
}

// The device's properties for the channel and the log.
void DescribeOutputDevice(OutputChannel* ch, const platform::AudioBackend& system,
                          const platform::AudioDeviceCaps& caps, const std::string& section) {
    const bool emulated =
        system.name() == "null" || system.name() == "file" || system.name() == "manual";
    ch->caps = DSCaps{};
    ch->caps.flags = emulated ? kDSCapsEmulatedDriver : 0;
    WriteLogEntry(section, "Get DS-Object Props", "O.K.");
    char info[256];
    // Bytes are rounded to the nearest 1,024: 1,600 gives (1,600 + 512) / 1,024 = 2. The resource
    // text must take two int values in this order.
    std::snprintf(info, sizeof info, LoadResString(IDS_DEVICE_INFO),
                  static_cast<int>((ch->caps.freeHwMemBytes + 512) / 1024),
                  static_cast<int>(ch->caps.freeHwMixingBuffers));
    ch->deviceInfo = info;
    WriteLogEntry(section, "DS-Driver", emulated ? "emulated." : "native.");
    WriteLogEntry(section, "SetCooperative Level", "O.K..");
    ch->speakerConfig = SpeakerText(caps.channels);
}

// The play clock of the channel; without its notification the engine keeps
// time by its tick.
void StartPlayClock(OutputChannel* ch, platform::AudioBackend& system, int index,
                    const platform::WaveFormat& bufferFormat, platform::Clock& clock,
                    const std::string& section) {
    ch->playClock = std::make_unique<CDSoundBuffer>(1000, clock);
    // Nothing is returned from here: a clock that cannot be created or started does not make the
    // opening of the output fail.
    if (ch->playClock->Create(system, index, bufferFormat) != DS_OK) {
        gClockMode.store(kClockModeTick);
        ch->playClock->PosToInt();
        ch->playClock->Reset();
    } else if (ch->playClock->Start() != DS_OK) {
        WriteLogEntry(section, "Notification Start", "failed..");
        MessageBoxId(IDS_DSOUND_NOT_CREATED);
    } else {
        ch->playClock->Reset();
    }
}

} // namespace

// Builds the channel in dependent steps: format, system and device, output buffer, render buffer,
// play clock, visualisation ring. A failure after the format is made frees everything built so
// far. A channel that already has a device only gets its format set again from the output mode.
bool CSoundEngine::OpenChannel(OutputChannel* ch) {
    const std::string section = LogSection(ch->channelNumber);

    if (ch->format == nullptr) {
        void* block = MyAllocGlobalPtr(sizeof(platform::WaveFormat), kMemGeneral);
        if (block == nullptr) {
            MessageBoxId(IDS_NO_MEMORY_FOR_LIST);
            return false;
        }
        ch->format = new (block) platform::WaveFormat;
    }
    *ch->format = platform::MakePcmFormat(outputMode_ == 1 ? 44100 : 22050, 2, 16);

    if (ch->device)
        return true;

    std::memcpy(ch->deviceGuid, configuredGuid_, sizeof(ch->deviceGuid));
    ch->deviceName = configuredName_.empty() ? kPrimaryDriverName : configuredName_;
    ch->primaryDriver = IsZeroGuid(ch->deviceGuid) ? 1 : 0;

    // Set only while OpenDevice runs. Any other caller gets a newly created system, but the index
    // still comes from the table of the last OpenDevice.
    std::shared_ptr<platform::AudioBackend> system = pendingSystem_;
    if (!system)
        system = deviceFactory_ ? deviceFactory_() : CreateConfiguredSystem();
    const int index = system ? ChooseOutputDevice(ch, devices_, configuredGuid_) : -1;
    if (index < 0) {
        WriteLogEntry(section, "Create DS-Object", "failed");
        MessageBoxId(IDS_PRIMARY_DRIVER_FAILED);
        ReportDSoundError(DSERR_NODRIVER);
        FreeChannel(ch);
        return false;
    }
    ch->device = system;
    ch->deviceIndex = index;
    WriteLogEntry(section, "Create DS-Object", "O.K.");

    // The device's properties: it must still be in the system's list.
    const std::vector<platform::AudioDeviceCaps> caps =
        system->devices(platform::AudioDirection::output);
    // The list is read afresh here and may have become shorter than the table the index came from.
    if (static_cast<size_t>(index) >= caps.size()) {
        WriteLogEntry(section, "Get DS-Object Props", "failed");
        ReportDSoundError(DSERR_NODRIVER);
        FreeChannel(ch);
        return false;
    }
    DescribeOutputDevice(ch, *system, caps[index], section);

    platform::WaveFormat bufferFormat = *ch->format;
    // The device buffer is mono in this mode, 2 bytes a frame, while the channel's own format
    // stays stereo with 4 bytes a frame.
    if (outputMode_ == 4)
        bufferFormat = platform::MakePcmFormat(22050, 1, 16);
    if (!CreateSecondaryBuffer(ch, bufferFormat)) {
        FreeChannel(ch);
        return false;
    }
    // A primary format the device no longer takes is given up: the output
    // plays in its own format rather than not at all.
    if (primaryChosen_ && ch->secondary->setDeviceFormat(primaryFormat_) != platform::kAudioOk)
        primaryChosen_ = false;
    int error = ch->secondary->play();
    if (error != platform::kAudioOk) {
        WriteLogEntry(section, "SecondaryBuffer Play", "failed..");
        ReportDSoundError(DSoundResultFromAudioError(error));
        FreeChannel(ch);
        return false;
    }

    // This must follow CreateSecondaryBuffer, which may change the channel's buffer size; the
    // render buffer and the visualisation ring take the size actually granted.
    ch->renderBuffer.data = static_cast<uint8_t*>(
        MyAllocGlobalPtr(static_cast<int32_t>(ch->bufferSize), kMemRenderBuffer));
    if (ch->renderBuffer.data == nullptr) {
        FreeChannel(ch);
        return false;
    }
    std::memset(ch->renderBuffer.data, 0, ch->bufferSize);
    ch->renderBuffer.size = ch->bufferSize;
    ch->renderBuffer.fillPosition = 0;

    StartPlayClock(ch, *system, index, bufferFormat, clock_, section);

    ResetEqBands(ch);

    if (ch->visualRing == nullptr) {
        auto* ring = new VisualRing;
        ring->data = static_cast<uint8_t*>(
            MyAllocGlobalPtr(static_cast<int32_t>(ch->bufferSize), kMemVisualRing));
        if (ring->data == nullptr) {
            // The ring is not attached to the channel yet, so FreeChannel would not find it.
            delete ring;
            FreeChannel(ch);
            return false;
        }
        ring->size = ch->bufferSize;
        ch->visualRing = ring;
    }

    // AdoptChannel copies this into the engine's channel, so a reopened output starts at this
    // volume whatever was set before.
    ch->masterVolume.store(65024);
    ch->render = RenderRecord{};
    return true;
}

bool CSoundEngine::CreateSecondaryBuffer(OutputChannel* ch, const platform::WaveFormat& format) {
    auto buffer = std::make_unique<platform::RingOutput>(*ch->device);
    // The size is cut to whole frames: 10,002 bytes at 4 bytes a frame become 10,000.
    uint32_t bytes = ch->bufferSize - ch->bufferSize % format.blockAlign;
    if (buffer->open(ch->deviceIndex, format, bytes) != platform::kAudioOk)
        return false;
    void* r1 = nullptr;
    void* r2 = nullptr;
    uint32_t b1 = 0, b2 = 0;
    // A trial lock of the whole ring, with nothing written. A buffer that cannot be locked is
    // refused now rather than at the first mix.
    if (buffer->lock(0, buffer->bufferBytes(), &r1, &b1, &r2, &b2) != platform::kAudioOk ||
        buffer->unlock(r1, b1, r2, b2) != platform::kAudioOk)
        return false;
    ch->bufferSize = buffer->bufferBytes();
    ch->bufferFrequency = buffer->frequency();
    ch->secondary = std::move(buffer);
    return true;
}

// Sets nothing: it reports whether a device is open. A deliberately released output also counts as
// success.
bool CSoundEngine::SetCooperativeLevel() {
    std::lock_guard<std::recursive_mutex> lock(gEngineLock);
    if (channel_.device || outputReleased_.load())
        return true;
    ReportDSoundError(DSERR_INVALIDCALL);
    return false;
}

// Accepts a partly opened channel and can be called twice, because each pointer is cleared once
// freed. The engine's own channel needs the engine lock here. Buffer size, device identifier and
// render record are left alone.
void CSoundEngine::FreeChannel(OutputChannel* ch) {
    if (ch->renderBuffer.data != nullptr)
        MyFreeGlobalPtr(ch->renderBuffer.data, static_cast<int32_t>(ch->renderBuffer.size),
                        kMemRenderBuffer);
    ch->renderBuffer = RenderBuffer{};
    ch->playClock.reset();
    // The output buffer refers to the system and must go before the channel drops its hold on it.
    ch->secondary.reset();
    ch->device.reset();
    ch->deviceInfo.clear();
    if (ch->format != nullptr) {
        // The format was constructed in place in an allocated block, so its destructor is called
        // by hand before the block is returned with the size it was allocated with.
        ch->format->~WaveFormat();
        MyFreeGlobalPtr(ch->format, sizeof(platform::WaveFormat), kMemGeneral);
        ch->format = nullptr;
    }
    if (ch->visualRing != nullptr) {
        if (ch->visualRing->data != nullptr)
            MyFreeGlobalPtr(ch->visualRing->data, static_cast<int32_t>(ch->visualRing->size),
                            kMemVisualRing);
        delete ch->visualRing;
        ch->visualRing = nullptr;
    }
    ch->writePosition = 0;
}

bool CSoundEngine::SetDSBufferSize(uint32_t bytes) {
    {
        std::lock_guard<std::recursive_mutex> lock(gEngineLock);
        if (!outputReleased_.load())
            FreeChannel(&channel_);
        FreeMixBuffers();
        // Rounded down to whole 16-bit stereo frames: 10,003 becomes 10,000. The new size is kept
        // even if the opening below fails.
        dsBufferSize_ = bytes & ~3u;
    }
    if (!OpenDevice())
        return false;
    {
        // The output is open again: it no longer counts as released, so the
        // next voice start does not open it a second time.
        std::lock_guard<std::recursive_mutex> lock(gEngineLock);
        outputReleased_.store(0);
        if (channel_.playClock)
            channel_.playClock->Reset();
    }
    // Uses the size the opened buffer reported, which may differ from the one requested.
    return AllocMixBuffers(channel_.bufferSize);
}

int32_t CSoundEngine::GetPrimaryFormat(platform::WaveFormat* format) {
    std::lock_guard<std::recursive_mutex> lock(gEngineLock);
    if (!channel_.secondary || !format)
        return DSERR_INVALIDCALL;
    *format = channel_.secondary->deviceFormat();
    return DS_OK;
}

int32_t CSoundEngine::SetPrimaryFormat(const platform::WaveFormat& format) {
    // The timer thread reads the ring's cursors under the same lock.
    std::lock_guard<std::recursive_mutex> lock(gEngineLock);
    if (!channel_.secondary)
        return DSERR_INVALIDCALL;
    const int error = channel_.secondary->setDeviceFormat(format);
    if (error != platform::kAudioOk)
        return DSoundResultFromAudioError(error);
    // Kept only once the device has accepted it, so a refused format leaves the earlier choice in
    // force. OpenChannel applies it again at each later opening.
    primaryFormat_ = format;
    primaryChosen_ = true;
    return DS_OK;
}

void CSoundEngine::ReleaseOutput() {
    std::lock_guard<std::recursive_mutex> lock(gEngineLock);
    if (outputReleased_.load())
        return;
    outputReleased_.store(1);
    FreeChannel(&channel_);
}

bool CSoundEngine::RestoreOutput() {
    // On failure the released flag keeps its value, so a released output still counts as released
    // and can be restored later.
    if (!OpenDevice())
        return false;
    std::lock_guard<std::recursive_mutex> lock(gEngineLock);
    if (channel_.playClock)
        channel_.playClock->Reset();
    outputReleased_.store(0);
    return true;
}

void CSoundEngine::UpdateClock() {
    if (outputReleased_.load())
        return;
    // After a failed reopening the flag can be clear while the channel has no clock, hence the
    // second test.
    if (channel_.playClock)
        channel_.playClock->Update();
}

} // namespace studio
