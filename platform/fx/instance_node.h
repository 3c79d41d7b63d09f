#pragma once

// A plug-in instance as a node of the push graph: it takes the 16-bit
// stereo block, runs the instance on its float channels and passes the block
// on. Its buffers are sized once, so a block allocates nothing.

#include <memory>
#include <vector>

#include "platform/fx/plugin_instance.h"
#include "platform/fx/push_graph.h"

namespace platform::fx {

class InstanceNode : public GraphNode {
public:
    explicit InstanceNode(std::unique_ptr<PlugInInstance> instance);

    int32_t Receive(Sample& sample) override;
    PlugInInstance& Instance() { return *instance_; }

private:
    std::unique_ptr<PlugInInstance> instance_;
    std::vector<float> left_, right_;
};

// The conversions of the node, shared with whoever compares against it:
// interleaved 16-bit stereo frames, as bytes, to and from two float rows.
void SamplesToFloat(const uint8_t* in, float* left, float* right, int32_t frames);
void FloatToSamples(const float* left, const float* right, uint8_t* out, int32_t frames);

} // namespace platform::fx
