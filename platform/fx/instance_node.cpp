#include "platform/fx/instance_node.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace platform::fx {

namespace {

// The samples live in byte buffers (whole frames, so two-byte aligned);
// this type may read and write them there.
using AliasedSample = int16_t __attribute__((may_alias));

// Rounded half away from zero in plain arithmetic, which the compiler
// vectorises (the library's rounding call is not inlined).
int16_t ToSample(float v) {
    const float s = std::clamp(v * 32768.0f, -32768.0f, 32767.0f);
    return static_cast<int16_t>(s + (s >= 0.0f ? 0.5f : -0.5f));
}

} // namespace

void SamplesToFloat(const uint8_t* bytes, float* left, float* right, int32_t frames) {
    const auto* in = reinterpret_cast<const AliasedSample*>(bytes);
    for (int32_t i = 0; i < frames; ++i) {
        left[i] = static_cast<float>(in[2 * i]) / 32768.0f;
        right[i] = static_cast<float>(in[2 * i + 1]) / 32768.0f;
    }
}

void FloatToSamples(const float* left, const float* right, uint8_t* bytes, int32_t frames) {
    auto* out = reinterpret_cast<AliasedSample*>(bytes);
    for (int32_t i = 0; i < frames; ++i) {
        out[2 * i] = ToSample(left[i]);
        out[2 * i + 1] = ToSample(right[i]);
    }
}

InstanceNode::InstanceNode(std::unique_ptr<PlugInInstance> instance)
    : instance_(std::move(instance)), left_(static_cast<size_t>(instance_->MaxFrames())),
      right_(static_cast<size_t>(instance_->MaxFrames())) {}

int32_t InstanceNode::Receive(Sample& sample) {
    // The priming block is silence the sink drops: the plug-in never hears it.
    if (!sample.priming) {
        const int32_t frames = std::min(sample.actual, sample.Size()) / 4;
        const int32_t slice = instance_->MaxFrames();
        // Converted in place, slice by slice.
        for (int32_t done = 0; done < frames;) {
            const int32_t n = std::min(frames - done, slice);
            uint8_t* at = sample.Data() + static_cast<size_t>(done) * 4;
            SamplesToFloat(at, left_.data(), right_.data(), n);
            instance_->Run(left_.data(), right_.data(), n);
            FloatToSamples(left_.data(), right_.data(), at, n);
            done += n;
        }
    }
    return Deliver(sample);
}

} // namespace platform::fx
