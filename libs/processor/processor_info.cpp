/*
 * Asks the processor what it is and keeps the answer in gProcessorInfo, whose initialiser runs
 * Detect. Detect fills a record through GetProcessorInfo and then lets the sseRuns probe execute
 * an instruction. The hardware is reached through the two function pointers of ProcessorProbes, so
 * the decoding works the same on scripted answers.
 */
#include "libs/processor/processor_info.h"

#include <csetjmp>
#include <csignal>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <xmmintrin.h>
#define BRIVIO_X86 1
#endif

namespace {

bool MachineCpuid(uint32_t leaf, CpuidRegisters& out) {
#ifdef BRIVIO_X86
    unsigned a, b, c, d;
    // Fails when the processor has no CPUID or when leaf is above its highest supported one.
    if (__get_cpuid_max(0, nullptr) == 0 || !__get_cpuid(leaf, &a, &b, &c, &d))
        return false;
    out = {a, b, c, d};
    return true;
#else
    (void)leaf;
    (void)out;
    return false;
#endif
}

sigjmp_buf gIllegalJump;

void OnIllegal(int) {
    siglongjmp(gIllegalJump, 1);
}

// Runs one xorps; an illegal-instruction fault means the system does not
// keep the SSE state.
bool MachineSseRuns() {
#ifdef BRIVIO_X86
    struct sigaction guard {
    }, previous{};
    guard.sa_handler = OnIllegal;
    sigemptyset(&guard.sa_mask);
    sigaction(SIGILL, &guard, &previous);
    // volatile keeps the value defined when siglongjmp returns to sigsetjmp.
    volatile bool ran = false;
    // The 1 saves the signal mask, so the jump out of the handler also unblocks SIGILL.
    if (sigsetjmp(gIllegalJump, 1) == 0) {
        __m128 x = _mm_setzero_ps();
        asm volatile("xorps %0, %0" : "+x"(x));
        ran = true;
    }
    sigaction(SIGILL, &previous, nullptr);
    return ran;
#else
    return false;
#endif
}

const char* FamilyName(uint32_t family) {
    switch (family) {
    case 3:
        return "x386";
    case 4:
        return "x486";
    case 5:
        return "Pentium";
    case 6:
        return "Pentium II";
    default:
        return "";
    }
}

} // namespace

CProcessorInfo gProcessorInfo = [] {
    CProcessorInfo info;
    info.Detect();
    return info;
}();

const ProcessorProbes& MachineProbes() {
    // Built on the first call, so it is ready for gProcessorInfo's initialiser.
    static const ProcessorProbes probes{MachineCpuid, MachineSseRuns};
    return probes;
}

void GetProcessorInfo(ProcessorInfoRecord* record, const ProcessorProbes& probes) {
    if (record == nullptr)
        return;
    std::memset(record, 0, sizeof *record);
    CpuidRegisters r;
    if (!probes.cpuid(0, r)) {
        record->family = 4;
    } else {
        // The vendor text runs EBX, EDX, ECX; the zero-filled record supplies its end.
        std::memcpy(record->vendor, &r.ebx, 4);
        std::memcpy(record->vendor + 4, &r.edx, 4);
        std::memcpy(record->vendor + 8, &r.ecx, 4);
        CpuidRegisters one;
        if (probes.cpuid(1, one)) {
            // Four bits each: 0x673 gives stepping 3, model 7, family 6.
            record->stepping = one.eax & 0xF;
            record->model = (one.eax >> 4) & 0xF;
            record->family = (one.eax >> 8) & 0xF;
            record->mmx = (one.edx >> 23) & 1;
            record->sse = (one.edx >> 25) & 1;
            record->signature = one.eax;
            record->features = one.edx;
        }
    }
    std::strncpy(record->familyName, FamilyName(record->family), sizeof record->familyName - 1);
}

void CProcessorInfo::Detect(const ProcessorProbes& probes) {
    ProcessorInfoRecord record;
    GetProcessorInfo(&record, probes);
    hasMmx = useMmx = record.mmx ? 1 : 0;
    hasSse = useSse = record.sse ? 1 : 0;
    sseUsable = 0;
    if (hasSse)
        sseUsable = probes.sseRuns() ? 1 : 0;
}
