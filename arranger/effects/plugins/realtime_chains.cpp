/*
 * Ties the plug-in chains of a mixer block to playback: they are rebuilt and run at the start, fed
 * block by block, and stopped at the end. Starting and stopping work on the current mixer block,
 * clearing on the block of the project being closed. Feeding overwrites the audio in place and
 * covers the master chain only.
 */
#include "arranger/effects/plugins/realtime_chains.h"

#include <algorithm>

#include "arranger/audio/mixer/realtime_effects.h"
#include "arranger/audio/playback/play_unit.h"
#include "arranger/effects/plugins/plugin_chain.h"
#include "arranger/model/core/flag_words.h"
#include "arranger/model/project/arrangement/projekt_info.h"
#include "arranger/model/project/mixer/mixer_state.h"

// Lets StopPlugInChains do nothing unless a start came before it.
bool g_PlugInChainsStarted = false;
bool g_PlugInChainsCleared = false;

namespace {

// Refers to the mixer block's own pointer, so when DeleteChain empties the slot, the mixer field
// becomes null.
PlugInChain*& Slot(void*& chain) {
    return reinterpret_cast<PlugInChain*&>(chain);
}

bool Arrangement(const ProjektInfo* p) {
    return p != nullptr && p->pi_Kind != KIND_PHYSICAL;
}

// The master chain has no off flag. The field names count from 0 and the flags from 1, so
// MB_AUX1_CHAIN_OFF governs mb_Aux0Chain.
template <typename F> void ForEachChainInUse(MixerBlock* mb, F&& f) {
    const uint32_t flags = ReadFlagWord(mb->mb_Flags);
    if (mb->mb_MasterChain)
        f(Slot(mb->mb_MasterChain));
    if (!(flags & MB_AUX1_CHAIN_OFF) && mb->mb_Aux0Chain)
        f(Slot(mb->mb_Aux0Chain));
    if (!(flags & MB_AUX2_CHAIN_OFF) && mb->mb_Aux1Chain)
        f(Slot(mb->mb_Aux1Chain));
}

} // namespace

void StartPlugInChains(ProjektInfo* project) {
    if (!Arrangement(project) || CurrentMixerBlock == nullptr)
        return;
    ForEachChainInUse(CurrentMixerBlock, [](PlugInChain* chain) {
        RebuildChainIfNeeded(chain);
        RunPlugInGraph(chain);
    });
    g_PlugInChainsStarted = true;
}

void StopPlugInChains(ProjektInfo* project) {
    if (!Arrangement(project) || !g_PlugInChainsStarted || CurrentMixerBlock == nullptr)
        return;
    ForEachChainInUse(CurrentMixerBlock, [](PlugInChain* chain) {
        StopPlugInGraph(chain);
        CheckPushResult(chain);
    });
    g_PlugInChainsStarted = false;
}

void ClearPlugInChains(ProjektInfo* project) {
    if (project == nullptr || project->pi_Kind == KIND_PHYSICAL)
        return;
    g_PlugInChainsCleared = true;
    // The chains of the project being closed, current or not.
    MixerBlock* mb = &project->pi_Mixer;
    // Ignores the off flags, so a chain that is switched off is freed as well.
    for (void** slot : {&mb->mb_MasterChain, &mb->mb_Aux0Chain, &mb->mb_Aux1Chain})
        if (*slot)
            DeleteChain(&Slot(*slot), 1);
}

void FeedMasterPlugInGraph(int16_t* buffer, int32_t bytes, PlugInChain* chain) {
    if (bytes <= 0 || buffer == nullptr || chain == nullptr ||
        !chain->running.load(std::memory_order_acquire))
        return;
    // The allocator's sample holds twice a block; a longer block goes in
    // pieces of whole frames.
    const int32_t room = std::max((chain->allocationLength - 4) / 4 * 4, 4);
    auto* at = reinterpret_cast<uint8_t*>(buffer);
    for (int32_t done = 0; done < bytes;) {
        const int32_t n = std::min(bytes - done, room);
        // Source and sink get the same address, so the result replaces the input; both must be set
        // before the push.
        chain->sink.SetTarget(at + done, n);
        chain->source.SetSourceInPlace(at + done, n);
        chain->source.PushBlock();
        done += n;
    }
    if (ChainHooks().report) {
        const auto result = chain->status.TakeReport();
        if (result != platform::fx::PushStatus::Result::None)
            ChainHooks().report(result);
    }
}

void ApplyPlugInsToBlock(PlayUnit* unit) {
    const int32_t count = std::max(unit->pu_BufferCount, 1);
    const bool ring = unit->pu_DsMode != 0;
    const int32_t index = ring ? 0 : std::clamp(unit->pu_CurrentBuffer, 0, count - 1);
    // Advances even when there is no chain to feed, so the index keeps its turn: with three
    // buffers, 2 is followed by 0.
    if (!ring)
        unit->pu_CurrentBuffer = (index + 1) % count;
    auto* block = reinterpret_cast<int16_t*>(unit->pu_OutBlocks[index]);
    if (block != nullptr && CurrentMixerBlock != nullptr)
        FeedMasterPlugInGraph(block, unit->pu_BufferBytes,
                              static_cast<PlugInChain*>(CurrentMixerBlock->mb_MasterChain));
}
