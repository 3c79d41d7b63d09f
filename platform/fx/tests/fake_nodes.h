#pragma once

// Graph nodes of the tests that are no plug-ins: they change, keep, refuse
// or record the blocks pushed through them.

#include <vector>

#include "platform/fx/push_graph.h"

namespace platform::fx::testing {

// Negates every byte, so a copied-back block is told from the input.
class Invert : public GraphNode {
public:
    int32_t Receive(Sample& s) override {
        for (int32_t i = 0; i < s.actual; ++i)
            s.Data()[i] = static_cast<uint8_t>(~s.Data()[i]);
        return Deliver(s);
    }
};

class Shorten : public GraphNode {
public:
    int32_t Receive(Sample& s) override {
        if (!s.priming)
            s.actual /= 2;
        return Deliver(s);
    }
};

// Keeps every block past the priming one, as a node with its own thread would.
class Hold : public GraphNode {
public:
    int32_t Receive(Sample& s) override { return s.priming ? Deliver(s) : kOk; }
};

// Delivers until told to fail.
class Refuse : public GraphNode {
public:
    int32_t Receive(Sample& s) override { return refuse ? kFail : Deliver(s); }
    bool refuse = false;
};

// Records what reached the sink.
class Spy : public GraphNode {
public:
    int32_t Receive(Sample& s) override {
        seen.push_back(s);
        return Deliver(s);
    }
    std::vector<Sample> seen;
};

} // namespace platform::fx::testing
