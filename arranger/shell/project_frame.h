#pragma once

// The window of one open project in the main frame's project area, in its
// least form: a framed child window with the document's title that closes
// through its document. The child frame's skin and the arrangement view
// are built on it by their own code.

#include "platform/ui/core/document_template.h"
#include "platform/ui/mdi_area.h"
#include "platform/ui/window.h"

class CProjectFrame : public platform::Window, public platform::FrameWindow {
public:
    CProjectFrame(platform::Document& document, platform::DocumentTemplate& owner,
                  platform::MdiArea& area);
    ~CProjectFrame() override;

    bool Create(int resourceId);
    platform::Document& document() { return document_; }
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

private:
    platform::Document& document_;
    platform::DocumentTemplate& owner_;
    platform::MdiArea& area_;
    bool active_ = false;
    bool inArea_ = false;
};

class CProjectFrameFactory : public platform::FrameFactory {
public:
    explicit CProjectFrameFactory(platform::MdiArea& area) : area_(area) {}
    std::unique_ptr<platform::FrameWindow> createFrame(platform::Document& document,
                                                       platform::DocumentTemplate& owner,
                                                       int resourceId) override;

private:
    platform::MdiArea& area_;
};
