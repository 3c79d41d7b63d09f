/*
 * Tests how commands and their UI updates travel along a route of targets. Each target logs its
 * name when asked about a command, so the log shows how far routing went before a handler stopped
 * it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/core/geometry/command.h"

using namespace platform;

namespace {

// Logs before dispatching, so targets that decline a command appear too; update requests are not
// logged. The log is borrowed and shared by all targets of a test.
class Target : public CommandTarget {
public:
    Target(std::string n, std::vector<std::string>* log) : name(std::move(n)), log(log) {}
    bool onCommand(int id) override {
        log->push_back(name);
        return map.dispatch(id);
    }
    bool onUpdateCommandUI(int id, CmdUI& ui) override { return map.dispatchUpdate(id, ui); }
    std::string name;
    std::vector<std::string>* log;
    CommandMap map;
};

TEST(CommandRouting, RunsViewDocumentChildMainApplicationUntilHandled) {
    std::vector<std::string> log;
    Target view("view", &log), doc("document", &log), child("child", &log), main("main", &log),
        app("app", &log);
    int handled = 0;
    main.map.on(33298, [&](int) { handled = 33298; });
    app.map.onRange(57616, 57631, [&](int id) { handled = id; });
    doc.map.ignore({32897});
    CommandRoute route{&view, &doc, &child, &main, &app};

    EXPECT_TRUE(RouteCommand(route, 33298));
    EXPECT_EQ(handled, 33298);
    // The application is missing because the main target handled the command first.
    EXPECT_EQ(log, (std::vector<std::string>{"view", "document", "child", "main"}));

    log.clear();
    EXPECT_TRUE(RouteCommand(route, 57619));
    EXPECT_EQ(handled, 57619); // a range handler gets the id
    // The id lies in the application's range 57616 to 57631, so all five targets were asked.
    EXPECT_EQ(log.size(), 5u);

    log.clear();
    EXPECT_TRUE(RouteCommand(route, 32897)); // accepted and ignored
    // The document's ignore entry counts as handling, so routing ends at the second target and no
    // handler runs.
    EXPECT_EQ(log.size(), 2u);
    EXPECT_FALSE(RouteCommand(route, 4242));
}

TEST(CommandRouting, UpdateHandlersEnableCheckAndRename) {
    std::vector<std::string> log;
    Target view("view", &log), main("main", &log);
    bool barShown = true;
    main.map.on(33298, [](int) {});
    main.map.onUpdate(33298, [&](int, CmdUI& ui) { ui.setCheck(barShown ? 1 : 0); });
    // This id has an update handler but no command handler, and the handler's own disabling must
    // survive routing.
    view.map.onUpdate(500, [](int, CmdUI& ui) {
        ui.enable(false);
        ui.setText("Renamed");
    });
    main.map.on(600, [](int) {});
    // The null entry stands for an absent target; routing must pass over it to reach the main one.
    CommandRoute route{&view, nullptr, &main};

    CmdUI bar(33298);
    EXPECT_TRUE(RouteUpdateCommandUI(route, bar));
    EXPECT_EQ(bar.checked(), 1);
    EXPECT_TRUE(bar.enabled());

    CmdUI renamed(500);
    RouteUpdateCommandUI(route, renamed);
    EXPECT_FALSE(renamed.enabled());
    EXPECT_EQ(renamed.text(), "Renamed");

    CmdUI plain(600); // a handler without an update handler is enabled
    // The view knows nothing of 600, so the plain command handler in the main target is what keeps
    // the item enabled.
    EXPECT_TRUE(RouteUpdateCommandUI(route, plain));
    EXPECT_TRUE(plain.enabled());

    CmdUI orphan(700); // nobody handles it: disabled
    EXPECT_FALSE(RouteUpdateCommandUI(route, orphan));
    EXPECT_FALSE(orphan.enabled());
}

} // namespace
