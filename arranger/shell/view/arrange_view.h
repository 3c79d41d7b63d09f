#pragma once

// The arrangement view: the one view of every project window. It paints the
// skinned backdrop and the tracks, lays the window out on every size change
// and paint, hands mouse, wheel and keys to the data model's mouse logic
// (points swapped in a rotated view), keeps the current project in step
// with the focus, shows the zoom and object menus and is the first target of
// the view commands and the transport.

#include <array>
#include <functional>
#include <memory>

#include "platform/ui/core/geometry/command.h"
#include "platform/ui/windows/window.h"

struct ProjektInfo;
class CQav4Doc;
class COffscreenDC;
namespace platform {
struct DroppedFiles;
}

namespace platform {
class Document;
}

class CQav4View;

// Shows a cursor resource (its made picture), the horizontal double arrow
// or, for 0, the arrow over the view.
void ShowViewCursor(CQav4View* view, int cursor);

// The project that command 33058 armed for insertion into the next project
// window that takes the focus; null when none is armed.
extern ProjektInfo* PendingInsertProjekt;

class CQav4View : public platform::Window {
public:
    explicit CQav4View(platform::Document& document);
    ~CQav4View() override;

    ProjektInfo* Projekt() const;
    // The document is gone: the view shows no project any more.
    void DocumentClosed() { documentGone_ = true; }
    platform::Document& document() { return document_; }

    // Computes the window's geometry into the project record and its tracks
    // and renders the selection pieces.
    void RenderBackdrop();
    // Paints the skin (the erase-background handler).
    int OnEraseBkgnd(platform::Canvas& dc);
    // The paint: laid out again, the arrangement drawn, the title rebuilt.
    void OnDraw(platform::Canvas& dc);

    platform::LResult onMessage(uint32_t msg, platform::WParam wp, platform::LParam lp) override;
    bool onCommand(int id) override;
    bool onUpdateCommandUI(int id, platform::CmdUI& ui) override;
    // Whether the view carries out the id itself (ids it only accepts to do
    // nothing are not counted).
    bool HandlesCommand(int id) const;

    // The three section rectangles of the last layout (client coordinates).
    std::array<platform::Rect, 3> m_Sections{};
    // The selection pieces made by the last layout: two 12 x 8 pieces and
    // a side strip one track row high.
    std::array<std::unique_ptr<COffscreenDC>, 3> m_SelectionPieces;

private:
    platform::Point ViewPoint(platform::LParam lp) const;
    void OnDropFiles(ProjektInfo* projekt, const platform::DroppedFiles& drop);
    // The media browser's drop and drag-over notices, at a screen point.
    platform::LResult OnMediaBrowserMessage(ProjektInfo* projekt, uint32_t msg,
                                            platform::Point screen);
    ProjektInfo* TargetUnderCursor(platform::Point& point, bool* overProject) const;
    void OnLButtonDown(platform::Point p, uint32_t keys);
    void OnLButtonUp(platform::Point p, uint32_t keys);
    void OnMouseMove(platform::Point p, uint32_t keys);
    void OnRButtonDown(platform::Point client, uint32_t keys);
    void OnRButtonUp(platform::Point p, uint32_t keys);
    bool OnSetCursor();
    int CursorAt(platform::Point client) const;
    platform::Point CursorPosition() const { return cursorPosition_; }
    void OnMouseWheel(int delta, uint32_t keys);
    void OnSetFocus();
    void OnMouseActivate();
    void SetSectionCount(int count);
    void Transport(int id);
    void ShowZoomMenu(platform::Point client);
    void ShowObjectMenu(platform::Point client);
    void BindCommands();
    void BindDisplayCommands();
    void BindProjectCommands();
    // Enables an item while the view has a project; runs an action on the
    // view's project, nothing without one.
    platform::CommandMap::UpdateHandler WithProject();
    platform::CommandMap::Handler OnProject(std::function<void(ProjektInfo*, int)> action);
    void Print(ProjektInfo* projekt, int id);

    platform::Document& document_;
    platform::Point cursorPosition_;
    bool documentGone_ = false;
    // Set while an object drag has left this window for another view.
    bool dragCrossesWindows_ = false;
    bool leftButtonDown_ = false;
    // The click that brings the window forward after an armed insertion.
    bool swallowNextLeftClick_ = false;
    platform::CommandMap commands_;
    // Accepted and dropped while a view has the focus, without an answer
    // for their items.
    platform::CommandMap swallowed_;
};

// The project of a view window, null when it is none.
ProjektInfo* ProjektOfView(platform::Window* view);

// Repaints the project's window at once; 0 without a window.
int RedrawProjectWindow(ProjektInfo* projekt);
// 1 for a physical project (kind 1), else string 1834 and 0.
int RequirePhysicalProject(ProjektInfo* projekt);
// 1 for an arrangement (kind 2), else string 1835 and 0.
int RequireArrangement(ProjektInfo* projekt);
