#pragma once

// A document template makes documents of one kind with their frames, keeps
// them, and closes them; a new or opened document is created, its frame made
// and handed to it before it is initialised, and shown once it succeeded.

#include <functional>
#include <memory>
#include <vector>

#include "platform/ui/core/documents/document.h"

namespace platform {

// Makes the frame of a document (the window layer's child frames; the
// headless factory in tests).
class FrameFactory {
public:
    virtual ~FrameFactory() = default;
    virtual std::unique_ptr<FrameWindow> createFrame(Document& document, DocumentTemplate& owner,
                                                     int resourceId) = 0;
};

class DocumentTemplate {
public:
    using DocumentFactory = std::function<std::unique_ptr<Document>()>;

    // frames may be null: documents then have no frame.
    DocumentTemplate(int resourceId, DocumentFactory makeDocument, FrameFactory* frames);
    virtual ~DocumentTemplate();
    DocumentTemplate(const DocumentTemplate&) = delete;
    DocumentTemplate& operator=(const DocumentTemplate&) = delete;

    // A new document (path null) or the document of a file; null when its
    // initialisation failed (the document and its frame are gone then).
    Document* openDocumentFile(const char* path);

    // Runs the close of a frame: the document's canCloseFrame, then
    // closeDocument. True when the document was closed.
    bool requestClose(Document* document);
    // Destroys the document and its frame without asking.
    void closeDocument(Document* document);
    void closeAllDocuments();

    std::vector<Document*> documents() const;
    int resourceId() const { return resourceId_; }

protected:
    // Called right after the frame is made, before the document is
    // initialised.
    virtual void onFrameCreated(Document& document, FrameWindow* frame);
    // How the frame of a document that initialised well is shown.
    virtual FrameShow initialShow(Document& document);

private:
    struct Entry {
        std::unique_ptr<Document> document;
        std::unique_ptr<FrameWindow> frame;
    };

    int resourceId_;
    DocumentFactory makeDocument_;
    FrameFactory* frames_;
    std::vector<Entry> entries_;
};

// A frame without a window: remembers how it was shown and closes through
// its template at once when asked to.
class HeadlessFrame : public FrameWindow {
public:
    HeadlessFrame(Document& document, DocumentTemplate& owner);
    void postClose() override;
    void closeNow() override { postClose(); }
    void activate() override { ++activations; }
    void show(FrameShow how) override {
        shown = how;
        ++shows;
    }
    void raise() override { ++raises; }

    FrameShow shown = FrameShow::Normal;
    int shows = 0;
    int activations = 0;
    int raises = 0;

private:
    Document& document_;
    DocumentTemplate& owner_;
};

class HeadlessFrameFactory : public FrameFactory {
public:
    std::unique_ptr<FrameWindow> createFrame(Document& document, DocumentTemplate& owner,
                                             int resourceId) override;
};

} // namespace platform
