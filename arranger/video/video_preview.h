#pragma once

// The picture of an arrangement at a position, composed from all video and
// picture objects under it, layer by layer, track by track, into a preview
// surface: the preview window's picture size, its margins and its composite
// and layer pictures (the window owns the surface; without one nothing is
// composed).

#include <cstdint>
#include <functional>
#include <vector>

struct PlayListEntry;
struct ProjektInfo;
struct SampleInfo;

struct VideoPreviewSurface {
    int width = 0;
    int height = 0;
    int leftMargin = 0;
    int topMargin = 0;
    // Packed 24-bit DIBs of width x height.
    std::vector<uint8_t> composite;
    std::vector<uint8_t> layer;
    // Draws a finished composite into the window; may be empty.
    std::function<void(const uint8_t* composite)> draw;

    void Resize(int w, int h);
    uint8_t* CompositePixels() { return composite.data() + 40; }
    uint8_t* LayerPixels() { return layer.data() + 40; }
};

// The window's surface, or null while there is no preview window.
void SetVideoPreviewSurface(VideoPreviewSurface* surface);
VideoPreviewSurface* CurrentVideoPreviewSurface();

// The composite at the position, or null without a surface or when an
// export copies this frame unchanged.
uint8_t* DrawVideoPreview(ProjektInfo* project, int32_t position);
// One layer into the target picture; the image size, or 0 when nothing was
// rendered.
int32_t RenderVideoLayer(ProjektInfo* source, SampleInfo* track, PlayListEntry* entry,
                         int32_t sourcePosition, int32_t position, uint8_t* target,
                         bool levelSwitch);
// Mixes a layer over the composite and draws the composite after the last.
uint8_t* MixVideoLayers(ProjektInfo* source, PlayListEntry* entry, int count, int layer,
                        uint8_t* composite, uint8_t* layerPicture);
// One object alone, at an offset into it; nonzero when drawn.
int DrawVideoPreviewEntry(PlayListEntry* entry, int32_t offset);

// The open arrangement whose tracks hold the entry, or null.
ProjektInfo* FindArrangementOfEntry(const PlayListEntry* entry);
// The first entry, in track and entry order, whose source is a video or a
// picture, or null.
PlayListEntry* FindVideoEntry(ProjektInfo* project);
