#pragma once

// Documents and the windows that show them, without Qt: a document is a
// command target that a template makes, initialises (new or open) and
// destroys together with its frame.

#include <string>

#include "platform/ui/core/geometry/command.h"

namespace platform {

class DocumentTemplate;

enum class FrameShow { Normal, Minimised };

// The window frame of one document. The window layer implements it; tests
// use HeadlessFrame.
class FrameWindow {
public:
    virtual ~FrameWindow() = default;
    // Asks the window to close as if the user closed it: the document's
    // canCloseFrame decides, and on yes the document is closed.
    virtual void postClose() = 0;
    // The same close at once: when it returns the document is closed (or
    // its canCloseFrame refused); only the window object itself may go later.
    virtual void closeNow() = 0;
    // Ends the frame's life once its document is closed; a window may defer
    // its destruction to the event loop, as it may be inside its own handler.
    virtual void dispose() { delete this; }
    // Makes the window the active child window of the main frame.
    virtual void activate() = 0;
    virtual void show(FrameShow how) = 0;
    virtual void raise() = 0;
};

class Document : public CommandTarget {
public:
    Document() = default;
    ~Document() override = default;
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    // A new, empty document; false makes the template discard it.
    virtual bool onNewDocument();
    // The document of a file; the base refuses.
    virtual bool onOpenDocument(const char* path);
    virtual bool onSaveDocument(const char* path);
    // Whether the frame may close; the base allows it.
    virtual bool canCloseFrame(FrameWindow* frame);

    virtual bool isModified() const { return modified_; }
    virtual void setModifiedFlag(bool modified) { modified_ = modified; }

    const std::string& title() const { return title_; }
    void setTitle(std::string title) { title_ = std::move(title); }

    DocumentTemplate* docTemplate() const { return template_; }
    FrameWindow* frame() const { return frame_; }

private:
    friend class DocumentTemplate;
    bool modified_ = false;
    std::string title_;
    DocumentTemplate* template_ = nullptr;
    FrameWindow* frame_ = nullptr;
};

} // namespace platform
