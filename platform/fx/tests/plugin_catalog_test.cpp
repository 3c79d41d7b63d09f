/*
 * Checks the plug-in catalog against known facts and against an independent reading of the same
 * folders. Class ids are compared with fixed values, the listing with named plug-ins that must or
 * must not appear, and the complete map of URIs to names with what lv2ls and lv2info print. The
 * Catalog fixture supplies the search path that the catalog and the tools share; the tools get it
 * through LV2_PATH. That comparison needs both tools installed and fails without them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "platform/core/codepage.h"

#include "platform/fx/class_id.h"
#include "platform/fx/plugin_catalog.h"

namespace {

using namespace platform::fx;

using Id = std::array<uint8_t, 16>;

// Expected ids from python3's uuid.uuid5(uuid.NAMESPACE_URL, uri).bytes_le.
TEST(ClassId, IsTheUrlNamespaceUuidOfTheUriInGuidLayout) {
    // The first three fields are byte-swapped, so the version digit 5 sits in the high half of the
    // eighth byte (0x54, 0x54, 0x58). A urn: URI is hashed in the URL namespace as well.
    const std::pair<const char*, Id> cases[] = {
        {"http://lv2plug.in/plugins/eg-amp",
         {0xb0, 0xb5, 0x44, 0x8e, 0xe0, 0xc6, 0x81, 0x54, 0xa3, 0x29, 0x9c, 0x16, 0xa6, 0xad, 0xd2,
          0xa8}},
        {"http://lv2plug.in/plugins/eg-scope#Stereo",
         {0x46, 0x81, 0xb6, 0xe7, 0x14, 0xf6, 0xd7, 0x54, 0x9e, 0xff, 0xc4, 0xfc, 0xc4, 0xf9, 0x79,
          0xb5}},
        {"urn:brivio:test:gain",
         {0xac, 0x88, 0x82, 0x79, 0xe4, 0x74, 0xb9, 0x58, 0x8f, 0x84, 0xdb, 0x97, 0xd3, 0xe6, 0x12,
          0x27}},
    };
    for (const auto& [uri, id] : cases)
        EXPECT_EQ(ClassIdOfUri(uri), id) << uri;
}

struct Catalog : ::testing::Test {
    static std::string Path() { return std::string(FX_TEST_LV2_DIR) + ":/usr/lib/lv2"; }
};

TEST_F(Catalog, ListsPlugInsWithAudioInAndOutWhoseFeaturesWeGive) {
    PlugInCatalog catalog(Path());
    std::set<std::string> uris;
    for (const PlugInInfo& p : catalog.PlugIns()) {
        uris.insert(p.uri);
        EXPECT_EQ(p.classId, ClassIdOfUri(p.uri)) << p.uri;
        EXPECT_LE(p.name.size(), 127u) << p.uri;
        EXPECT_GT(p.audioInputs, 0) << p.uri;
        EXPECT_GT(p.audioOutputs, 0) << p.uri;
    }
    EXPECT_EQ(uris.count("urn:brivio:test:gain"), 1u);
    EXPECT_EQ(uris.count("urn:brivio:test:mix"), 1u);
    EXPECT_EQ(uris.count("urn:brivio:test:worker"), 0u) << "needs a feature the host lacks";
    // The examples tools/install-deps installs.
    for (const char* example :
         {"http://lv2plug.in/plugins/eg-amp", "http://lv2plug.in/plugins/eg-scope#Mono",
          "http://lv2plug.in/plugins/eg-scope#Stereo"})
        EXPECT_EQ(uris.count(example), 1u) << example;
    // These have no audio input and must be left out; the check also holds where they are not
    // installed.
    for (const char* absent :
         {"http://lv2plug.in/plugins/eg-metro", "http://lv2plug.in/plugins/eg-fifths"})
        EXPECT_EQ(uris.count(absent), 0u) << absent;

    const PlugInInfo* gain = catalog.Find(ClassIdOfUri("urn:brivio:test:gain"));
    ASSERT_NE(gain, nullptr);
    // The accented letter is the single byte 0xe9: names are held in code page 1252, not in UTF-8.
    EXPECT_EQ(gain->name, "Test Gain \xe9");
    EXPECT_EQ(gain->audioInputs, 2);
    EXPECT_EQ(gain->audioOutputs, 2);
    const PlugInInfo* mix = catalog.Find(ClassIdOfUri("urn:brivio:test:mix"));
    ASSERT_NE(mix, nullptr);
    EXPECT_EQ(mix->name.size(), 127u);
    EXPECT_EQ(mix->name.substr(0, 12), "Test Mix Of ");
    EXPECT_EQ(mix->audioOutputs, 1);
    EXPECT_EQ(catalog.Find(Id{}), nullptr);
    EXPECT_TRUE(catalog.Complete());
}

// Collects what the command writes to standard output. A command that cannot be started gives an
// empty text and the exit status is dropped, so a caller has to check the text itself.
std::string Output(const std::string& command) {
    std::string out;
    if (std::FILE* p = popen(command.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
            out.append(buf, n);
        pclose(p);
    }
    return out;
}

// What the library's own tools say: listed when every required feature is
// one we give and there is an audio input and an audio output.
TEST_F(Catalog, MatchesTheLibraryTools) {
    const std::string env = "LV2_PATH='" + Path() + "' ";
    std::istringstream uris(Output(env + "lv2ls"));
    const auto& ours = PlugInCatalog::SupportedFeatures();
    std::map<std::string, std::string> expected; // uri -> name
    std::string uri;
    while (std::getline(uris, uri)) {
        const std::string info = Output(env + "lv2info '" + uri + "'");
        const size_t req = info.find("Required Features:");
        // An absent heading gives npos, the largest size_t, so min picks the nearest one present.
        // With none present the length below stays huge and substr stops at the end of the text.
        // The 18 is the length of "Required Features:".
        const size_t optional = std::min(
            {info.find("Optional Features:"), info.find("Extension Data:"), info.find("Presets:")});
        bool usable = true;
        if (req != std::string::npos) {
            std::istringstream words(info.substr(req + 18, optional - req - 18));
            for (std::string w; words >> w;)
                usable = usable && std::find(ours.begin(), ours.end(), w) != ours.end();
        }
        bool in = false, out = false;
        // Cuts the text into port sections, the last one running to the end. Direction counts just
        // within an audio section, so a control input beside an audio output does not pass for an
        // audio input.
        for (size_t at = info.find("\tPort "); at != std::string::npos;) {
            const size_t next = info.find("\tPort ", at + 1);
            const std::string port = info.substr(at, next - at);
            if (port.find("#AudioPort") != std::string::npos) {
                in = in || port.find("#InputPort") != std::string::npos;
                out = out || port.find("#OutputPort") != std::string::npos;
            }
            at = next;
        }
        const size_t name = info.find("Name:");
        const size_t start = info.find_first_not_of(' ', name + 5);
        if (usable && in && out)
            expected[uri] = info.substr(start, info.find('\n', start) - start);
    }
    ASSERT_FALSE(expected.empty()) << "lv2ls and lv2info come with tools/install-deps";

    PlugInCatalog catalog(Path());
    std::map<std::string, std::string> listed;
    for (const PlugInInfo& p : catalog.PlugIns())
        listed[p.uri] = p.name;
    // Converts before cutting, since the limit counts code page bytes: an accented letter takes
    // two bytes in UTF-8 but one here.
    for (auto& [u, name] : expected)
        name = platform::Cp1252FromUtf8(name).substr(0, 127);
    EXPECT_EQ(listed, expected);
}

// The library cannot take a relative folder; one given is read from the
// working folder.
TEST_F(Catalog, ReadsRelativeFolders) {
    const auto relative =
        std::filesystem::relative(FX_TEST_LV2_DIR, std::filesystem::current_path()).string();
    // The trailing colon leaves an empty entry, which must neither stop the scan nor add to the
    // two plug-ins expected.
    PlugInCatalog catalog(relative + ":");
    ASSERT_EQ(catalog.PlugIns().size(), 2u);
}

TEST_F(Catalog, AnEmptyPathListsNothing) {
    PlugInCatalog catalog(std::string{});
    EXPECT_TRUE(catalog.PlugIns().empty());
}

} // namespace
