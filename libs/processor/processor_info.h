#pragma once

// What the processor offers (MMX, SSE) and whether the system lets SSE
// instructions run, found once at program start; the video effects and the
// studio's memory routines choose their paths by it.

#include <cstdint>

// The 60-byte description, zero-filled before use.
struct ProcessorInfoRecord {
    uint32_t stepping;
    uint32_t model;
    uint32_t family;
    uint32_t mmx;
    uint32_t sse;
    uint32_t signature;
    uint32_t features;
    char vendor[16]; // 12 characters and a zero byte
    char familyName[16];
};
static_assert(sizeof(ProcessorInfoRecord) == 60);

struct CpuidRegisters {
    uint32_t eax = 0;
    uint32_t ebx = 0;
    uint32_t ecx = 0;
    uint32_t edx = 0;
};

// The two instruction probes; tests replace them. cpuid answers false on a
// processor without the instruction; sseRuns false when an SSE instruction
// faults.
struct ProcessorProbes {
    bool (*cpuid)(uint32_t leaf, CpuidRegisters& out);
    bool (*sseRuns)();
};
// The probes of this machine.
const ProcessorProbes& MachineProbes();

void GetProcessorInfo(ProcessorInfoRecord* record, const ProcessorProbes& probes = MachineProbes());

class CProcessorInfo {
public:
    uint8_t useMmx = 0;
    uint8_t hasMmx = 0;
    uint8_t useSse = 0; // the settings may turn it off
    uint8_t hasSse = 0;
    uint8_t sseUsable = 0;

    void Detect(const ProcessorProbes& probes = MachineProbes());
    bool UsesSse() const { return useSse != 0 && sseUsable != 0; }
    bool UsesMmx() const { return useMmx != 0 && hasMmx != 0; }
};

// Filled before main starts.
extern CProcessorInfo gProcessorInfo;
