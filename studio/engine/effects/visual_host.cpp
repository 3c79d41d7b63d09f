/*
 * Turns the sound being played into waves and frequency bands, hands them to a visualisation
 * component and lets it draw into a bitmap buffer that other code can read. The component's
 * presets become numbered video effects; the toggles among them come back as flag bits through the
 * flags sink after a render pass, and the cycle effects call SetPreset directly. One recursive
 * lock guards the component, the frame and the flags. It may be taken while the effect-list lock
 * is held, never the other way round.
 */
#include "studio/engine/effects/visual_host.h"

#include "platform/dsp/fft.h"
#include "resources/studio/resource.h"
#include "studio/engine/effects/frame_services.h"
#include "studio/engine/output/perf_counter.h"
#include "studio/engine/output/sound_engine.h"
#include "studio/engine/program/studio_shell.h"
#include "studio/engine/program/studio_strings.h"
#include "studio/engine/video/video_slots.h"

#include <algorithm>
#include <cstring>

namespace studio {

std::atomic<CVisualHost*> gVisualHost{nullptr};

namespace {

constexpr float kPi = 3.14159f;
constexpr float kBandFactor[CVisualHost::kBands] = {0.024f, 0.036f, 0.06f,  0.084f,
                                                    0.108f, 0.136f, 0.216f, 0.288f};

void PutLe32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

void PutLe16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

// Each band's mean magnitude over its bins, weighted; at most 255.
void Bands(const float* spectrum, uint8_t* bands) {
    // Band 0 takes bins 1 and 2; after that band k covers bins 2^k + 1 to 2^(k+1), so band 1 has 3
    // and 4 and band 7 has 129 to 256. Bin 0, the constant part of the signal, is left out.
    for (int k = 0; k < CVisualHost::kBands; ++k) {
        const int first = k == 0 ? 1 : (1 << k) + 1;
        const int last = 1 << (k + 1);
        float sum = 0;
        for (int i = first; i <= last; ++i)
            sum += spectrum[i];
        const float value = sum * kBandFactor[k] / static_cast<float>(last - first + 1);
        bands[k] = static_cast<uint8_t>(std::clamp(static_cast<int>(value), 0, 255));
    }
}

} // namespace

bool IsVisualComponentAvailable() {
    return platform::vis::IsVisualComponentAvailable();
}

CVisualHost::CVisualHost(std::function<void()> reportUnavailable) {
    SetVisualFlagsSink([this](uint32_t flags) { SetFlags(flags); });
    component_ = platform::vis::CreateComponent();
    if (!component_) {
        if (reportUnavailable)
            reportUnavailable();
        else
            PostMainWindow(WM_VIDEO_NOTICE, 0, IDS_VIS_UNAVAILABLE);
        return;
    }
    available_ = 1;
    if (!effectsRegistered_) {
        RegisterPresetEffects();
        effectsRegistered_ = true;
    }
    (void)Open(320, 240);
}

// The order matters. Clearing the sink waits for a flags call in progress and prevents later ones.
// The cycle effects are then detached under the effect-list lock; cycles_ holds raw pointers, so
// those no longer in the registry are skipped. That lock is released before lock_ is taken,
// because render passes take the list lock first and the reverse order could deadlock.
CVisualHost::~CVisualHost() {
    SetVisualFlagsSink(nullptr);
    {
        std::lock_guard<std::recursive_mutex> hold(EffectListMutex());
        const std::vector<CVideoEffect*> registered = GetRegisteredEffects();
        for (CVisualCycleEffect* cycle : cycles_)
            if (std::find(registered.begin(), registered.end(), cycle) != registered.end())
                cycle->Detach();
    }
    std::lock_guard<std::recursive_mutex> hold(lock_);
    CloseLocked();
    component_.reset();
    available_ = 0;
}

void CVisualHost::RegisterPresetEffects() {
    int32_t count = 0;
    const platform::vis::PresetEntry* table = nullptr;
    {
        std::lock_guard<std::recursive_mutex> hold(lock_);
        if (!component_ || !component_->GetPresetTable(&count, &table) || !table || count <= 0)
            return;
    }
    // The effects register under the effect-list lock, which render passes
    // hold while they call into this host: not under this host's own lock.
    CEffectSet exclusion;
    int32_t remaining = 0;
    const std::string group = LoadResString(IDS_FX_GROUP_VISUALISATION);
    // Word 2 of the effect numbers (64 to 95) and the 32 switch bits.
    for (int32_t i = 0; i < std::min<int32_t>(count, 32); ++i) {
        const platform::vis::PresetEntry& e = table[i];
        const CEffectSet id{64 + i};
        const uint32_t bit = 1u << i;
        const std::string name = e.name ? e.name : "";
        switch (e.kind) {
        case platform::vis::kPresetGroup:
            // A group of value 3 at entry 0 sets the exclusion to 65, 66 and 67, the three entries
            // after it. Each member gets the whole set, its own number included, so switching one
            // on ends the others.
            exclusion = CEffectSet();
            for (int32_t k = 1; k <= e.value && i + k < 32; ++k)
                exclusion.OrAssign(CEffectSet{64 + i + k});
            remaining = e.value;
            break;
        case platform::vis::kPresetGroupMember:
        case platform::vis::kPresetSwitch:
            if (e.kind == platform::vis::kPresetGroupMember)
                --remaining;
            new CVisualToggleEffect(bit, id, name, group, exclusion);
            switchable_ |= bit;
            break;
        case platform::vis::kPresetList:
            cycles_.push_back(new CVisualCycleEffect(e.value, this, static_cast<uint32_t>(i), id,
                                                     name, group, exclusion));
            break;
        default:
            break;
        }
        // Checked after the entry is registered, so the last member of a group still gets the
        // exclusion set.
        if (remaining <= 0) {
            remaining = 0;
            exclusion = CEffectSet();
        }
    }
}

int CVisualHost::Open(int32_t width, int32_t height) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (!available_ || width <= 0 || height <= 0)
        return 0;
    if (open_.load() && width == width_ && height == height_)
        return 1;
    // From here the old size is given up: if the component refuses the new one, the host is left
    // closed. A holder of GetFrameBuffer keeps the old buffer alive.
    CloseLocked();
    const uint32_t stride = (3u * static_cast<uint32_t>(width) + 3u) & ~3u;
    const uint32_t image = stride * static_cast<uint32_t>(height);
    auto frame = std::make_shared<std::vector<uint8_t>>(kHeaderSize + image);
    uint8_t* h = frame->data();
    // A bitmap information header, written byte by byte in little-endian order; the fields not set
    // here stay zero because the vector zero-fills. At 320 x 240 a row takes 960 bytes and the
    // image 230400.
    PutLe32(h, kHeaderSize);
    PutLe32(h + 4, static_cast<uint32_t>(width));
    PutLe32(h + 8, static_cast<uint32_t>(height));
    PutLe16(h + 12, 1);
    PutLe16(h + 14, 24);
    PutLe32(h + 20, image);
    platform::vis::OpenRecord record;
    record.width = width;
    record.height = height;
    if (!component_->Open(record))
        return 0;
    frame_ = std::move(frame);
    width_ = width;
    height_ = height;
    // Switches the toggle presets off so that the component agrees with flags_ being 0. SetFlags
    // sends only differences and would otherwise miss a preset left on.
    if (effectsRegistered_) {
        for (int i = 0; i < 32; ++i)
            if (switchable_ & (1u << i))
                SwitchPresetOff(i);
        flags_ = 0;
    }
    open_ = 1;
    return 1;
}

void CVisualHost::Close() {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    CloseLocked();
}

// The caller holds lock_. The component is closed before the frame is released, as Draw is given a
// pointer into that buffer.
void CVisualHost::CloseLocked() {
    if (!open_.load())
        return;
    (void)component_->Close();
    frame_.reset();
    open_ = 0;
    flags_ = 0;
}

// The lock is held through Draw, so no Open or Close on another thread can replace the buffer
// being drawn into. When there is no ring to analyse, the component gets the waves and bands of
// the last analysis.
int CVisualHost::RenderFrame() {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (!open_.load())
        return 0;
    gRenderVisualCounter.Start();
    AnalyseAudio();
    platform::vis::FrameRecord record;
    record.leftWave = leftWave_;
    record.rightWave = rightWave_;
    record.samples = kSamples;
    record.leftBands = leftBands_;
    record.rightBands = rightBands_;
    record.bandCount = kBands;
    record.pixels = frame_->data() + kHeaderSize;
    const bool drawn = component_->Draw(record);
    gRenderVisualCounter.Stop();
    return drawn ? 1 : 0;
}

const uint8_t* CVisualHost::GetFrame() const {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    return available_ && open_.load() && frame_ ? frame_->data() : nullptr;
}

std::shared_ptr<const std::vector<uint8_t>> CVisualHost::GetFrameBuffer() const {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (!available_ || !open_.load())
        return nullptr;
    return frame_;
}

void CVisualHost::SetPreset(int32_t index, int32_t value) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (component_)
        (void)component_->SetPreset(index, value);
}

void CVisualHost::SwitchPresetOff(int32_t index) {
    SetPreset(index, 0);
}

void CVisualHost::SetFlags(uint32_t flags) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (!component_)
        return;
    // With flags_ at 5 and flags at 6, changed is 3: bit 0 goes off, bit 1 goes on and bit 2 is
    // left alone.
    const uint32_t changed = flags ^ flags_;
    for (int i = 0; i < 32; ++i) {
        if (!(changed & (1u << i)))
            continue;
        if (flags & (1u << i))
            SetPreset(i, 1);
        else
            SwitchPresetOff(i);
    }
    flags_ = flags;
}

void CVisualHost::AnalyseAudio() {
    CSoundEngine* engine = GetMainEngine();
    if (!GetProgramShell() || !engine || engine->IsOutputReleased())
        return;
    OutputChannel* channel = engine->GetOutputChannel(gCurrentChannel.load());
    if (channel && channel->visualRing)
        AnalyseAudio(*channel->visualRing);
}

void CVisualHost::AnalyseAudio(const VisualRing& ring) {
    gVisCalcAudCounter.Start();
    if (!ring.data || ring.size < 4) {
        gVisCalcAudCounter.Stop();
        return;
    }
    // A stereo frame is 4 bytes, so size and position are rounded down to whole frames. For a size
    // of 4098 the end is 4096, and a position of 4097 rounds to 4096 and wraps to 0.
    const uint32_t end = ring.size & ~3u;
    uint32_t at = ring.writePosition.load(std::memory_order_acquire) & ~3u;
    if (at >= end)
        at = 0;
    for (int i = 0; i < kSamples; ++i) {
        const uint8_t* p = ring.data + at;
        const int16_t left = static_cast<int16_t>(p[0] | (p[1] << 8));
        const int16_t right = static_cast<int16_t>(p[2] | (p[3] << 8));
        leftSpectrum_[i] = left;
        rightSpectrum_[i] = right;
        // The wave keeps the high byte of the signed sample: silence gives 0 and a sample of -1
        // gives 255.
        leftWave_[i] = p[1];
        rightWave_[i] = p[3];
        at += 4;
        if (at >= end)
            at = 0;
    }
    // Cleared before each transform, so the right channel does not start from anything the left
    // one put there. The 9 passed below is the base-2 logarithm of kSamples.
    std::memset(scratch_, 0, sizeof scratch_);
    platform::ComplexFft(leftSpectrum_, scratch_, 9, kPi);
    std::memset(scratch_, 0, sizeof scratch_);
    platform::ComplexFft(rightSpectrum_, scratch_, 9, kPi);
    ComputeBands();
    gVisCalcAudCounter.Stop();
}

void CVisualHost::ComputeBands() {
    Bands(leftSpectrum_, leftBands_);
    Bands(rightSpectrum_, rightBands_);
}

} // namespace studio
