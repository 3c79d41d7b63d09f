#pragma once

// The parts of a track record that its views draw from: the geometry of the
// track in each view and the buttons of its header.

#include <cstdint>

// The geometry of one track in one view: the pixel area and the sample
// positions and values it shows, with the copies taken when it was drawn.
struct ViewRect {
    int32_t vr_Left = 0;
    int32_t vr_Top = 0;
    int32_t vr_Width = 0;
    int32_t vr_Height = 0;
    int32_t vr_TopValue = 0;
    int32_t vr_BottomValue = 0;
    int32_t vr_Start = 0;
    int32_t vr_End = 0;
    int32_t vr_DrawnTopValue = 0;
    int32_t vr_DrawnBottomValue = 0;
    int32_t vr_DrawnStart = 0;
    int32_t vr_DrawnEnd = 0;
    int32_t vr_Active = 0;
    void* vr_DrawCache = nullptr; // belongs to the view drawing code
};

class CDIB;

inline constexpr int kViewButtonLabelChars = 68;
// vb_State bits: pressed, and the pictures drawn with the magenta key.
inline constexpr uint32_t kButtonPressed = 0x1;
inline constexpr uint32_t kButtonTransparent = 0x4;

// A view or track-header button: its rectangle, a state word (bit 0
// pressed, bit 2 transparent pictures), the face colours used when it has
// no pictures, its label and the skin pictures (the shell's, or null).
struct ViewButton {
    int32_t vb_Left = 0;
    int32_t vb_Width = 0;
    int32_t vb_Top = 0;
    int32_t vb_Height = 0;
    uint32_t vb_State = 0;
    uint32_t vb_PressedColor = 0;
    uint32_t vb_RaisedColor = 0;
    char vb_Label[kViewButtonLabelChars] = {};
    const CDIB* vb_PressedImage = nullptr;
    const CDIB* vb_RaisedImage = nullptr;
};

inline constexpr int kMaxViews = 3;
