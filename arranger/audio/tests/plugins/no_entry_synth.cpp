// A plug-in file without the host's entry.

#include <cstdint>

extern "C" __attribute__((visibility("default"))) int16_t SomethingElse(int32_t message) {
    return static_cast<int16_t>(message);
}
