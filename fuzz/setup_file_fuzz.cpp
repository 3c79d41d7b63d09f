// Setup and bank files (".tvs", ".tvb") of arbitrary bytes, read as a deck
// loads them: the chunks aside, the slots checked, the sequence beside it.

#include "fuzz/replay.h"
#include "studio/engine/setups/setup_bank.h"

#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto bank = std::make_unique<studio::CSetupBank>();
    bank->NewSetup(1);
    (void)bank->LoadSetup(WriteFuzzInput("input.tvs", data, size).c_str());
    bank->FreeAllSlots();
    return 0;
}
