#pragma once

#include "platform/image/ipl.h"
#include "studio/engine/effects/video_effect.h"

#include <cstdint>
#include <functional>

// The per-frame services effects ask for through their need sets.
namespace studio {

// Bit 2: the slot's video settings record during a pass.
class CSlotSettingsService : public CFrameService {
public:
    CSlotSettingsService() : CFrameService(kSlotSettingsBit) {}
    void Begin(uint8_t*, uint32_t, int32_t, int32_t, uint32_t, float**, int32_t,
               SlotPlayerPart* settings) override {
        settings_ = settings;
    }
    void End() override { settings_ = nullptr; }

    SlotPlayerPart* GetSettings() const { return settings_; }
    // Nonzero while a strobe or the freeze keeps the previous picture: the
    // frame then holds the already processed picture.
    uint32_t IsFrameHeld() const { return settings_ ? settings_->holdFrame : 0; }
    // The mix word's bits 10 and 26, which make palettes recolour every pixel.
    uint32_t GetModeFlags() const { return settings_ ? settings_->effectWords[0] & 0x4000400 : 0; }

private:
    SlotPlayerPart* settings_ = nullptr;
};

// Bit 0: an image header over the frame, for the image-library effects.
class CIplFrameService : public CFrameService {
public:
    CIplFrameService() : CFrameService(kIplFrameBit) {}
    void Begin(uint8_t* pixels, uint32_t byteCount, int32_t width, int32_t height, uint32_t,
               float**, int32_t, SlotPlayerPart*) override;
    void End() override;

    // The frame of the running pass; null outside one.
    IplImage* GetImage() const { return image_; }

private:
    // One header reused for every frame: a pass allocates nothing.
    IplImage header_;
    IplImage* image_ = nullptr;
};

// Bit 3: collects the visualisation flags the active effects request in a
// frame and hands them on at its end.
class CVisualFlagsService : public CFrameService {
public:
    CVisualFlagsService() : CFrameService(kVisualFlagsBit) {}
    void Begin(uint8_t*, uint32_t, int32_t, int32_t, uint32_t, float**, int32_t,
               SlotPlayerPart*) override {
        flags_ = 0;
    }
    void End() override;
    void AddFlags(uint32_t flags) { flags_ |= flags; }
    uint32_t GetFlags() const { return flags_; }

private:
    uint32_t flags_ = 0;
};

// Where the collected flag word goes at the end of every pass (the
// visualisation host); none by default.
void SetVisualFlagsSink(std::function<void(uint32_t)> sink);

// The setup whose slots the video engine draws: its bank number makes the
// per-slot keys of the echo and motion histories. Null: bank 0.
void SetEffectSetup(const SetupData* setup);
const SetupData* GetEffectSetup();

// The services of the catalogue; null before its creation and after its
// destruction.
extern CSlotSettingsService* gSlotSettingsService;
extern CIplFrameService* gIplFrameService;
extern CVisualFlagsService* gVisualFlagsService;

} // namespace studio
