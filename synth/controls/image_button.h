#pragma once

// A button drawn from an image list: one image per state (standard, mouse
// over, pressed, disabled), chosen by index.

#include <functional>

#include "platform/ui/windows/window.h"

namespace ravlin {

// One picture holding `count` images of equal width side by side.
struct ImageList {
    platform::Image picture;
    int width = 0;
    int height = 0;
    int Count() const { return width > 0 ? picture.width() / width : 0; }
};

// The list of a picture whose images are `width` wide (the picture's height
// high).
ImageList MakeImageList(const platform::Image& picture, int width);

class TImageButton : public platform::Window {
public:
    // A child of parent at rect; the index is -2 and then the standard one.
    bool Create(platform::Window* parent, const platform::Rect& rect, int id = 0);

    // A new list gives the button its image size and clears the picture.
    void SetImages(const ImageList& list);
    const ImageList& Images() const { return images_; }

    // A disabled button shows DisabledIndex whatever is asked; -1 or an
    // index past the list clears the picture.
    void SetImageIndex(int index);
    int ImageIndex() const { return imageIndex_; }
    int StandardIndex = 0;
    int MouseOverIndex = 0;
    int MouseDownIndex = 0;
    int DisabledIndex = 0;
    void SetEnabled(bool on);
    bool Enabled() const { return enabled_; }
    bool MouseInside() const { return inside_; }

    // Replaces the button's own press handling (which shows MouseDownIndex).
    std::function<void(uint32_t keys, platform::Point at)> OnMouseDown;
    std::function<void(uint32_t keys, platform::Point at)> OnMouseUp;
    std::function<void()> OnMouseEnter;
    std::function<void()> OnMouseLeave;
    std::function<void()> OnClick;

    platform::LResult onMessage(uint32_t msg, platform::WParam wparam,
                                platform::LParam lparam) override;

private:
    void Enter();
    void Leave();

    ImageList images_;
    platform::Image shown_;
    int imageIndex_ = -2;
    bool enabled_ = true;
    bool inside_ = false;
    bool pressed_ = false;
};

} // namespace ravlin
