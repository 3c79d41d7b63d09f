/*
 * Gives an open document a framed child window in the project area. The factory builds the frame
 * and Create joins it to the area. A close request goes to the document template, either posted
 * (WM_CLOSE) or at once (closeNow), while dispose takes the window down and frees the object. The
 * frame only refers to the document, template and area, which must outlive it.
 */
#include "arranger/shell/project_frame.h"

#include "arranger/model/project/document_core.h"
#include "arranger/model/project/projekt_info.h"
#include "platform/ui/application.h"
#include "platform/ui/font.h"

using namespace platform;

CProjectFrame::CProjectFrame(Document& document, DocumentTemplate& owner, MdiArea& area)
    : document_(document), owner_(owner), area_(area) {}

CProjectFrame::~CProjectFrame() {
    // inArea_ is false when Create failed or dispose has already run, so the area is not asked to
    // remove a child it does not hold.
    if (inArea_)
        area_.removeChild(this);
    if (exists())
        destroy();
}

bool CProjectFrame::Create(int resourceId) {
    Rect c = area_.clientRect();
    // Half the area each way, but at least 360 x 270: an area of 1000 x 500 gives a window of 500
    // x 270. The same minimum limits sizing in WM_GETMINMAXINFO.
    Rect r = Rect::fromSize(0, 0, std::max(360, c.width() / 2), std::max(270, c.height() / 2));
    if (!create(document_.title(), WS_CHILD | WS_CAPTION | WS_THICKFRAME | WS_MAXIMIZEBOX, r,
                &area_, resourceId))
        return false;
    area_.addChild(this);
    inArea_ = true;
    return true;
}

void CProjectFrame::postClose() {
    // Closing destroys this object: leave the current message first.
    PostToGuiThread([this] { owner_.requestClose(&document_); });
}

void CProjectFrame::closeNow() {
    owner_.requestClose(&document_);
}

void CProjectFrame::dispose() {
    // The window leaves the project area now; the object goes once the
    // current message is done, as the close may come from its own handler.
    if (inArea_)
        area_.removeChild(this);
    inArea_ = false;
    if (exists())
        destroy();
    // The object frees itself, so it must come from new and no smart pointer may still own it when
    // dispose is called.
    PostToGuiThread([this] { delete this; });
}

void CProjectFrame::activate() {
    area_.activate(this);
}

void CProjectFrame::show(FrameShow how) {
    if (how == FrameShow::Minimised)
        area_.minimize(this);
    else {
        showWindow(SW_SHOW);
        area_.activate(this);
    }
}

void CProjectFrame::raise() {
    if (widget())
        widget()->raise();
}

bool CProjectFrame::routeCommand(int id) {
    // The document comes first; the window is asked only when the document answers false.
    return document_.onCommand(id) || onCommand(id);
}

bool CProjectFrame::routeUpdateCommandUI(CmdUI& ui) {
    return document_.onUpdateCommandUI(ui.id(), ui) || onUpdateCommandUI(ui.id(), ui);
}

LResult CProjectFrame::onMessage(uint32_t msg, WParam wp, LParam lp) {
    switch (msg) {
    case WM_CLOSE:
        postClose();
        return 0;
    case WM_NCACTIVATE:
        // active_ changes only here, and WM_NCPAINT picks the band colour from it, hence the
        // repaint.
        active_ = wp != 0;
        invalidate();
        return 1;
    case WM_LBUTTONDOWN:
    case WM_NCLBUTTONDOWN:
        area_.activate(this);
        return Window::onMessage(msg, wp, lp);
    case WM_GETMINMAXINFO: {
        auto* mmi = reinterpret_cast<MinMaxInfo*>(lp);
        mmi->minTrackSize = {360, 270};
        return 0;
    }
    case WM_NCPAINT: {
        auto* dc = reinterpret_cast<Canvas*>(lp);
        Rect w = windowRect();
        Rect m = nonClientMargins();
        ColorRef band = active_ ? Rgb(40, 90, 130) : Rgb(90, 110, 130);
        dc->fillRect({0, 0, w.width(), w.height()}, band);
        dc->frameRect({0, 0, w.width(), w.height()}, Rgb(20, 40, 60));
        dc->setTextColor(Rgb(255, 255, 255));
        dc->setBkMode(TRANSPARENT);
        // The title lies between the border and the client area: the left margin also serves as
        // the top border's thickness, and the top margin is the caption's lower edge.
        dc->drawText(text(), {m.left + 4, m.left, w.width() - m.right, m.top},
                     DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS);
        return 0;
    }
    default:
        return Window::onMessage(msg, wp, lp);
    }
}

std::unique_ptr<FrameWindow>
CProjectFrameFactory::createFrame(Document& document, DocumentTemplate& owner, int resourceId) {
    auto frame = std::make_unique<CProjectFrame>(document, owner, area_);
    // An arrangement's window is loaded with the arrangement frame's id.
    if (GlobalNewProjekt && GlobalNewProjekt->np_Kind == KIND_ARRANGEMENT)
        resourceId = 148;
    if (!frame->Create(resourceId))
        return nullptr;
    return frame;
}
