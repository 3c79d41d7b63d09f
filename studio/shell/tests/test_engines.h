#pragma once

#include <memory>

#include "studio/engine/output/sound_engine.h"
#include "studio/shell/window/main_window.h"

namespace studio::testing {

// The application's part for the window: it owns the engine a test made.
class TestEngines final : public EngineHost {
public:
    CSoundEngine* Engine() override { return engine.get(); }
    bool AdoptEngine(std::unique_ptr<CSoundEngine> made) override {
        engine = std::move(made);
        return true;
    }
    std::unique_ptr<CSoundEngine> engine;
};

} // namespace studio::testing
