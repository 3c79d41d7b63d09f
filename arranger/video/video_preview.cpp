/*
 * Composes the picture of an arrangement at a position into the surface that
 * SetVideoPreviewSurface installed. DrawVideoPreview counts the visual entries under the position,
 * renders the first straight into the composite and the later ones into the layer picture, and
 * MixVideoLayers lays each of those over the composite and draws after the last. RenderVideoLayer
 * takes a decoded AVI frame or a picture block, scales it into the entry's placement and applies
 * the effects. The layers of one pass share gLastDecoded and the export state of TheVideoContext,
 * so they must run in track and entry order.
 */
#include "arranger/video/video_preview.h"

#include <algorithm>
#include <cstring>

#include "arranger/model/core/app_state.h"
#include "arranger/model/project/arrangement/play_list_entry.h"
#include "arranger/model/project/arrangement/projekt_info.h"
#include "arranger/model/project/arrangement/records.h"
#include "arranger/model/project/arrangement/track_entries.h"
#include "arranger/model/samples/sample_info.h"
#include "arranger/tools/time_conversion.h"
#include "arranger/video/avi_video.h"
#include "arranger/video/compositor.h"
#include "arranger/video/frame_scaler.h"
#include "arranger/video/video_context.h"
#include "arranger/video/video_effects.h"
#include "platform/mmio/mmio.h"

namespace vm = video_mask;

namespace {

// Borrowed from the window, which has to set it back to null before the surface is destroyed.
VideoPreviewSurface* gSurface = nullptr;
// The frame the last layer decoded.
const uint8_t* gLastDecoded = nullptr;
// Tested in pi_Flags by DoubleOneField: the even rows are copied over the odd ones.
constexpr uint32_t kFieldA = 0x10000;
// The reverse copy, odd rows over even ones; looked at only when kFieldA is clear.
constexpr uint32_t kFieldB = 0x20000;

// Either kind bit is enough. The sample may be null, the entry may not.
bool IsVisualSource(const PlayListEntry* e) {
    return e->ple_Sample != nullptr && (e->ple_Sample->si_Flags & (SI_KIND_VIDEO | SI_PICTURE));
}

bool SourceFileExists(const ProjektInfo* p) {
    char path[2 * kPathChars + 2];
    std::snprintf(path, sizeof path, "%s/%s", p->pi_Folder, p->pi_Name);
    return platform::MmioFileExists(path) || platform::MmioFileExists(p->pi_SourcePath);
}

// Leaves the 40 header bytes alone, so the picture stays a valid DIB. The cast makes the product a
// size_t before it can overflow an int.
void BlackPicture(uint8_t* dib, int W, int H) {
    std::memset(dib + 40, 0, std::size_t(FrameStride(W)) * H);
}

} // namespace

void VideoPreviewSurface::Resize(int w, int h) {
    width = w;
    height = h;
    FrameHeader hd;
    hd.biWidth = w;
    hd.biHeight = h;
    hd.biSizeImage = uint32_t(FrameStride(w) * h);
    // Both pictures get the same header and size, because mixing walks them in step. Their old
    // contents are cleared, and pixel pointers taken before the call no longer hold.
    for (std::vector<uint8_t>* p : {&composite, &layer}) {
        p->assign(40 + hd.biSizeImage, 0);
        WriteFrameHeader(p->data(), hd);
    }
}

void SetVideoPreviewSurface(VideoPreviewSurface* surface) {
    gSurface = surface;
}
VideoPreviewSurface* CurrentVideoPreviewSurface() {
    return gSurface;
}

ProjektInfo* FindArrangementOfEntry(const PlayListEntry* entry) {
    if (entry == nullptr || gAppState == nullptr)
        return nullptr;
    // Compares addresses only and never reads through the entry, so a pointer to an entry that has
    // left the arrangements just yields null.
    for (ProjektInfo* a : Arrangements())
        for (SampleInfo* t : Tracks(a))
            for (PlayListEntry* e : Entries(t))
                if (e == entry)
                    return a;
    return nullptr;
}

PlayListEntry* FindVideoEntry(ProjektInfo* p) {
    if (p == nullptr)
        return nullptr;
    for (SampleInfo* t : Tracks(p))
        for (PlayListEntry* e : Entries(t))
            if (IsVisualSource(e))
                return e;
    return nullptr;
}

namespace {

// A frame of 400 lines or more from an interlaced source shows one field:
// the arrangement's field choice, or the first field when the preview is
// smaller than the frame. The frame itself, or its copy in doubled.
const uint8_t* DoubleOneField(const uint8_t* frame, PlayListEntry* e, bool exporting, int H,
                              std::vector<uint8_t>& doubled) {
    const FrameHeader fh = ReadFrameHeader(frame);
    // A DIB with a negative height stores its rows top-down; only the number of rows matters here.
    const int fhgt = std::abs(fh.biHeight);
    if (fhgt >= 400 && fh.biBitCount >= 24) {
        const ProjektInfo* a = FindArrangementOfEntry(e);
        const uint32_t flags = a != nullptr ? a->pi_Flags : 0;
        int field = 0;
        // kFieldA wins when both flags are set. With neither, a 576-line frame in a 288-line
        // preview shows field 1, while an export or a preview of 576 lines keeps the whole frame.
        if (flags & kFieldA)
            field = 1;
        else if (flags & kFieldB)
            field = 2;
        else if (!exporting && H < fhgt)
            field = 1;
        if (field != 0) {
            doubled.assign(frame, frame + 40 + std::size_t(fh.biSizeImage ? fh.biSizeImage : 0));
            // Rows are padded to four bytes: 322 pixels of 24 bits are 966 bytes and give a stride
            // of 968.
            const std::size_t stride = std::size_t((fh.biWidth * fh.biBitCount + 31) / 32) * 4;
            doubled.resize(40 + stride * fhgt);
            // Works in pairs of rows. With an odd height such as 405 the last pair is 402 and 403,
            // and row 404 stays as it was.
            for (int k = 0; 2 * k + 1 < fhgt; ++k) {
                uint8_t* even = doubled.data() + 40 + stride * (2 * k);
                uint8_t* odd = even + stride;
                if (field == 1)
                    std::memcpy(odd, even, stride);
                else
                    std::memcpy(even, odd, stride);
            }
            // The result now points into doubled, so the caller must keep that vector alive while
            // it uses the frame.
            frame = doubled.data();
        }
    }
    return frame;
}

} // namespace

// Writes the header first, then the pixels from the video stream or else the picture block. A
// result of 0 does not mean a black target: the old pixels may still be there, which is why
// DrawVideoPreview blacks the first layer itself.
int32_t RenderVideoLayer(ProjektInfo* source, SampleInfo* track, PlayListEntry* e, int32_t srcPos,
                         int32_t pos, uint8_t* target, bool levelSwitch) {
    VideoContext& ctx = TheVideoContext();
    VideoPreviewSurface* surface = gSurface;
    if (source == nullptr || surface == nullptr || target == nullptr || !SourceFileExists(source))
        return 0;
    const int W = surface->width, H = surface->height;
    const VideoRect place = LayerPlacement(e, W, H);
    FrameHeader th;
    th.biWidth = W;
    th.biHeight = H;
    th.biSizeImage = uint32_t(FrameStride(W) * H);
    WriteFrameHeader(target, th);
    VideoExportState& x = ctx.exportState;
    AviVideoBlock* b = source->pi_Avi;
    bool decoded = false;
    // Into the whole target, or black around the placement.
    const auto scaleIntoPlace = [&](const uint8_t* frame) {
        if (place.whole)
            return ScaleDibTo24(frame, target, 0, 0, W, H) != 0;
        // The scaler fills only the placement, so the margins are cleared beforehand.
        BlackPicture(target, W, H);
        // A placement of zero width or height counts as rendered and leaves a black picture; a
        // negative size counts as failed.
        return place.width == 0 || place.height == 0 ||
               (place.width > 0 && place.height > 0 &&
                ScaleDibTo24(frame, target, place.x, place.y, place.width, place.height) != 0);
    };
    // Inside this function passThrough can only be withdrawn. DrawVideoPreview grants it
    // beforehand.
    if (x.active && x.passThrough) {
        const bool trackEffect = false;
        x.passThrough = b != nullptr && LayerAllowsPassThrough(e, track, trackEffect, W, H,
                                                               b->frameWidth, b->frameHeight);
    }
    if (b != nullptr && b->firstVideoStream >= 0) {
        const int s = b->firstVideoStream;
        const platform::AviStream& stream = *b->streams[s];
        x.lastCode = stream.Info().handler;
        // The extra millisecond moves a position on a frame boundary into its frame: at 30 frames
        // a second frame 1 begins at 33.33 ms, so 33 lies before it and 34 within it.
        int64_t t = int64_t(SamplesToMs(source, srcPos)) + 1;
        const int64_t end =
            stream.TimeOfSample(int64_t(stream.Info().start) + stream.Info().length);
        // A position past the end starts the video over: 12500 ms in a video of 5000 ms shows 2500
        // ms. The test keeps an empty stream from dividing by zero.
        if (end != 0)
            t %= end;
        const int64_t n = stream.SampleAtTime(t) - stream.Info().start;
        if (n >= 0) {
            if (x.active) {
                const double rate = double(stream.Info().rate) / stream.Info().scale;
                if (x.passThrough && e != nullptr &&
                    StreamAllowsPassThrough(*e, pos, stream.Info().handler, rate, x.exportCode,
                                            x.exportRate)) {
                    // Tells the export which stored frame to copy. sourceAvi points into the AVI
                    // block, so it is good only while that block lives.
                    x.sourceStream = s;
                    x.sourceFrame = int32_t(n);
                    x.sourceAvi = &stream;
                    // The stored frame will be copied, so decoding it is skipped, except at the
                    // entry's start position.
                    if (x.calculateChangedOnly && x.previewChangedOnly && pos != e->ple_Start)
                        return 0;
                } else {
                    x.passThrough = false;
                }
            }
            const uint8_t* frame = b->decoders[s]->Frame(n);
            if (frame != nullptr) {
                gLastDecoded = frame;
                // Declared outside DoubleOneField because the frame may point into it until
                // scaling is done.
                std::vector<uint8_t> doubled;
                frame = DoubleOneField(frame, e, x.active, H, doubled);
                decoded = scaleIntoPlace(frame);
            }
        }
    } else if (track != nullptr || (e != nullptr && e->ple_Sample != nullptr &&
                                    (e->ple_Sample->si_Flags & SI_PICTURE))) {
        // A picture object's picture block is scaled in like a frame.
        x.passThrough = false;
        // A block of 40 bytes or less holds a header at most and no pixels.
        if (source->pi_PictureBlock != nullptr && source->pi_PictureBlockSize > 40)
            decoded = scaleIntoPlace(static_cast<const uint8_t*>(source->pi_PictureBlock));
    }
    if (!decoded)
        return 0;
    if (e != nullptr)
        ApplyVideoEffects(e, track, srcPos, pos, target, target + 40, int32_t(th.biSizeImage),
                          levelSwitch, W, H);
    return int32_t(th.biSizeImage);
}

uint8_t* MixVideoLayers(ProjektInfo* source, PlayListEntry* e, int count, int layer,
                        uint8_t* composite, uint8_t* layerPicture) {
    VideoContext& ctx = TheVideoContext();
    VideoPreviewSurface* surface = gSurface;
    const double started = VideoClockMs();
    // Layer 1 is already in the composite and needs no mixing. Later layers are skipped when their
    // rectangle has no width or height, or when no frame has been decoded.
    if (surface != nullptr && e != nullptr && layer > 1 && count > 1 && e->ple_VideoRect[2] != 0 &&
        e->ple_VideoRect[3] != 0 && gLastDecoded != nullptr)
        MixLayerPixels(ctx, *e, ctx.mixLevel, composite + 40, layerPicture + 40, surface->width,
                       surface->height);
    AddMixTime(ctx, VideoClockMs() - started);
    // Drawing waits for the last layer, so a caller has to pass every layer in order with the same
    // count.
    if (surface != nullptr && layer == count && surface->draw)
        surface->draw(composite);
    (void)source;
    return composite;
}

uint8_t* DrawVideoPreview(ProjektInfo* p, int32_t pos) {
    VideoContext& ctx = TheVideoContext();
    CountPreviewFrame(ctx);
    VideoPreviewSurface* surface = gSurface;
    if (surface == nullptr || p == nullptr || surface->composite.empty())
        return nullptr;
    // The end is exclusive: an entry from 100 to 200 shows at 100 but not at 200, so two adjoining
    // entries never show together.
    const auto under = [&](const PlayListEntry* e) {
        return e->ple_Start <= pos && pos < e->ple_PlayEnd && IsVisualSource(e);
    };
    // The layers are counted in a pass of their own, because MixVideoLayers must know which one is
    // last.
    int count = 0;
    for (SampleInfo* t : Tracks(p)) {
        UpdateEntryAudibleRanges(p, t);
        for (PlayListEntry* e : Entries(t))
            count += under(e) ? 1 : 0;
    }
    VideoExportState& x = ctx.exportState;
    int layer = 0;
    // Cleared so that a frame decoded in an earlier pass cannot let this pass mix.
    gLastDecoded = nullptr;
    for (SampleInfo* t : Tracks(p))
        for (PlayListEntry* e : Entries(t)) {
            if (!under(e))
                continue;
            const int32_t src = VideoSourcePosition(e, pos);
            ++layer;
            uint8_t* target;
            if (layer == 1) {
                target = surface->composite.data();
                // Only a picture that stands alone can be copied unchanged; RenderVideoLayer may
                // still withdraw this.
                if (count == 1)
                    x.passThrough = true;
                if (x.active) {
                    // True for the first frame at or after the entry's start. With a step of 40
                    // and a start of 980, position 1000 qualifies (960 < 980), and 1040 does not.
                    x.firstFrame = int64_t(pos) - x.frameStep < e->ple_Start && e->ple_Start <= pos;
                }
                if (RenderVideoLayer(e->ple_Projekt, t, e, src, pos, target, true) == 0)
                    BlackPicture(target, surface->width, surface->height);
                // Leaves before mixing and drawing, since the composite holds no rendered frame
                // here; null tells the export to copy.
                if (x.active && x.passThrough && x.calculateChangedOnly && x.previewChangedOnly &&
                    !x.firstFrame)
                    return nullptr;
            } else {
                target = surface->layer.data();
                RenderVideoLayer(e->ple_Projekt, t, e, src, pos, target, true);
            }
            MixVideoLayers(e->ple_Projekt, e, count, layer, surface->composite.data(),
                           surface->layer.data());
        }
    // No layer called MixVideoLayers, so the black picture has to be drawn here.
    if (count == 0) {
        BlackPicture(surface->composite.data(), surface->width, surface->height);
        if (surface->draw)
            surface->draw(surface->composite.data());
    }
    return surface->composite.data();
}

int DrawVideoPreviewEntry(PlayListEntry* e, int32_t offset) {
    if (e == nullptr)
        return 0;
    // An entry without a picture, such as a video's sound, stands for the first selected visual
    // entry of its group. If there is none, the check after the search returns 0.
    if (!IsVisualSource(e) && gAppState != nullptr) {
        for (ProjektInfo* a : Arrangements())
            for (SampleInfo* t : Tracks(a))
                for (PlayListEntry* o : Entries(t))
                    if (o != e && (o->ple_Flags & PLE_SELECTED) && IsVisualSource(o) &&
                        o->ple_GroupId == e->ple_GroupId) {
                        e = o;
                        goto found;
                    }
    }
found:
    VideoPreviewSurface* surface = gSurface;
    if (surface == nullptr || !IsVisualSource(e))
        return 0;
    // 64 bits wide, so that doubling a large offset cannot overflow.
    int64_t o = offset;
    if (e->ple_VideoEffects & vm::kDoubleSpeed)
        o *= 2;
    if (e->ple_VideoEffects & vm::kHalfSpeed)
        o /= 2;
    o = int64_t(double(o) * e->ple_Stretch);
    // Counts back from the source's end. An offset of 1000 at double speed and stretch 1.5 becomes
    // 3000; reversed in a source of 10000 it becomes 7000.
    if (e->ple_VideoEffects & vm::kReverse)
        o = (e->ple_Projekt != nullptr ? e->ple_Projekt->pi_Size : 0) - o;
    // The arrangement position takes the plain offset, without speed or stretch: offset 1500,
    // start 10000 and source start 500 give 11000.
    const int32_t pos = offset + e->ple_Start - e->ple_SourceStart;
    RenderVideoLayer(e->ple_Projekt, e->ple_Sample, e, int32_t(o), pos, surface->composite.data(),
                     true);
    // As layer 1 of 1 nothing is mixed; the call only draws the composite.
    MixVideoLayers(e->ple_Projekt, e, 1, 1, surface->composite.data(), surface->layer.data());
    return 1;
}
