#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "platform/ui/core/geometry/colour.h"
#include "platform/ui/drawing/canvas.h"

// The fields of a bitmap info header.
struct DibHeader {
    uint32_t biSize = 40;
    int32_t biWidth = 0;
    int32_t biHeight = 0;
    uint16_t biPlanes = 1;
    uint16_t biBitCount = 8;
    uint32_t biCompression = 0;
    uint32_t biSizeImage = 0;
    int32_t biXPelsPerMeter = 0;
    int32_t biYPelsPerMeter = 0;
    uint32_t biClrUsed = 0;
    uint32_t biClrImportant = 0;
};

// One colour table entry, stored blue, green, red, reserved.
struct DibColor {
    uint8_t blue = 0;
    uint8_t green = 0;
    uint8_t red = 0;
    uint8_t reserved = 0;
};

// A device-independent bitmap: a header with room for 256 colours and the
// pixel rows, bottom-up, each padded to 4 bytes. Loaded from an open BMP
// file or a bitmap resource and drawn plainly, stretched, with the magenta
// key or in grey. A new object measures 16 x 16 but is an empty picture
// that draws nothing until it is loaded or created. Source coordinates of the drawing calls have
// their origin at the bitmap's lower-left corner.
class CDIB {
public:
    CDIB();
    virtual ~CDIB() = default;

    // An empty 8-bit picture with a grey colour ramp; 0 when memory is short.
    virtual int Create(int width, int height);
    // The same with 1 or 3 bytes per pixel (3: a 24-bit picture, no colour
    // table in use); rows padded to 4 bytes; other sizes give 0.
    int Create(int width, int height, int bytesPerPixel);
    // Reads a BMP from the file's current position; 0 (after a message
    // box) when it cannot, leaving the previous picture in place.
    virtual int Load(std::FILE* file);
    // Loads the bitmap resource of the current resources; 0 without a
    // message when there is none.
    virtual int LoadResource(int id);

    virtual void Draw(platform::Canvas& dc, int x, int y, int width, int height, int sx, int sy,
                      int sw, int sh) const;
    virtual void Draw(platform::Canvas& dc, int x, int y, int width, int height, int sx,
                      int sy) const;
    virtual void Draw(platform::Canvas& dc, int x, int y) const;
    virtual void DrawTransparent(platform::Canvas& dc, int x, int y) const;
    virtual void DrawGrey(platform::Canvas& dc, int x, int y) const;
    virtual int Width() const { return header_.biWidth; }
    virtual int Height() const {
        return header_.biHeight < 0 ? -header_.biHeight : header_.biHeight;
    }

    int ColorCount() const;
    const DibHeader& Header() const { return header_; }
    const std::vector<DibColor>& Colors() const { return colors_; }
    const std::vector<uint8_t>& Bits() const { return bits_; }
    // The picture top-down in 32 bits, as it is drawn.
    const platform::Image& Image() const { return image_; }
    // False until a picture was loaded or created.
    bool HasPicture() const { return !empty_; }

    // For code that fills a created picture itself: the header, the colour
    // table and the rows as stored. EndEdit makes the drawn picture follow.
    DibHeader& EditHeader() { return header_; }
    std::vector<DibColor>& EditColors() { return colors_; }
    std::vector<uint8_t>& EditBits() { return bits_; }
    void EndEdit() { BuildImage(); }

private:
    void BuildImage();

    bool empty_ = false;

    DibHeader header_;
    std::vector<DibColor> colors_; // 256 entries of room
    std::vector<uint8_t> bits_;
    // Red, green and blue masks of a bit-field picture.
    uint32_t masks_[3] = {0, 0, 0};
    platform::Image image_;
};

// A palette of the DIB's colour table (version 0x300); a DIB without
// colours leaves it empty. Returns 1.
int CreateDibPalette(platform::Palette& palette, const CDIB& dib);
