/*
 * Exercises plug-in instances through their public calls and then inside a graph node, with
 * results worked out by hand or by lv2apply as the reference. The tests create fresh instances
 * from one shared catalog; some set controls, run a known signal and compare samples, others read
 * the port descriptions, the state text and the presets. The last one does without a PushSource:
 * it fills a Sample itself, hands it to InstanceNode and lets PushSink copy the result back.
 * Expected gains rest on -6.0206 dB being a factor of one half.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/fx/instance_node.h"
#include "platform/fx/plugin_catalog.h"
#include "platform/fx/plugin_instance.h"

namespace {

using namespace platform::fx;

constexpr const char* kGain = "urn:brivio:test:gain";
constexpr const char* kAmp = "http://lv2plug.in/plugins/eg-amp";

// Built on first use and kept until the program ends, because an instance holds a pointer to a
// catalog World and the tests' instances are gone by then.
const PlugInCatalog& Catalog() {
    static PlugInCatalog catalog(std::string(FX_TEST_LV2_DIR) + ":/usr/lib/lv2");
    return catalog;
}

bool Listed(const char* uri) {
    for (const auto& p : Catalog().PlugIns())
        if (p.uri == uri)
            return true;
    return false;
}

// Finds the index by symbol, so callers do not depend on the port order. An unknown symbol fails
// the test without stopping it and yields 0.
size_t ControlOf(const PlugInInstance& in, const char* symbol) {
    for (size_t i = 0; i < in.Controls().size(); ++i)
        if (in.Controls()[i].symbol == symbol)
            return i;
    ADD_FAILURE() << symbol;
    return 0;
}

// Runs a ramp through a fresh instance and gives what came out.
std::vector<float> RunRamp(PlugInInstance& in, int32_t frames) {
    // The two channels differ, so a swap shows. The result holds the left channel and then the
    // right: with 250 frames, right sample i is at 250 + i.
    std::vector<float> l(static_cast<size_t>(frames)), r(l.size());
    for (int32_t i = 0; i < frames; ++i) {
        l[size_t(i)] = 0.5f * std::sin(float(i) * 0.01f);
        r[size_t(i)] = -0.25f;
    }
    in.Run(l.data(), r.data(), frames);
    l.insert(l.end(), r.begin(), r.end());
    return l;
}

TEST(PlugInInstance, LayoutsAndGainsOfTheListedPlugIns) {
    struct Case {
        const char* uri;
        const char* control; // set to -6.0206 dB when given
        float left, right;   // factors on the two channels
    };
    const Case cases[] = {
        {kGain, "gain", 0.5f, 0.5f},
        {kAmp, "gain", 0.5f, 0.5f},
        {"http://lv2plug.in/plugins/eg-scope#Stereo", nullptr, 1.0f, 1.0f},
        {"http://lv2plug.in/plugins/eg-scope#Mono", nullptr, 1.0f, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uri);
        if (!Listed(c.uri)) {
            GTEST_SKIP() << c.uri << " is not installed";
        }
        auto in = PlugInInstance::Create(Catalog(), c.uri, 44100, 100);
        ASSERT_NE(in, nullptr);
        if (c.control)
            in->SetControl(ControlOf(*in, c.control), -6.0206f);
        // 250 frames on a 100-frame instance: the run goes in slices.
        const auto out = RunRamp(*in, 250);
        for (int32_t i = 0; i < 250; ++i) {
            ASSERT_NEAR(out[size_t(i)], 0.5f * std::sin(float(i) * 0.01f) * c.left, 1e-5);
            ASSERT_NEAR(out[size_t(250 + i)], -0.25f * c.right, 1e-5);
        }
    }
    // The mix plug-in is in the catalog but has a single audio output, so it is refused for its
    // layout; an unlisted URI must give a different error.
    PlugInInstance::Error error{};
    EXPECT_EQ(PlugInInstance::Create(Catalog(), "urn:brivio:test:mix", 44100, 64, &error), nullptr);
    EXPECT_EQ(error, PlugInInstance::Error::TypeConflict);
    EXPECT_EQ(PlugInInstance::Create(Catalog(), "urn:brivio:test:none", 44100, 64, &error),
              nullptr);
    EXPECT_EQ(error, PlugInInstance::Error::NotListed);
}

TEST(PlugInInstance, ControlsCarryGroupsRangesAndProperties) {
    auto in = PlugInInstance::Create(Catalog(), kGain, 48000, 64);
    ASSERT_NE(in, nullptr);
    ASSERT_EQ(in->Controls().size(), 3u);
    const ControlPort& gain = in->Controls()[ControlOf(*in, "gain")];
    const ControlPort& mute = in->Controls()[ControlOf(*in, "mute")];
    EXPECT_EQ(gain.groupLabel, "Level");
    EXPECT_EQ(in->Controls()[ControlOf(*in, "trim")].groupLabel, "Trim");
    EXPECT_EQ(mute.groupLabel, "Switches");
    EXPECT_FLOAT_EQ(gain.minimum, -90.0f);
    EXPECT_FLOAT_EQ(gain.maximum, 24.0f);
    EXPECT_TRUE(mute.toggled);
    EXPECT_FALSE(gain.toggled);
    if (Listed(kAmp)) {
        auto amp = PlugInInstance::Create(Catalog(), kAmp, 48000, 64);
        ASSERT_NE(amp, nullptr);
        EXPECT_EQ(amp->Controls()[0].scalePoints.size(), 4u);
        EXPECT_TRUE(amp->Controls()[0].group.empty());
    }
}

// The text holds the control values and the plug-in's own state; a new
// instance given it plays the same.
TEST(PlugInInstance, StateTextRestoresControlsAndThePlugInsOwnState) {
    auto a = PlugInInstance::Create(Catalog(), kGain, 44100, 64);
    ASSERT_NE(a, nullptr);
    a->SetControl(ControlOf(*a, "gain"), -6.0206f);
    const std::string plain = a->SaveState();
    // As a float, -6.0206 is about -6.0205998, so its digits in the text begin with -6.0205.
    EXPECT_NE(plain.find("-6.0205"), std::string::npos) << plain;
    EXPECT_NE(plain.find("polarity"), std::string::npos) << plain;

    // A polarity of -1 reaches the plug-in only through its state interface.
    std::string flipped = plain;
    // Finds the polarity as a quoted, typed literal. Replacing three characters, the quotes and
    // the 1, keeps the ^^ and the type behind it.
    const size_t at = flipped.find("\"1\"^^");
    ASSERT_NE(at, std::string::npos) << plain;
    flipped.replace(at, 3, "\"-1\"");
    auto b = PlugInInstance::Create(Catalog(), kGain, 44100, 64);
    ASSERT_TRUE(b->RestoreState(flipped));
    EXPECT_NEAR(b->Control(ControlOf(*b, "gain")), -6.0206f, 1e-4);
    const auto out = RunRamp(*b, 8);
    // Index 8 is the first right sample, after eight left ones: -0.25 * 0.5 * -1 = 0.125. Without
    // the restored polarity it would be -0.125.
    EXPECT_NEAR(out[8], 0.125f, 1e-5);
    EXPECT_FALSE(b->RestoreState(""));
    EXPECT_FALSE(b->RestoreState("not a state"));
}

TEST(PlugInInstance, PresetsAreListedByLabelAndApplied) {
    auto in = PlugInInstance::Create(Catalog(), kGain, 44100, 64);
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(in->PresetLabels(), (std::vector<std::string>{"Half", "Quiet"}));
    // The second preset goes first, so the first one has a different value to overwrite. Index 2
    // equals the number of presets and must be refused.
    ASSERT_TRUE(in->ApplyPreset(1));
    EXPECT_NEAR(in->Control(ControlOf(*in, "gain")), -20.0f, 1e-4);
    ASSERT_TRUE(in->ApplyPreset(0));
    EXPECT_NEAR(in->Control(ControlOf(*in, "gain")), -6.0206f, 1e-4);
    EXPECT_FALSE(in->ApplyPreset(2));
}

// Writes a 44-byte header and the samples. The RIFF size leaves out the first 8 bytes, hence 36 +
// bytes: 6000 samples give 12000 bytes and a size of 12036. Numbers go out in host byte order,
// which has to be little-endian for a valid file.
void WriteWav(const std::filesystem::path& path, const std::vector<int16_t>& samples) {
    std::ofstream f(path, std::ios::binary);
    auto u32 = [&f](uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&f](uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); };
    const uint32_t bytes = static_cast<uint32_t>(samples.size() * 2);
    f.write("RIFF", 4);
    u32(36 + bytes);
    f.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(2);
    u32(44100);
    u32(44100 * 4);
    u16(4);
    u16(16);
    f.write("data", 4);
    u32(bytes);
    f.write(reinterpret_cast<const char*>(samples.data()), bytes);
}

std::vector<int16_t> ReadWavSamples(const std::filesystem::path& path) {
    std::ifstream f(path, std::ios::binary);
    std::vector<char> all((std::istreambuf_iterator<char>(f)), {});
    std::vector<int16_t> out;
    // Starts behind the 12-byte RIFF header and steps over chunks up to the samples, so the tool
    // may write others first. A chunk takes 8 bytes plus its size, padded to even: a 16-byte
    // format chunk at 12 leads to 36. Without a data chunk the result is empty.
    for (size_t at = 12; at + 8 <= all.size();) {
        uint32_t size;
        std::memcpy(&size, &all[at + 4], 4);
        if (std::string(&all[at], 4) == "data") {
            out.resize(size / 2);
            std::memcpy(out.data(), &all[at + 8], out.size() * 2);
            break;
        }
        at += 8 + size + (size & 1);
    }
    return out;
}

// The node's output is what the library's own command line tool makes of
// the same file with the same setting.
TEST(InstanceNode, MatchesTheCommandLineToolWithinOneStep) {
    if (std::system("command -v lv2apply >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "lv2apply is not installed";
    // The process id keeps test runs going on at the same time out of each other's files.
    const auto dir =
        std::filesystem::temp_directory_path() / ("fx_instance_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::vector<int16_t> in(2 * 3000);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = static_cast<int16_t>(std::lround(30000 * std::sin(double(i) * 0.013)));
    WriteWav(dir / "in.wav", in);
    const std::string cmd = "LV2_PATH=" + std::string(FX_TEST_LV2_DIR) + " lv2apply -i " +
                            (dir / "in.wav").string() + " -o " + (dir / "ref.wav").string() +
                            " -c gain -6 " + kGain + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    const auto ref = ReadWavSamples(dir / "ref.wav");
    ASSERT_EQ(ref.size(), in.size());

    // The blocks below hold 1000 frames, more than the 256 this instance takes at once, so each
    // needs at least four slices.
    auto instance = PlugInInstance::Create(Catalog(), kGain, 44100, 256);
    ASSERT_NE(instance, nullptr);
    // Index 0 has to be the gain port, which lv2apply sets by its symbol.
    instance->SetControl(0, -6.0f);
    InstanceNode node(std::move(instance));
    PushStatus status;
    PushSink sink(status);
    node.ConnectTo(&sink);
    std::vector<int16_t> out(in.size());
    Sample s;
    s.buffer.resize(1000 * 4);
    for (size_t done = 0; done < in.size(); done += 2000) {
        const size_t n = std::min<size_t>(2000, in.size() - done);
        std::memcpy(s.buffer.data(), &in[done], n * 2);
        s.actual = static_cast<int32_t>(n * 2);
        // The sink drops a block that is priming or has no times, which would leave the output at
        // zero.
        s.timesSet = true;
        s.priming = false;
        sink.SetTarget(reinterpret_cast<uint8_t*>(&out[done]), s.actual);
        ASSERT_EQ(node.Receive(s), kOk);
    }
    // Both sides round to 16 bits on their own, which may put them one step apart.
    for (size_t i = 0; i < in.size(); ++i)
        ASSERT_LE(std::abs(out[i] - ref[i]), 1) << i;
    std::filesystem::remove_all(dir);
}

} // namespace
