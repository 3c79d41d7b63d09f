#pragma once

// The audio visualisation component: it is fed one frame's waveforms and
// spectrum bands and draws a 24-bit picture. The studio's host owns one,
// made by the component factory; a factory that makes none stands for a
// machine without the component.

#include <cstdint>
#include <memory>

namespace platform::vis {

// What the host passes to Open: the size to draw at and its depth.
struct OpenRecord {
    uintptr_t instance = 0;
    int32_t reserved0 = 0;
    int32_t mode = 2;
    int32_t width = 0;
    int32_t height = 0;
    int32_t bitsPerPixel = 24;
    int32_t reserved1 = 0;
    int32_t reserved2 = 0;
    int32_t reserved3 = 0;
};

// One frame's input and the picture to draw into: bottom-up BGR rows of the
// open width, each padded to a multiple of 4 bytes. Waveform bytes are the
// high bytes of signed 16-bit samples (signed 8-bit values).
struct FrameRecord {
    int32_t size = 40;
    const uint8_t* leftWave = nullptr;
    const uint8_t* rightWave = nullptr;
    int32_t samples = 0;
    const uint8_t* leftBands = nullptr;
    const uint8_t* rightBands = nullptr;
    int32_t bandCount = 0;
    uint8_t* pixels = nullptr;
};

// Kinds of the preset table's entries.
inline constexpr int32_t kPresetSwitch = 2;
inline constexpr int32_t kPresetGroupMember = 3;
inline constexpr int32_t kPresetList = 4;
inline constexpr int32_t kPresetGroup = 5;

// An entry of the preset table; value is the number of presets of a list
// or the number of entries that follow a group header.
struct PresetEntry {
    int32_t kind = 0;
    int32_t value = 0;
    const char* name = nullptr;
};

// Each call returns true when it did what was asked.
class Component {
public:
    virtual ~Component() = default;
    virtual bool Draw(const FrameRecord& frame) = 0;
    virtual bool Close() = 0;
    virtual bool Open(const OpenRecord& open) = 0;
    // The table stays the component's, valid while it lives.
    virtual bool GetPresetTable(int32_t* count, const PresetEntry** table) = 0;
    // A switch or group member on (1) or off (0), or a list's preset.
    virtual bool SetPreset(int32_t index, int32_t value) = 0;
};

using ComponentFactory = std::unique_ptr<Component> (*)();

// The studio's own renderer: each channel's waveform and eight band
// columns, changed by 13 presets.
std::unique_ptr<Component> CreateBuiltInRenderer();
// The backend of a machine without the component: makes nothing.
std::unique_ptr<Component> CreateNotAvailable();

// The factory in use (the built-in renderer unless one was set); null puts
// the built-in one back.
void SetComponentFactory(ComponentFactory factory);
std::unique_ptr<Component> CreateComponent();

// Whether the factory makes a component on this machine.
bool IsVisualComponentAvailable();

} // namespace platform::vis
