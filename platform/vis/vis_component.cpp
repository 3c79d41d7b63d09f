/*
 * Makes visual components through one process-wide factory pointer, where null selects the
 * built-in renderer.
 */
#include "platform/vis/vis_component.h"

#include <atomic>

namespace platform::vis {
namespace {

std::atomic<ComponentFactory> gFactory{nullptr};

} // namespace

std::unique_ptr<Component> CreateNotAvailable() {
    return nullptr;
}

void SetComponentFactory(ComponentFactory factory) {
    gFactory.store(factory);
}

std::unique_ptr<Component> CreateComponent() {
    // Loaded once, so the null test and the call see the same pointer.
    const ComponentFactory factory = gFactory.load();
    return factory ? factory() : CreateBuiltInRenderer();
}

bool IsVisualComponentAvailable() {
    return CreateComponent() != nullptr;
}

} // namespace platform::vis
