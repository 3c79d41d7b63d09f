#pragma once

// The window of one open project: a skinned child frame in the main frame's
// project area, holding the project's arrangement view. Its caption is drawn
// through the caption painter, its borders from the skin, its three caption
// buttons by itself; while it is maximised the menu bar shows the window
// buttons instead.

#include <memory>
#include <optional>

#include "arranger/shell/dialogs/common/painted_dlg.h"
#include "arranger/shell/host/project_window.h"
#include "platform/ui/core/documents/document_template.h"
#include "platform/ui/drawing/font.h"
#include "platform/ui/windows/mdi_area.h"
#include "platform/ui/windows/window.h"

class CQav4View;
struct ProjektInfo;

class CQavMDIChildWnd : public platform::Window,
                        public platform::FrameWindow,
                        public ProjectWindowHost {
public:
    CQavMDIChildWnd(platform::Document& document, platform::DocumentTemplate& owner,
                    platform::MdiArea& area);
    ~CQavMDIChildWnd() override;

    bool Create(int resourceId);
    platform::Document& document() { return document_; }
    CQav4View* View() const { return view_.get(); }
    // The placement stored by the Tile command.
    platform::WindowPlacement savedPlacement;

    void postClose() override;
    void closeNow() override;
    void dispose() override;
    void activate() override;
    void show(platform::FrameShow how) override;
    void raise() override;

    platform::LResult onMessage(uint32_t msg, platform::WParam wp, platform::LParam lp) override;
    bool routeCommand(int id) override;
    bool routeUpdateCommandUI(platform::CmdUI& ui) override;
    // Whether the view or the document carries the id out.
    bool RouteHasHandler(int id) const;

    int FrameWidth() const override { return frameWidth_; }
    bool Minimised() const override { return isIconic(); }
    void ShowMinimised() override { show(platform::FrameShow::Minimised); }
    bool IsActiveFrame() const { return painter_.active(); }
    // The pressed caption button: 0 none, 1 close, 2 maximise, 3 minimise.
    int PressedButton() const;

    void OnNcLButtonDown(int hit, platform::Point screen);
    void OnNcLButtonDblClk(int hit);
    void OnMouseMove(platform::Point screen);
    void OnLButtonUp();

private:
    // Shows the project's tempo and grid on the transport bar while this is
    // the active project window.
    void ShowTempoIfActive();
    template <typename Frame>
    friend std::optional<platform::LResult> RouteCaptionMessage(Frame&, uint32_t, platform::WParam,
                                                                platform::LParam);
    void OnNcPaint(platform::Canvas& dc);
    platform::LResult OnCaptionPaint(platform::WParam active, platform::LParam info);
    void DrawButton(int slot, int image);
    void DrawButtonsUp();
    void Maximise();
    void Restore();
    void Minimise();
    void LayoutView();

    platform::Document& document_;
    platform::DocumentTemplate& owner_;
    platform::MdiArea& area_;
    std::unique_ptr<CQav4View> view_;
    CCaptionPainter painter_;
    std::unique_ptr<platform::Font> captionFont_;
    std::unique_ptr<platform::Font> titleFont_;
    int frameWidth_ = 4;
    int buttonPressed_ = 0;
    int closePressed_ = 0;
    int minPressed_ = 0;
    int maxPressed_ = 0;
    bool inArea_ = false;
};

// The main frame and the workspace code know project windows by this name.
using CProjectFrame = CQavMDIChildWnd;

class CProjectFrameFactory : public platform::FrameFactory {
public:
    explicit CProjectFrameFactory(platform::MdiArea& area) : area_(area) {}
    std::unique_ptr<platform::FrameWindow> createFrame(platform::Document& document,
                                                       platform::DocumentTemplate& owner,
                                                       int resourceId) override;

private:
    platform::MdiArea& area_;
};
