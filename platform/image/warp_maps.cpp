/*
 * Computes the source point of every pixel for the distortion effects, and blends the echo
 * effects' trails into frames. Rebuild stores size and amount, lets the subclass derive its
 * constants in Prepare, asks MapPoint for the points of a grid and fills the gaps by linear
 * interpolation. That order matters, because Prepare reads the stored size and amount and MapPoint
 * reads what Prepare derived. Noise maps draw from a table held by reference, so builds that share
 * a table continue one sequence.
 */
#include "platform/image/warp_maps.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Rounds up to a multiple of 4: 5 pixels are 15 bytes and take 16.
int RowBytes(int width) {
    return (width * 3 + 3) & ~3;
}

} // namespace

WarpNoiseTable::WarpNoiseTable() {
    Reset();
}

int WarpNoiseTable::Random() {
    seed_ = seed_ * 214013u + 2531011u;
    return int((seed_ >> 16) & 0x7FFF);
}

void WarpNoiseTable::Reset() {
    seed_ = 1;
    // Random gives 0 to 32767, and 32767 * 32769 = 1073741823 still fits an int. Divided by 2^29
    // and less 1, the draws run from -1 to 1.
    for (float& v : values_)
        v = float(Random() * 32769) / 536870912.0f - 1.0f;
    counter_ = 0;
    offset_ = 0;
}

// Walks a window of 256 entries and then draws a new start for the window. The largest draw rounds
// to 1.0 as a float and gives offset 256, so the highest index is 256 + 255 = 511, the last entry.
// After a reset the first value is entry 1, as the counter moves before the read.
float WarpNoiseTable::Next() {
    if (++counter_ > 255) {
        counter_ = 0;
        offset_ = int(float(Random() * 32769) / 1073741824.0f * 256.0f);
    }
    return values_[offset_ + counter_];
}

CWarpMap::CWarpMap(WarpVariant variant, int gridStep)
    : variant_(variant), stepX_(gridStep), stepY_(gridStep) {}

// For a width of 5 the studio centre is 2.5 and the arranger centre 2.
void CWarpMap::SetCentre() {
    if (variant_ == WarpVariant::Studio) {
        cx_ = float(width_) * 0.5f;
        cy_ = float(height_) * 0.5f;
    } else {
        cx_ = float(width_ / 2);
        cy_ = float(height_ / 2);
    }
}

void CWarpMap::Build(int width, int height, int amount) {
    if (xMap_ && width == width_ && height == height_ && amount == amount_)
        return;
    Rebuild(width, height, amount);
}

void CWarpMap::Rebuild(int width, int height, int amount) {
    // A size below 1 would leave rows or cols empty, and back() needs an entry. The former maps
    // stay.
    if (width < 1 || height < 1)
        return;
    if (!xMap_ || width != width_ || height != height_) {
        xMap_.reset(iplCreateImage(1, IPL_DEPTH_32F, IPL_ORIGIN_TL, width, height));
        yMap_.reset(iplCreateImage(1, IPL_DEPTH_32F, IPL_ORIGIN_TL, width, height));
        width_ = width;
        height_ = height;
    }
    amount_ = amount;
    // Must come before the grid is laid out, since the relief map sets its steps here.
    Prepare();
    ++builds_;
    iplSetFP(xMap_.get(), -1.0f);
    iplSetFP(yMap_.get(), -1.0f);
    std::vector<int> rows, cols;
    for (int y = 0; y < height; y += stepY_)
        rows.push_back(y);
    // The last row joins the grid even off the step, so interpolation has an end there: height 25
    // with step 10 gives rows 0, 10, 20 and 24.
    if (rows.back() != height - 1)
        rows.push_back(height - 1);
    for (int x = 0; x < width; x += stepX_)
        cols.push_back(x);
    if (cols.back() != width - 1)
        cols.push_back(width - 1);
    // The noise map takes two table values per point, so the order of this walk decides which
    // pixel gets which pair.
    for (int y : rows)
        for (int x : cols)
            MapPointClamped(x, y, xMap_->FloatRow(y)[x], yMap_->FloatRow(y)[x]);
    if (stepX_ <= 1 && stepY_ <= 1)
        return;
    // Down the grid columns between grid rows, then across every row.
    for (IplImage* map : {xMap_.get(), yMap_.get()}) {
        for (std::size_t r = 0; r + 1 < rows.size(); ++r) {
            const int y0 = rows[r], y1 = rows[r + 1];
            for (int y = y0 + 1; y < y1; ++y) {
                const float t = float(y - y0) / float(y1 - y0);
                for (int x : cols)
                    map->FloatRow(y)[x] =
                        map->FloatRow(y0)[x] + (map->FloatRow(y1)[x] - map->FloatRow(y0)[x]) * t;
            }
        }
        // Needs the pass above: it left values at the grid columns of every row, and these are the
        // ends used here. Between columns 10 and 20, x = 13 takes 0.3 of the difference.
        for (int y = 0; y < height; ++y) {
            float* row = map->FloatRow(y);
            for (std::size_t c = 0; c + 1 < cols.size(); ++c) {
                const int x0 = cols[c], x1 = cols[c + 1];
                for (int x = x0 + 1; x < x1; ++x)
                    row[x] = row[x0] + (row[x1] - row[x0]) * (float(x - x0) / float(x1 - x0));
            }
        }
    }
}

void CWarpMap::MapPointClamped(int x, int y, float& sx, float& sy) const {
    MapPoint(float(x), float(y), sx, sy);
    if (clamp_) {
        sx = std::clamp(sx, 0.0f, float(width_ - 1));
        sy = std::clamp(sy, 0.0f, float(height_ - 1));
    }
}

void CNoiseWarp::MapPoint(float x, float y, float& sx, float& sy) const {
    const float p = table_.Next();
    const float q = table_.Next();
    sx = x + p * float(amount_);
    sy = y + q * float(amount_);
}

void CLensWarp::Prepare() {
    k_ = 0.5f;
    SetCentre();
}

// The shift is half the distance from the centre near the middle, nothing at a distance of amount,
// and turns inward beyond. With amount 100 and dx = 50, dy = 0, f is 0.5 - 0.125 = 0.375 and the
// point moves 18.75 outward.
void CLensWarp::MapPoint(float x, float y, float& sx, float& sy) const {
    // No lens without an amount: the points keep their place.
    if (amount_ == 0) {
        sx = x;
        sy = y;
        return;
    }
    const float dx = x - cx_, dy = y - cy_;
    const float d2 = dx * dx + dy * dy;
    const float a2 = float(amount_) * float(amount_);
    const float f = k_ - k_ * d2 / a2;
    sx = x + dx * f;
    sy = y + dy * f;
}

void CTwirlWarp::Prepare() {
    SetCentre();
    strength_ = variant_ == WarpVariant::Studio ? double(float(amount_) * 0.00038348388671875f)
                                                : amount_ * 0.00038348388671875;
    // The largest circle around the centre that stays inside the picture; points outside it are
    // not turned.
    radius_ = std::min(cx_, cy_);
}

void CTwirlWarp::MapPoint(float x, float y, float& sx, float& sy) const {
    sx = x;
    sy = y;
    // An arranger map one pixel wide has its centre at 1 / 2 = 0, and the division below would
    // fail.
    if (radius_ <= 0)
        return;
    const double dx = x - cx_, dy = y - cy_;
    const double t = std::sqrt(dx * dx + dy * dy) / radius_;
    if (t >= 1.0)
        return;
    // The angle in radians is strength_ at the centre and fades with the square: halfway out a
    // quarter is left, at the rim nothing.
    const double a = (t - 1.0) * (t - 1.0) * strength_;
    sx = float(cx_ + dx * std::cos(a) - dy * std::sin(a));
    sy = float(cy_ + dy * std::cos(a) + dx * std::sin(a));
}

void CBulgeWarp::Prepare() {
    SetCentre();
    if (amount_ == 0) {
        q_ = 0;
    } else {
        const double base = variant_ == WarpVariant::Studio
                                ? (double(width_) * width_ + double(height_) * height_) * 0.25 + 1
                                : double((width_ * width_ + height_ * height_) / 4 + 1);
        // A larger amount brings q_ closer to base and bends more: amount 1 gives 100 * base,
        // amount 10 gives 1.99 * base.
        q_ = base * (99.0 / (double(amount_) * amount_) + 1.0);
    }
    // The corner is measured with a scale of 1 first; a z_ left from an earlier build would
    // distort the new one.
    z_ = 1;
    float sx, sy;
    MapPoint(0, 0, sx, sy);
    // The corner stays in place; without a bulge there is nothing to scale.
    const double denominator = cx_ - sx;
    z_ = denominator == 0 ? 1.0 : cx_ / denominator;
}

void CBulgeWarp::MapPoint(float x, float y, float& sx, float& sy) const {
    const double dx = x - cx_, dy = y - cy_;
    const double f = dx * dx + dy * dy;
    // The test keeps the divisor above zero; e is negative, so source points move outward from the
    // centre.
    const double e = q_ >= 1 && q_ > f ? -2.0 * std::sqrt(f / (q_ - f)) : 0.0;
    const double u = x - dx * e, v = y - dy * e;
    sx = float(cx_ + (u - cx_) * z_);
    sy = float(cy_ + (v - cy_) * z_);
}

void CReliefWarp::SetSource(const uint8_t* pixels, int stride) {
    pixels_ = pixels;
    stride_ = stride;
}

// Skips the comparison in Build, which looks at size and amount only and would keep the map when
// just the picture changed.
void CReliefWarp::BuildFromSource(int width, int height, int amount) {
    Rebuild(width, height, amount);
}

void CReliefWarp::Prepare() {
    if (amount_ == 0) {
        stepX_ = stepY_ = 1;
        scale_ = 0.6f;
        threshold_ = 25;
    } else if (amount_ == 1) {
        stepX_ = stepY_ = 5;
        scale_ = 1.0f;
        threshold_ = 3;
    }
}

float CReliefWarp::Luma(int x, int y) const {
    const uint8_t* p = pixels_ + std::size_t(y) * stride_ + std::size_t(x) * 3;
    const float l = float(p[0] + p[1] + p[2]) * 0.33333334f;
    // Levels under the threshold count as black, so two dark neighbours show no edge.
    return l < threshold_ ? 0.0f : l;
}

void CReliefWarp::MapPoint(float x, float y, float& sx, float& sy) const {
    sx = x;
    sy = y;
    const int ix = int(x), iy = int(y);
    if (pixels_ == nullptr || ix == 0 || iy == 0)
        return;
    // Compares a pixel with its left neighbour for x and with the previous memory row for y. At
    // amount 0, levels 150 and 50 differ by 100, above 25, and shift x by 60.
    const float c = Luma(ix, iy), l = Luma(ix - 1, iy), e = Luma(ix, iy - 1);
    if (std::fabs(c - l) > threshold_)
        sx = std::clamp(x + (c - l) * scale_, 0.0f, float(width_ - 1));
    if (std::fabs(c - e) > threshold_)
        sy = std::clamp(y + (c - e) * scale_, 0.0f, float(height_ - 1));
}

void CIplFrameImage::EnsureSize(int width, int height) {
    if (image_ && image_->width == width && image_->height == height)
        return;
    image_.reset(iplCreateImage(3, IPL_DEPTH_8U, IPL_ORIGIN_BL, width, height));
}

// All trails share one size, so a new size drops every one of them. The pointer is good until that
// happens or Clear is called.
uint8_t* CFrameTrailCache::GetBuffer(const void* key, int width, int height) {
    if (width != width_ || height != height_) {
        nodes_.clear();
        width_ = width;
        height_ = height;
    }
    for (Node& n : nodes_)
        if (n.key == key)
            return n.buffer.data();
    // A new trail starts black, so the first echo blends nothing.
    nodes_.push_back({key, std::vector<uint8_t>(std::size_t(RowBytes(width)) * height, 0)});
    return nodes_.back().buffer.data();
}

// Level -32767 gives a weight of 0 and level 0 just under a half, each times the channel's factor.
// With factor 1, trail 200 and frame 100 make 149 after truncation.
void CFrameTrailCache::Blend(const void* key, int level, int width, int height, uint8_t* frame) {
    uint8_t* cache = GetBuffer(key, width, height);
    float x[3];
    for (int i = 0; i < 3; ++i)
        x[i] = float(level + 32767) / 65536.0f * factors_[i];
    const int stride = RowBytes(width);
    for (int r = 0; r < height; ++r) {
        uint8_t* f = frame + std::size_t(r) * stride;
        uint8_t* c = cache + std::size_t(r) * stride;
        for (int p = 0; p < width * 3; p += 3) {
            if (c[p] + c[p + 1] + c[p + 2] > 1)
                for (int i = 0; i < 3; ++i)
                    f[p + i] = uint8_t(float(c[p + i]) * x[i] + float(f[p + i]) * (1.0f - x[i]));
            // Keeps the mixed pixel and not the incoming one, so a trail fades over several
            // frames.
            std::memcpy(c + p, f + p, 3);
        }
    }
}

// Until this is called the factors are 0, and Blend records frames without changing them.
void CFrameTrailCache::SetFactors(float f1, float f2, float f3) {
    factors_[0] = f1;
    factors_[1] = f2;
    factors_[2] = f3;
}

void CFrameTrailCache::Clear() {
    nodes_.clear();
    width_ = height_ = 0;
}
