#pragma once

// The plug-in chains while an arrangement plays, bounces or renders: started
// before output, fed once per block from where the mixer runs, stopped
// after. The chains are those of the current MixerBlock.

#include <cstdint>

class PlugInChain;
struct PlayUnit;
struct ProjektInfo;

inline constexpr uint32_t MB_AUX1_CHAIN_OFF = 0x4000;
inline constexpr uint32_t MB_AUX2_CHAIN_OFF = 0x8000;

extern bool g_PlugInChainsStarted;
// Set when a project's chains are cleared, never cleared: removing a plug-in
// then skips the timed notice.
extern bool g_PlugInChainsCleared;

void StartPlugInChains(ProjektInfo* project);
void StopPlugInChains(ProjektInfo* project);
void ClearPlugInChains(ProjektInfo* project);
// Processes the 16-bit stereo block in place when the chain runs; else the
// block stays as it is. Real-time safe.
void FeedMasterPlugInGraph(int16_t* buffer, int32_t bytes, PlugInChain* chain);
// The plug-in preview's block (source kind 14): the unit's next output
// block through the master chain.
void ApplyPlugInsToBlock(PlayUnit* unit);
