#pragma once

// The skinned controls on a recording parent window, offscreen, on the
// window layer's manual clock, driven by mouse events as the window system
// delivers them.

#include <vector>

#include "platform/ui/windows/application.h"
#include "platform/ui/windows/synthetic_input.h"
#include "platform/ui/windows/window.h"
#include "skin_fixture.h"
#include "studio/engine/studio_messages.h"

namespace studio::testing {

struct Notice {
    uint32_t msg;
    platform::WParam wparam;
    platform::LParam lparam;
    friend bool operator==(const Notice&, const Notice&) = default;
};

class RecordingParent : public platform::Window {
public:
    std::vector<Notice> notices;
    platform::LResult queryAnswer = 0;
    platform::LResult onMessage(uint32_t msg, platform::WParam wp, platform::LParam lp) override {
        if (msg == platform::WM_COMMAND || msg == platform::WM_HSCROLL ||
            msg == platform::WM_VSCROLL || (msg >= platform::WM_USER && msg < 0xC000)) {
            notices.push_back({msg, wp, lp});
            return msg == WM_SKIN_QUERY_DROP ? queryAnswer : 0;
        }
        return Window::onMessage(msg, wp, lp);
    }
    // The command codes received, in order.
    std::vector<int> Codes() const {
        std::vector<int> c;
        for (const Notice& n : notices)
            if (n.msg == platform::WM_COMMAND)
                c.push_back(static_cast<int>(platform::HiWord(n.wparam)));
        return c;
    }
};

inline void EnsureApp() {
    platform::EnsureUiApplication();
}

class ControlFixture : public SkinFixture {
protected:
    void SetUp() override {
        SkinFixture::SetUp();
        EnsureApp();
        platform::InstallUiClock(&clock);
        ASSERT_TRUE(parent.create("parent", platform::WS_POPUP,
                                  platform::Rect::fromSize(0, 0, 798, 568), nullptr));
        parent.showWindow(platform::SW_SHOW);
    }
    void TearDown() override {
        parent.destroy();
        // A destroyed window leaves the screen only once its hiding is
        // delivered; until then the next test's pointer would land on it.
        platform::UiApplication::processEvents();
        platform::InstallUiClock(nullptr);
        SkinFixture::TearDown();
    }

    template <class C> void Place(C& control, int id, const platform::Rect& r, uint32_t style = 0) {
        ASSERT_TRUE(
            control.create("", platform::WS_CHILD | platform::WS_VISIBLE | style, r, &parent, id));
    }

    using Button = platform::MouseButton;
    static void Mouse(platform::Window* w, platform::MouseInput input, platform::Point p,
                      Button button = Button::Left) {
        platform::SendMouse(w, input, p, button);
    }
    static void Press(platform::Window* w, platform::Point p, Button b = Button::Left) {
        Mouse(w, platform::MouseInput::Press, p, b);
    }
    static void Release(platform::Window* w, platform::Point p, Button b = Button::Left) {
        Mouse(w, platform::MouseInput::Release, p, b);
    }
    static void Move(platform::Window* w, platform::Point p) {
        Mouse(w, platform::MouseInput::Move, p);
    }
    static void Click(platform::Window* w, platform::Point p, Button b = Button::Left) {
        Press(w, p, b);
        Release(w, p, b);
    }
    // A double click as the window system delivers it: down, up, double
    // click, up.
    static void DoubleClick(platform::Window* w, platform::Point p) {
        Click(w, p);
        Mouse(w, platform::MouseInput::DoubleClick, p);
        Release(w, p);
    }
    static void Pump() { platform::DeliverPostedEvents(); }

    platform::ManualClock clock;
    RecordingParent parent;
};

} // namespace studio::testing
