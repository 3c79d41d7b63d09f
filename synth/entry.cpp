/*
 * Hands each host message to one library object shared by all calls.
 */
#include "synth/host_record.h"
#include "synth/synth_library.h"

namespace {

ravlin::SynthLibrary library;

} // namespace

extern "C" __attribute__((visibility("default"))) int16_t
BrivioSynthesizer(int32_t message, TSynthHostRecord* record) {
    return library.Dispatch(message, record);
}
