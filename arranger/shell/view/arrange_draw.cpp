/*
 * Draws the project views' buttons, labels and top strip, and holds the primitives that the view
 * code builds on. Callers give coordinates for an unturned view, and the Rot functions exchange x
 * and y just before they reach the canvas, while button images and the strip's pictures are placed
 * without that exchange. Track painting starts at DrawTrackButtons, which fills in the send
 * button's label and passes each button to PaintViewButton, where the state bit chooses the
 * pressed or the raised look. Functions without a canvas parameter borrow one from ProjectWindowDC
 * and must cope with getting null.
 */
#include "arranger/shell/view/arrange_draw.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <unordered_map>

#include "arranger/model/core/app_state.h"
#include "arranger/model/core/program_settings.h"
#include "arranger/model/project/arrangement/projekt_info.h"
#include "arranger/model/project/arrangement/records.h"
#include "arranger/model/project/view/view_geometry.h"
#include "arranger/model/samples/sample_info.h"
#include "arranger/shell/host/frame_host.h"
#include "arranger/shell/host/skin.h"
#include "arranger/shell/view/arrange_view.h"
#include "platform/core/fixed_text.h"
#include "platform/ui/drawing/font.h"

using namespace platform;

int32_t RulerPenStyle = 0;
int32_t ScreenColourDepth = 32;
int32_t VideoStripHeight = 50;
int32_t RulerHeight = 22;

namespace {
uint32_t g_waveformColour = 0x000000;
uint32_t g_rulerTickColour = 0xC0C0C0;
uint32_t g_rulerBackgroundColour = 0xC0C0C0;
constexpr ColorRef kGrey = 0x808080;
constexpr ColorRef kWhite = 0xFFFFFF;

// The cast to unsigned char matters: std::tolower is undefined for negative values, which bytes
// above 127 become where char is signed.
std::string Lower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Exchanging the axes is its own inverse, so the same step also turns a point back. In a turned
// view (10, 3) becomes (3, 10).
Point Swap(int x, int y, const ProjektInfo* p) {
    return IsRotated(p) ? Point{y, x} : Point{x, y};
}

// The label of a button in the program font over the button's face, turned
// with a turned view; none on a button too low to hold it.
void DrawButtonLabel(Canvas& dc, const ProjektInfo* p, const ViewButton& b, int x, int y) {
    if (b.vb_Height <= 12 || b.vb_Label[0] == 0)
        return;
    // ScopedFont covers the font alone, so the background mode has to be put back by hand below.
    const ScopedFont font(dc, &ProgramFontOrDefault());
    int mode = dc.setBkMode(TRANSPARENT);
    RotTextOut(dc, x, y, b.vb_Label, p);
    dc.setBkMode(mode);
}

void DrawButtonImage(Canvas& dc, const ViewButton& b, const CDIB* image) {
    if (b.vb_State & kButtonTransparent)
        image->DrawTransparent(dc, b.vb_Left, b.vb_Top);
    else
        image->Draw(dc, b.vb_Left, b.vb_Top);
}
} // namespace

uint32_t& SectionBackgroundColour() {
    return ViewColours[0];
}
uint32_t& WaveformColour() {
    return g_waveformColour;
}
uint32_t& RulerTickColour() {
    return g_rulerTickColour;
}
uint32_t& RulerBackgroundColour() {
    return g_rulerBackgroundColour;
}

uint32_t ViewStyleWord(const ProjektInfo* p) {
    // Masking with 1 keeps the index at 0 or 1 whatever other bits the view mode carries. A null
    // project yields 0, which reads as neither rotated nor showing track buttons.
    return p ? ObjectDisplayOptions[p->pi_ViewMode & 1] : 0;
}

bool IsRotated(const ProjektInfo* p) {
    return (ViewStyleWord(p) & 0x80) != 0;
}

const CDIB* SkinNamed(const char* name) {
    // Built once, on the first call. Without a backslash find returns npos, and npos + 1 wraps to
    // 0, so the whole name is kept; a path such as "skin\EdgeLeftTop.bmp" is stored as
    // "edgelefttop". emplace keeps an existing key, so of two files with the same base name the
    // earlier index wins.
    static const std::map<std::string, int> index = [] {
        std::map<std::string, int> m;
        for (int i = 0; i < kSkinImageCount; ++i) {
            std::string file = kSkinFiles[i];
            std::string base = file.substr(file.find('\\') + 1);
            base = base.substr(0, base.rfind('.'));
            m.emplace(Lower(base), i);
        }
        return m;
    }();
    // The layout asks for the same names on every paint: remembered by the
    // address of the caller's text.
    static std::unordered_map<const char*, int> seen;
    // The key is the pointer and not the characters, so a buffer refilled with another name would
    // still get the first name's result. Misses are remembered as -1. Only the index is kept, and
    // SkinImageOf is asked again on each call.
    auto known = seen.find(name);
    if (known == seen.end()) {
        auto it = index.find(Lower(name));
        known = seen.emplace(name, it == index.end() ? -1 : it->second).first;
    }
    return known->second < 0 ? nullptr : SkinImageOf(known->second);
}

// OffscreenImage stands before Canvas in the list of bases, so the image exists by the time Canvas
// receives its address; exchanging the bases would hand over an unbuilt object. A width or height
// of zero or less is raised to 1.
COffscreenDC::COffscreenDC(int width, int height)
    : OffscreenImage{MakeImage(std::max(1, width), std::max(1, height))}, Canvas(&offscreen) {}

std::unique_ptr<WindowDC> ProjectWindowDC(const ProjektInfo* p) {
    CQav4View* view = p ? static_cast<CQav4View*>(p->pi_View) : nullptr;
    if (view == nullptr || !view->exists())
        return nullptr;
    return std::make_unique<WindowDC>(view, true);
}

void RotMoveTo(Canvas& dc, int x, int y, const ProjektInfo* p) {
    Point q = Swap(x, y, p);
    dc.moveTo(q.x, q.y);
}

void RotLineTo(Canvas& dc, int x, int y, const ProjektInfo* p) {
    Point q = Swap(x, y, p);
    dc.lineTo(q.x, q.y);
}

void RotLineRuns(Canvas& dc, int x, const Canvas::Run* runs, int count, const ProjektInfo* p) {
    dc.lineRuns(x, runs, count, IsRotated(p));
}

void RotRectangle(Canvas& dc, const Rect& r, const ProjektInfo* p) {
    // Left changes place with top and right with bottom, so an ordered rectangle stays ordered:
    // {10, 20, 30, 25} turns into {20, 10, 25, 30}.
    dc.rectangle(IsRotated(p) ? Rect{r.top, r.left, r.bottom, r.right} : r);
}

void RotInvertRect(Canvas& dc, const Rect& r, const ProjektInfo* p) {
    dc.invertRect(IsRotated(p) ? Rect{r.top, r.left, r.bottom, r.right} : r);
}

void ShadeArrangementSpan(Canvas& dc, const ProjektInfo* p, const Rect& r) {
    if (!dc.valid())
        return;
    const Rect turned = IsRotated(p) ? Rect{r.top, r.left, r.bottom, r.right} : r;
    // The loops below write image memory directly and so bypass the canvas's own origin and
    // clipping. Both the rectangle and the clip box are therefore moved by the origin before they
    // are intersected.
    const Rect d = turned.offset(dc.origin().x, dc.origin().y)
                       .intersect(dc.clipBox().offset(dc.origin().x, dc.origin().y));
    Image& image = *dc.image();
    for (int y = d.top; y < d.bottom; ++y) {
        uint32_t* line = ImageRow(image, y);
        for (int x = d.left; x < d.right; ++x) {
            const uint32_t c = line[x];
            // Each channel keeps two thirds, rounded down, and the top byte is set to 0xFF. Unlike
            // inversion this cannot be undone by repeating it: 192 becomes 128, then 85. The
            // picture underneath must be drawn anew before shading again.
            line[x] = 0xFF000000u | ((c >> 16 & 0xFF) * 2 / 3) << 16 |
                      ((c >> 8 & 0xFF) * 2 / 3) << 8 | (c & 0xFF) * 2 / 3;
        }
    }
}

void RotTextOut(Canvas& dc, int x, int y, std::string_view text, const ProjektInfo* p) {
    Point q = Swap(x, y, p);
    dc.textOut(q.x, q.y, text);
}

void DrawLineInclusive(Canvas& dc, int x0, int y0, int x1, int y1, const ProjektInfo* p) {
    RotMoveTo(dc, x0, y0, p);
    if (x0 == x1 && y0 == y1)
        ++y1;
    RotLineTo(dc, x1, y1, p);
}

void FillRectColor(Canvas& dc, const ProjektInfo* p, int left, int top, int right, int bottom,
                   uint32_t colour) {
    // The pen has the brush's colour so that the rectangle's border does not stand out from its
    // inside.
    const ScopedPen pen(dc, {PS_SOLID, 1, colour});
    const ScopedBrush brush(dc, {false, colour});
    RotRectangle(dc, {left, top, right, bottom}, p);
}

const Font& ProgramFontOrDefault() {
    const Font& f = ProgramFont();
    return f.valid() ? f : DefaultGuiFont();
}

int DrawClippedTextInDC(Canvas& dc, const ProjektInfo* p, int x, int y, std::string_view text,
                        int width, uint32_t colour) {
    const ScopedFont font(dc, &ProgramFontOrDefault());
    ColorRef oldColour = dc.setTextColor(colour);
    int oldMode = dc.setBkMode(TRANSPARENT);
    int extent = dc.textExtent(text).cx;
    // A text exactly as wide as the limit is shortened too, since it has to end up narrower. With
    // a width of 0 or less all characters go and nothing is drawn.
    while (!text.empty() && extent >= width) {
        text.remove_suffix(1);
        extent = dc.textExtent(text).cx;
    }
    if (!text.empty())
        RotTextOut(dc, x, y, text, p);
    dc.setBkMode(oldMode);
    dc.setTextColor(oldColour);
    return extent;
}

int DrawClippedText(const ProjektInfo* p, int x, int y, std::string_view text, int width,
                    uint32_t colour) {
    auto dc = ProjectWindowDC(p);
    return dc ? DrawClippedTextInDC(*dc, p, x, y, text, width, colour) : 0;
}

void DrawArrangementTopStrip(const ProjektInfo* p, Canvas& dc, const Rect& r) {
    if (p == nullptr)
        return;
    // The strip starts below the video strip when an arrangement shows one: with the starting
    // height of 50 that is 50 + 5 = 55, otherwise 0.
    const int a = (p->pi_Kind == KIND_ARRANGEMENT && (p->pi_VideoFlags & kVideoStripShown))
                      ? VideoStripHeight + 5
                      : 0;
    const CDIB* left = SkinNamed("EdgeLeftTop");
    const CDIB* top = SkinNamed("arrangertop");
    const CDIB* right = SkinNamed("EdgeRightTop");
    auto piece = [&](const CDIB* image, int x) {
        if (image == nullptr)
            return;
        // Only the overlap with r is copied, and the source offset is the distance from the
        // picture's own corner. For a picture at x = 0 and r.left = 40 the copy begins at source
        // column 40, so partial repaints line up with earlier ones.
        Rect at = Rect::fromSize(x, a, image->Width(), image->Height());
        Rect part = at.intersect(r);
        if (!part.empty())
            dc.bitBlt(part.left, part.top, part.width(), part.height(), image->Image(),
                      part.left - at.left, part.top - at.top);
        // Below the image (the room above the first row) its last row goes on.
        Rect below = Rect{at.left, at.bottom, at.right, r.bottom}.intersect(r);
        for (int y = below.top; !below.empty() && y < below.bottom; ++y)
            dc.bitBlt(below.left, y, below.width(), 1, image->Image(), below.left - at.left,
                      at.height() - 1);
    };
    const int leftWidth = left ? left->Width() : 0;
    piece(left, 0);
    piece(top, leftWidth);
    if (right) {
        // The right piece is aligned to the window's client edge, because r may be just a part
        // being repainted; r.right serves only when there is no window. Being drawn last, this
        // piece covers arrangertop where they overlap.
        int clientRight = r.right;
        if (CQav4View* view = static_cast<CQav4View*>(p->pi_View); view && view->exists())
            clientRight = view->clientRect().right;
        piece(right, clientRight - right->Width());
    }
}

void DrawViewButton(Canvas& dc, const ProjektInfo* p, const ViewButton& b) {
    if (b.vb_Width <= 2 || b.vb_Height <= 2)
        return;
    const int l = b.vb_Left, t = b.vb_Top, w = b.vb_Width, h = b.vb_Height;
    if (b.vb_RaisedImage != nullptr) {
        DrawButtonImage(dc, b, b.vb_RaisedImage);
    } else {
        {
            // No pen is chosen for the face, so its border comes out in whichever pen the canvas
            // holds. The grey and white edge lines have to follow it to paint over that border.
            const ScopedBrush face(dc, {false, b.vb_RaisedColor});
            RotRectangle(dc, {l + 1, t + 1, l + w, t + h}, p);
        }
        const ScopedPen pen(dc, {PS_SOLID, 1, kGrey});
        RotMoveTo(dc, l + w - 1, t + 1, p);
        RotLineTo(dc, l + w - 1, t + h - 1, p);
        RotLineTo(dc, l, t + h - 1, p);
        RotMoveTo(dc, l + w - 2, t + 2, p);
        RotLineTo(dc, l + w - 2, t + h - 2, p);
        RotLineTo(dc, l + 1, t + h - 2, p);
        dc.selectPen({PS_SOLID, 1, kWhite});
        RotMoveTo(dc, l + w - 2, t + 1, p);
        RotLineTo(dc, l + 1, t + 1, p);
        RotLineTo(dc, l + 1, t + h - 1, p);
    }
    // RotTextOut exchanges the pair, so in a turned view (l, t + 2) lands on the canvas at (t + 2,
    // l).
    if (IsRotated(p))
        DrawButtonLabel(dc, p, b, l, t + 2);
    else
        DrawButtonLabel(dc, p, b, l + 6, t);
}

void DrawViewButtonPressed(Canvas& dc, const ProjektInfo* p, const ViewButton& b) {
    if (b.vb_Width <= 2 || b.vb_Height <= 2)
        return;
    const int l = b.vb_Left, t = b.vb_Top, w = b.vb_Width, h = b.vb_Height;
    if (b.vb_PressedImage != nullptr) {
        DrawButtonImage(dc, b, b.vb_PressedImage);
    } else {
        // Here the face's border takes the pressed colour, because grey lines are then drawn along
        // the top and left only and would not hide it on the other two sides.
        const ScopedPen pen(dc, {PS_SOLID, 1, b.vb_PressedColor});
        {
            const ScopedBrush face(dc, {false, b.vb_PressedColor});
            RotRectangle(dc, {l + 1, t + 1, l + w, t + h}, p);
        }
        dc.selectPen({PS_SOLID, 1, kGrey});
        RotMoveTo(dc, l + w - 1, t + 1, p);
        RotLineTo(dc, l + 1, t + 1, p);
        RotLineTo(dc, l + 1, t + h, p);
    }
    DrawButtonLabel(dc, nullptr, b, l + 2, t);
}

void PaintViewButton(Canvas& dc, const ProjektInfo* p, const ViewButton& b) {
    if (b.vb_State & kButtonPressed)
        DrawViewButtonPressed(dc, p, b);
    else
        DrawViewButton(dc, p, b);
}

// Returns 1 after painting and 0 when the project has no window to paint on.
int RedrawViewButtonOnWindow(const ProjektInfo* p, const ViewButton& b) {
    auto dc = ProjectWindowDC(p);
    if (!dc)
        return 0;
    PaintViewButton(*dc, p, b);
    return 1;
}

// Shares its target with CopyOwnerLabel, so whichever ran last decides what the send button shows.
// DrawTrackButtons copies afresh before each painting for that reason.
void CopyTrackLabel(SampleInfo* track) {
    platform::CopyCut(track->si_SendButton.vb_Label, 6, track->si_TrackLabel);
}

void CopyOwnerLabel(SampleInfo* track) {
    platform::CopyCut(track->si_SendButton.vb_Label, 6, track->si_OwnerName);
}

void DrawTrackNumber(Canvas& dc, const ProjektInfo* p, const ViewButton& area, int number) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", number);
    const int l = area.vb_Left, w = area.vb_Width, t = area.vb_Top;
    // Two-digit numbers start 3 pixels further left. In an area at 0 with width 60, number 7
    // starts at 46 and number 12 at 43. The black copy goes first, so the white one, a pixel up
    // and left, lies over it as over a shadow.
    const int x = number < 10 ? l + w - 14 : l + w - 17;
    DrawClippedTextInDC(dc, p, x, t + 4, text, 15, 0x000000);
    DrawClippedTextInDC(dc, p, x - 1, t + 3, text, 15, kWhite);
}

void DrawTrackButtons(Canvas& dc, const ProjektInfo* p, SampleInfo* track, int row) {
    if (p == nullptr || p->pi_Kind != KIND_ARRANGEMENT || !(ViewStyleWord(p) & 0x40))
        return;
    // The height of the first visible track's first view decides for every row, so the buttons of
    // all tracks appear or vanish together.
    const SampleInfo* first = TrackAt(p, std::max(p->pi_FirstVisibleTrack, 0));
    if (first == nullptr || first->si_Views[0].vr_Height < 20)
        return;
    if ((track->si_Flags & 0x1000) && (track->si_TrackFlags & 0x8000))
        return;
    PaintViewButton(dc, p, track->si_PanelButton);
    PaintViewButton(dc, p, track->si_PlayButton);
    PaintViewButton(dc, p, track->si_SoloButton);
    // Drawn after the panel button because the number lies on that button's area and would be
    // painted over. row counts from 0, the number shown from 1.
    DrawTrackNumber(dc, p, track->si_PanelButton, row + 1);
    // On the room arrangement the label button names the track's owner and
    // is pressed on the tracks of the local player.
    const int32_t player = gAppState ? gAppState->as_PlayerNumber : -1;
    if (p->pi_Online && player >= 0) {
        CopyOwnerLabel(track);
        if (player > 0 && track->si_Owner == player)
            DrawViewButtonPressed(dc, p, track->si_SendButton);
        else
            PaintViewButton(dc, p, track->si_SendButton);
        // A skin gadget is too low for its label: the name goes beside it,
        // short of the track number.
        const ViewButton& b = track->si_SendButton;
        const ViewButton& area = track->si_PanelButton;
        const int x = b.vb_Left + b.vb_Width + 3;
        // The white copy of a two-digit track number starts 18 pixels from the area's right edge,
        // so keeping 20 free leaves a gap. With a button at 4 of width 12 and an area from 0 to
        // 80, x is 19 and room is 80 - 20 - 19 = 41.
        const int room = area.vb_Left + area.vb_Width - 20 - x;
        // The limit of 12 matches the one in DrawButtonLabel, which draws no label up to that
        // height. The two must change together, or the name would appear twice or not at all.
        if (b.vb_Height > 0 && b.vb_Height <= 12 && room > 8)
            DrawClippedTextInDC(dc, p, x, b.vb_Top - 1, b.vb_Label, room, kWhite);
    } else {
        CopyTrackLabel(track);
        PaintViewButton(dc, p, track->si_SendButton);
    }
    PaintViewButton(dc, p, track->si_RequestButton);
}
