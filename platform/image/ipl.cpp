/*
 * Creates, wraps, copies and filters images row by row, stepping by widthStep. An image's
 * imageData points either into its own storage or at the pixels of a wrapped DIB, and the filters
 * treat both alike. Erode and dilate share Morph, which copies to the destination and then works
 * there in place, while blur, the fixed kernels and remap read the source directly. The filters
 * have no result code: on a null image or an unsupported source depth they return without touching
 * the destination.
 */
#include "platform/image/ipl.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

int StepFor(int channels, int depth, int width) {
    const int bytes = width * channels * (depth == IPL_DEPTH_32F ? 4 : 1);
    // Rounds up to a multiple of 4: a width of 5 with 3 channels is 15 bytes and gives 16, while
    // 16 stays 16.
    return (bytes + 3) & ~3;
}

// Clamps before narrowing; a plain cast would turn 300 into 44 instead of 255.
uint8_t Saturate(int v) {
    return static_cast<uint8_t>(std::clamp(v, 0, 255));
}

// One pass of a 3 x 3 minimum or maximum, separable: across, then down.
template <typename Pick>
void MorphPass(const IplImage& src, IplImage& dst, std::vector<uint8_t>& across, Pick pick) {
    const int w = src.width, h = src.height, c = src.nChannels, step = src.widthStep;
    // The down pass reads only this buffer, which is what allows src and dst to be the same image.
    // Later passes of the same size reuse its memory.
    across.resize(std::size_t(step) * h);
    for (int y = 0; y < h; ++y) {
        const uint8_t* s = src.Row(y);
        uint8_t* a = across.data() + std::size_t(y) * step;
        // The end pixels replicate themselves; between them every byte
        // meets the same byte of its two neighbours.
        for (int x : {0, w - 1}) {
            // With a width of 1 both ends are pixel 0, which is then its own neighbour on either
            // side.
            const int l = std::max(x - 1, 0), r = std::min(x + 1, w - 1);
            for (int k = 0; k < c; ++k)
                a[x * c + k] = pick(pick(s[l * c + k], s[x * c + k]), s[r * c + k]);
        }
        // Neighbours of the same channel lie c bytes apart, and these bounds keep i - c and i + c
        // inside the row. For widths of 1 and 2 the loop is empty.
        for (int i = c; i < (w - 1) * c; ++i)
            a[i] = pick(pick(s[i - c], s[i]), s[i + c]);
    }
    for (int y = 0; y < h; ++y) {
        // The first and last rows stand in for the missing rows above and below.
        const uint8_t* up = across.data() + std::size_t(std::max(y - 1, 0)) * step;
        const uint8_t* mid = across.data() + std::size_t(y) * step;
        const uint8_t* down = across.data() + std::size_t(std::min(y + 1, h - 1)) * step;
        uint8_t* d = dst.Row(y);
        for (int i = 0; i < w * c; ++i)
            d[i] = pick(pick(up[i], mid[i]), down[i]);
    }
}

template <typename Pick>
void Morph(const IplImage* source, IplImage* destination, int iterations, Pick pick) {
    if (source == nullptr || destination == nullptr || source->depth != IPL_DEPTH_8U)
        return;
    // The passes run on the destination, so it needs the source's pixels first. With zero
    // iterations this copy is the whole result.
    if (source != destination)
        iplCopy(source, destination);
    std::vector<uint8_t> across;
    // Each pass widens the reach by one pixel, so two iterations act like a 5 x 5 square.
    for (int i = 0; i < iterations; ++i)
        MorphPass(*destination, *destination, across, pick);
}

int Clampi(int v, int lo, int hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}

} // namespace

IplImage* iplCreateImage(int channels, int depth, int origin, int width, int height) {
    if (width < 1 || height < 1 || channels < 1)
        return nullptr;
    auto* image = new IplImage;
    image->nChannels = channels;
    image->depth = depth;
    image->origin = origin;
    image->width = width;
    image->height = height;
    image->widthStep = StepFor(channels, depth, width);
    image->imageSize = image->widthStep * height;
    image->storage.assign(std::size_t(image->imageSize), 0);
    // Taken after assign, which allocates the memory this points to.
    image->imageData = image->storage.data();
    return image;
}

IplImage* iplTranslateDIB(uint8_t* dib) {
    if (dib == nullptr)
        return nullptr;
    int32_t w, h;
    uint16_t bits;
    uint32_t size;
    // The fields are copied out because dib need not be aligned for direct 32-bit reads.
    std::memcpy(&size, dib, 4);
    std::memcpy(&w, dib + 4, 4);
    std::memcpy(&h, dib + 8, 4);
    std::memcpy(&bits, dib + 14, 2);
    if (bits != 24 || w < 1 || h == 0)
        return nullptr;
    auto* image = new IplImage;
    image->width = w;
    // A negative height marks a top-down DIB: -480 gives 480 rows and IPL_ORIGIN_TL. The rows
    // themselves are not reordered.
    image->height = h < 0 ? -h : h;
    image->origin = h < 0 ? IPL_ORIGIN_TL : IPL_ORIGIN_BL;
    image->widthStep = StepFor(3, IPL_DEPTH_8U, w);
    image->imageSize = image->widthStep * image->height;
    // The pixels start right after the header, whose first field is its own size. storage stays
    // empty, so the DIB must outlive the image and is not freed with it.
    image->imageData = dib + size;
    return image;
}

IplImage* iplCloneImage(const IplImage* image) {
    if (image == nullptr)
        return nullptr;
    // This also copies the imageData pointer, which refers to the original's pixels until it is
    // reset below.
    auto* copy = new IplImage(*image);
    // Read through imageData, not storage, so that cloning a wrapped DIB gives an image that owns
    // its pixels.
    copy->storage.assign(image->imageData, image->imageData + image->imageSize);
    copy->imageData = copy->storage.data();
    return copy;
}

void iplDeallocate(IplImage* image, int) {
    // Frees whatever storage holds along with the header. For a wrapped DIB that is nothing, so
    // the shared pixels stay.
    delete image;
}

void iplSet(IplImage* image, int value) {
    if (image != nullptr)
        std::memset(image->imageData, Saturate(value), std::size_t(image->imageSize));
}

void iplSetFP(IplImage* image, float value) {
    if (image == nullptr || image->depth != IPL_DEPTH_32F)
        return;
    for (int y = 0; y < image->height; ++y)
        std::fill_n(image->FloatRow(y), std::size_t(image->width) * image->nChannels, value);
}

void iplCopy(const IplImage* source, IplImage* destination) {
    if (source == nullptr || destination == nullptr || source == destination)
        return;
    // The smaller height and row size bound the copy, so neither image is overrun. Row padding is
    // copied too.
    const int rows = std::min(source->height, destination->height);
    const int bytes = std::min(source->widthStep, destination->widthStep);
    for (int y = 0; y < rows; ++y)
        std::memcpy(destination->Row(y), source->Row(y), std::size_t(bytes));
}

void iplErode(const IplImage* source, IplImage* destination, int iterations) {
    // The minimum shrinks bright areas: a lone 255 among zeros disappears.
    Morph(source, destination, iterations, [](uint8_t a, uint8_t b) { return std::min(a, b); });
}

void iplDilate(const IplImage* source, IplImage* destination, int iterations) {
    // The maximum grows bright areas: a lone 255 becomes a 3 x 3 block after one iteration.
    Morph(source, destination, iterations, [](uint8_t a, uint8_t b) { return std::max(a, b); });
}

void iplBlur(const IplImage* source, IplImage* destination, int columns, int rows, int anchorX,
             int anchorY) {
    if (source == nullptr || destination == nullptr || columns < 1 || rows < 1 ||
        source->depth != IPL_DEPTH_8U)
        return;
    const int w = source->width, h = source->height, c = source->nChannels;
    // Sums across each row first, then down the columns of those sums.
    std::vector<int> across(std::size_t(w) * c * h);
    // The sums stay unrounded, so rounding happens once at the end. The source is fully read
    // before any destination row is written, so both may be the same image.
    for (int y = 0; y < h; ++y) {
        const uint8_t* s = source->Row(y);
        int* a = across.data() + std::size_t(y) * w * c;
        for (int x = 0; x < w; ++x)
            for (int k = 0; k < c; ++k) {
                int sum = 0;
                // Three columns with anchor 1 cover -1 to 1. At x = 0 the clamp counts pixel 0
                // twice.
                for (int i = -anchorX; i < columns - anchorX; ++i)
                    sum += s[Clampi(x + i, 0, w - 1) * c + k];
                a[x * c + k] = sum;
            }
    }
    const int area = columns * rows;
    for (int y = 0; y < h; ++y) {
        uint8_t* d = destination->Row(y);
        for (int i = 0; i < w * c; ++i) {
            int sum = 0;
            for (int j = -anchorY; j < rows - anchorY; ++j)
                sum += across[std::size_t(Clampi(y + j, 0, h - 1)) * w * c + i];
            // Adding half the area rounds to nearest: for 3 x 3 a sum of 13 gives 17 / 9 = 1 and
            // 14 gives 18 / 9 = 2.
            d[i] = Saturate((sum + area / 2) / area);
        }
    }
}

void iplFixedFilter(const IplImage* source, IplImage* destination, int filter) {
    // The Laplacian and Sobel weights each add up to 0, so flat areas turn black. Negative sums
    // saturate to 0 as well, so each kernel shows one direction of change only.
    static const int k3[9] = {-1, -1, -1, -1, 8, -1, -1, -1, -1};
    static const int k5[25] = {-1, -3, -4, -3, -1, -3, 0,  6,  0,  -3, -4, 6, 20,
                               6,  -4, -3, 0,  6,  0,  -3, -1, -3, -4, -3, -1};
    // Rows of the kernels are memory rows, the first one the row below.
    static const int sobelV[9] = {-1, 0, 1, -2, 0, 2, -1, 0, 1};
    static const int sobelH[9] = {-1, -2, -1, 0, 0, 0, 1, 2, 1};
    static const int gauss[9] = {1, 2, 1, 2, 4, 2, 1, 2, 1};
    // Rows above the current one are still read after they would have been overwritten, so
    // filtering in place is refused.
    if (source == nullptr || destination == nullptr || source == destination ||
        source->depth != IPL_DEPTH_8U)
        return;
    const int* kernel;
    int n = 3, shift = 0;
    switch (filter) {
    case IPL_LAPLACIAN_3x3:
        kernel = k3;
        break;
    case IPL_LAPLACIAN_5x5:
        kernel = k5;
        n = 5;
        break;
    case IPL_SOBEL_3x3_V:
        kernel = sobelV;
        break;
    case IPL_SOBEL_3x3_H:
        kernel = sobelH;
        break;
    case IPL_GAUSSIAN_3x3:
        kernel = gauss;
        shift = 4;
        break;
    default:
        return;
    }
    // Half of the divisor, for rounding: with the Gaussian's shift of 4 this is 8, so a sum of 24
    // gives 32 >> 4 = 2. The other kernels are not scaled.
    const int round = shift ? 1 << (shift - 1) : 0;
    const int r = n / 2, w = source->width, h = source->height, c = source->nChannels;
    for (int y = 0; y < h; ++y) {
        uint8_t* d = destination->Row(y);
        // One pointer per kernel row, clamped to the image: for the 5 x 5 kernel at y = 0 these
        // are rows 0, 0, 0, 1, 2.
        const uint8_t* rows[5];
        for (int j = -r; j <= r; ++j)
            rows[j + r] = source->Row(Clampi(y + j, 0, h - 1));
        // Pixels near the left and right edges replicate the edge; between
        // them every byte has all its neighbours.
        for (int x = 0; x < w; ++x) {
            // Jumps over the middle, which the byte loop below handles: with w = 10 and r = 1 only
            // x = 0 and x = 9 pass here. An image no wider than 2 * r is done entirely in this
            // loop.
            if (x == r && w > 2 * r)
                x = w - r;
            int cols[5];
            for (int i = -r; i <= r; ++i)
                cols[i + r] = Clampi(x + i, 0, w - 1) * c;
            for (int k = 0; k < c; ++k) {
                int sum = 0;
                for (int j = 0; j < n; ++j)
                    for (int i = 0; i < n; ++i)
                        sum += kernel[j * n + i] * rows[j][cols[i] + k];
                d[x * c + k] = Saturate((sum + round) >> shift);
            }
        }
        if (w <= 2 * r)
            continue;
        const int first = r * c, end = (w - r) * c;
        // A fixed buffer serves any width by working in runs of 3072 bytes. At 2000 pixels of 3
        // channels and r = 1 the runs are 3 to 3075 and 3075 to 5997. A run may end inside a
        // pixel, since each byte is summed on its own.
        int sums[1024 * 3];
        for (int start = first; start < end; start += 1024 * 3) {
            const int stop = std::min(end, start + 1024 * 3);
            int* acc = sums;
            std::fill(acc, acc + (stop - start), 0);
            for (int j = 0; j < n; ++j)
                for (int i = 0; i < n; ++i) {
                    // One weight is applied along the whole run before the next, so a zero weight
                    // saves a full pass.
                    const int weight = kernel[j * n + i];
                    if (weight == 0)
                        continue;
                    // Shifted by whole pixels, so that src[b] is the neighbour in the same channel
                    // as b.
                    const uint8_t* src = rows[j] + (i - r) * c;
                    for (int b = start; b < stop; ++b)
                        acc[b - start] += weight * src[b];
                }
            for (int b = start; b < stop; ++b)
                d[b] = Saturate((acc[b - start] + round) >> shift);
        }
    }
}

void iplRemap(const IplImage* source, const IplImage* xMap, const IplImage* yMap,
              IplImage* destination, int interpolate) {
    if (source == nullptr || xMap == nullptr || yMap == nullptr || destination == nullptr ||
        source->depth != IPL_DEPTH_8U || xMap->depth != IPL_DEPTH_32F ||
        yMap->depth != IPL_DEPTH_32F)
        return;
    const int w = source->width, h = source->height, c = source->nChannels;
    // Only the area that the destination and both maps have in common is visited.
    const int dw = std::min({destination->width, xMap->width, yMap->width});
    const int dh = std::min({destination->height, xMap->height, yMap->height});
    const float maxX = float(w - 1), maxY = float(h - 1);
    for (int y = 0; y < dh; ++y) {
        const float* mx = xMap->FloatRow(y);
        const float* my = yMap->FloatRow(y);
        uint8_t* d = destination->Row(y);
        for (int x = 0; x < dw; ++x) {
            const float sx = mx[x], sy = my[x];
            // Written as a negated test so that NaN coordinates, which fail every comparison, are
            // skipped too.
            if (!(sx >= 0.0f && sy >= 0.0f && sx <= maxX && sy <= maxY))
                continue;
            if (interpolate != IPL_INTER_LINEAR) {
                // Adding 0.5 picks the nearest pixel: 2.4 gives 2 and 2.5 gives 3. At the limit w
                // - 1 it still gives w - 1.
                const uint8_t* s = source->Row(int(sy + 0.5f)) + int(sx + 0.5f) * c;
                std::memcpy(d + x * c, s, std::size_t(c));
                continue;
            }
            const int x0 = int(sx), y0 = int(sy);
            // On the last column or row the second neighbour is the pixel itself; its weight is 0
            // there anyway.
            const int x1 = std::min(x0 + 1, w - 1), y1 = std::min(y0 + 1, h - 1);
            const float fx = sx - float(x0), fy = sy - float(y0);
            const uint8_t* r0 = source->Row(y0);
            const uint8_t* r1 = source->Row(y1);
            for (int k = 0; k < c; ++k) {
                // Blends along x first: 100 and 200 with fx = 0.25 give 125.
                const float top = float(r0[x0 * c + k]) * (1.0f - fx) + float(r0[x1 * c + k]) * fx;
                const float bottom =
                    float(r1[x0 * c + k]) * (1.0f - fx) + float(r1[x1 * c + k]) * fx;
                // Then along y: 125 above and 145 below with fy = 0.5 give 135. The added 0.5
                // turns the cut to int into rounding.
                d[x * c + k] = Saturate(int(top * (1.0f - fy) + bottom * fy + 0.5f));
            }
        }
    }
}
