/*
 * Runs the video monitor, a modeless window that shows the composited picture, lets the user drag
 * a placement or pick a key colour, and previews a selected object. The class draws and handles
 * messages, while the free functions open, resize and redraw the one window through the
 * VideoPreviewDlg pointer. Compositor frames arrive through the registered surface and go straight
 * to the screen; other pictures go through ShowPicture into picture_, and WM_PAINT repeats
 * whichever came last. OnSize keeps the surface, the picture buffer and the global size in step.
 * InstallVideoMonitor connects the import and export code to these functions.
 */
#include "arranger/shell/dialogs/video/video_preview_dlg.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "arranger/audio/import/stream_import.h"
#include "arranger/model/commands/document_commands.h"
#include "arranger/model/core/error_report.h"
#include "arranger/model/core/program_settings.h"
#include "arranger/model/project/arrangement/play_list_entry.h"
#include "arranger/model/project/arrangement/projekt_info.h"
#include "arranger/model/project/arrangement/records.h"
#include "arranger/model/project/document/document_core.h"
#include "arranger/model/project/view/view_geometry.h"
#include "arranger/model/samples/sample_info.h"
#include "arranger/shell/controls/owner_draw_menu.h"
#include "arranger/shell/dialogs/common/dialog_bars.h"
#include "arranger/shell/dialogs/project/info_dlgs.h"
#include "arranger/shell/host/frame_host.h"
#include "arranger/shell/host/neighbours.h"
#include "arranger/shell/host/skin.h"
#include "arranger/shell/host/video_object_preview.h"
#include "arranger/shell/messages/arranger_messages.h"
#include "arranger/shell/view/video_objects.h"
#include "arranger/video/avi_export.h"
#include "arranger/video/avi_video.h"
#include "arranger/video/frame_scaler.h"
#include "arranger/video/video_monitor.h"
#include "platform/media/avi_file.h"
#include "platform/ui/controls/tool_tips.h"
#include "platform/ui/core/documents/codepage.h"
#include "platform/ui/core/messages/key_state.h"
#include "platform/ui/drawing/dib_draw.h"
#include "platform/ui/menus/popup_menu.h"
#include "resources/arranger/resource.h"

using namespace platform;

// The "VideoMonitor" settings (settings.cpp, whose header cannot sit beside
// the project records).
extern int32_t VideoMonitorWidth, VideoMonitorHeight, VideoMonitorLeftPos, VideoMonitorTopPos;

// The one monitor, or null. The constructor sets it, and WM_CLOSE or the destructor clears it;
// code outside the class has to test it before use.
CVideoPreviewDlg* VideoPreviewDlg = nullptr;
// 1 makes the next button release pick a key colour range instead of setting a placement;
// OnButtonUp puts it back to 0.
int VideoPickMode = 0;
// Counts the WM_SIZE messages of the present window. Up to kOpeningSizeMessages they leave the
// placements alone, and WM_DESTROY sets the count back to 0.
int VideoPreviewSizeMessages = 0;

namespace {

constexpr uint32_t kFlag2ToolTips = 0x08;
// Size messages that belong to the opening and leave the placements alone.
constexpr int kOpeningSizeMessages = 3;
// The object preview's step. The browser's list steps it as well while its
// own timer runs (from a press in the list on); this one moves a preview
// started from the object menu without it.
constexpr uintptr_t kObjectPreviewTimer = 1;
constexpr uint32_t kObjectPreviewStepMs = 10;

// The object preview's own state beside the browser timer's: the file of
// the last object previewed and when its preview ends (0: stopped).
std::string LastObjectPreviewFile;
int64_t ObjectPreviewEndMs = 0;

ProjektInfo* CurrentArrangement() {
    return CurrentProjekt;
}

int32_t MarkedStart(const ProjektInfo* p) {
    // A range may be marked backwards, so the smaller end is the start: 5000 to 2000 starts at
    // 2000.
    return std::min(p->pi_MarkedRange.mr_Start, p->pi_MarkedRange.mr_End);
}

// The result also identifies an object's file when ToggleVideoPreview decides between start and
// stop.
std::string SourceFileOf(const ProjektInfo* source) {
    if (source == nullptr)
        return {};
    return std::string(source->pi_Folder) + "/" + source->pi_Name;
}

bool SecondBarShown() {
    return FrameColorBarShown();
}

// The window size of a picture size, with the system's frame and caption.
Size WindowSizeOf(int width, int height) {
    // cxFrame serves for the height as well, because the border is equally wide all round.
    const SystemMetrics& m = Metrics();
    return {width + kMonitorLeftMargin + kMonitorRightMargin + 2 * m.cxFrame,
            height + kMonitorTopMargin + kMonitorBottomMargin + 2 * m.cxFrame + m.cyCaption};
}

// A given object is drawn at the start of its source, otherwise the current arrangement at its
// marked start; with neither, nothing is drawn.
void RedrawEntryOrArrangement(PlayListEntry* e) {
    if (e != nullptr)
        DrawVideoPreviewEntry(e, e->ple_SourceStart);
    else if (ProjektInfo* a = CurrentArrangement())
        DrawVideoPreview(a, MarkedStart(a));
}

// The import's seams.
bool SeamIsOpen() {
    return IsVideoPreviewOpen();
}
void SeamOpen(int32_t close) {
    OpenVideoPreview(close);
}
void SeamSetSize(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    if (VideoPreviewDlg != nullptr)
        VideoPreviewDlg->SetVideoSize(left, top, right, bottom);
}
// Either array may be null. The two differ in order: window holds left, top, right, bottom, but
// margins holds top, left, bottom, right. Without a monitor both stay unwritten.
void SeamGetRect(int32_t* window, int32_t* margins) {
    if (VideoPreviewDlg == nullptr)
        return;
    const Rect r = VideoPreviewDlg->screenRect();
    if (window != nullptr) {
        window[0] = r.left;
        window[1] = r.top;
        window[2] = r.right;
        window[3] = r.bottom;
    }
    if (margins != nullptr)
        VideoPreviewDlg->GetVideoRect(margins[0], margins[1], margins[2], margins[3]);
}
// A decoded frame (top-down 0x00RRGGBB rows) stretched into the picture.
void SeamDrawFrame(const uint32_t* rgb, int32_t width, int32_t height) {
    if (VideoPreviewDlg == nullptr || rgb == nullptr || width <= 0 || height <= 0)
        return;
    Image frame = MakeImage(width, height);
    for (int y = 0; y < height; ++y) {
        uint32_t* row = ImageRow(frame, y);
        // The top byte is filled to make the pixel opaque: 0x00112233 becomes 0xFF112233. The
        // index is computed in size_t so that a large frame cannot overflow an int.
        for (int x = 0; x < width; ++x)
            row[x] = 0xFF000000u | rgb[std::size_t(y) * width + x];
    }
    const Rect p = VideoPreviewDlg->PictureRect();
    // The canvas is the picture buffer, so drawing starts at 0, 0 without the window's margins.
    VideoPreviewDlg->ShowPicture([&](Canvas& dc) {
        dc.stretchBlt(0, 0, p.width(), p.height(), frame, 0, 0, width, height);
    });
}

void ExportOpen() {
    OpenVideoPreview(0);
}
void ExportResize(int32_t width, int32_t height) {
    ResizeVideoPreview(width, height);
}

} // namespace

CVideoPreviewDlg::CVideoPreviewDlg(Window* parent) : CPaintedDlg(IDD_VIDEO_MONITOR, parent) {
    // Set before the window is created, because onInitDialog calls SetVideoPreviewCaption, which
    // does nothing while the pointer is null.
    VideoPreviewDlg = this;
    if (OptionFlags2 & kFlag2ToolTips)
        enableToolTips(true);
    surface_.leftMargin = kMonitorLeftMargin;
    surface_.topMargin = kMonitorTopMargin;
    // The callback captures this object, which is why the destructor and WM_CLOSE take the surface
    // out of use before it goes.
    surface_.draw = [this](const uint8_t* composite) { DrawComposite(composite); };
}

// Covers the ways out that bypass WM_CLOSE, such as a failed creation or the end of the main
// window. The comparisons keep it from clearing a pointer or surface that belongs to another
// monitor.
CVideoPreviewDlg::~CVideoPreviewDlg() {
    if (VideoPreviewDlg == this)
        VideoPreviewDlg = nullptr;
    if (CurrentVideoPreviewSurface() == &surface_)
        SetVideoPreviewSurface(nullptr);
}

bool CVideoPreviewDlg::onInitDialog() {
    CPaintedDlg::onInitDialog();
    // The stored size is that of the picture, at least 80 x 60, and the frame is added to it. A
    // negative stored position becomes 0.
    const Size s =
        WindowSizeOf(std::max<int>(VideoMonitorWidth, 80), std::max<int>(VideoMonitorHeight, 60));
    moveWindow(Rect::fromSize(std::max<int>(VideoMonitorLeftPos, 0),
                              std::max<int>(VideoMonitorTopPos, 0), s.cx, s.cy));
    SetVideoPreviewSurface(&surface_);
    SetVideoPreviewCaption();
    return true;
}

// The object frees itself with its window, so no pointer to it may be used after destroy.
void CVideoPreviewDlg::postNcDestroy() {
    delete this;
}

Rect CVideoPreviewDlg::PictureRect() const {
    return Rect::fromSize(kMonitorLeftMargin, kMonitorTopMargin, surface_.width, surface_.height);
}

// Only the size of the rectangle counts: 100, 50, 420, 290 asks for a picture of 320 x 240, and
// ResizeVideoPreview chooses the place.
void CVideoPreviewDlg::SetVideoSize(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    ResizeVideoPreview(right - left, bottom - top);
}

void CVideoPreviewDlg::GetVideoRect(int32_t& top, int32_t& left, int32_t& bottom,
                                    int32_t& right) const {
    // The frame is the main window's border width all round, with the
    // caption on top.
    const Rect m = nonClientMargins();
    top = kMonitorTopMargin + m.top;
    left = kMonitorLeftMargin + m.left;
    bottom = kMonitorBottomMargin + m.bottom;
    right = kMonitorRightMargin + m.right;
}

void CVideoPreviewDlg::OnSize(int clientWidth, int clientHeight) {
    // Read before Resize overwrites them, since the placements are scaled by old against new size,
    // for example from 320 x 240 to 640 x 480.
    const int oldWidth = surface_.width, oldHeight = surface_.height;
    int32_t w = 0, h = 0;
    PreviewSizeOfClient(clientWidth, clientHeight, w, h);
    VideoPreviewWidth = w;
    VideoPreviewHeight = h;
    surface_.Resize(w, h);
    // An empty client area leaves a null image, which ShowPicture, DrawComposite and WM_PAINT test
    // for.
    picture_ = w > 0 && h > 0 ? MakeImage(w, h) : Image();
    // The last composite was made for the old size, so a repaint must not use it.
    compositeShown_ = false;
    invalidate(true);
    // The count rises before the comparison: messages 1 to 3 return here, and from the fourth on a
    // size change scales the placements and redraws.
    if (++VideoPreviewSizeMessages <= kOpeningSizeMessages)
        return;
    ProjektInfo* a = CurrentArrangement();
    // Placements are fractions of the picture: they follow its size.
    if (oldWidth != w || oldHeight != h)
        ScaleVideoPlacements(a, oldWidth, oldHeight, w, h);
    if (a != nullptr)
        RedrawEntryOrArrangement(FindFirstSelectedEntry(a));
    SetVideoPreviewCaption();
}

void CVideoPreviewDlg::PaintBackground(Canvas& dc) {
    const Rect c = clientRect();
    // The margins carry the main window's background tile, edged like its
    // client area; the picture area is black.
    const CDIB* tile = SkinImageOf(SKIN_MAINFRAM);
    // The loops advance by the tile's size, so a zero width or height would keep them from ending.
    if (tile != nullptr && tile->HasPicture() && tile->Width() > 0 && tile->Height() > 0) {
        for (int y = 0; y < c.bottom; y += tile->Height())
            for (int x = 0; x < c.right; x += tile->Width())
                tile->Draw(dc, x, y);
    } else {
        dc.fillRect(c, Rgb(31, 82, 111));
    }
    const Rect p = PictureRect();
    // The edge lies two pixels outside the picture, so the black fill and later frames do not
    // cover it.
    const Rect edge{p.left - 2, p.top - 2, p.right + 2, p.bottom + 2};
    dc.drawSunkenEdge(edge);
    dc.fillRect(p, Rgb(0, 0, 0));
}

// Draws in window coordinates, not client ones. The title and bottom strips take the full width,
// and the sides fill the height between them; each image is stretched to its strip, and a strip
// without an image is left out.
void CVideoPreviewDlg::PaintSkinFrame(Canvas& dc) {
    const Rect r = windowRect();
    const Rect m = nonClientMargins();
    const int W = r.width(), H = r.height();
    if (const CDIB* l = SkinImageOf(SKIN_MAIN_BORDER_L))
        l->Draw(dc, 0, m.top, m.left, H - m.top - m.bottom, 0, 0, l->Width(), l->Height());
    if (const CDIB* rr = SkinImageOf(SKIN_MAIN_BORDER_R))
        rr->Draw(dc, W - m.right, m.top, m.right, H - m.top - m.bottom, 0, 0, rr->Width(),
                 rr->Height());
    if (const CDIB* b = SkinImageOf(SKIN_MAIN_BORDER_B))
        b->Draw(dc, 0, H - m.bottom, W, m.bottom, 0, 0, b->Width(), b->Height());
    if (const CDIB* t = SkinImageOf(SKIN_MAIN_TITLE))
        t->Draw(dc, 0, 0, W, m.top, 0, 0, t->Width(), t->Height());
}

LResult CVideoPreviewDlg::PaintCaption(LParam lp) {
    if (lp == 0)
        return OnCaptionPaint(0, 0);
    auto* info = reinterpret_cast<CaptionPaintInfo*>(lp);
    Canvas& dc = *info->dc;
    if (const CDIB* t = SkinImageOf(SKIN_MAIN_TITLE))
        t->Draw(dc, 0, 0, info->cx, info->cy, 0, 0, t->Width(), t->Height());
    // Stays 0 without a close image, so the text may use that room. With a caption 300 wide and an
    // image of 16, the text runs from 5 to 300 - 16 - 4 = 280 and is cut with an ellipsis beyond
    // that.
    int closeWidth = 0;
    if (const CDIB* close = SkinImageOf(SKIN_CLOSE_UP)) {
        closeWidth = close->Width();
        close->Draw(dc, info->cx - closeWidth, 0);
    }
    // Built at the first caption and kept for later ones; the fixed height of 13 replaces the one
    // derived from the point size.
    if (!titleFont_) {
        LogFont title = LogFontFromPoints("Arial", 120);
        title.height = 13;
        titleFont_ = std::make_unique<Font>(title);
    }
    const ScopedFont font(dc, titleFont_.get());
    dc.setTextColor(Rgb(255, 255, 255));
    dc.setBkMode(TRANSPARENT);
    dc.drawText(text(), {5, 0, info->cx - closeWidth - 4, info->cy},
                DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS);
    return 0;
}

// Draws into the buffer first and then copies it to the window, so that WM_PAINT can repeat the
// picture without calling draw again. Nothing happens without a window or with an empty picture.
void CVideoPreviewDlg::ShowPicture(const std::function<void(Canvas& dc)>& draw) {
    if (picture_.isNull() || !exists())
        return;
    {
        // The inner scope ends this canvas before the image is read for the copy.
        Canvas pc(&picture_);
        draw(pc);
    }
    // picture_ is now newer than the composite, so a repaint has to take it from there.
    compositeShown_ = false;
    const Rect p = PictureRect();
    WindowDC dc(this, true);
    dc.bitBlt(p.left, p.top, p.width(), p.height(), picture_, 0, 0);
}

// Each frame of the play goes straight into the window; a repaint draws the
// surface's composite, which is still this one, again.
void CVideoPreviewDlg::DrawComposite(const uint8_t* composite) {
    if (composite == nullptr || picture_.isNull() || !exists())
        return;
    WindowDC dc(this, true);
    DrawPackedDib(dc, kMonitorLeftMargin, kMonitorTopMargin, surface_.width, surface_.height,
                  composite);
    // Only the surface's own buffer can be drawn again later. For a frame from another buffer,
    // which may be gone by then, the repaint falls back to picture_.
    compositeShown_ = composite == surface_.composite.data();
}

// R2_NOT inverts the pixels, so drawing the same band twice removes it. Each drawing therefore
// needs a second one with unchanged points before either point moves or the drag ends.
void CVideoPreviewDlg::DrawRubberBand() {
    WindowDC dc(this, true);
    dc.setRop2(R2_NOT);
    const int x0 = dragStart_.x, y0 = dragStart_.y, x1 = dragEnd_.x, y1 = dragEnd_.y;
    dc.moveTo(x0, y0);
    dc.lineTo(x1, y0);
    dc.lineTo(x1, y1);
    dc.lineTo(x0, y1);
    dc.lineTo(x0, y0);
}

void CVideoPreviewDlg::OnButtonDown(Point p) {
    if (!PictureRect().containsInclusive(p))
        return;
    // The capture brings the moves and the release here even when the mouse leaves the window.
    setCapture();
    dragStart_ = dragEnd_ = p;
    dragging_ = true;
    // Draws the first band, which the next move or the release takes away again.
    DrawRubberBand();
}

void CVideoPreviewDlg::OnMouseMove(Point p) {
    if (!dragging_)
        return;
    // Removes the old band, so it has to come before dragEnd_ changes.
    DrawRubberBand();
    const Rect r = PictureRect();
    // The band stops at the picture's edge however far the mouse goes, which keeps placements
    // inside the picture.
    dragEnd_ = {std::clamp(p.x, r.left, r.right), std::clamp(p.y, r.top, r.bottom)};
    DrawRubberBand();
}

void CVideoPreviewDlg::OnButtonUp(uint32_t keys) {
    // Remembered because the end of the function decides by it whether a placement is set; a
    // release whose press lay outside the picture must not set one.
    const bool dragged = dragging_;
    if (dragging_) {
        releaseCapture();
        DrawRubberBand();
        // Stored relative to the picture, and for a drag in either direction: from 200, 150 back
        // to 120, 90 gives a width of 80, a height of 60 and the corner 120, 90 less the margins.
        pick_ = Rect::fromSize(std::min(dragStart_.x, dragEnd_.x) - kMonitorLeftMargin,
                               std::min(dragStart_.y, dragEnd_.y) - kMonitorTopMargin,
                               std::abs(dragEnd_.x - dragStart_.x),
                               std::abs(dragEnd_.y - dragStart_.y));
    }
    ProjektInfo* a = CurrentArrangement();
    if (VideoPickMode == 1) {
        // The pixels as the window shows them, inside the band as drawn.
        const Image shown = image();
        // The image covers the whole window with border and caption, so client points are moved by
        // this offset before a pixel is read; points outside the image count as 0.
        const Point origin = clientToWindow({0, 0});
        const auto pixel = [&](int x, int y) -> uint32_t {
            const int wx = x + origin.x, wy = y + origin.y;
            if (wx < 0 || wy < 0 || wx >= shown.width() || wy >= shown.height())
                return 0;
            return PixelAt(shown, wx, wy);
        };
        // The margins come back on, because pixel expects client coordinates. Holding Ctrl passes
        // false for the flag before the reader.
        PickKeyColourRange(a, pick_.left + kMonitorLeftMargin, pick_.top + kMonitorTopMargin,
                           pick_.right + kMonitorLeftMargin, pick_.bottom + kMonitorTopMargin,
                           (keys & MK_CONTROL) == 0, pixel);
    } else if (dragged) {
        SetSelectedVideoPlacement(a, pick_.left, pick_.top, pick_.width(), pick_.height());
    }
    // The pick mode lasts for one release, so the next drag sets a placement again.
    dragging_ = false;
    VideoPickMode = 0;
    if (a != nullptr)
        DrawVideoPreview(a, MarkedStart(a));
}

void CVideoPreviewDlg::OnDoubleClick() {
    // The placement becomes the whole picture, for example 0, 0, 320, 240. The release that ends
    // the double click finds no drag and so does not replace it.
    pick_ = {0, 0, surface_.width, surface_.height};
    ProjektInfo* a = CurrentArrangement();
    SetSelectedVideoPlacement(a, 0, 0, surface_.width, surface_.height);
    if (a != nullptr)
        DrawVideoPreview(a, MarkedStart(a));
}

void CVideoPreviewDlg::OnContextMenu(Point p) {
    COwnerDrawMenu menu;
    menu.SetBackColors(Rgb(31, 82, 111), Rgb(120, 154, 181));
    menu.SetTextColors(Rgb(255, 255, 255), Rgb(0, 0, 0));
    menu.LoadOwnerDrawMenu(IDM_VIDEO_MONITOR, "bitmaps\\menu.bmp");
    menu.SetFont(COwnerDrawMenu::DefaultFont());
    menu.SetFontHeights(11, 11);
    const Point s = clientToScreen(p);
    // This window owns the menu, so the choice comes back as a WM_COMMAND with lp 0 and goes to
    // OnMenuCommand.
    menu.track({s.x + 10, s.y + 10}, this, TPM_RIGHTBUTTON);
}

bool CVideoPreviewDlg::onUpdateCommandUI(int id, CmdUI& ui) {
    switch (id) {
    case ID_MONITOR_160:
    case ID_MONITOR_320:
    case ID_MONITOR_640:
    case ID_MONITOR_720:
    case ID_MONITOR_768:
    case ID_MONITOR_SOURCE_SIZE:
    case ID_MONITOR_USER_SIZE:
    case ID_MONITOR_CLOSE:
        // The monitor's own items stay available in every state; items that cannot act, such as
        // source size without a selection, return quietly in OnMenuCommand.
        ui.enable(true);
        return true;
    default:
        return CPaintedDlg::onUpdateCommandUI(id, ui);
    }
}

// True means the command belongs to the monitor, even if there was nothing to do; false lets
// onMessage pass it to the base class.
bool CVideoPreviewDlg::OnMenuCommand(int id) {
    static constexpr struct {
        int command, width, height;
    } kSizes[] = {{ID_MONITOR_160, 160, 120},
                  {ID_MONITOR_320, 320, 240},
                  {ID_MONITOR_640, 640, 480},
                  {ID_MONITOR_720, 720, 576},
                  {ID_MONITOR_768, 768, 576}};
    for (const auto& s : kSizes)
        if (s.command == id) {
            ResizeVideoPreview(s.width, s.height);
            RedrawVideoPreview();
            return true;
        }
    switch (id) {
    case ID_MONITOR_SOURCE_SIZE: {
        PlayListEntry* e = FindSelectedEntryInArrangements();
        if (e == nullptr || e->ple_Projekt == nullptr)
            return true;
        if (IsVideoKind(e->ple_Sample)) {
            // The project keeps its path in code page 1252, while the AVI reader is given UTF-8.
            const auto file = platform::AviFile::Open(Utf8FromCp1252(SourceFileOf(e->ple_Projekt)));
            if (!file)
                return true;
            ResizeVideoPreview(int(file->Main().width), int(file->Main().height));
        } else if (IsPictureKind(e->ple_Sample)) {
            const ProjektInfo* p = e->ple_Projekt;
            // A bitmap info header alone takes 40 bytes, so a block must be longer to hold a
            // picture.
            if (p->pi_PictureBlock == nullptr || p->pi_PictureBlockSize <= 40)
                return true;
            const FrameHeader h = ReadFrameHeader(static_cast<const uint8_t*>(p->pi_PictureBlock));
            // The height is negative in a bitmap stored top-down: -576 means 576 rows.
            ResizeVideoPreview(h.biWidth, std::abs(h.biHeight));
        } else {
            return true;
        }
        // Tested again, because the resize opens the monitor when needed and that can fail.
        if (VideoPreviewDlg != nullptr)
            DrawVideoPreviewEntry(e, e->ple_SourceStart);
        return true;
    }
    case ID_MONITOR_USER_SIZE: {
        int w = VideoPreviewWidth, h = VideoPreviewHeight;
        if (RunVideoResolutionDlg(&w, &h) == 1) {
            ResizeVideoPreview(w, h);
            RedrawVideoPreview();
        }
        return true;
    }
    case ID_MONITOR_CLOSE:
        // The close ends in postNcDestroy, which deletes this object, so no member may be touched
        // after this call.
        sendMessage(WM_CLOSE, 0, 0);
        return true;
    default:
        return false;
    }
}

// The main window sees the keys first, so its shortcuts work while the monitor has the focus.
// Space is held back from it and arrives as WM_CHAR, where it toggles the playback.
bool CVideoPreviewDlg::preTranslateMessage(uint32_t msg, WParam wp, LParam lp) {
    // The space reaches the window's own character handler.
    if ((msg == WM_KEYDOWN || msg == WM_KEYUP) && wp == VK_SPACE)
        return false;
    if (MainFrameWindow() && MainFrameWindow()->preTranslateMessage(msg, wp, lp))
        return true;
    return CPaintedDlg::preTranslateMessage(msg, wp, lp);
}

LResult CVideoPreviewDlg::onMessage(uint32_t msg, WParam wp, LParam lp) {
    switch (msg) {
    case WM_SIZE:
        OnSize(LoWord(uintptr_t(lp)), HiWord(uintptr_t(lp)));
        return 0;
    case WM_ERASEBKGND:
        if (auto* dc = CanvasFromParam(wp))
            PaintBackground(*dc);
        // Tells the system that the background is done, so it does not erase over it.
        return 1;
    case WM_PAINT:
        // The last picture again over the black picture area.
        if (auto* dc = CanvasFromParam(lp); dc && !picture_.isNull()) {
            const Rect p = PictureRect();
            if (compositeShown_)
                DrawPackedDib(*dc, p.left, p.top, p.width(), p.height(), surface_.composite.data());
            else
                dc->bitBlt(p.left, p.top, p.width(), p.height(), picture_, 0, 0);
        }
        return 0;
    case WM_NCPAINT:
        if (auto* dc = CanvasFromParam(lp))
            PaintSkinFrame(*dc);
        return 0;
    case WM_CAPTION_PAINT:
        return PaintCaption(lp);
    case WM_GETMINMAXINFO:
        // Keeps the user from dragging the window smaller than the margins and caption plus a
        // small picture.
        if (auto* mmi = reinterpret_cast<MinMaxInfo*>(lp))
            mmi->minTrackSize = {kMonitorLeftMargin + kMonitorRightMargin + 88,
                                 kMonitorTopMargin + kMonitorBottomMargin + kMonitorCaptionHeight +
                                     68};
        return 0;
    case WM_NOTIFY: {
        auto* hdr = reinterpret_cast<NotifyHeader*>(lp);
        if (hdr != nullptr && hdr->code == TTN_NEEDTEXT) {
            reinterpret_cast<ToolTipRequest*>(lp)->text[0] = 0;
            return 1;
        }
        return CPaintedDlg::onMessage(msg, wp, lp);
    }
    case WM_CHAR:
        if (wp == ' ') {
            Neighbours().TogglePlayback();
            return 0;
        }
        return CPaintedDlg::onMessage(msg, wp, lp);
    case WM_LBUTTONDOWN:
        OnButtonDown(PointFromLParam(lp));
        return CPaintedDlg::onMessage(msg, wp, lp);
    case WM_MOUSEMOVE:
        OnMouseMove(PointFromLParam(lp));
        return CPaintedDlg::onMessage(msg, wp, lp);
    case WM_LBUTTONUP:
        OnButtonUp(uint32_t(wp));
        return CPaintedDlg::onMessage(msg, wp, lp);
    case WM_TIMER:
        if (wp == kObjectPreviewTimer) {
            // Playback takes over the picture, so it ends the object preview. The timer then stops
            // itself, as it does when the step reports the end with a negative value.
            if (Neighbours().IsPlaying())
                CurrentVideoObjectPreview = {};
            if (CurrentVideoObjectPreview.project == nullptr ||
                StepVideoObjectPreview(UiClock().nowMs()) < 0)
                killTimer(kObjectPreviewTimer);
            return 0;
        }
        return CPaintedDlg::onMessage(msg, wp, lp);
    case WM_LBUTTONDBLCLK:
        OnDoubleClick();
        return 0;
    case WM_RBUTTONDOWN:
        OnContextMenu(PointFromLParam(lp));
        return 0;
    case WM_COMMAND:
        if (lp == 0 && OnMenuCommand(int(LoWord(wp))))
            return 0;
        return CPaintedDlg::onMessage(msg, wp, lp);
    case WM_CLOSE:
        // The surface and the pointer go before destroy, so code that runs during the teardown
        // finds no monitor and does not draw into it.
        if (CurrentVideoPreviewSurface() == &surface_)
            SetVideoPreviewSurface(nullptr);
        VideoPreviewDlg = nullptr;
        destroy();
        return 0;
    case WM_DESTROY: {
        // Closed, or gone with the main window: the next monitor counts anew.
        VideoPreviewSizeMessages = 0;
        // Read while the window still exists. The stored size is the picture's, not the window's,
        // to match onInitDialog, which adds the frame again.
        const Rect r = screenRect();
        VideoMonitorLeftPos = r.left;
        VideoMonitorTopPos = r.top;
        VideoMonitorWidth = surface_.width;
        VideoMonitorHeight = surface_.height;
        return CPaintedDlg::onMessage(msg, wp, lp);
    }
    default:
        return CPaintedDlg::onMessage(msg, wp, lp);
    }
}

// Without a monitor this opens one whatever close says. With one, a nonzero close shuts it and 0
// leaves it as it is.
void OpenVideoPreview(int close) {
    if (VideoPreviewDlg != nullptr) {
        if (close != 0)
            VideoPreviewDlg->sendMessage(WM_CLOSE, 0, 0);
        return;
    }
    // Showing a new window can take the mouse capture from a drag under way elsewhere, so it is
    // noted here and given back at the end.
    Window* capture = Window::capture();
    auto* dlg = new CVideoPreviewDlg(MainFrameWindow());
    if (!dlg->createModeless()) {
        // Without a window there is no postNcDestroy to free the object; the destructor also
        // clears VideoPreviewDlg again.
        delete dlg;
        return;
    }
    dlg->showWindow(SW_SHOW);
    // The opening's own size messages are over: three on the system the
    // monitor was made for, fewer here; the next one is the user's.
    VideoPreviewSizeMessages = std::max(VideoPreviewSizeMessages, kOpeningSizeMessages);
    if (capture != nullptr && Window::capture() != capture)
        capture->setCapture();
}

void CloseVideoPreview() {
    // The test comes first because OpenVideoPreview(1) would open a monitor if there were none.
    if (VideoPreviewDlg != nullptr)
        OpenVideoPreview(1);
}

bool IsVideoPreviewOpen() {
    return VideoPreviewDlg != nullptr;
}

// Opens the monitor if needed and gives it a picture of the wanted size. If that does not fit the
// work area, the user may take the whole area instead; otherwise the window keeps its size.
void ResizeVideoPreview(int width, int height) {
    OpenVideoPreview(0);
    CVideoPreviewDlg* dlg = VideoPreviewDlg;
    if (dlg == nullptr)
        return;
    // Hidden during the move and the question, and shown again below on each path.
    dlg->showWindow(SW_HIDE);
    const Rect work = WorkArea();
    const SystemMetrics& m = Metrics();
    const MonitorPlacement place = PlaceResizedMonitor(width, height, work.right, work.bottom,
                                                       m.cxFrame, m.cyCaption, SecondBarShown());
    if (place.fits)
        dlg->moveWindow(Rect::fromSize(place.x, place.y, place.width, place.height));
    else if (AskOkCancelId(IDS_MONITOR_TOO_LARGE, IDS_YES, IDS_CANCEL) == 1)
        dlg->moveWindow({0, 0, work.right, work.bottom});
    dlg->showWindow(SW_SHOW);
    // Taken from the client area as it really is, because the window may have kept its old size or
    // filled the work area instead of taking the wanted one.
    int32_t w = 0, h = 0;
    PreviewSizeOfClient(dlg->clientRect().width(), dlg->clientRect().height(), w, h);
    VideoPreviewWidth = w;
    VideoPreviewHeight = h;
    SetVideoPreviewCaption();
}

void SetVideoPreviewCaption() {
    if (VideoPreviewDlg == nullptr)
        return;
    char caption[64];
    // Shows the global size, so callers set VideoPreviewWidth and VideoPreviewHeight first.
    std::snprintf(caption, sizeof caption, "Video (%ld x %ld)", long(VideoPreviewWidth),
                  long(VideoPreviewHeight));
    VideoPreviewDlg->setText(caption);
}

void EnableVideoPreviewToolTips(int on) {
    if (VideoPreviewDlg != nullptr)
        VideoPreviewDlg->enableToolTips(on != 0);
}

// Prefers the selected object and falls back to the current arrangement.
void RedrawVideoPreview() {
    RedrawEntryOrArrangement(FindSelectedEntryInArrangements());
}

// Starts the preview of the first selected video object, or stops it when the same file is still
// being previewed. While the arrangement plays, a call only stops. The monitor is opened in either
// case.
void ToggleVideoPreview() {
    // Clears the project first, so the timer has nothing to step if one of the returns below is
    // taken.
    CurrentVideoObjectPreview.project = nullptr;
    OpenVideoPreview(0);
    PlayListEntry* entry = nullptr;
    if (ProjektInfo* a = CurrentArrangement())
        for (SampleInfo* t : Tracks(a)) {
            for (PlayListEntry* e : Entries(t))
                if (IsSelected(e) && e->ple_Sample != nullptr &&
                    (e->ple_Sample->si_Flags & (SI_KIND_VIDEO | SI_PICTURE))) {
                    entry = e;
                    break;
                }
            if (entry != nullptr)
                break;
        }
    CurrentVideoObjectPreview.entry = entry;
    if (entry == nullptr) {
        MessageBoxId(IDS_NO_VIDEO_SELECTED, MB_OK);
        return;
    }
    // A picture has no running time, so it is only remembered as the entry and no timer is
    // started.
    if (!(entry->ple_Sample->si_Flags & SI_KIND_VIDEO))
        return;
    ProjektInfo* source = entry->ple_Projekt;
    const std::string file = SourceFileOf(source);
    const int64_t now = UiClock().nowMs();
    // With a start at 5000 ms and a length of 12000 ms the end is 17000: a call at 9000 stops the
    // preview, and one at 18000 starts it again.
    const bool running = file == LastObjectPreviewFile && ObjectPreviewEndMs > now;
    if ((file == LastObjectPreviewFile && running) || Neighbours().IsPlaying()) {
        ObjectPreviewEndMs = 0;
        CurrentVideoObjectPreview = {};
        return;
    }
    LastObjectPreviewFile = file;
    const int32_t length = GetAviVideoLength(source != nullptr ? source->pi_SourcePath : "");
    // A negative length counts as 0, so the preview is over at once and the next call starts anew.
    ObjectPreviewEndMs = now + std::max(0, length);
    CurrentVideoObjectPreview = {source, entry, now};
    // Draws the first frame right away instead of waiting for the timer's first step.
    DrawVideoPreviewObject(source, 0, entry);
    if (VideoPreviewDlg != nullptr)
        VideoPreviewDlg->setTimer(kObjectPreviewTimer, kObjectPreviewStepMs);
}

// Draws a source project's picture or video frame into the monitor, choosing by the flags of its
// first track. The result is 0 without a monitor, project or track, and otherwise 1, even if a
// picture block was too short to draw.
int DrawVideoPreviewObject(ProjektInfo* project, int32_t position, const PlayListEntry* entry) {
    CVideoPreviewDlg* dlg = VideoPreviewDlg;
    if (dlg == nullptr || project == nullptr)
        return 0;
    SampleInfo* first = FirstTrack(project);
    if (first == nullptr)
        return 0;
    // The target starts at 0, 0 because ShowPicture's canvas is the picture buffer, not the
    // window.
    const Rect r = Rect::fromSize(0, 0, dlg->PictureRect().width(), dlg->PictureRect().height());
    dlg->ShowPicture([&](Canvas& dc) {
        if (first->si_Flags & SI_PICTURE) {
            const auto* picture = static_cast<const uint8_t*>(project->pi_PictureBlock);
            if (picture != nullptr && project->pi_PictureBlockSize > 40) {
                const FrameHeader h = ReadFrameHeader(picture);
                DrawAviFrame(dc, r.left, r.top, r.right, r.bottom, picture, 0, 0, h.biWidth,
                             std::abs(h.biHeight));
            }
        } else if (first->si_Flags & SI_KIND_VIDEO) {
            ViewRect view{};
            RenderVideoFrame(dc, project, view, position, r.left, r.top, r.right, r.bottom,
                             const_cast<PlayListEntry*>(entry));
        }
    });
    return 1;
}

void InstallVideoMonitor() {
    // Starts from the seams already installed and replaces these five, so the others keep their
    // functions.
    VideoImportSeams seams = CurrentVideoImportSeams();
    seams.isVideoPreviewOpen = SeamIsOpen;
    seams.openVideoPreview = SeamOpen;
    seams.setVideoSize = SeamSetSize;
    seams.getVideoRect = SeamGetRect;
    seams.drawFrame = SeamDrawFrame;
    InstallVideoImportSeams(seams);
    SetAviExportMonitor({ExportOpen, ExportResize});
}
