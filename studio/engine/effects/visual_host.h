#pragma once

#include "platform/vis/vis_component.h"
#include "studio/engine/effects/visual_preset_effects.h"
#include "studio/engine/output/output_channel.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// The host of the audio visualisation component: it feeds the component the
// sound the studio plays, lets it draw 24-bit frames for visualisation
// slots, registers its presets as visual effects and switches them by the
// flags the active effects request.
namespace studio {

class CVisualHost : public PresetTarget {
public:
    static constexpr int kSamples = 512;
    static constexpr int kBands = 8;
    static constexpr int kHeaderSize = 40;

    // Makes the component through the factory of platform/vis; without one
    // the report runs once (by default string 59229 is posted to the main
    // window) and the host stays idle. On success the presets are
    // registered and the host opens at 320 x 240.
    explicit CVisualHost(std::function<void()> reportUnavailable = {});
    ~CVisualHost() override;
    CVisualHost(const CVisualHost&) = delete;
    CVisualHost& operator=(const CVisualHost&) = delete;

    // 1 when open at that size (a new size re-opens), 0 without a component
    // or when it refused the size.
    int Open(int32_t width, int32_t height);
    // Returns once the component has stopped drawing.
    void Close();
    int IsOpen() const { return open_.load(); }
    int IsAvailable() const { return available_; }
    // 1 when the component drew a frame, 0 when not open or it failed.
    int RenderFrame();
    // The frame: a 40-byte bitmap header and the rows; null while not open.
    // The pointer is valid until the next Open of another size or Close; a
    // caller on another thread than the one that may re-open holds
    // GetFrameBuffer instead.
    const uint8_t* GetFrame() const;
    std::shared_ptr<const std::vector<uint8_t>> GetFrameBuffer() const;
    void SetPreset(int32_t index, int32_t value) override;
    void SwitchPresetOff(int32_t index);
    // The switch bits of the active toggle effects after a render pass; only
    // the bits that changed are sent.
    void SetFlags(uint32_t flags);
    void RegisterPresetEffects();

    // The ring of the selected output channel, when the main window is up
    // with a sound engine whose output is not released.
    void AnalyseAudio();
    // 512 stereo frames from the ring's write position, wrapping at its end.
    void AnalyseAudio(const VisualRing& ring);
    void ComputeBands();

    const uint8_t* LeftWave() const { return leftWave_; }
    const uint8_t* RightWave() const { return rightWave_; }
    const uint8_t* LeftBands() const { return leftBands_; }
    const uint8_t* RightBands() const { return rightBands_; }
    const float* LeftSpectrum() const { return leftSpectrum_; }
    const float* RightSpectrum() const { return rightSpectrum_; }
    uint32_t GetFlags() const { return flags_; }
    uint32_t GetSwitchable() const { return switchable_; }

private:
    void CloseLocked();

    mutable std::recursive_mutex lock_;
    std::shared_ptr<std::vector<uint8_t>> frame_;
    int available_ = 0;
    std::atomic<int> open_{0};
    uint8_t rightWave_[kSamples] = {};
    uint8_t leftWave_[kSamples] = {};
    uint8_t rightBands_[kBands] = {};
    uint8_t leftBands_[kBands] = {};
    float rightSpectrum_[kSamples] = {};
    float leftSpectrum_[kSamples] = {};
    float scratch_[kSamples] = {};
    std::unique_ptr<platform::vis::Component> component_;
    int32_t width_ = 0, height_ = 0;
    bool effectsRegistered_ = false;
    uint32_t flags_ = 0;
    uint32_t switchable_ = 0;
    std::vector<CVisualCycleEffect*> cycles_;
};

// The host while the message-and-timer thread runs (null otherwise).
extern std::atomic<CVisualHost*> gVisualHost;

// Whether a component can be made (start-up asks before the host exists).
bool IsVisualComponentAvailable();

} // namespace studio
