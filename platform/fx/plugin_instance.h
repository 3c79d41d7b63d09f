#pragma once

// A running effect plug-in of the catalog: one instance for a plug-in with
// two audio inputs and outputs, one per channel for a plug-in with one of
// each. Everything but Run and the control setters belongs to the thread that
// owns the chain; Run is the audio thread's and neither allocates nor locks.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/fx/plugin_catalog.h"

namespace platform::fx {

struct ControlPort {
    uint32_t index = 0;
    std::string symbol;
    std::string name;
    // The port group's URI and label; empty for an ungrouped port.
    std::string group;
    std::string groupLabel;
    float minimum = 0;
    float maximum = 1;
    float defaultValue = 0;
    bool toggled = false;
    bool integer = false;
    bool logarithmic = false;
    std::vector<std::pair<float, std::string>> scalePoints;
};

// How a plug-in's audio ports take the stereo block.
enum class ChannelLayout : uint8_t { Stereo, PerChannel, Conflict };
ChannelLayout LayoutOf(const PlugInInfo& info);

class PlugInInstance {
public:
    // Null when the plug-in is not listed, does not take the stereo block
    // (layout conflict) or cannot be instantiated; error says which.
    enum class Error : uint8_t { None, NotListed, TypeConflict, Instantiation };
    static std::unique_ptr<PlugInInstance> Create(const PlugInCatalog& catalog,
                                                  const std::string& uri, double rate,
                                                  int32_t maxFrames, Error* error = nullptr);
    ~PlugInInstance();
    PlugInInstance(const PlugInInstance&) = delete;
    PlugInInstance& operator=(const PlugInInstance&) = delete;

    const std::string& Uri() const { return uri_; }
    int32_t MaxFrames() const { return maxFrames_; }
    ChannelLayout Layout() const { return layout_; }

    // Processes frames (at most MaxFrames) of the two channels in place.
    void Run(float* left, float* right, int32_t frames);

    const std::vector<ControlPort>& Controls() const { return controls_; }
    // Any thread; the audio thread copies the values before each run.
    void SetControl(size_t i, float value);
    float Control(size_t i) const;

    // The state as text: the control values and what the plug-in's state
    // interface saves.
    std::string SaveState() const;
    bool RestoreState(const std::string& text);

    const std::vector<std::string>& PresetLabels() const { return presetLabels_; }
    bool ApplyPreset(size_t i);

private:
    struct Channel;
    PlugInInstance() = default;
    bool Restore(void* state);

    PlugInCatalog::World* world_ = nullptr;
    const void* plugin_ = nullptr;
    std::string uri_;
    int32_t maxFrames_ = 0;
    ChannelLayout layout_ = ChannelLayout::Stereo;
    std::vector<ControlPort> controls_;
    std::unique_ptr<std::atomic<float>[]> values_;
    std::vector<std::unique_ptr<Channel>> channels_;
    std::vector<std::string> presetUris_;
    std::vector<std::string> presetLabels_;
};

} // namespace platform::fx
