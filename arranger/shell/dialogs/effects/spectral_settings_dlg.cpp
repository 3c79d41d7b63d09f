/*
 * Shows the spectral editor's global parameters in a modeless window and writes each user change
 * straight back to them. A change arrives as WM_COMMAND, goes through ApplySpectralSettingText or
 * ApplySpectralSettingChoice, and the effect these return decides whether the editor analyses
 * again, redraws or does nothing. ShowValues carries the values the other way, with showing_ set
 * so that its own text changes are not taken for input. OK, Cancel and WM_CLOSE end in Close,
 * which informs the editor before the window is destroyed and the object deletes itself.
 */
#include "arranger/shell/dialogs/effects/spectral_settings_dlg.h"

#include <cstdio>

#include "arranger/audio/engine_state.h"
#include "arranger/audio/playback/play_unit.h"
#include "arranger/effects/spectral/spectral_engine.h"
#include "arranger/effects/spectral/spectral_params.h"
#include "arranger/effects/spectral/spectral_settings.h"
#include "arranger/model/commands/document_commands.h"
#include "arranger/model/project/arrangement/play_list_entry.h"
#include "arranger/model/project/arrangement/projekt_info.h"
#include "arranger/model/project/arrangement/records.h"
#include "arranger/model/samples/sample_info.h"
#include "arranger/shell/dialogs/effects/spectral_filter_dlg.h"
#include "platform/ui/controls/controls.h"

using namespace platform;

namespace {

// Text changes count only for these ids; EN_CHANGE from another control is swallowed.
constexpr int kEdits[] = {336, 337, 346, 347, 365};
// ShowValues asks for the check state of these buttons. Clicks are not filtered by this list.
constexpr int kButtons[] = {160, 161, 326, 327, 353, 354, 355, 358, 359, 360, 361, 159, 362,
                            363, 374, 373, 400, 379, 401, 402, 403, 375, 376, 377, 378};

// In an arrangement the project of the first selected entry decides; without a selection the
// answer is false. True needs exactly one track, and that track must not be stereo.
bool MonoSource(ProjektInfo* p) {
    if (p != nullptr && IsArrangement(p)) {
        PlayListEntry* e = FindFirstSelectedEntry(p);
        p = e != nullptr ? e->ple_Projekt : nullptr;
    }
    SampleInfo* t = p != nullptr ? TrackAt(p, 0) : nullptr;
    return t != nullptr && !IsStereo(t) && p->pi_TrackCount == 1;
}

std::string Decimal(int v) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", v);
    return text;
}

} // namespace

CSpectralSettingsDlg::CSpectralSettingsDlg(CSpectralFilterDlg* editor)
    : CBackgroundDlg(486, editor), editor_(editor) {}

CSpectralSettingsDlg::~CSpectralSettingsDlg() = default;

bool CSpectralSettingsDlg::onInitDialog() {
    if (MonoSource(editor_->Projekt()))
        for (int id : {353, 354, 355})
            if (Window* w = getItem(id); w != nullptr && !isButtonChecked(id))
                w->enableWindow(false);
    CBackgroundDlg::onInitDialog();
    HideTemplateHiddenControls(*this, dialogTemplate());
    if (auto* c = dynamic_cast<ComboBoxControl*>(getItem(350)))
        for (int size = 256; size <= 32768; size *= 2)
            c->addString(Decimal(size));
    if (auto* c = dynamic_cast<ComboBoxControl*>(getItem(351)))
        for (int s = 1; s <= 60; ++s)
            c->addString(Decimal(s));
    ShowValues();
    return true;
}

void CSpectralSettingsDlg::ShowValues() {
    const SpectralParams& p = gSpectralParams;
    showing_ = true;
    setItemText(337, Decimal(p.Threshold));
    setItemText(346, Decimal(p.Max_Range));
    setItemText(347, Decimal(p.Min_Range));
    setItemText(365, Decimal(p.Anal_Frames));
    if (auto* c = dynamic_cast<ComboBoxControl*>(getItem(350)))
        c->setCurSel(gSpectralSizes.ResolutionIndex);
    // The list starts at 1, so 8 frames are entry 7.
    if (auto* c = dynamic_cast<ComboBoxControl*>(getItem(351)))
        c->setCurSel(p.Anal_Frames - 1);
    for (int id : kButtons)
        if (SpectralSettingChecked(id))
            checkButton(id, 1);
    showing_ = false;
}

void CSpectralSettingsDlg::OnEdit(int id) {
    const SpectralSettingResult r = ApplySpectralSettingText(id, getItemText(id));
    // The corrected number is written back under showing_, or its EN_CHANGE would come back here
    // as a new edit.
    if (r.corrected) {
        showing_ = true;
        setItemText(id, Decimal(r.value));
        showing_ = false;
    }
    if (r.effect == SpectralSettingEffect::Reanalyse)
        editor_->Reanalyse();
    else if (r.effect == SpectralSettingEffect::Redraw && SpectralCurvesReady() &&
             SpectralParamsChanged())
        editor_->RedrawAll();
}

LResult CSpectralSettingsDlg::onMessage(uint32_t msg, WParam wp, LParam lp) {
    switch (msg) {
    case WM_COMMAND: {
        const int id = static_cast<int>(LoWord(wp));
        const int code = static_cast<int>(HiWord(wp));
        if (id == IDOK || id == IDCANCEL)
            break;
        if (code == EN_CHANGE) {
            if (!showing_)
                for (int e : kEdits)
                    if (e == id)
                        OnEdit(id);
            return 0;
        }
        SpectralSettingEffect effect = SpectralSettingEffect::None;
        if (id == 350 || id == 351) {
            if (code != CBN_SELCHANGE)
                return 0;
            auto* c = dynamic_cast<ComboBoxControl*>(getItem(id));
            const int index = c != nullptr ? c->getCurSel() : -1;
            effect = ApplySpectralSettingChoice(id, index);
            if (c != nullptr)
                c->setCurSel(index);
        } else if (code == BN_CLICKED) {
            effect = ApplySpectralSettingChoice(id);
        }
        if (effect == SpectralSettingEffect::Reanalyse)
            editor_->Reanalyse();
        else if (effect == SpectralSettingEffect::Redraw && SpectralCurvesReady() &&
                 SpectralParamsChanged())
            editor_->RedrawAll();
        return 0;
    }
    case WM_PAINT: {
        // The parameters can change outside this window, so each paint reads them again.
        const LResult r = CBackgroundDlg::onMessage(msg, wp, lp);
        ShowValues();
        return r;
    }
    case WM_CLOSE:
        Close();
        return 0;
    default:
        break;
    }
    return CBackgroundDlg::onMessage(msg, wp, lp);
}

void CSpectralSettingsDlg::onOK() {
    // While something plays, OK does nothing and the window stays open. Cancel has no such check
    // and leaves SpectralRealtime as it is.
    if (Playback().PlayingFlag.load())
        return;
    SpectralRealtime = 0;
    Close();
}

void CSpectralSettingsDlg::onCancel() {
    Close();
}

void CSpectralSettingsDlg::Close() {
    // A second call returns here, so the editor is told only once.
    if (closed_)
        return;
    closed_ = true;
    editor_->SettingsClosed();
    // Destroying the window leads to postNcDestroy, which frees this object, so no member may be
    // touched afterwards.
    destroy();
}

// The object owns itself: it has to come from new, and nobody else may delete it.
void CSpectralSettingsDlg::postNcDestroy() {
    delete this;
}
