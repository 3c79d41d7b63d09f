/*
 * Checks how DocumentTemplate creates, refuses and closes documents together with their frames.
 * The test document and the test frame write what happens to them into a shared Log, and each test
 * compares that list with the expected order. The documents and frames hold the Log by reference
 * and write to it from their destructor or dispose(), so each test declares the Log before the
 * template.
 */
#include "platform/ui/core/documents/document_template.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

struct Log {
    std::vector<std::string> events;
};

class TestDocument : public platform::Document {
public:
    TestDocument(Log& log, bool accept) : log_(log), accept_(accept) {}
    ~TestDocument() override { log_.events.push_back("destroyed"); }
    bool onNewDocument() override {
        // Records whether the frame was already attached at the moment of initialisation.
        log_.events.push_back(frame() != nullptr ? "new with frame" : "new");
        return accept_;
    }
    bool canCloseFrame(platform::FrameWindow*) override {
        log_.events.push_back("asked");
        return allowClose;
    }
    bool allowClose = true;

private:
    Log& log_;
    bool accept_;
};

TEST(DocumentTemplate, NewDocumentGetsItsFrameBeforeItIsInitialised) {
    Log log;
    bool accept = true;
    platform::HeadlessFrameFactory frames;
    // The factory captures accept by reference, so changing the variable later decides how the
    // next document answers.
    platform::DocumentTemplate t(
        7, [&] { return std::make_unique<TestDocument>(log, accept); }, &frames);
    platform::Document* doc = t.openDocumentFile(nullptr);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(log.events, (std::vector<std::string>{"new with frame"}));
    auto* frame = static_cast<platform::HeadlessFrame*>(doc->frame());
    EXPECT_EQ(frame->shows, 1);
    EXPECT_EQ(t.documents().size(), 1u);

    accept = false;
    // The refused document must be gone when the call returns: the list still holds only the first
    // one, and the last event is a destruction.
    EXPECT_EQ(t.openDocumentFile(nullptr), nullptr);
    EXPECT_EQ(t.documents().size(), 1u);
    EXPECT_EQ(log.events.back(), "destroyed");
}

// A frame that tells when it is disposed of: a window's views learn there
// that their document is gone.
class DisposedFrame : public platform::HeadlessFrame {
public:
    DisposedFrame(platform::Document& d, platform::DocumentTemplate& t, Log& log)
        : HeadlessFrame(d, t), log_(log) {}
    // The frame frees itself, so its owner must neither delete it nor touch it after this call.
    // That works because the factory below allocates it on the heap.
    void dispose() override {
        log_.events.push_back("frame disposed");
        delete this;
    }

private:
    Log& log_;
};

class DisposedFrames : public platform::FrameFactory {
public:
    explicit DisposedFrames(Log& log) : log_(log) {}
    std::unique_ptr<platform::FrameWindow>
    createFrame(platform::Document& d, platform::DocumentTemplate& t, int) override {
        return std::make_unique<DisposedFrame>(d, t, log_);
    }

private:
    Log& log_;
};

TEST(DocumentTemplate, TheFrameIsDisposedOfAfterItsDocumentAlsoWhenOpeningFails) {
    // Both the normal close and the refused opening must give the same three events. With accept
    // false there is no document to close, and the opening itself has to clean up.
    for (const bool accept : {true, false}) {
        Log log;
        DisposedFrames frames(log);
        platform::DocumentTemplate t(
            7, [&] { return std::make_unique<TestDocument>(log, accept); }, &frames);
        platform::Document* doc = t.openDocumentFile(nullptr);
        EXPECT_EQ(doc != nullptr, accept);
        if (doc != nullptr)
            t.closeDocument(doc);
        EXPECT_EQ(log.events,
                  (std::vector<std::string>{"new with frame", "destroyed", "frame disposed"}))
            << accept;
    }
}

TEST(DocumentTemplate, AFrameClosesOnlyWhenItsDocumentAgrees) {
    Log log;
    platform::HeadlessFrameFactory frames;
    platform::DocumentTemplate t(
        7, [&] { return std::make_unique<TestDocument>(log, true); }, &frames);
    auto* doc = static_cast<TestDocument*>(t.openDocumentFile(nullptr));
    // The first close is asked and refused, the second asked and granted, hence two "asked" before
    // "destroyed". Both take effect before postClose() returns, as nothing is pumped in between.
    doc->allowClose = false;
    doc->frame()->postClose();
    EXPECT_EQ(t.documents().size(), 1u);
    doc->allowClose = true;
    doc->frame()->postClose();
    EXPECT_TRUE(t.documents().empty());
    EXPECT_EQ(log.events,
              (std::vector<std::string>{"new with frame", "asked", "asked", "destroyed"}));
}

} // namespace
