#pragma once

// The progress bar window the CD-R calls report to: two lines of text, a
// range and a position, steps, a pump that lets the user press Cancel, and
// the Cancel button itself. The dialogs give a real window; without one a
// headless bar records the calls.

#include <cstdint>
#include <string>
#include <vector>

namespace studio {

class CdrBar {
public:
    virtual ~CdrBar() = default;
    // line 0 or 1
    virtual void SetText(int line, const std::string& text) = 0;
    virtual void SetRange(uint32_t range) = 0;
    virtual void SetPosition(uint32_t position) = 0;
    virtual void Step(uint32_t amount) = 0;
    // Handles pending input; true when Cancel has been pressed.
    virtual bool Pump() = 0;
    virtual bool Cancelled() const = 0;
    virtual void EnableCancel(bool enable) = 0;
};

class HeadlessCdrBar : public CdrBar {
public:
    void SetText(int line, const std::string& text) override {
        log.push_back("text " + std::to_string(line) + " " + text);
        texts[line & 1] = text;
    }
    void SetRange(uint32_t r) override {
        range = r;
        log.push_back("range " + std::to_string(r));
    }
    void SetPosition(uint32_t p) override {
        position = p;
        log.push_back("position " + std::to_string(p));
    }
    void Step(uint32_t amount) override {
        position += amount;
        ++steps;
    }
    bool Pump() override {
        ++pumps;
        if (cancelAtPump > 0 && pumps >= cancelAtPump)
            cancelled = true;
        return cancelled;
    }
    bool Cancelled() const override { return cancelled; }
    void EnableCancel(bool enable) override {
        cancelEnabled = enable;
        log.push_back(enable ? "cancel on" : "cancel off");
    }

    std::vector<std::string> log;
    std::string texts[2];
    uint32_t range = 0;
    uint32_t position = 0;
    int steps = 0;
    int pumps = 0;
    int cancelAtPump = 0; // Cancel is pressed at this pump (0 never)
    bool cancelled = false;
    bool cancelEnabled = true;
};

} // namespace studio
