/*
 * Checks that no command of the main frame's menus or accelerators is enabled while nothing would
 * carry it out. The ids are gathered from the program's resource script, and the frame is asked
 * about each one twice: first for its enabled state, then for a handler. The same walk runs with
 * no project, with a sample project and with an arrangement open, since an item's state can depend
 * on what is open.
 */
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "arranger/shell/tests/arrange_fixture.h"
#include "platform/rc/resource_script.h"
#include "platform/ui/windows/resources.h"

using namespace platform;

namespace {

void CollectIds(const std::vector<MenuItem>& items, std::set<int>& ids) {
    for (const MenuItem& item : items) {
        // Entries with id 0 and popups add no id, but the children of every entry are still
        // walked, to whatever depth the menus nest.
        if (item.id != 0 && !item.popup)
            ids.insert(item.id);
        CollectIds(item.items, ids);
    }
}

// Every id of the frame's menus, the object and display popups and the
// accelerator tables.
std::set<int> MenuAndKeyIds() {
    const ResourceScript& script = theApp.OwnResources().script();
    std::set<int> ids;
    for (const MenuResource& menu : script.menus())
        CollectIds(menu.items, ids);
    for (const AcceleratorTable& table : script.acceleratorTables())
        for (const Accelerator& a : table.entries)
            ids.insert(a.command);
    return ids;
}

enum class Open { Nothing, SampleProject, Arrangement };

struct State {
    const char* name;
    Open open;
};

void PrintTo(const State& s, std::ostream* os) {
    *os << s.name;
}

// The program as it runs: its own neighbours, which offer only what is built.
class CommandCoverageTest : public ArrangeWindowTest, public ::testing::WithParamInterface<State> {
protected:
    void SetUp() override {
        ArrangeWindowTest::SetUp();
        // plain is a member of the test, so TearDown must install the fixture's neighbours again
        // before it is destroyed.
        InstallNeighbours(&plain);
    }
    void TearDown() override {
        InstallNeighbours(&neighbours);
        ArrangeWindowTest::TearDown();
    }
    ShellNeighbours plain;
};

TEST_P(CommandCoverageTest, NoEnabledItemWithoutAHandler) {
    switch (GetParam().open) {
    case Open::Nothing:
        break;
    case Open::SampleProject:
        ASSERT_NE(OpenSample(4410), nullptr);
        break;
    case Open::Arrangement:
        ASSERT_NE(OpenArrangement(4), nullptr);
        break;
    }
    const std::set<int> ids = MenuAndKeyIds();
    ASSERT_GT(ids.size(), 100u);
    std::ostringstream idle;
    int enabled = 0;
    for (int id : ids) {
        CmdUI ui(id);
        // An id that nobody answers for, or that is greyed, cannot be chosen and so needs no
        // handler.
        if (!g_pMainFrame->routeUpdateCommandUI(ui) || !ui.enabled())
            continue;
        ++enabled;
        if (!g_pMainFrame->RouteHasHandler(id))
            idle << ' ' << id;
    }
    EXPECT_EQ(idle.str(), "") << "enabled with nothing to carry them out";
    EXPECT_GT(enabled, 10) << "the walk reached the handlers at all";
}

INSTANTIATE_TEST_SUITE_P(States, CommandCoverageTest,
                         ::testing::Values(State{"NoProject", Open::Nothing},
                                           State{"SampleProject", Open::SampleProject},
                                           State{"Arrangement", Open::Arrangement}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
