/*
 * Draws a music visualisation into the caller's 24-bit picture. Open must succeed before Draw,
 * since it sets the size, the row stride and the angle table that drawing relies on. SetPreset
 * changes switches and choices that later frames read. A frame is painted in layers: background,
 * waves and columns, then the optional scope, ring and mirror. Peak heights and the frame count
 * carry over between frames, while trails take the last picture from the buffer itself, so the
 * caller must pass it back unchanged for them.
 */
#include "platform/vis/vis_component.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace platform::vis {
namespace {

// Each value is an index into kPresets, and for switches and group members also a bit number in
// switches_. The order must match the table, and the values must stay below 32.
enum Preset : int32_t {
    kFilledWaves,
    kPeakCaps,
    kTrails,
    kMirror,
    kScope,
    kRing,
    kBassFlash,
    kBackgrounds,
    kGradient,
    kGrid,
    kRays,
    kColours,
    kColumnStyle,
    kPresetCount
};

// The order fixes the numbers the studio gives the presets (64 and up).
constexpr PresetEntry kPresets[kPresetCount] = {
    {kPresetSwitch, 0, "Filled Waves"},  {kPresetSwitch, 0, "Peak Caps"},
    {kPresetSwitch, 0, "Trails"},        {kPresetSwitch, 0, "Mirror"},
    {kPresetSwitch, 0, "Scope"},         {kPresetSwitch, 0, "Ring"},
    {kPresetSwitch, 0, "Bass Flash"},    {kPresetGroup, 3, "Backgrounds"},
    {kPresetGroupMember, 0, "Gradient"}, {kPresetGroupMember, 0, "Grid"},
    {kPresetGroupMember, 0, "Rays"},     {kPresetList, 4, "Colours"},
    {kPresetList, 3, "Column Style"},
};

// Eight columns for each channel, left channel first.
constexpr int kColumns = 16;

struct Bgr {
    uint8_t b, g, r;
};

uint8_t Clamp(int v) {
    return static_cast<uint8_t>(std::clamp(v, 0, 255));
}

// The four colour schemes: the waves, the columns (by position 0 to 255)
// and the backgrounds' tint.
Bgr WaveColour(int scheme, int channel) {
    switch (scheme) {
    case 1:
        return channel ? Bgr{0, 200, 255} : Bgr{0, 64, 255};
    case 2:
        return channel ? Bgr{255, 255, 220} : Bgr{255, 160, 64};
    case 3:
        return channel ? Bgr{255, 0, 255} : Bgr{0, 255, 255};
    default:
        return channel ? Bgr{255, 255, 0} : Bgr{0, 255, 0};
    }
}

Bgr ColumnColour(int scheme, int position) {
    switch (scheme) {
    case 1:
        return {0, Clamp(position), 255};
    case 2:
        return {255, Clamp(position), Clamp(position / 2)};
    case 3: {
        // Splits the position into one of six sectors and a place within it. Position 100 gives
        // 600, so sector 2 and f 88: blue 88, green 255, red 0. Positions must stay within 0 to
        // 255, or h would run off the wheel.
        const int h = position * 6 / 256, f = position * 6 % 256;
        const uint8_t up = Clamp(f), down = Clamp(255 - f);
        const Bgr wheel[6] = {{0, up, 255},   {0, 255, down}, {up, 255, 0},
                              {255, down, 0}, {255, 0, up},   {down, 0, 255}};
        return wheel[h];
    }
    default:
        return {0, 255, Clamp(position)};
    }
}

Bgr Tint(int scheme) {
    switch (scheme) {
    case 1:
        return {0, 24, 96};
    case 2:
        return {96, 48, 16};
    case 3:
        return {64, 0, 64};
    default:
        return {0, 64, 16};
    }
}

class BuiltInRenderer final : public Component {
public:
    bool Open(const OpenRecord& open) override {
        // The minimum size keeps the wave amplitude and the column span above zero.
        if (open.width < 16 || open.height < 16 || open.bitsPerPixel != 24)
            return false;
        width_ = open.width;
        height_ = open.height;
        // Rows are padded to a multiple of four bytes: a width of 101 needs 303 bytes and takes
        // 304.
        stride_ = (3 * width_ + 3) & ~3;
        angles_.resize(static_cast<size_t>(width_) * height_);
        // The centre of the waves' area, which fills the upper two thirds. The angles around it
        // are stored in 256ths of a turn, so the rays need no atan2 while drawing.
        const double cx = width_ / 2.0, cy = height_ / 3.0;
        for (int y = 0; y < height_; ++y)
            for (int x = 0; x < width_; ++x)
                angles_[static_cast<size_t>(y) * width_ + x] =
                    static_cast<uint8_t>((std::atan2(y - cy, x - cx) + M_PI) * 128.0 / M_PI);
        // Old peaks must not fall into the new picture. The presets are kept, so they may be set
        // before Open or survive a reopening.
        peaks_.fill(0);
        open_ = true;
        return true;
    }

    bool Close() override {
        open_ = false;
        return true;
    }

    bool GetPresetTable(int32_t* count, const PresetEntry** table) override {
        if (!count || !table)
            return false;
        *count = kPresetCount;
        *table = kPresets;
        return true;
    }

    bool SetPreset(int32_t index, int32_t value) override {
        if (index < 0 || index >= kPresetCount)
            return false;
        const PresetEntry& e = kPresets[index];
        if (e.kind == kPresetList) {
            // For a list, the table's value is the number of choices: Colours takes 0 to 3, Column
            // Style 0 to 2.
            if (value < 0 || value >= e.value)
                return false;
            (index == kColours ? scheme_ : columnStyle_) = value;
            return true;
        }
        // Switching one background on clears all three first, so at most one is on. Switching one
        // off leaves the others as they are.
        if (e.kind == kPresetGroupMember && value)
            switches_ &= ~((1u << kGradient) | (1u << kGrid) | (1u << kRays));
        // Refuses the group heading, which has no state of its own.
        if (e.kind != kPresetSwitch && e.kind != kPresetGroupMember)
            return false;
        if (value)
            switches_ |= 1u << index;
        else
            switches_ &= ~(1u << index);
        return true;
    }

    bool Draw(const FrameRecord& f) override {
        // Refused before anything changes, so a bad frame neither advances the animation nor
        // lowers the peaks.
        if (!open_ || !f.pixels || !f.leftWave || !f.rightWave || f.samples <= 0 || !f.leftBands ||
            !f.rightBands || f.bandCount <= 0)
            return false;
        pixels_ = f.pixels;
        ++frame_;
        DrawBackground(f);
        for (int ch = 0; ch < 2; ++ch)
            DrawWave(ch ? f.rightWave : f.leftWave, f.samples, ch);
        DrawColumns(f);
        if (On(kScope))
            DrawScope(f);
        if (On(kRing))
            DrawRing(f.leftWave, f.samples);
        // Comes last because it copies the finished left half, scope and ring included.
        if (On(kMirror))
            MirrorLeftHalf();
        return true;
    }

private:
    bool On(int preset) const { return (switches_ >> preset) & 1; }

    // Takes y from the top, while the buffer starts with the bottom row: at height 100, y 0 lands
    // in row 99. Points outside the picture are dropped, so the drawing methods need not clip.
    void Put(int x, int y, Bgr c) {
        if (x < 0 || y < 0 || x >= width_ || y >= height_)
            return;
        uint8_t* p = pixels_ + static_cast<size_t>(height_ - 1 - y) * stride_ + 3 * x;
        p[0] = c.b;
        p[1] = c.g;
        p[2] = c.r;
    }

    void VLine(int x, int y0, int y1, Bgr c) {
        if (y0 > y1)
            std::swap(y0, y1);
        for (int y = y0; y <= y1; ++y)
            Put(x, y, c);
    }

    void DrawBackground(const FrameRecord& f) {
        // Half the average of the two lowest bands, so at most 127.
        const int flash = On(kBassFlash) ? (f.leftBands[0] + f.rightBands[0]) / 4 : 0;
        if (On(kTrails)) {
            // The last picture rises a row and fades under the new one.
            for (int y = 0; y < height_; ++y) {
                uint8_t* row = pixels_ + static_cast<size_t>(height_ - 1 - y) * stride_;
                if (y == height_ - 1) {
                    std::memset(row, 0, 3 * width_);
                    break;
                }
                // The row below on screen lies earlier in memory. Working from the top down reads
                // each row before it is overwritten.
                const uint8_t* below = row - stride_;
                // Loses a quarter and then 2 more: 200 becomes 148 without a flash. The extra 2
                // brings small values down to 0, where the quarter alone rounds to nothing.
                for (int i = 0; i < 3 * width_; ++i)
                    row[i] = Clamp(below[i] - (below[i] >> 2) - 2 + flash / 8);
            }
            return;
        }
        const Bgr tint = Tint(scheme_);
        // Turns the rays by 3/256 of a turn each frame. The mask of 31 repeats the pattern eight
        // times around the circle, with 10 of every 32 steps lit.
        const uint32_t phase = frame_ * 3;
        for (int y = 0; y < height_; ++y) {
            uint8_t* row = pixels_ + static_cast<size_t>(height_ - 1 - y) * stride_;
            const uint8_t* angle = angles_.data() + static_cast<size_t>(y) * width_;
            for (int x = 0; x < width_; ++x) {
                // The tint's strength from 0 to 255. With no background chosen it stays 0, and
                // only the flash lights the picture.
                int k = 0;
                if (On(kGradient))
                    k = 255 * y / height_;
                else if (On(kGrid))
                    k = (x % 16 == 0 || y % 16 == 0) ? 255 : 0;
                else if (On(kRays))
                    k = ((angle[x] + phase) & 31) < 10 ? 255 : 0;
                row[3 * x] = Clamp(tint.b * k / 255 + flash);
                row[3 * x + 1] = Clamp(tint.g * k / 255 + flash);
                row[3 * x + 2] = Clamp(tint.r * k / 255 + flash);
            }
        }
    }

    // Left in the upper band of the waves' area, right below it.
    void DrawWave(const uint8_t* wave, int32_t samples, int ch) {
        // At height 300 the area is 200 rows, the centres are 50 and 150 and the amplitude is 49,
        // so neither wave reaches the other's band.
        const int area = height_ * 2 / 3;
        const int centre = area / 4 + ch * area / 2;
        const int amplitude = area / 4 - 1;
        const Bgr colour = WaveColour(scheme_, ch);
        int last = centre;
        for (int x = 0; x < width_; ++x) {
            // Samples are signed bytes. The product is taken in 64 bits so that a large sample
            // count cannot overflow it, and the index stays below samples because x is below
            // width_.
            const int s = static_cast<int8_t>(wave[static_cast<int64_t>(x) * samples / width_]);
            const int y = centre - s * amplitude / 128;
            // Unfilled waves join each point to the previous one, so steep steps leave no gaps.
            // The first point has no predecessor and starts at itself.
            if (On(kFilledWaves))
                VLine(x, centre, y, colour);
            else
                VLine(x, x ? last : y, y, colour);
            last = y;
        }
    }

    void DrawColumns(const FrameRecord& f) {
        const int top = height_ * 2 / 3 + 2;
        const int span = height_ - 1 - top;
        const int slot = width_ / kColumns;
        for (int c = 0; c < kColumns; ++c) {
            const uint8_t* bands = c < kColumns / 2 ? f.leftBands : f.rightBands;
            // With fewer than eight bands, the remaining columns repeat the last one.
            const int band = std::min(c % (kColumns / 2), f.bandCount - 1);
            const int h = bands[band] * span / 255;
            // Leaves one pixel free on either side: a slot of 20 draws 18 wide. A slot under 3
            // pixels leaves nothing to draw.
            const int x0 = c * slot + 1, x1 = (c + 1) * slot - 2;
            for (int i = 0; i < h; ++i) {
                const int y = height_ - 1 - i;
                // Style 1 leaves out every fourth row, giving blocks of three; style 2 below draws
                // only the sides and the top row.
                if (columnStyle_ == 1 && i % 4 == 3)
                    continue;
                const Bgr colour = ColumnColour(scheme_, 255 * i / std::max(span, 1));
                for (int x = x0; x <= x1; ++x)
                    if (columnStyle_ != 2 || x == x0 || x == x1 || i == h - 1)
                        Put(x, y, colour);
            }
            int& peak = peaks_[c];
            // A peak falls two rows a frame but never below its column: 40 over a height of 10
            // becomes 38. It is kept up with the caps off too, so they appear in the right place
            // when switched on.
            peak = std::max(peak - 2, h);
            if (On(kPeakCaps) && peak > 0)
                for (int x = x0; x <= x1; ++x) {
                    Put(x, height_ - 1 - peak, {255, 255, 255});
                    Put(x, height_ - 2 - peak, {255, 255, 255});
                }
        }
    }

    void DrawScope(const FrameRecord& f) {
        const int cx = width_ / 2, cy = height_ / 3;
        for (int i = 0; i < f.samples; ++i) {
            const int l = static_cast<int8_t>(f.leftWave[i]);
            const int r = static_cast<int8_t>(f.rightWave[i]);
            // Plots the difference of the channels across and their sum upwards: equal channels
            // give a vertical line, opposite ones a horizontal line.
            const int x = cx + (l - r) * height_ / 3 / 256, y = cy - (l + r) * height_ / 3 / 256;
            Put(x, y, {255, 255, 255});
            Put(x + 1, y, {255, 255, 255});
        }
    }

    void DrawRing(const uint8_t* wave, int32_t samples) {
        const int cx = width_ / 2, cy = height_ / 3;
        const double base = height_ / 6.0;
        const Bgr colour = ColumnColour(scheme_, 128);
        for (int i = 0; i < samples; ++i) {
            const double a = 2.0 * M_PI * i / samples;
            // A sample moves the radius by up to two thirds of base, so it stays positive: at
            // height 300 it runs from about 17 to 83.
            const double r = base + static_cast<int8_t>(wave[i]) * base / 192.0;
            const int x = cx + static_cast<int>(std::lround(r * std::cos(a)));
            const int y = cy + static_cast<int>(std::lround(r * std::sin(a)));
            Put(x, y, colour);
            Put(x, y + 1, colour);
        }
    }

    void MirrorLeftHalf() {
        for (int y = 0; y < height_; ++y) {
            uint8_t* row = pixels_ + static_cast<size_t>(y) * stride_;
            // With an odd width the middle column stays as drawn.
            for (int x = 0; x < width_ / 2; ++x)
                std::memcpy(row + 3 * (width_ - 1 - x), row + 3 * x, 3);
        }
    }

    bool open_ = false;
    int width_ = 0, height_ = 0, stride_ = 0;
    // Borrowed from the frame being drawn and replaced at the next Draw; the caller owns the
    // memory.
    uint8_t* pixels_ = nullptr;
    uint32_t switches_ = 0;
    int scheme_ = 0;
    int columnStyle_ = 0;
    uint32_t frame_ = 0;
    // Peak heights in rows above the bottom, one for each column.
    std::array<int, kColumns> peaks_{};
    std::vector<uint8_t> angles_;
};

} // namespace

std::unique_ptr<Component> CreateBuiltInRenderer() {
    return std::make_unique<BuiltInRenderer>();
}

} // namespace platform::vis
