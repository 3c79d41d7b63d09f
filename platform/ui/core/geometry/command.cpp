/*
 * Passes command ids along a route of targets and looks them up in each target's CommandMap.
 * Handlers and update handlers sit in separate tables, searched in the order of registration, so
 * the first range that holds the id decides. With 100 to 199 registered before 150, the range
 * takes 150.
 */
#include "platform/ui/core/geometry/command.h"

namespace platform {

bool RouteCommand(const CommandRoute& route, int id) {
    for (CommandTarget* t : route) {
        if (t && t->onCommand(id))
            return true;
    }
    return false;
}

bool RouteUpdateCommandUI(const CommandRoute& route, CmdUI& ui) {
    for (CommandTarget* t : route) {
        if (t && t->onUpdateCommandUI(ui.id(), ui))
            return true;
    }
    // Reached only when no target answered; CmdUI starts out enabled, so the item must be switched
    // off here.
    ui.enable(false);
    return false;
}

void CommandMap::onRange(int first, int last, Handler h) {
    entries_.push_back({first, last, std::move(h), {}});
}

void CommandMap::onOffered(int id, Handler h, std::function<bool()> acts) {
    entries_.push_back({id, id, std::move(h), acts});
    // acts must not be empty, as this update handler calls it unchecked. It is asked at each
    // update, so the item follows a changing condition.
    onUpdate(id, [acts](int, CmdUI& ui) { ui.enable(acts()); });
}

void CommandMap::onUpdateRange(int first, int last, UpdateHandler h) {
    updates_.push_back({first, last, std::move(h)});
}

void CommandMap::ignore(std::initializer_list<int> ids) {
    for (int id : ids)
        entries_.push_back({id, id, nullptr, {}});
}

bool CommandMap::dispatch(int id) const {
    for (const Entry& e : entries_) {
        if (id >= e.first && id <= e.last) {
            if (e.handler)
                e.handler(id);
            // An ignored id has an empty handler but still counts as handled, which stops
            // RouteCommand from offering it to later targets.
            return true;
        }
    }
    return false;
}

bool CommandMap::dispatchUpdate(int id, CmdUI& ui) const {
    for (const UpdateEntry& e : updates_) {
        if (id >= e.first && id <= e.last) {
            e.handler(id, ui);
            return true;
        }
    }
    // A command with a handler and no update handler is enabled, one that
    // is accepted only to do nothing is not.
    for (const Entry& e : entries_) {
        if (id >= e.first && id <= e.last) {
            ui.enable(e.handler != nullptr);
            return true;
        }
    }
    return false;
}

bool CommandMap::handles(int id) const {
    for (const Entry& e : entries_) {
        if (id >= e.first && id <= e.last)
            return true;
    }
    return false;
}

bool CommandMap::hasHandler(int id) const {
    for (const Entry& e : entries_) {
        if (id >= e.first && id <= e.last)
            return e.handler != nullptr && (!e.acts || e.acts());
    }
    return false;
}

} // namespace platform
