#include "arranger/audio/engine_state.h"

namespace engine_state_detail {
// Constructed before main and destroyed after it: no thread of the engine
// runs outside that span.
EngineState theEngineState;
} // namespace engine_state_detail
