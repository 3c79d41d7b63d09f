#include "studio/engine/video/beat_gate.h"

namespace studio {

CVisualHost& GetVisualHost() {
    static CVisualHost host;
    return host;
}

} // namespace studio
