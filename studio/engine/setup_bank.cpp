/*
 * Defines the bank pointers and a bank that owns its data and numbers its slots when built.
 */
#include "studio/engine/setup_bank.h"

namespace studio {

std::atomic<CSetupBank*> gSetupBanks[2];

CSetupBank::CSetupBank() : data_(new SetupData) {
    for (int i = 0; i < kSlotsPerBank; ++i)
        data_->slots[i].slotIndex = static_cast<uint32_t>(i);
}

CSetupBank::~CSetupBank() {
    delete data_;
}

} // namespace studio
