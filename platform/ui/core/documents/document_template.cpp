/*
 * Builds documents with their frames and owns both in entries_ until they close. openDocumentFile
 * links document, template and frame, then initialises, shows and lists the document. requestClose
 * asks the document first and then takes the path of closeDocument, which ends the document before
 * its frame.
 */
#include "platform/ui/core/documents/document_template.h"

#include <algorithm>

namespace platform {

DocumentTemplate::DocumentTemplate(int resourceId, DocumentFactory makeDocument,
                                   FrameFactory* frames)
    : resourceId_(resourceId), makeDocument_(std::move(makeDocument)), frames_(frames) {}

DocumentTemplate::~DocumentTemplate() {
    closeAllDocuments();
}

void DocumentTemplate::onFrameCreated(Document&, FrameWindow*) {}

FrameShow DocumentTemplate::initialShow(Document&) {
    return FrameShow::Normal;
}

Document* DocumentTemplate::openDocumentFile(const char* path) {
    Entry entry;
    entry.document = makeDocument_();
    if (!entry.document) {
        return nullptr;
    }
    Document& doc = *entry.document;
    // Both links are set before initialisation, so onNewDocument and onOpenDocument can already
    // reach the template and the frame; without a frame factory the frame stays null.
    doc.template_ = this;
    if (frames_ != nullptr) {
        entry.frame = frames_->createFrame(doc, *this, resourceId_);
    }
    doc.frame_ = entry.frame.get();
    onFrameCreated(doc, doc.frame_);
    const bool ok = path == nullptr ? doc.onNewDocument() : doc.onOpenDocument(path);
    if (!ok) {
        // The document goes before its frame, as a failed new document's
        // destructor may still look at the frame; the frame is disposed of
        // as on a close, so that its views forget the document.
        entry.document.reset();
        if (entry.frame != nullptr)
            entry.frame.release()->dispose();
        return nullptr;
    }
    if (doc.frame_ != nullptr) {
        doc.frame_->show(initialShow(doc));
    }
    // Only from here on does documents() include it. The move passes on ownership but not the
    // object's address, so doc stays valid.
    entries_.push_back(std::move(entry));
    return &doc;
}

bool DocumentTemplate::requestClose(Document* document) {
    if (document == nullptr || !document->canCloseFrame(document->frame())) {
        return false;
    }
    closeDocument(document);
    return true;
}

void DocumentTemplate::closeDocument(Document* document) {
    auto it = std::find_if(entries_.begin(), entries_.end(),
                           [document](const Entry& e) { return e.document.get() == document; });
    if (it == entries_.end()) {
        return;
    }
    // Taken out of the list first: the destructor may close other documents.
    Entry entry = std::move(*it);
    entries_.erase(it);
    entry.document.reset();
    // dispose ends the frame's life itself, perhaps later, so the unique_ptr must give it up first
    // or the frame would be deleted twice.
    if (entry.frame != nullptr)
        entry.frame.release()->dispose();
}

// Closes the newest first and looks at the list again each round, since a document's destructor
// may remove further entries and an iterator kept across the call would dangle.
void DocumentTemplate::closeAllDocuments() {
    while (!entries_.empty()) {
        closeDocument(entries_.back().document.get());
    }
}

std::vector<Document*> DocumentTemplate::documents() const {
    std::vector<Document*> out;
    for (const Entry& e : entries_) {
        out.push_back(e.document.get());
    }
    return out;
}

HeadlessFrame::HeadlessFrame(Document& document, DocumentTemplate& owner)
    : document_(document), owner_(owner) {}

// An agreed close of a listed document deletes this frame through dispose, so nothing after the
// call may touch a member.
void HeadlessFrame::postClose() {
    owner_.requestClose(&document_);
}

std::unique_ptr<FrameWindow> HeadlessFrameFactory::createFrame(Document& document,
                                                               DocumentTemplate& owner, int) {
    return std::make_unique<HeadlessFrame>(document, owner);
}

} // namespace platform
