/*
 * Draws video frames into a rectangle, either one frame at a given position or a strip of them
 * side by side. For each slot the strip code turns its pixel into a sample and then a time,
 * fetches the frame, runs the object's effects on a copy and hands it to DrawAviFrame. That
 * function converts the packed DIB to a 32-bit picture and stretches it into place.
 */
#include "arranger/shell/view/video_objects.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "arranger/model/project/arrangement/play_list_entry.h"
#include "arranger/model/project/arrangement/projekt_info.h"
#include "arranger/model/project/view/view_geometry.h"
#include "arranger/tools/time_conversion.h"
#include "arranger/video/avi_video.h"
#include "arranger/video/frame_scaler.h"
#include "arranger/video/video_effects.h"

using platform::Canvas;

namespace {

constexpr platform::ColorRef kDarkGrey = platform::Rgb(64, 64, 64);

// A packed DIB of any depth as a top-down picture.
platform::Image ToImage(const uint8_t* frame) {
    const FrameHeader h = ReadFrameHeader(frame);
    const int w = h.biWidth, ht = std::abs(h.biHeight);
    std::vector<uint8_t> dib(40 + std::size_t(FrameStride(w)) * ht);
    FrameHeader t;
    t.biWidth = w;
    t.biHeight = ht;
    WriteFrameHeader(dib.data(), t);
    platform::Image image = platform::MakeImage(w, ht);
    // Source and target have the same size, so this only changes the colour depth. If it fails,
    // the picture is returned without pixels copied into it.
    if (!ScaleDibTo24(frame, dib.data(), 0, 0, w, ht))
        return image;
    for (int y = 0; y < ht; ++y) {
        // The DIB stores its bottom row first, so picture row 0 is read from the last stored row,
        // after the 40-byte header.
        const uint8_t* s = dib.data() + 40 + std::size_t(ht - 1 - y) * FrameStride(w);
        uint32_t* d = platform::ImageRow(image, y);
        // Three bytes per pixel in the order blue, green, red become one opaque 32-bit value.
        for (int x = 0; x < w; ++x, s += 3)
            d[x] = 0xFF000000u | (uint32_t(s[2]) << 16) | (uint32_t(s[1]) << 8) | s[0];
    }
    return image;
}

} // namespace

void DrawAviFrame(Canvas& dc, int left, int top, int right, int bottom, const uint8_t* frame,
                  int sx, int sy, int sw, int sh) {
    if (frame == nullptr) {
        dc.fillRect({left, top, right, bottom}, kDarkGrey);
        return;
    }
    const platform::Image image = ToImage(frame);
    // For a picture 240 high, the lowest 60 rows (sy 0, sh 60) are read from row 180 downwards.
    const int ht = image.height();
    // Source rows count from the bottom.
    dc.stretchBlt(left, top, right - left, bottom - top, image, sx, ht - sy - sh, sw, sh);
}

void RenderVideoFrame(Canvas& dc, ProjektInfo* p, const ViewRect& view, int32_t position, int left,
                      int top, int right, int bottom, PlayListEntry* e) {
    // Without a video stream nothing is painted, not even the grey that stands for a missing
    // frame.
    if (p == nullptr || p->pi_Avi == nullptr || p->pi_Avi->firstVideoStream < 0)
        return;
    AviVideoBlock& b = *p->pi_Avi;
    const int thumbHeight = std::max(bottom - top, 1);
    if (b.frameHeight <= 0)
        return;
    // Slot width at the video's proportions; the added 1 keeps it above zero. A 720 by 576 video
    // in a strip 96 high gives 121.
    const int step = int(double(b.frameWidth) * thumbHeight / b.frameHeight + 1.0);
    // Any negative position asks for the strip. The loop includes count, so a width of 300 with a
    // step of 121 gives slots at 0, 121 and 242, the last one ending at right.
    const int count = position >= 0 ? 0 : std::max((right - left) / std::max(step, 1), 0);
    for (int j = 0; j <= count; ++j) {
        int32_t sample = position;
        if (position < 0) {
            const int x = left + j * step;
            // Maps the slot's left edge linearly onto the view's range, in 64 bits because the
            // product can exceed 32. A view without width uses its start.
            sample = view.vr_Width > 0
                         ? int32_t(view.vr_Start + int64_t(x - view.vr_Left) *
                                                       (int64_t(view.vr_End) - view.vr_Start) /
                                                       view.vr_Width)
                         : view.vr_Start;
        }
        int32_t time = SamplesToMs(p, sample);
        const bool thumbnails = position < 0;
        const uint8_t* frame = FrameForDrawing(p, time, thumbnails);
        const int x = left + j * step;
        const int r = j == count ? right : x + step;
        int sx = 0, sy = 0, sw = b.frameWidth, sh = b.frameHeight;
        // The frame received may differ in size from the stream's, so the source rectangle follows
        // the frame's own header.
        if (frame != nullptr) {
            const FrameHeader h = ReadFrameHeader(frame);
            sw = h.biWidth;
            sh = std::abs(h.biHeight);
        }
        // The effects change pixels in place, so they work on a copy and the fetched frame keeps
        // its content.
        if (e != nullptr && frame != nullptr) {
            const FrameHeader h = ReadFrameHeader(frame);
            std::vector<uint8_t> work(
                frame, frame + 40 + std::size_t(FrameStride(h.biWidth)) * std::abs(h.biHeight));
            // Only 24-bit frames are treated; another depth falls through and is drawn without
            // effects.
            if (h.biBitCount == 24) {
                ApplyVideoEffects(e, nullptr, sample, sample, work.data(), work.data() + 40,
                                  int32_t(work.size() - 40), false, h.biWidth,
                                  std::abs(h.biHeight));
                DrawAviFrame(dc, x, top, r, bottom, work.data(), sx, sy, sw, sh);
                continue;
            }
        }
        DrawAviFrame(dc, x, top, r, bottom, frame, sx, sy, sw, sh);
    }
}
