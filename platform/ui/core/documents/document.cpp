/*
 * Gives a document's default answers: new documents start unmodified, opening fails, saving and
 * closing succeed without further work.
 */
#include "platform/ui/core/documents/document.h"

namespace platform {

bool Document::onNewDocument() {
    modified_ = false;
    return true;
}

bool Document::onOpenDocument(const char*) {
    return false;
}

bool Document::onSaveDocument(const char*) {
    return true;
}

bool Document::canCloseFrame(FrameWindow*) {
    return true;
}

} // namespace platform
