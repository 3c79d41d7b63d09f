// The view commands that the data model's range, cursor and marking
// functions carry out.

#include "arranger/model/core/app_state.h"
#include "arranger/model/project/arrangement/projekt_info.h"
#include "arranger/model/project/document/ranges_cursors.h"
#include "arranger/shell/view/arrange_tracks.h"

// Looks a command id up in a table of id ranges, both ends included, then turns it into a key or
// bar number by subtraction and calls the model. The runner asks the table first, so a branch
// takes effect only for ids the table holds.
bool RunsModelViewCommand(int id) {
    for (const ViewCommandRange& r : kModelViewCommands)
        if (id >= r.first && id <= r.last)
            return true;
    return false;
}

// True means the id belongs here, not that something was done: a null project gives true as well.
bool RunModelViewCommand(ProjektInfo* p, int id) {
    if (!RunsModelViewCommand(id))
        return false;
    if (p == nullptr)
        return true;
    // Consecutive ids become numbers from 1: 32820 gives key 1, 32829 gives key 10.
    if (id >= 32820 && id <= 32829)
        StoreRangeKey(p, id - 32819);
    else if (id == 32830)
        StoreRangeKey(p, 12);
    else if (id >= 32831 && id <= 32840)
        MarkBar(p, id - 32830);
    else if (id == 32842)
        StoreCursorKey(p, 11, 0);
    else if (id >= 32843 && id <= 32851)
        StoreCursorKey(p, id - 32842, 0);
    else if (id == 32852)
        StoreCursorKey(p, 10, 0);
    else if (id >= 32853 && id <= 32862)
        MarkFromBar(p, id - 32852);
    else if (id == 32874)
        MoveMarkedRangeLeft(p, 4, 0);
    else if (id == 32875)
        MoveMarkedRangeRight(p, 4, 0);
    else if (id == 32876)
        SetMarkedRange(p, &p->pi_MarkedRange, &p->pi_PreviousMarkedRange);
    else if (id == 32923)
        RunRangeDialog131(p);
    else if (id == 32924)
        RunRangeDialog112(p);
    return true;
}
