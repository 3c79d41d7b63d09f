#pragma once

// The treatment every video and picture object gives its frames: source
// position (speed, direction, loops, strobes), the geometric, filter and
// colour effects, the level with its fades and the echo trails. Frames are
// 24-bit, bottom-up rows padded to 4 bytes.

#include <cstdint>

struct PlayListEntry;
struct SampleInfo;

// VideoMask (ple_VideoEffects) bits.
namespace video_mask {
inline constexpr uint32_t kMirrorVertical = 0x2;
inline constexpr uint32_t kMirrorHorizontal = 0x4;
inline constexpr uint32_t kKaleidoscope = 0x8;
inline constexpr uint32_t kFlip = 0x10;
inline constexpr uint32_t kFlop = 0x20;
inline constexpr uint32_t kHalfSpeed = 0x80;
inline constexpr uint32_t kDoubleSpeed = 0x100;
inline constexpr uint32_t kReverse = 0x200;
inline constexpr uint32_t kPunch = 0x400;
inline constexpr uint32_t kBlueKey = 0x800;
inline constexpr uint32_t kColourKey = 0x1000;
inline constexpr uint32_t kBlackKey = 0x2000;
inline constexpr uint32_t kWhiteKey = 0x4000;
inline constexpr uint32_t kGrey = 0x8000;
inline constexpr uint32_t kInvert = 0x10000;
inline constexpr uint32_t kQuantiseLow = 0x20000;
inline constexpr uint32_t kQuantiseMedium = 0x40000;
inline constexpr uint32_t kQuantiseHigh = 0x80000;
inline constexpr uint32_t kFalseColours1 = 0x100000;
inline constexpr uint32_t kFalseColours2 = 0x200000;
inline constexpr uint32_t kFalseColours3 = 0x400000;
inline constexpr uint32_t kAdditive = 0x4000000;
inline constexpr uint32_t kRatioKey = 0x10000000;
inline constexpr uint32_t kGreenKey = 0x20000000;
inline constexpr uint32_t kAlphaKey = 0x40000000;
// Bits that change a frame's pixels.
inline constexpr uint32_t kTreatment = 0x7F83FE;
} // namespace video_mask

// FilterMask (ple_VideoFilters) bits.
namespace video_filter {
inline constexpr uint32_t kErode = 0x1;
inline constexpr uint32_t kDilate = 0x2;
inline constexpr uint32_t kFisheye = 0x4;
inline constexpr uint32_t kWhirlpool = 0x10;
inline constexpr uint32_t kContour3 = 0x20;
inline constexpr uint32_t kContour5 = 0x40;
inline constexpr uint32_t kSandLight = 0x80;
inline constexpr uint32_t kSandMedium = 0x100;
inline constexpr uint32_t kSandStrong = 0x200;
inline constexpr uint32_t kLens = 0x400;
inline constexpr uint32_t kBlur = 0x800;
inline constexpr uint32_t kGlassRelief = 0x1000;
inline constexpr uint32_t kCascade = 0x2000;
inline constexpr uint32_t kEcho = 0x4000;
inline constexpr uint32_t kStrobe1 = 0x8000;
inline constexpr uint32_t kStrobe2 = 0x10000;
inline constexpr uint32_t kStrobe3 = 0x20000;
inline constexpr uint32_t kStrobe4 = 0x40000;
inline constexpr uint32_t kBlueEcho = 0x80000;
inline constexpr uint32_t kStrobes = 0x78000;
inline constexpr uint32_t kEchoes = 0x84000;
} // namespace video_filter

// The entry's key levels, in the order of ple_VideoParams and
// ple_VideoParams2.
enum VideoParam {
    kBlackKeyLevel,
    kWhiteKeyLevel,
    kRatioKeyLevel,
    kColourKeyRedLow,
    kColourKeyRedHigh,
    kColourKeyGreenLow,
    kColourKeyGreenHigh,
    kColourKeyBlueLow,
    kColourKeyBlueHigh,
};
enum VideoParam2 { kBlueKeyHigh, kBlueKeyLow, kGreenKeyHigh, kGreenKeyLow };

inline constexpr int FrameStride(int width) {
    return ((width * 24 + 31) / 32) * 4;
}

// The source position, in samples, that the object shows at an
// arrangement position; strobes hold it by the current project's tempo.
int32_t VideoSourcePosition(const PlayListEntry* entry, int32_t position);

// Treats the frame in place. The level switch turns the level and fades on
// (preview and export; thumbnails pass false).
void ApplyVideoEffects(PlayListEntry* entry, const SampleInfo* track, int32_t sourcePosition,
                       int32_t position, uint8_t* header, uint8_t* pixels, int32_t imageSize,
                       bool levelSwitch, int width, int height);

// Whether the frames of the entry would change at all: any level below
// full (with the switch), any treating bit of the masks, any filter.
bool EntryHasVideoEffects(const PlayListEntry* entry, bool levelSwitch);

// The colour effects alone, by the plain or the 16-byte path (exposed so
// both can be compared).
void ApplyColourEffects(uint32_t videoMask, uint8_t* pixels, int width, int height, bool simd);
// (byte x level) >> 8 over the image.
void ApplyLevel(uint8_t* pixels, int32_t imageSize, int level, bool simd);
