#pragma once

// The plug-in chains inside project files: chunks mdrx (master), q1dx and
// q2dx (aux 1 and 2), each a record per plug-in (name, class id, state size
// n, n bytes of state) and the end record.

#include <cstdint>
#include <vector>

class PlugInChain;
struct ProjektInfo;

inline constexpr int32_t kChainNameBytes = 128;
inline constexpr const char* kChainEndText = "END_OF_FILTERGRAF";

// The chunk's data for the chain.
std::vector<uint8_t> SavePlugInChain(PlugInChain* chain);
// Builds the chain in *slot from chunk data: 1 when the end record was
// reached, 0 when the reading stopped early. What could not be read from a
// record on stays with the chain and is written back after its records.
int32_t LoadPlugInChain(const uint8_t* data, uint32_t size, ProjektInfo* project,
                        PlugInChain** slot, int32_t kind, int32_t value);

// The project reader and writer take the chains through these from now on.
void InstallPlugInChainCodec();
