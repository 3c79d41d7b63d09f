#include "platform/ui/cursor.h"

#include <QCursor>
#include <QWidget>

#include "platform/ui/window.h"

namespace platform {

void SetWindowCursor(Window* window, CursorShape shape) {
    if (window == nullptr || window->widget() == nullptr)
        return;
    Qt::CursorShape q = Qt::ArrowCursor;
    switch (shape) {
    case CursorShape::Arrow:
        q = Qt::ArrowCursor;
        break;
    case CursorShape::SizeWE:
        q = Qt::SizeHorCursor;
        break;
    case CursorShape::SizeAll:
        q = Qt::SizeAllCursor;
        break;
    case CursorShape::Cross:
        q = Qt::CrossCursor;
        break;
    case CursorShape::PointingHand:
        q = Qt::PointingHandCursor;
        break;
    case CursorShape::OpenHand:
        q = Qt::OpenHandCursor;
        break;
    case CursorShape::ClosedHand:
        q = Qt::ClosedHandCursor;
        break;
    case CursorShape::IBeam:
        q = Qt::IBeamCursor;
        break;
    case CursorShape::UpArrow:
        q = Qt::UpArrowCursor;
        break;
    case CursorShape::SplitH:
        q = Qt::SplitHCursor;
        break;
    }
    window->widget()->setCursor(QCursor(q));
}

} // namespace platform
