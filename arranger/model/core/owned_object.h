#pragma once

#include <cstdint>

// An object that a record owns and deletes together with itself (a sample's
// helper, an entry's drawing object).
class OwnedObject {
public:
    virtual ~OwnedObject() = default;
};

// The bitmap object of a picture sample; its size is counted in the
// program's picture memory while it exists.
class PictureObject : public OwnedObject {
public:
    virtual int32_t PictureWidth() const = 0;
    virtual int32_t PictureHeight() const = 0;
    virtual int32_t PictureBitsPerPixel() const = 0;
};
