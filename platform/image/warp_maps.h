#pragma once

// Displacement maps for the distortion effects of both programs, the noise table behind the
// sand effects, the 24-bit work image and the per-object frame trails of
// the echo effects. A map holds, for every destination pixel, the source
// point it takes; rows are memory rows of the frame (row 0 is its bottom).

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/image/ipl.h"

// The arranger builds its centres from integer halves; the studio uses
// floating-point halves and single-precision constants.
enum class WarpVariant { Arranger, Studio };

struct IplImageDeleter {
    void operator()(IplImage* image) const { iplDeallocate(image, IPL_IMAGE_ALL); }
};
using IplImagePtr = std::unique_ptr<IplImage, IplImageDeleter>;

// 512 values between -1 and 1 from a fixed sequence, so maps never vary
// from run to run.
class WarpNoiseTable {
public:
    WarpNoiseTable();
    float Next();
    void Reset();

private:
    int Random();

    uint32_t seed_ = 1;
    float values_[512];
    int counter_ = 0;
    int offset_ = 0;
};

class CWarpMap {
public:
    explicit CWarpMap(WarpVariant variant, int gridStep);
    virtual ~CWarpMap() = default;

    // Rebuilds the maps when any argument differs from the last build.
    void Build(int width, int height, int amount);
    void MapPointClamped(int x, int y, float& sx, float& sy) const;
    // How many builds computed their points (a kept map does not count).
    int Builds() const { return builds_; }

    const IplImage* XMap() const { return xMap_.get(); }
    const IplImage* YMap() const { return yMap_.get(); }
    int Amount() const { return amount_; }

protected:
    virtual void Prepare() {}
    virtual void MapPoint(float x, float y, float& sx, float& sy) const = 0;
    void Rebuild(int width, int height, int amount);

    WarpVariant variant_;
    int amount_ = -1;
    int width_ = 0;
    int height_ = 0;
    int stepX_;
    int stepY_;
    int clamp_ = 1;
    IplImagePtr xMap_;
    IplImagePtr yMap_;
    int builds_ = 0;
    // The centre of the lens, twirl and bulge maps.
    float cx_ = 0;
    float cy_ = 0;
    void SetCentre();
};

class CNoiseWarp : public CWarpMap {
public:
    CNoiseWarp(WarpNoiseTable& table, WarpVariant variant = WarpVariant::Arranger)
        : CWarpMap(variant, 1), table_(table) {}

protected:
    void MapPoint(float x, float y, float& sx, float& sy) const override;

private:
    WarpNoiseTable& table_;
};

class CLensWarp : public CWarpMap {
public:
    explicit CLensWarp(WarpVariant variant = WarpVariant::Arranger) : CWarpMap(variant, 10) {}

protected:
    void Prepare() override;
    void MapPoint(float x, float y, float& sx, float& sy) const override;

private:
    float k_ = 0.5f;
};

class CTwirlWarp : public CWarpMap {
public:
    explicit CTwirlWarp(WarpVariant variant = WarpVariant::Arranger) : CWarpMap(variant, 10) {}

protected:
    void Prepare() override;
    void MapPoint(float x, float y, float& sx, float& sy) const override;

private:
    double strength_ = 0;
    double radius_ = 0;
};

class CBulgeWarp : public CWarpMap {
public:
    explicit CBulgeWarp(WarpVariant variant = WarpVariant::Arranger) : CWarpMap(variant, 10) {}

protected:
    void Prepare() override;
    void MapPoint(float x, float y, float& sx, float& sy) const override;

private:
    double q_ = 0;
    double z_ = 1;
};

// Moves pixels across the edges of a picture: amount 0 (glass relief) every
// pixel, amount 1 (cascade) on a 5 x 5 grid.
class CReliefWarp : public CWarpMap {
public:
    explicit CReliefWarp(WarpVariant variant = WarpVariant::Arranger) : CWarpMap(variant, 1) {}
    // The picture whose edges move the pixels; the next Build recomputes.
    void SetSource(const uint8_t* pixels, int stride);
    void BuildFromSource(int width, int height, int amount);

protected:
    void Prepare() override;
    void MapPoint(float x, float y, float& sx, float& sy) const override;

private:
    float Luma(int x, int y) const;

    const uint8_t* pixels_ = nullptr;
    int stride_ = 0;
    float scale_ = 0;
    float threshold_ = 0;
};

// The 3-channel work image the filters read from.
class CIplFrameImage {
public:
    void EnsureSize(int width, int height);
    IplImage* Image() { return image_.get(); }

private:
    IplImagePtr image_;
};

// The trails of the echo effects: one buffer per object, all of one size.
class CFrameTrailCache {
public:
    uint8_t* GetBuffer(const void* key, int width, int height);
    void Blend(const void* key, int level, int width, int height, uint8_t* frame);
    void SetFactors(float f1, float f2, float f3);
    void Clear();
    std::size_t Count() const { return nodes_.size(); }

private:
    struct Node {
        const void* key;
        std::vector<uint8_t> buffer;
    };
    int width_ = 0;
    int height_ = 0;
    float factors_[3] = {0, 0, 0};
    std::vector<Node> nodes_;
};
