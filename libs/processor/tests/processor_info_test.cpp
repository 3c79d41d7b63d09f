/*
 * Checks the detection twice: on scripted processors, where the expected record is known, and on
 * the running machine, against the text of /proc/cpuinfo. The scripted probes answer from gFake,
 * so a case must be stored there before GetProcessorInfo or Detect runs.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "libs/processor/processor_info.h"

namespace {

// A scripted processor: signature and features of leaf 1, or no CPUID.
struct FakeCpu {
    bool hasCpuid = true;
    uint32_t signature = 0;
    uint32_t features = 0;
    bool sseRuns = true;
};
// The probes are plain function pointers without a context argument, so the scripted processor has
// to be a global.
FakeCpu gFake;

bool FakeCpuid(uint32_t leaf, CpuidRegisters& out) {
    if (!gFake.hasCpuid)
        return false;
    if (leaf == 0)
        out = {1, 0x756E6547, 0x6C65746E, 0x49656E69}; // "GenuineIntel"
    else
        out = {gFake.signature, 0, 0, gFake.features};
    return true;
}
bool FakeSse() {
    return gFake.sseRuns;
}
const ProcessorProbes kFake{FakeCpuid, FakeSse};

// The same bits 23 and 25 of EDX that GetProcessorInfo tests.
constexpr uint32_t kMmx = 1u << 23, kSse = 1u << 25;

TEST(ProcessorInfo, ScriptedProcessors) {
    struct Case {
        const char* name;
        FakeCpu cpu;
        uint32_t family, model, stepping;
        const char* familyName;
        const char* vendor;
        uint8_t mmx, sse, sseUsable;
    };
    // 0xF29 splits into family 15, model 2, stepping 9, and a family without a name gives an empty
    // text. Where the SSE flag is missing, sseUsable stays 0 although the probe would answer true,
    // because Detect does not ask it.
    const Case cases[] = {
        {"family 15 keeps its flags",
         {true, 0xF29, kMmx | kSse, true},
         15,
         2,
         9,
         "",
         "GenuineIntel",
         1,
         1,
         1},
        {"no CPUID", {false, 0, 0, true}, 4, 0, 0, "x486", "", 0, 0, 0},
        {"SSE without system support",
         {true, 0x673, kMmx | kSse, false},
         6,
         7,
         3,
         "Pentium II",
         "GenuineIntel",
         1,
         1,
         0},
        {"family 5 without SSE",
         {true, 0x543, kMmx, true},
         5,
         4,
         3,
         "Pentium",
         "GenuineIntel",
         1,
         0,
         0},
        {"family 3", {true, 0x300, 0, true}, 3, 0, 0, "x386", "GenuineIntel", 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gFake = c.cpu;
        ProcessorInfoRecord r;
        // Filled with rubbish first, so fields left at zero prove that GetProcessorInfo clears the
        // record.
        std::memset(&r, 0xCC, sizeof r);
        GetProcessorInfo(&r, kFake);
        EXPECT_EQ(r.family, c.family);
        EXPECT_EQ(r.model, c.model);
        EXPECT_EQ(r.stepping, c.stepping);
        EXPECT_STREQ(r.familyName, c.familyName);
        EXPECT_STREQ(r.vendor, c.vendor);
        EXPECT_EQ(r.signature, c.cpu.hasCpuid ? c.cpu.signature : 0u);
        CProcessorInfo info;
        info.Detect(kFake);
        EXPECT_EQ(info.hasMmx, c.mmx);
        EXPECT_EQ(info.useMmx, c.mmx);
        EXPECT_EQ(info.hasSse, c.sse);
        EXPECT_EQ(info.useSse, c.sse);
        EXPECT_EQ(info.sseUsable, c.sseUsable);
        // Whatever the user chooses, SSE that cannot run is never used.
        info.useSse = 1;
        EXPECT_EQ(info.UsesSse(), c.sseUsable == 1);
    }
    // Passes by returning without touching the null record.
    GetProcessorInfo(nullptr, kFake);
}

// Takes the first line that starts with key, which is the first processor's, and drops the one
// blank after the colon: "stepping : 3" gives "3". A missing key gives an empty text.
std::string CpuinfoField(const std::string& text, const std::string& key) {
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0 && line.find(':') != std::string::npos) {
            std::string v = line.substr(line.find(':') + 1);
            return v.empty() ? v : v.substr(1);
        }
    return {};
}

TEST(ProcessorInfo, ThisMachineAgreesWithTheSystem) {
    std::ifstream in("/proc/cpuinfo");
    std::stringstream text;
    text << in.rdbuf();
    const std::string vendor = CpuinfoField(text.str(), "vendor_id");
    if (vendor.empty())
        GTEST_SKIP() << "no x86 /proc/cpuinfo";
    ProcessorInfoRecord r;
    GetProcessorInfo(&r);
    EXPECT_EQ(std::string(r.vendor), vendor);
    EXPECT_EQ(std::to_string(r.stepping), CpuinfoField(text.str(), "stepping"));
    // The blanks at both ends let the first and last flag match as whole words, and " sse " does
    // not match "sse2".
    const std::string flags = " " + CpuinfoField(text.str(), "flags") + " ";
    EXPECT_EQ(r.mmx, flags.find(" mmx ") != std::string::npos ? 1u : 0u);
    EXPECT_EQ(r.sse, flags.find(" sse ") != std::string::npos ? 1u : 0u);
    EXPECT_EQ(gProcessorInfo.hasSse, r.sse);
    EXPECT_EQ(gProcessorInfo.sseUsable, r.sse); // every x86-64 system keeps the SSE state
}

} // namespace
