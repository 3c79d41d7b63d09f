#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include <unistd.h>

#include "arranger/effects/plugins/plugin_host.h"
#include "arranger/model/testing/recording_services.h"
#include "platform/fx/class_id.h"

namespace {

using platform::fx::ClassIdOfUri;
using platform::fx::PlugInInfo;

// A key that was not set gives back the caller's default, as in a profile without that entry. The
// map is public so that tests can preset values before Start and read what the host wrote.
class MapProfile : public PlugInHostProfile {
public:
    int32_t GetInt(const char* key, int32_t d) override {
        const auto it = values.find(key);
        return it == values.end() ? d : it->second;
    }
    void WriteInt(const char* key, int32_t v) override { values[key] = v; }
    std::map<std::string, int32_t> values;
};

// A class id written as a GUID, in GUID byte layout.
ClassId Guid(const char* text) {
    unsigned a, b, c, d[8];
    std::sscanf(text, "%8x-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x", &a, &b, &c, &d[0], &d[1], &d[2],
                &d[3], &d[4], &d[5], &d[6], &d[7]);
    // The first three groups are stored low byte first and the last eight bytes in the order of
    // the text: 6A08CF80-0E18-11CF-A2... becomes 80 CF 08 6A 18 0E CF 11 A2 ...
    ClassId id{uint8_t(a), uint8_t(a >> 8), uint8_t(a >> 16), uint8_t(a >> 24),
               uint8_t(b), uint8_t(b >> 8), uint8_t(c),       uint8_t(c >> 8)};
    for (int i = 0; i < 8; ++i)
        id[size_t(8 + i)] = uint8_t(d[i]);
    return id;
}

PlugInInfo Info(const std::string& name, const ClassId& id) {
    return {"", id, name, 2, 2};
}

struct PlugInHostTest : ::testing::Test {
    // The process id keeps test processes that run at the same time out of each other's directory.
    std::filesystem::path dir =
        std::filesystem::path(::testing::TempDir()) / ("plugin_host_" + std::to_string(::getpid()));
    void SetUp() override {
        // An id can come round again, so leftovers of an aborted run are removed first; an old log
        // would otherwise be read as this test's.
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    // A missing file gives an empty string, the same as an empty log.
    std::string Log() const {
        std::ifstream in(dir / "AMLog.txt");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    RecordingServices services;
    MapProfile profile;
};

TEST_F(PlugInHostTest, ListsWhatIsNeitherExcludedNorHiddenWithConsecutiveNumbers) {
    const ClassId a = ClassIdOfUri("urn:a"), b = ClassIdOfUri("urn:b"), c = ClassIdOfUri("urn:c");
    const char* excluded[] = {
        "6A08CF80-0E18-11CF-A24D-0020AFD79767", "022B8142-0946-11CF-BCB1-444553540000",
        "F8388A40-D5BB-11D0-BE5A-0080C706568E", "08AF6540-4F21-11CF-AACB-0020AF0B99A3",
        "52B63860-DC93-11CE-A099-00AA00479A58", "DA6B07A0-AB5D-11D0-9DD3-00AA006BA2BA"};
    PlugInListing listing;
    listing.plugIns.push_back(Info("Alpha", a));
    for (const char* e : excluded)
        listing.plugIns.push_back(Info("System", Guid(e)));
    listing.plugIns.push_back(Info("Hidden", b));
    listing.plugIns.push_back(Info("Gamma", c));
    // The profile key is the plug-in's own name, and with this value the entry drops out of the
    // listing.
    profile.values["Hidden"] = 3;
    PlugInHost host;
    host.Start(
        profile, [&] { return listing; }, dir.string());
    // The count is one more than the entries: Alpha and Gamma give 3. GetPlugIn numbers them from
    // 1, so 3 is already past the end and gives null.
    ASSERT_EQ(host.GetPlugInCount(), 3);
    ASSERT_EQ(host.Entries().size(), 2u);
    EXPECT_EQ(host.GetPlugIn(1)->name, "Alpha");
    EXPECT_EQ(host.GetPlugIn(2)->name, "Gamma");
    EXPECT_EQ(host.GetPlugIn(2)->number, 2);
    EXPECT_EQ(host.GetPlugIn(3), nullptr);
    EXPECT_EQ(host.FindPlugInNumber(ClassId{}), 1);
    EXPECT_EQ(host.FindPlugInNumber(a), 2);
    // The number found is one above the entry's own: Gamma is entry 2 and is found as 3. The
    // unlisted id below gives 3 as well, so the result alone does not tell a last entry from a
    // miss.
    EXPECT_EQ(host.FindPlugInNumber(c), 3);
    EXPECT_EQ(host.FindPlugInNumber(b), 3) << "not listed: entries + 1";
    EXPECT_EQ(services.Count("MessageBox"), 0);
}

TEST_F(PlugInHostTest, CountsOneWithNothingListedAndZeroWithoutAListing) {
    PlugInHost empty;
    empty.Start(
        profile, [] { return PlugInListing{}; }, dir.string());
    EXPECT_EQ(empty.GetPlugInCount(), 1);
    // So does the catalog of an empty plug-in path.
    const platform::fx::PlugInCatalog nothing{std::string{}};
    PlugInHost onEmptyPath;
    StartPlugInHostOn(onEmptyPath, profile, nothing, dir.string());
    EXPECT_EQ(onEmptyPath.GetPlugInCount(), 1);
    PlugInHost none;
    // No listing differs from an empty one: the count falls to 0 and a message appears. Comparing
    // the whole list of texts also shows that the hosts started before it reported nothing.
    none.Start(
        profile, [] { return std::optional<PlugInListing>{}; }, dir.string());
    EXPECT_EQ(none.GetPlugInCount(), 0);
    EXPECT_EQ(services.Texts("MessageBox"),
              std::vector<std::string>{"Could not get FilterMapper!"});
}

TEST_F(PlugInHostTest, AnIncompleteListingAsksOnceUnlessIgnored) {
    PlugInListing listing;
    listing.complete = false;
    struct Case {
        int32_t ignore;
        int32_t answer; // 1 first button, 0 second
        int asked;
        int32_t ignoreAfter;
    };
    // From 0, the first button leaves the value at 0, so the next start would ask again; the
    // second button stores 1. From 1 nothing is asked and the value stays.
    for (const Case& c : {Case{0, 1, 1, 0}, Case{0, 0, 1, 1}, Case{1, 0, 0, 1}}) {
        services.Clear();
        profile.values = {{"IgnoreOldRuntime", c.ignore}};
        // The answer is queued before Start because the question comes up during that call.
        services.AnswerNext(c.answer);
        PlugInHost host;
        host.Start(
            profile, [&] { return listing; }, dir.string());
        EXPECT_EQ(services.Count("MessageDlg"), c.asked) << c.ignore << c.answer;
        EXPECT_EQ(profile.values["IgnoreOldRuntime"], c.ignoreAfter) << c.ignore << c.answer;
        // Whatever the answer, the incomplete listing is still taken: it has no entries, hence 1
        // and not 0.
        EXPECT_EQ(host.GetPlugInCount(), 1);
    }
}

TEST_F(PlugInHostTest, ProfileValuesAreWrittenBackAsFlags) {
    // Only 1 survives as set; 2 comes back as 0 and is not treated as true.
    const std::pair<int32_t, int32_t> cases[] = {{1, 1}, {2, 0}, {0, 0}};
    for (const auto& [given, written] : cases) {
        profile.values = {{"Logging", given}, {"ImmObjectStart", given}};
        PlugInHost host;
        host.Start(
            profile, [] { return PlugInListing{}; }, dir.string());
        // The values are read after Stop, so the test holds whether Start or Stop writes them.
        host.Stop();
        EXPECT_EQ(profile.values["Logging"], written) << given;
        EXPECT_EQ(profile.values["ImmObjectStart"], written) << given;
    }
}

TEST_F(PlugInHostTest, TheLogHoldsOneLinePerStep) {
    profile.values = {{"Logging", 1}};
    PlugInHost host;
    host.Start(
        profile, [] { return PlugInListing{}; }, dir.string());
    host.LogText("run filter graf");
    // LogText begins a line and the result call ends it. The code is printed in hexadecimal, and a
    // failure carries no additional info.
    host.LogResultCode(true, 0xabc);
    host.LogText("stop filter graf");
    host.LogResult(false);
    // Stop adds the last line, so the log is read after it; the first three lines come from Start.
    host.Stop();
    EXPECT_EQ(Log(), "COM initialization...successful, additional info: 0\n"
                     "temporary Filtergraph CoGetClassObject...successful, additional info: 0\n"
                     "temporary Filtergraph instanciation...successful, additional info: 0\n"
                     "run filter graf...successful, additional info: abc\n"
                     "stop filter graf...failed\n"
                     "COM uninitialization...successful\n");

    PlugInHost quiet;
    EXPECT_EQ(quiet.LogText("x"), 1);
    PlugInHost unwritable;
    profile.values = {{"Logging", 1}};
    // The directory "missing" is never created, so the log cannot be opened there although logging
    // is on.
    unwritable.Start(
        profile, [] { return PlugInListing{}; }, (dir / "missing").string());
    EXPECT_EQ(services.Texts("MessageBox"),
              std::vector<std::string>{"PlugIn Logfile could not be opened!"});
}

TEST_F(PlugInHostTest, RegistryAndMenuContext) {
    PlugInHost host;
    // Made-up addresses that must never be dereferenced: the registry may store and compare them,
    // nothing more.
    auto* one = reinterpret_cast<PlugInChain*>(0x10);
    auto* two = reinterpret_cast<PlugInChain*>(0x20);
    host.RegisterChain(one);
    host.RegisterChain(two);
    EXPECT_EQ(host.UnregisterChain(one), 0);
    // Removing a chain twice is reported by 1, and the other chain stays registered.
    EXPECT_EQ(host.UnregisterChain(one), 1);
    EXPECT_EQ(host.Chains(), std::vector<PlugInChain*>{two});

    PlugInChain* slot = nullptr;
    EXPECT_EQ(host.SetMenuContext(&slot, 2, 1), 0);
    // Kind 2 is refused, and the refused call must leave all three values of the earlier context
    // in place, as the reads below check.
    EXPECT_NE(host.SetMenuContext(nullptr, 5, 2), 0);
    PlugInChain** got = nullptr;
    int32_t value = 0, kind = 0;
    host.GetMenuContext(&got, &value, &kind);
    EXPECT_EQ(got, &slot);
    EXPECT_EQ(value, 2);
    EXPECT_EQ(kind, 1);
}

} // namespace
