#include "platform/ui/core/document_template.h"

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
    platform::DocumentTemplate t(
        7, [&] { return std::make_unique<TestDocument>(log, accept); }, &frames);
    platform::Document* doc = t.openDocumentFile(nullptr);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(log.events, (std::vector<std::string>{"new with frame"}));
    auto* frame = static_cast<platform::HeadlessFrame*>(doc->frame());
    EXPECT_EQ(frame->shows, 1);
    EXPECT_EQ(t.documents().size(), 1u);

    accept = false;
    EXPECT_EQ(t.openDocumentFile(nullptr), nullptr);
    EXPECT_EQ(t.documents().size(), 1u);
    EXPECT_EQ(log.events.back(), "destroyed");
}

TEST(DocumentTemplate, AFrameClosesOnlyWhenItsDocumentAgrees) {
    Log log;
    platform::HeadlessFrameFactory frames;
    platform::DocumentTemplate t(
        7, [&] { return std::make_unique<TestDocument>(log, true); }, &frames);
    auto* doc = static_cast<TestDocument*>(t.openDocumentFile(nullptr));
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
