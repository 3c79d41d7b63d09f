#pragma once

// The recording services with the chains' own entry points, for tests that
// play, bounce or render through real chains.

#include "arranger/effects/plugins/realtime_chains.h"
#include "arranger/model/testing/recording_services.h"

class ChainServices : public RecordingServices {
public:
    void StartPlugInChains(ProjektInfo* p) override { ::StartPlugInChains(p); }
    void StopPlugInChains(ProjektInfo* p) override { ::StopPlugInChains(p); }
    void ClearPlugInChains(ProjektInfo* p) override { ::ClearPlugInChains(p); }
    void FeedMasterPlugInGraph(int16_t* block, int32_t bytes, void* chain) override {
        ::FeedMasterPlugInGraph(block, bytes, static_cast<PlugInChain*>(chain));
    }
};
