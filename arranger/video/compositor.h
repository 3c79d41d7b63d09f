#pragma once

// The layer compositor's pixel steps: where a layer lies in the picture,
// how an upper layer mixes over the composite below it, the field doubling
// of interlaced frames and when an export may copy a source frame as it is.

#include <cstdint>

struct PlayListEntry;
struct SampleInfo;
struct VideoContext;

// A rectangle of the output picture, y counted from the top.
struct VideoRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool whole = false; // no placement: the object fills the picture
};

// Where a layer's frame is scaled to in a W x H picture, clipped to it.
VideoRect LayerPlacement(const PlayListEntry* entry, int W, int H);
// The rectangle a layer mixes over, clipped to the picture.
VideoRect MixRectangle(const PlayListEntry& entry, int W, int H);

// Mixes one upper layer over the composite by the entry's mix mode at mix
// level v (255 opaque). Both pictures are W x H, 24-bit, bottom-up.
void MixLayerPixels(VideoContext& ctx, const PlayListEntry& entry, int v, uint8_t* composite,
                    const uint8_t* layer, int W, int H);

// The mix mode that applies to an entry, in the order the modes are tried.
enum class MixMode {
    ColourKey,
    BlueKey,
    GlassRelief,
    Cascade,
    RatioKey,
    GreenKey,
    WhiteKey,
    BlackKey,
    Punch,
    Additive
};
MixMode MixModeOf(const PlayListEntry& entry);

// One field of an interlaced frame shown in both rows of each pair: field
// A copies every even row 2k over row 2k + 1, field B every odd row over
// the even row below it.
void DoubleField(uint8_t* pixels, int width, int height, bool fieldA);

// Whether a layer still allows its source frame to be copied into an
// export: the picture has the frame's size, the placement covers the
// picture, the track plays at full volume without its effect.
bool LayerAllowsPassThrough(const PlayListEntry* entry, const SampleInfo* track,
                            bool trackEffectActive, int W, int H, int frameWidth, int frameHeight);
// The stream's part: same compressor (letter case aside), the export's
// frame rate exactly, outside the fades, and no effect on the object.
bool StreamAllowsPassThrough(const PlayListEntry& entry, int32_t position, uint32_t streamCode,
                             double streamRate, uint32_t exportCode, double exportRate);
