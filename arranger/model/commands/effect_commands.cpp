/*
 * Binds the Effects-menu ids and turns a chosen effect into one call of EffectCommandRunner. Plain
 * effects run at once, four commands first ask for a number that is converted to the runner's
 * parameter, and the dialog effects run only after the shell's dialog returns non-zero. Update
 * greys the effect items while no runner is installed and otherwise leaves the decision to a
 * selection rule. Commands 33356 and 33473 stand apart and never reach the runner.
 */
#include "arranger/model/commands/effect_commands.h"

#include <cmath>

#include "arranger/model/commands/document_commands.h"
#include "arranger/model/core/program_settings.h"
#include "arranger/model/core/services.h"
#include "arranger/model/project/arrangement/media_drop.h"
#include "arranger/model/project/arrangement/play_list_entry.h"
#include "arranger/model/project/arrangement/projekt_info.h"

// Tested at each use, so the commands can be bound before a runner is installed.
void (*EffectCommandRunner)(ProjektInfo*, int32_t, float) = nullptr;

namespace {

using platform::CmdUI;
using platform::CommandMap;

// These run with parameter 0; 33133 to 33136 are left out because they ask for a number first.
constexpr int32_t kPlainEffects[] = {33104, 33107, 33108, 33109, 33110, 33111, 33112,
                                     33113, 33114, 33115, 33116, 33117, 33118, 33120,
                                     33121, 33122, 33123, 33125, 33137, 33138};
// The commands whose dialog belongs to the shell.
constexpr int32_t kDialogEffects[] = {33124, 33507, 33508};

void Run(int32_t command, float parameter) {
    if (EffectCommandRunner != nullptr)
        EffectCommandRunner(DocumentCommandProjekt(), command, parameter);
}

// Asks the parameter of the commands that have one; false after cancel.
bool AskParameter(int32_t command, float& parameter) {
    Services& s = CurrentServices();
    ProjektInfo* p = DocumentCommandProjekt();
    switch (command) {
    case 33133: {
        float percent = 100.0f;
        if (!s.RunNumbersDlg(percent, 103, 285, 50.0f, 200.0f))
            return false;
        // The parameter is the inverse of the percentage: 200 gives 0.5 and 50 gives 2.0.
        parameter = 100.0f / percent;
        return true;
    }
    case 33135: {
        float semitones = 0.0f;
        if (!s.RunNumbersDlg(semitones, 104, 286, -12.0f, 12.0f))
            return false;
        // 1.0594 is close to the twelfth root of two, so 12 semitones give about 2, -12 about 0.5
        // and 0 exactly 1.
        parameter = std::pow(1.0594f, semitones);
        return true;
    }
    case 33134: {
        // The proposal is the tempo of the first selected object; without one it is the
        // arrangement's own tempo, which makes the ratio 1.
        PlayListEntry* first = FindFirstSelectedEntry(p);
        float objectTempo = first != nullptr && first->ple_Projekt != nullptr
                                ? static_cast<float>(GetObjectTempo(p, first->ple_Projekt))
                                : static_cast<float>(p->pi_Tempo);
        float songTempo = static_cast<float>(p->pi_Tempo);
        if (!s.RunNumbersExDlg(objectTempo, songTempo, 105, 287, 30.0f, 200.0f))
            return false;
        // An object tempo of 120 against a song tempo of 100 gives 1.2.
        parameter = objectTempo / songTempo;
        return true;
    }
    case 33136: {
        float semitones = 0.0f;
        if (!s.RunNumbersDlg(semitones, 289, 288, -12.0f, 12.0f))
            return false;
        // Unlike 33135, this command passes the semitones on unconverted.
        parameter = semitones;
        return true;
    }
    default:
        parameter = 0.0f;
        return true;
    }
}

void Update(int id, CmdUI& ui) {
    ProjektInfo* p = DocumentCommandProjekt();
    // Tested before the rules, so that no selection can enable an item that has nothing to run it.
    if (EffectCommandRunner == nullptr) {
        ui.enable(false);
        return;
    }
    if (id == 33136 || id == 33138)
        RuleSmi(p, ui);
    else
        RuleSau(p, ui);
}

void Bind(CommandMap& m, int id, CommandMap::Handler h) {
    m.on(id, std::move(h));
    m.onUpdate(id, Update);
}

} // namespace

void AddEffectCommands(CommandMap& m) {
    for (int32_t id : kPlainEffects)
        Bind(m, id, [](int cmd) { Run(cmd, 0.0f); });
    for (int32_t id : {33133, 33134, 33135, 33136}) {
        Bind(m, id, [](int cmd) {
            float parameter = 0.0f;
            if (AskParameter(cmd, parameter))
                Run(cmd, parameter);
        });
    }
    for (int32_t id : kDialogEffects) {
        m.on(id, [](int cmd) {
            if (CurrentServices().RunEffectDialog(static_cast<uint32_t>(cmd),
                                                  DocumentCommandProjekt()) != 0)
                Run(cmd, 0.0f);
        });
        m.onUpdate(id, [](int cmd, CmdUI& ui) {
            // An effect the shell does not offer stays grey whatever the selection; only an
            // offered one goes on to the common rule.
            if (!CurrentServices().OffersEffectDialog(static_cast<uint32_t>(cmd))) {
                ui.enable(false);
                return;
            }
            Update(cmd, ui);
        });
    }
    m.on(33356, [](int) { CurrentServices().RunEffectDialog(33356, DocumentCommandProjekt()); });
    // The tool-tip setting, bit 0x8 of the second option word.
    m.on(33473, [](int) {
        // The bit is flipped first and then read back, so both windows receive the new state.
        OptionFlags2 ^= 0x8;
        const int on = (OptionFlags2 & 0x8) != 0 ? 1 : 0;
        CurrentServices().EnableBpmDlgToolTips(on);
        CurrentServices().EnableVideoPreviewToolTips(on);
    });
    m.onUpdate(33473, [](int, CmdUI& ui) { ui.enable(true); });
    m.onUpdate(33356,
               [](int, CmdUI& ui) { ui.enable(CurrentServices().OffersEffectDialog(33356)); });
}
