/*
 * Exercises the built-in renderer and the component factory through the public Component
 * interface. Input supplies fixed waveforms, bands and a black pixel buffer; Picture draws two
 * frames from it and returns the bytes, so the tests compare whole pictures instead of judging
 * single pixels. OpenRenderer gives a fresh, opened component, which keeps presets set in one case
 * out of the next. The factory test changes process-wide state and puts it back at its end.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <set>
#include <vector>

#include "platform/vis/vis_component.h"

namespace {

using namespace platform::vis;

// Rows are padded to a multiple of 4 bytes: 3 * 320 = 960 already is one, so the stride is 960 and
// a picture takes 230400 bytes.
constexpr int kW = 320, kH = 240, kStride = (3 * kW + 3) & ~3;

// A frame of a 440 Hz-like waveform, its inverse on the right, and rising
// bands.
struct Input {
    uint8_t left[512], right[512], leftBands[8], rightBands[8];
    std::vector<uint8_t> pixels = std::vector<uint8_t>(kStride * kH, 0);
    Input() {
        for (int i = 0; i < 512; ++i) {
            const int s = static_cast<int>(100 * std::sin(i * 0.07));
            // The inner cast keeps the signed value's bit pattern: -50 is stored as 206.
            left[i] = static_cast<uint8_t>(static_cast<int8_t>(s));
            right[i] = static_cast<uint8_t>(static_cast<int8_t>(-s / 2));
        }
        for (int k = 0; k < 8; ++k) {
            // Left falls from 200 to 60 while right climbs from 40 to 215, so the channels'
            // columns differ.
            leftBands[k] = static_cast<uint8_t>(200 - 20 * k);
            rightBands[k] = static_cast<uint8_t>(40 + 25 * k);
        }
    }
    // The record points into this Input, which must outlive it.
    FrameRecord Record() { return {40, left, right, 512, leftBands, rightBands, 8, pixels.data()}; }
};

std::unique_ptr<Component> OpenRenderer() {
    auto c = CreateBuiltInRenderer();
    OpenRecord open;
    open.width = kW;
    open.height = kH;
    EXPECT_TRUE(c->Open(open));
    return c;
}

// Two frames (so the trails show), the picture of the second.
std::vector<uint8_t> Picture(Component& c) {
    Input in;
    EXPECT_TRUE(c.Draw(in.Record()));
    EXPECT_TRUE(c.Draw(in.Record()));
    return in.pixels;
}

TEST(BuiltInRenderer, OffersSwitchesAGroupOfMembersAndListsFromTheFirstEntry) {
    auto c = CreateBuiltInRenderer();
    int32_t count = 0;
    const PresetEntry* table = nullptr;
    ASSERT_TRUE(c->GetPresetTable(&count, &table));
    ASSERT_GE(count, 13);
    std::set<int32_t> kinds;
    for (int i = 0; i < count; ++i) {
        kinds.insert(table[i].kind);
        ASSERT_NE(table[i].name, nullptr);
        if (table[i].kind == kPresetGroup) {
            // The members must fit behind their header: with 16 entries and a header at index 10,
            // value may be at most 5.
            ASSERT_LE(i + table[i].value, count - 1);
            for (int k = 1; k <= table[i].value; ++k)
                EXPECT_EQ(table[i + k].kind, kPresetGroupMember) << i + k;
        }
    }
    EXPECT_EQ(kinds, (std::set<int32_t>{2, 3, 4, 5}));
}

TEST(BuiltInRenderer, DrawsWavesAndColumnsAndEachPresetChangesThePicture) {
    auto plain = OpenRenderer();
    const std::vector<uint8_t> base = Picture(*plain);
    int lit = 0;
    for (size_t i = 0; i < base.size(); ++i)
        lit += base[i] != 0;
    // Counts nonzero bytes, not pixels: a white pixel adds 3.
    EXPECT_GT(lit, 3000);

    int32_t count = 0;
    const PresetEntry* table = nullptr;
    ASSERT_TRUE(plain->GetPresetTable(&count, &table));
    std::vector<std::vector<uint8_t>> seen = {base};
    for (int i = 0; i < count; ++i) {
        if (table[i].kind == kPresetGroup) {
            auto c = OpenRenderer();
            // A header only groups the entries behind it and cannot be set itself.
            EXPECT_FALSE(c->SetPreset(i, 1));
            continue;
        }
        // Value 0 is left out: a list of 3 presets is tried at 1 and 2, a switch or group member
        // at 1.
        const int values = table[i].kind == kPresetList ? table[i].value : 2;
        for (int v = 1; v < values; ++v) {
            auto c = OpenRenderer();
            ASSERT_TRUE(c->SetPreset(i, v)) << table[i].name;
            const std::vector<uint8_t> picture = Picture(*c);
            // Compared with the earlier presets' pictures as well as the base, so two presets may
            // not look alike either.
            for (const auto& other : seen)
                EXPECT_NE(picture, other) << table[i].name << " " << v;
            seen.push_back(picture);
        }
    }
}

TEST(BuiltInRenderer, SwitchingOffAndOneGroupMemberEndsTheOther) {
    auto c = OpenRenderer();
    const std::vector<uint8_t> base = Picture(*c);
    int32_t count = 0;
    const PresetEntry* table = nullptr;
    ASSERT_TRUE(c->GetPresetTable(&count, &table));
    int group = 0;
    // Relies on the table holding a group header with at least two members behind it.
    while (table[group].kind != kPresetGroup)
        ++group;
    ASSERT_TRUE(c->SetPreset(group + 1, 1));
    const std::vector<uint8_t> first = Picture(*c);
    ASSERT_TRUE(c->SetPreset(group + 2, 1));
    auto only = OpenRenderer();
    ASSERT_TRUE(only->SetPreset(group + 2, 1));
    // Equal only if setting the second member ended the first and the frames drawn before leave no
    // mark.
    EXPECT_EQ(Picture(*c), Picture(*only));
    ASSERT_TRUE(c->SetPreset(group + 2, 0));
    EXPECT_EQ(Picture(*c), base);
}

TEST(BuiltInRenderer, RefusesWhatItCannotDo) {
    auto c = CreateBuiltInRenderer();
    Input in;
    EXPECT_FALSE(c->Draw(in.Record())) << "not open";
    OpenRecord open;
    open.width = kW;
    open.height = kH;
    open.bitsPerPixel = 32;
    EXPECT_FALSE(c->Open(open));
    // A refused Open must leave the component able to open with a valid record.
    open.bitsPerPixel = 24;
    ASSERT_TRUE(c->Open(open));
    FrameRecord none = in.Record();
    none.pixels = nullptr;
    EXPECT_FALSE(c->Draw(none));
    int32_t count = 0;
    const PresetEntry* table = nullptr;
    ASSERT_TRUE(c->GetPresetTable(&count, &table));
    EXPECT_FALSE(c->SetPreset(count, 1));
    EXPECT_FALSE(c->SetPreset(-1, 1));
    for (int i = 0; i < count; ++i) {
        if (table[i].kind == kPresetList) {
            // Presets count from 0, so value is one past the last: a list of 3 takes 0 to 2.
            EXPECT_FALSE(c->SetPreset(i, table[i].value));
        }
    }
    EXPECT_TRUE(c->Close());
    EXPECT_FALSE(c->Draw(in.Record()));
}

TEST(ComponentFactory, TheNotAvailableBackendMakesNothing) {
    EXPECT_TRUE(IsVisualComponentAvailable());
    SetComponentFactory(CreateNotAvailable);
    EXPECT_FALSE(IsVisualComponentAvailable());
    EXPECT_EQ(CreateComponent(), nullptr);
    // The factory is shared by the whole process, so it is reset for tests that run later.
    SetComponentFactory(nullptr);
    EXPECT_NE(CreateComponent(), nullptr);
}

} // namespace
