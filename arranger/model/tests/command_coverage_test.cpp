/*
 * Gathers the command ids of the resource script's menus and accelerator tables into one set and
 * counts, for each id, how many of five owners claim it. The owners are the document's command map
 * and the four lists below. The count must be exactly 1: an id that nobody answers gives 0, and
 * one that is both mapped and listed gives 2. A command added to a menu or key table therefore
 * needs a handler in the map or an entry in one list, but not both.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <set>

#include "arranger/model/commands/document_commands.h"
#include "arranger/model/testing/state_fixture.h"
#include "platform/rc/resource_script.h"

namespace {

// Ids of the arranger's menus and keys that others answer: the document's
// commands of modes, windows and tools; the object dialogs; the main frame
// and the application.
constexpr int kModesWindowsTools[] = {
    301,   22770, 32903, 32987, 32988, 33002, 33019, 33079, 33104, 33107, 33108, 33109,
    33110, 33111, 33112, 33113, 33114, 33115, 33116, 33117, 33118, 33120, 33121, 33122,
    33123, 33124, 33125, 33133, 33134, 33135, 33136, 33137, 33138, 33270, 33271, 33272,
    33300, 33301, 33356, 33399, 33473, 33507, 33508, 33520, 33521};
// The video effect commands of the object menu, answered by the document's
// video effect commands.
constexpr int kVideoEffects[] = {
    33228, 33229, 33230, 33232, 33233, 33234, 33235, 33236, 33238, 33239, 33240, 33242, 33243,
    33244, 33245, 33246, 33247, 33249, 33250, 33251, 33252, 33253, 33254, 33255, 33256, 33257,
    33258, 33259, 33260, 33261, 33321, 33322, 33323, 33324, 33326, 33327, 33329, 33330, 33331,
    33357, 33358, 33398, 33490, 33491, 33493, 33494, 33495, 33498, 33499, 33500, 33501, 33502,
    33503, 33504, 33505, 33506, 33510, 33511, 33512, 33513, 33514, 33516};
constexpr int kObjectDialogs[] = {32948};
constexpr int kShell[] = {32808, 32832, 32833, 32834, 32835, 32836, 32837, 32838, 32839, 32840,
                          32898, 32899, 32909, 32975, 32983, 32985, 32986, 33021, 33057, 33073,
                          33298, 33307, 33419, 33420, 57606, 57650, 57651, 57664, 57665, 57666};

// Walks the menu tree depth first. An item with id 0 adds nothing itself, yet its children are
// still visited, so commands in nested submenus reach the set too.
void CollectIds(const std::vector<platform::MenuItem>& items, std::set<int>& ids) {
    for (const platform::MenuItem& item : items) {
        if (item.id != 0) {
            ids.insert(item.id);
        }
        CollectIds(item.items, ids);
    }
}

class CommandCoverageTest : public ArrangerStateTest {};

TEST_F(CommandCoverageTest, EveryMenuAndKeyIdHasExactlyOneOwner) {
    std::set<int> ids;
    for (const platform::MenuResource& menu : script().menus()) {
        CollectIds(menu.items, ids);
    }
    for (const platform::AcceleratorTable& table : script().acceleratorTables()) {
        for (const platform::Accelerator& a : table.entries) {
            ids.insert(a.command);
        }
    }
    // With an empty set the loop below would pass without having checked anything.
    ASSERT_FALSE(ids.empty());
    const auto listed = [](const auto& table, int id) {
        return std::find(std::begin(table), std::end(table), id) != std::end(table);
    };
    for (int id : ids) {
        // Each owner adds at most 1, so the sum counts owners and not entries. The check runs from
        // the resources to the owners: ids in the lists that no menu or key uses are not looked
        // at.
        const int owners = (DocumentCommandMap().handles(id) ? 1 : 0) +
                           (listed(kModesWindowsTools, id) ? 1 : 0) +
                           (listed(kVideoEffects, id) ? 1 : 0) +
                           (listed(kObjectDialogs, id) ? 1 : 0) + (listed(kShell, id) ? 1 : 0);
        EXPECT_EQ(owners, 1) << "command " << id;
    }
}

} // namespace
