/*
 * Tests how plug-in chains go into a project file and come back. Chains are built on a project's
 * mixer slots, rendered, saved, read by an independent walker of the RIFF form, loaded again and
 * rendered again for an exact comparison. Hand-made records built by Record, EndRecord and Join
 * then feed the loader truncated, oversized and unknown data, and ChunkData fetches the stored
 * bytes to compare them with what went in. The fixture starts the test plug-in host and installs
 * the chain codec before any of this.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "arranger/audio/engine_state.h"
#include "arranger/audio/playback/play_unit.h"
#include "arranger/effects/plugins/chain_files.h"
#include "arranger/effects/plugins/realtime_chains.h"
#include "arranger/effects/tests/chain_fixture.h"
#include "arranger/model/files/project/project_io.h"
#include "arranger/model/files/project/track_chunks.h"
#include "arranger/model/testing/close_projects.h"
#include "arranger/model/tests/project_file_fixture.h"

namespace {

// Interleaved stereo, so two samples per frame. The sine runs over the sample index and not the
// frame, which makes left and right differ slightly; its peak of 25000 stays inside 16 bits.
std::vector<int16_t> Block(int32_t frames) {
    std::vector<int16_t> b(size_t(frames) * 2);
    for (size_t i = 0; i < b.size(); ++i)
        b[i] = static_cast<int16_t>(std::lround(25000 * std::sin(double(i) * 0.031)));
    return b;
}

// A block through the chain as a playback feeds it.
std::vector<int16_t> Render(PlugInChain* chain) {
    // 1024 frames match the CurrentBufferFrames set in SetUp, and the feed takes bytes: 1024
    // frames of two 16-bit samples are 4096. The feed changes the block in place, and only between
    // run and stop, as a stopped chain passes blocks unaltered.
    auto block = Block(1024);
    RunPlugInGraph(chain);
    FeedMasterPlugInGraph(block.data(), 1024 * 4, chain);
    StopPlugInGraph(chain);
    return block;
}

class ChainFilesTest : public ProjectFileTest {
protected:
    void SetUp() override {
        ProjectFileTest::SetUp();
        StartTestPlugInHost();
        InstallPlugInChainCodec();
        Playback().CurrentBufferFrames = 1024;
    }
    void TearDown() override {
        SetPlugInChainCodec(nullptr);
        ProjectFileTest::TearDown();
    }

    static PlugInChain** Master(ProjektInfo* p) {
        return reinterpret_cast<PlugInChain**>(&p->pi_Mixer.mb_MasterChain);
    }
    // This is the address of mb_Aux0Chain; mb_Aux1Chain is a different slot, which the reload test
    // expects to stay null.
    static PlugInChain** Aux1(ProjektInfo* p) {
        return reinterpret_cast<PlugInChain**>(&p->pi_Mixer.mb_Aux0Chain);
    }
};

// One record of chunk data.
std::vector<uint8_t> Record(const std::string& name, const ClassId& id, uint64_t n,
                            const std::string& state) {
    // The layout is the name field, 16 bytes of class id, 8 bytes of state length and the state.
    // The length written is n and not state.size(), so a case can claim more bytes than it
    // supplies. Zero filling pads a short name with NULs.
    std::vector<uint8_t> out(kChainNameBytes + 24 + state.size(), 0);
    std::memcpy(out.data(), name.data(), std::min<size_t>(name.size(), kChainNameBytes));
    std::memcpy(out.data() + kChainNameBytes, id.data(), 16);
    // Lowest byte first whatever the host's byte order: n = 0x0102 gives 02 01 and six zeros.
    for (int i = 0; i < 8; ++i)
        out[size_t(kChainNameBytes + 16 + i)] = static_cast<uint8_t>(n >> (8 * i));
    std::memcpy(out.data() + kChainNameBytes + 24, state.data(), state.size());
    return out;
}

std::vector<uint8_t> EndRecord(const char* after = "") {
    std::vector<uint8_t> out(kChainNameBytes, 0);
    std::memcpy(out.data(), kChainEndText, std::strlen(kChainEndText));
    // Offset 18 lies just behind the 17 characters of END_OF_FILTERGRAF and their NUL, so the
    // extra text is outside the string a reader sees.
    std::memcpy(out.data() + 18, after, std::strlen(after));
    return out;
}

// The data of the first chunk of an id in a RIFF file, through its lists.
std::vector<uint8_t> ChunkData(const std::string& path, const char* id) {
    std::ifstream f(path, std::ios::binary);
    const std::vector<uint8_t> d((std::istreambuf_iterator<char>(f)), {});
    for (size_t at = 0; at + 8 <= d.size();) {
        const uint32_t size =
            d[at + 4] | d[at + 5] << 8 | d[at + 6] << 16 | uint32_t(d[at + 7]) << 24;
        if (std::memcmp(&d[at], "RIFF", 4) == 0 || std::memcmp(&d[at], "LIST", 4) == 0) {
            // Only the header of a list is skipped, id, size and form type at 4 bytes each, so the
            // chunks inside it come next in the same loop and no recursion is needed.
            at += 12;
            continue;
        }
        if (std::memcmp(&d[at], id, 4) == 0 && at + 8 + size <= d.size())
            return {d.begin() + long(at) + 8, d.begin() + long(at) + 8 + size};
        // Chunks of odd size carry a pad byte: 5 data bytes advance by 8 + 5 + 1 = 14.
        at += 8 + size + (size & 1);
    }
    return {};
}

std::vector<uint8_t> Join(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST_F(ChainFilesTest, ChainsAreSavedInTheProjectAndPlayTheSameAfterAReload) {
    NewProjektParams r = ArrangementRecord("SONG.VIP", 2);
    ProjektInfo* a = NewDocumentFromRecord(&r);
    ASSERT_NE(a, nullptr);
    CreatePlugInChain(Master(a), a, 1, 2);
    AppendPlugIn(*Master(a), kTestGain, "gain", -6.0206f);
    AppendPlugIn(*Master(a), kEgAmp, "gain", -3.0f);
    CreatePlugInChain(Aux1(a), a, 1, 3);
    AppendPlugIn(*Aux1(a), kTestGain, "trim", 2.5f);
    const auto master = Render(*Master(a));
    const auto aux = Render(*Aux1(a));

    const std::string path = std::string(VipDirectory) + "/SONG.VIP";
    ASSERT_EQ(SaveProject(0, a), 1) << ::testing::PrintToString(services.Texts("MessageBox"));
    // An outside reader of the RIFF form finds the records.
    const std::string listing = (folder / "listing.txt").string();
    // The walker spells out the sizes 128, 16 and 8 itself instead of sharing the C++ constants,
    // so a changed layout shows up here. An exception in it gives a non-zero exit status, which
    // the check of std::system reports.
    const std::string walker = R"(
import sys, struct, uuid
data = open(sys.argv[1], 'rb').read()
def walk(at, end):
    while at + 8 <= end:
        cid, size = data[at:at+4], struct.unpack('<I', data[at+4:at+8])[0]
        body = at + 8
        if cid in (b'RIFF', b'LIST'):
            walk(body + 4, body + size)
        elif cid == b'mdrx':
            p = body
            while True:
                name = data[p:p+128].split(b'\0')[0].decode('cp1252')
                if name == 'END_OF_FILTERGRAF':
                    print('end', p + 128 == body + size)
                    break
                uid = uuid.UUID(bytes_le=data[p+128:p+144])
                n = struct.unpack('<Q', data[p+144:p+152])[0]
                state = data[p+152:p+152+n].decode()
                print(name, uid, n, 'gain' in state, '-6.02' in state)
                p += 152 + n
        at = body + size + (size & 1)
walk(0, len(data))
)";
    const std::string script = (folder / "walk.py").string();
    std::ofstream(script) << walker;
    ASSERT_EQ(std::system(("python3 " + script + " " + path + " > " + listing).c_str()), 0);
    std::stringstream got;
    got << std::ifstream(listing).rdbuf();
    // Mirrors Python's bytes_le: the first field of four bytes and the next two of two bytes are
    // stored low byte first and so printed in reverse; the last eight keep their order.
    const auto id = [](const char* uri) {
        const ClassId c = platform::fx::ClassIdOfUri(uri);
        char t[40];
        std::snprintf(t, sizeof t,
                      "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", c[3],
                      c[2], c[1], c[0], c[5], c[4], c[7], c[6], c[8], c[9], c[10], c[11], c[12],
                      c[13], c[14], c[15]);
        return std::string(t);
    };
    const auto n = [a](int i) {
        return std::to_string(FindChainNode(*Master(a), i)->SaveState().size());
    };
    // The name's last letter is one cp1252 byte in the file and two bytes of UTF-8 in the listing.
    // The amplifier's last column is False because its gain is -3 dB, and the end line is True
    // only if the end record closes the chunk exactly.
    EXPECT_EQ(got.str(), "Test Gain \xc3\xa9 " + id(kTestGain) + " " + n(0) + " True True\n" +
                             "Simple Amplifier " + id(kEgAmp) + " " + n(1) + " True False\n" +
                             "end True\n");

    ClearPlugInChains(a);
    CloseAllProjects();
    services.Clear();
    ProjektInfo* loaded = LoadProject(path.c_str(), nullptr, 0);
    ASSERT_NE(loaded, nullptr);
    EXPECT_TRUE(services.Texts("MessageBox").empty())
        << ::testing::PrintToString(services.Texts("MessageBox"));
    ASSERT_NE(*Master(loaded), nullptr);
    ASSERT_EQ((*Master(loaded))->plugIns.size(), 2u);
    EXPECT_EQ((*Master(loaded))->value, 2);
    // menuNumber follows the last plug-in of the chain, here the amplifier: its index in the
    // plug-in list plus 2.
    EXPECT_EQ((*Master(loaded))->menuNumber, IndexOf(kEgAmp) + 2);
    ASSERT_NE(*Aux1(loaded), nullptr);
    EXPECT_EQ((*Aux1(loaded))->value, 3);
    EXPECT_EQ(loaded->pi_Mixer.mb_Aux1Chain, nullptr);
    EXPECT_EQ(Render(*Master(loaded)), master);
    EXPECT_EQ(Render(*Aux1(loaded)), aux);
    // The shell's services clear the chains of a closed project; the test's do not.
    ClearPlugInChains(loaded);
}

TEST_F(ChainFilesTest, DamagedAndUnknownRecords) {
    PlugInChain* source = nullptr;
    CreatePlugInChain(&source, nullptr, 1, 2);
    PlugInNode* node = AppendPlugIn(source, kTestGain, "gain", -6.0206f);
    const std::string state = node->SaveState();
    DeleteChain(&source, 0);
    const ClassId gain = platform::fx::ClassIdOfUri(kTestGain);
    const ClassId unknown = platform::fx::ClassIdOfUri("urn:brivio:test:not-installed");
    const auto good = Record("Test Gain \xe9", gain, state.size(), state);
    const auto stateless = Record("Test Gain \xe9", gain, 0, "");
    // The unknown record comes first, so the good one behind it must not be loaded either, and
    // both belong to the rest to be kept.
    const auto stranger = Join({Record("Gone", unknown, 5, "abcde"), good, EndRecord()});

    struct Case {
        const char* what;
        std::vector<uint8_t> data;
        int32_t result;
        size_t plugIns;
        bool rest; // the unread rest is kept
        const char* message;
    };
    // Plug-ins read before a fault stay in the chain, but the result is 0. Cutting 9 bytes leaves
    // the second state shorter than its n, so only the first of the two loads; 60 bytes do not
    // even fill a name field. Only the two cases of a record that is whole but unusable keep the
    // rest and give a message.
    const Case cases[] = {
        {"only the end record", EndRecord(), 1, 0, false, nullptr},
        {"text past the end record's NUL", EndRecord("junk"), 1, 0, false, nullptr},
        {"one plug-in", Join({good, EndRecord()}), 1, 1, false, nullptr},
        {"a plug-in without a state", Join({stateless, good, EndRecord()}), 1, 2, false, nullptr},
        {"truncated in the second state",
         Join({good, std::vector<uint8_t>(good.begin(), good.end() - 9)}), 0, 1, false, nullptr},
        {"truncated in a name", std::vector<uint8_t>(good.begin(), good.begin() + 60), 0, 0, false,
         nullptr},
        {"n past the chunk", Join({good, Record("Test Gain", gain, 1u << 30, "x"), EndRecord()}), 0,
         1, false, nullptr},
        {"a plug-in that is not installed", stranger, 0, 0, true,
         "Error instanciating the new filter!"},
        {"a plug-in that does not take the stereo block",
         Join({good, Record("Test Mix", platform::fx::ClassIdOfUri(kTestMix), 0, ""), good,
               EndRecord()}),
         0, 1, true,
         "PlugIn could not be connected with neighbours! In most common cases this is a media "
         "type conflict!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        services.Clear();
        PlugInChain* chain = nullptr;
        EXPECT_EQ(LoadPlugInChain(c.data.data(), uint32_t(c.data.size()), nullptr, &chain, 1, 2),
                  c.result);
        ASSERT_NE(chain, nullptr);
        EXPECT_EQ(chain->plugIns.size(), c.plugIns);
        EXPECT_EQ(!chain->unreadRest.empty(), c.rest);
        std::vector<std::string> expected;
        if (c.message)
            expected.push_back(c.message);
        EXPECT_EQ(services.Texts("MessageBox"), expected);
        DeleteChain(&chain, 0);
    }

    // The record nobody could read, and all after it, survive a save.
    PlugInChain* chain = nullptr;
    LoadPlugInChain(stranger.data(), uint32_t(stranger.size()), nullptr, &chain, 1, 2);
    EXPECT_EQ(SavePlugInChain(chain), stranger);
    DeleteChain(&chain, 0);
    // In a project, the unknown record's chunk survives a save, a reload
    // and a second save byte for byte.
    NewProjektParams r = ArrangementRecord("KEPT.VIP", 2);
    ProjektInfo* a = NewDocumentFromRecord(&r);
    ASSERT_NE(a, nullptr);
    LoadPlugInChain(stranger.data(), uint32_t(stranger.size()), a, Master(a), 1, 2);
    const std::string path = std::string(VipDirectory) + "/KEPT.VIP";
    ASSERT_EQ(SaveProject(0, a), 1);
    EXPECT_EQ(ChunkData(path, "mdrx"), stranger);
    ClearPlugInChains(a);
    CloseAllProjects();
    ProjektInfo* again = LoadProject(path.c_str(), nullptr, 0);
    ASSERT_NE(again, nullptr);
    ASSERT_NE(*Master(again), nullptr);
    ASSERT_EQ(SaveProject(0, again), 1);
    EXPECT_EQ(ChunkData(path, "mdrx"), stranger);
    ClearPlugInChains(again);
    CloseAllProjects();

    // The state of the loaded plug-in is the one saved.
    const auto one = Join({good, EndRecord()});
    // DeleteChain has set chain back to null, so the variable can serve again.
    LoadPlugInChain(one.data(), uint32_t(one.size()), nullptr, &chain, 1, 2);
    ASSERT_EQ(chain->plugIns.size(), 1u);
    PlugInNode* loaded = chain->plugIns[0].get();
    // The control is a float that went through a state text, hence the tolerance; the saved bytes
    // below must match exactly.
    EXPECT_NEAR(loaded->Instance().Control(ControlOf(loaded, "gain")), -6.0206f, 1e-4);
    EXPECT_EQ(SavePlugInChain(chain), one);
    DeleteChain(&chain, 0);
}

} // namespace
