#pragma once

// The video monitor (template 218): a skinned window that shows the
// current arrangement's composite picture in its picture area, follows the
// play, places the selected video and picture objects with a rubber band,
// measures their colour key and previews one object on its own. The
// window owns the compositor's preview surface while it exists. GUI thread
// only.

#include <cstdint>
#include <functional>

#include "arranger/shell/dialogs/common/painted_dlg.h"
#include "arranger/video/video_preview.h"

struct PlayListEntry;
struct ProjektInfo;

class CVideoPreviewDlg : public CPaintedDlg {
public:
    explicit CVideoPreviewDlg(platform::Window* parent);
    ~CVideoPreviewDlg() override;

    bool onInitDialog() override;
    platform::LResult onMessage(uint32_t msg, platform::WParam wp, platform::LParam lp) override;
    bool preTranslateMessage(uint32_t msg, platform::WParam wp, platform::LParam lp) override;
    bool onUpdateCommandUI(int id, platform::CmdUI& ui) override;
    void postNcDestroy() override;
    void onOK() override {}
    void onCancel() override {}

    // The import's size: the window takes a picture of (right - left) x
    // (bottom - top).
    void SetVideoSize(int32_t left, int32_t top, int32_t right, int32_t bottom);
    // The insets of the picture area inside the window rectangle.
    void GetVideoRect(int32_t& top, int32_t& left, int32_t& bottom, int32_t& right) const;
    VideoPreviewSurface& Surface() { return surface_; }
    // The picture area in client coordinates.
    platform::Rect PictureRect() const;
    // Draws into the picture (its own coordinates, origin at the top-left)
    // and shows it; a repaint shows the last picture again.
    void ShowPicture(const std::function<void(platform::Canvas& dc)>& draw);

private:
    void OnSize(int clientWidth, int clientHeight);
    void PaintBackground(platform::Canvas& dc);
    void PaintSkinFrame(platform::Canvas& dc);
    platform::LResult PaintCaption(platform::LParam info);
    void DrawComposite(const uint8_t* composite);
    void DrawRubberBand();
    void OnButtonDown(platform::Point p);
    void OnMouseMove(platform::Point p);
    void OnButtonUp(uint32_t keys);
    void OnDoubleClick();
    void OnContextMenu(platform::Point p);
    bool OnMenuCommand(int id);

    VideoPreviewSurface surface_;
    // The last picture other than a composite (an object alone, an import's
    // frame), and whether the last one shown is the surface's composite.
    platform::Image picture_;
    bool compositeShown_ = false;
    platform::Point dragStart_, dragEnd_;
    bool dragging_ = false;
    // The pick rectangle, relative to the picture's top-left corner.
    platform::Rect pick_;
    platform::Window* previousCapture_ = nullptr;
};

// The open monitor, null when none.
extern CVideoPreviewDlg* VideoPreviewDlg;
// 0 places objects, 1 measures a colour range; back to 0 after each use.
extern int VideoPickMode;
// Size messages since the monitor was opened; those of the opening (up to
// three) leave the placements alone.
extern int VideoPreviewSizeMessages;

// Creates the monitor when none is open; with close set closes an open one.
void OpenVideoPreview(int close);
// Closes the monitor when it is open; opens none.
void CloseVideoPreview();
bool IsVideoPreviewOpen();
// Gives the monitor a picture of width x height near the lower right of
// the work area; larger than the work area asks (2075) to fill it.
void ResizeVideoPreview(int width, int height);
void SetVideoPreviewCaption();
void EnableVideoPreviewToolTips(int on);
// Previews the selected video or picture object on its own, or stops the
// running preview of the same video (message 2063 without one).
void ToggleVideoPreview();
// One frame of a video or picture project into the picture area; 0 without
// a monitor.
int DrawVideoPreviewObject(ProjektInfo* project, int32_t position, const PlayListEntry* entry);
// Redraws the selected object alone, else the current arrangement at its
// marked start.
void RedrawVideoPreview();
// The monitor's parts of the import's and the export's seams.
void InstallVideoMonitor();
