#pragma once

// Our image-library layer: the calls the video effects name, on images of 1
// or 3 channels of 8 bits or 1 channel of 32-bit floats. Rows are kept in
// memory order (for a bottom-up frame row 0 is its bottom row) and every
// operation and map addresses rows that way. Borders are replicated, 8-bit
// results saturate to 0..255.

#include <cstddef>
#include <cstdint>
#include <vector>

inline constexpr int IPL_DEPTH_8U = 8;
inline constexpr int IPL_DEPTH_32F = 32;
inline constexpr int IPL_ORIGIN_TL = 0;
inline constexpr int IPL_ORIGIN_BL = 1;
inline constexpr int IPL_SOBEL_3x3_V = 2;
inline constexpr int IPL_SOBEL_3x3_H = 3;
inline constexpr int IPL_LAPLACIAN_3x3 = 4;
inline constexpr int IPL_LAPLACIAN_5x5 = 5;
inline constexpr int IPL_GAUSSIAN_3x3 = 6;
inline constexpr int IPL_INTER_NN = 0;
inline constexpr int IPL_INTER_LINEAR = 1;
// What iplDeallocate frees: the header alone or the header with its data.
inline constexpr int IPL_IMAGE_HEADER = 1;
inline constexpr int IPL_IMAGE_ALL = 31;

struct IplImage {
    int nChannels = 3;
    int depth = IPL_DEPTH_8U;
    int origin = IPL_ORIGIN_BL;
    int width = 0;
    int height = 0;
    int widthStep = 0; // bytes per row, a multiple of 4
    int imageSize = 0; // widthStep x height
    uint8_t* imageData = nullptr;
    std::vector<uint8_t> storage; // the pixels when the image owns them

    float* FloatRow(int y) {
        return reinterpret_cast<float*>(imageData + std::size_t(y) * widthStep);
    }
    const float* FloatRow(int y) const {
        return reinterpret_cast<const float*>(imageData + std::size_t(y) * widthStep);
    }
    uint8_t* Row(int y) { return imageData + std::size_t(y) * widthStep; }
    const uint8_t* Row(int y) const { return imageData + std::size_t(y) * widthStep; }
};

// A zero-filled image that owns its pixels; null for sizes below 1.
IplImage* iplCreateImage(int channels, int depth, int origin, int width, int height);
// Wraps a packed 24-bit DIB (40-byte header, bottom-up rows): the image
// shares the DIB's pixels. Other depths give null.
IplImage* iplTranslateDIB(uint8_t* dib);
IplImage* iplCloneImage(const IplImage* image);
// IPL_IMAGE_HEADER frees the header only (shared pixels stay); IPL_IMAGE_ALL
// frees both.
void iplDeallocate(IplImage* image, int what);

void iplSet(IplImage* image, int value);
void iplSetFP(IplImage* image, float value);
// Same size and format; copies the pixel rows.
void iplCopy(const IplImage* source, IplImage* destination);

// A 3 x 3 square element applied iterations times; source and destination
// may be the same image.
void iplErode(const IplImage* source, IplImage* destination, int iterations);
void iplDilate(const IplImage* source, IplImage* destination, int iterations);
// Box average of columns x rows around the anchor (the kernel spans
// -anchorX .. columns - 1 - anchorX), rounded to nearest.
void iplBlur(const IplImage* source, IplImage* destination, int columns, int rows, int anchorX,
             int anchorY);
// IPL_LAPLACIAN_3x3, IPL_LAPLACIAN_5x5, IPL_SOBEL_3x3_V (left to right
// gradient), IPL_SOBEL_3x3_H (memory row order gradient) or
// IPL_GAUSSIAN_3x3 (1 2 1 weights, / 16 rounded); source and destination
// differ.
void iplFixedFilter(const IplImage* source, IplImage* destination, int filter);
// destination(x, y) := source(xMap(x, y), yMap(x, y)); a source point
// outside the image leaves the destination pixel as it was.
void iplRemap(const IplImage* source, const IplImage* xMap, const IplImage* yMap,
              IplImage* destination, int interpolate);
