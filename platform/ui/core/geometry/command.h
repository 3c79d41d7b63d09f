#pragma once

#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// What an update handler may change on a menu item or button before it is
// shown: enabled, checked and the text. A handler that leaves it alone marks
// nothing; `handled()` tells whether any target answered.
class CmdUI {
public:
    explicit CmdUI(int id) : id_(id) {}

    int id() const { return id_; }
    void enable(bool on = true) {
        enabled_ = on;
        handled_ = true;
    }
    void setCheck(int state = 1) {
        checked_ = state;
        handled_ = true;
    }
    void setText(std::string text) {
        text_ = std::move(text);
        handled_ = true;
    }

    bool handled() const { return handled_; }
    bool enabled() const { return enabled_; }
    int checked() const { return checked_; }
    const std::optional<std::string>& text() const { return text_; }

private:
    int id_;
    bool handled_ = false;
    bool enabled_ = true;
    int checked_ = 0;
    std::optional<std::string> text_;
};

// One link of the command routing (view, document, child frame, main
// frame, application). `onCommand` returns whether the target handled the
// id; `onUpdateCommandUI` returns whether it answered for the id.
class CommandTarget {
public:
    virtual ~CommandTarget() = default;
    virtual bool onCommand(int id) { return false; }
    virtual bool onUpdateCommandUI(int id, CmdUI& ui) { return false; }
};

// The targets of one routing, in order; null links are skipped.
using CommandRoute = std::vector<CommandTarget*>;

// Offers the command to each target in order until one handles it.
bool RouteCommand(const CommandRoute& route, int id);
// Asks each target in order until one answers; the state is in ui. A
// command that nobody handles and nobody answers for is shown disabled,
// as menus do with commands that have no handler.
bool RouteUpdateCommandUI(const CommandRoute& route, CmdUI& ui);

// A table of command handlers of one target: single ids and ranges (a range
// handler receives the id), as a message map lists them.
class CommandMap {
public:
    using Handler = std::function<void(int id)>;
    using UpdateHandler = std::function<void(int id, CmdUI&)>;

    void on(int id, Handler h) { onRange(id, id, std::move(h)); }
    // A handler that acts only while acts() holds (an operation that may not
    // be built); its item is enabled exactly then.
    void onOffered(int id, Handler h, std::function<bool()> acts);
    void onRange(int first, int last, Handler h);
    void onUpdate(int id, UpdateHandler h) { onUpdateRange(id, id, std::move(h)); }
    void onUpdateRange(int first, int last, UpdateHandler h);
    // Ids that are accepted and do nothing; their items show disabled.
    void ignore(std::initializer_list<int> ids);

    bool dispatch(int id) const;
    bool dispatchUpdate(int id, CmdUI& ui) const;
    bool handles(int id) const;
    // Whether the id has a handler that acts (not one accepted to do nothing).
    bool hasHandler(int id) const;

private:
    struct Entry {
        int first, last;
        Handler handler;
        std::function<bool()> acts; // empty: always
    };
    struct UpdateEntry {
        int first, last;
        UpdateHandler handler;
    };
    std::vector<Entry> entries_;
    std::vector<UpdateEntry> updates_;
};

} // namespace platform
