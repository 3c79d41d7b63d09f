/*
 * Runs two dialogs: one picks the video compressor for an AVI conversion, the other the format row
 * of a WMA export. ChooseVideoCompressor first fills a compressor dialog that is not shown, to
 * learn whether a preferred compressor is listed, and shows a second one if not. The combo
 * position serves as an index into listed_, so both are filled together and in the same order. The
 * WMA dialog keeps its choice in row_, read through GetFormatIndex, while Auto Play goes to the
 * global WmaAutoPlay.
 */
#include "arranger/shell/dialogs/media/codec_dialogs.h"

#include <cstdio>
#include <ctime>

#include "arranger/audio/import/mpeg_codec.h"
#include "arranger/model/core/program_settings.h"
#include "arranger/model/project/arrangement/projekt_info.h"
#include "arranger/shell/host/frame_host.h"
#include "libs/paths/paths.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/core/messages/messages.h"
#include "resources/arranger/resource.h"

using namespace platform;

int WmaAutoPlay = 1;

namespace {

// Compressors whose names begin with an earlier entry are preferred.
constexpr const char* kPreferredNames[] = {"Indeo\xAE video 5", "Intel Indeo\xAE Video Raw R1",
                                           "Intel Indeo(R) Video R3"};

// Windows-1252, as every text of the program.
constexpr const char* kDefaultDescription = "Export\xE9 avec Brivio";

// Null when the control does not exist or is not a combo box, so callers test the result before
// use.
ComboBoxControl* Combo(const Dialog& d, int id) {
    return dynamic_cast<ComboBoxControl*>(d.getItem(id));
}

} // namespace

CCompressorSelectDlg::CCompressorSelectDlg(int kind, Window* parent)
    : Dialog(IDD_COMPRESSOR_SELECT, parent), kind_(kind) {}

// Kinds other than kVideoCompressorKind get an empty list, hence no preferred compressor and no
// selection.
const VideoCompressor* CCompressorSelectDlg::FillCompressorList() {
    listed_ = kind_ == kVideoCompressorKind ? VideoCompressors() : std::vector<VideoCompressor>{};
    const VideoCompressor* preferred = nullptr;
    size_t best = std::size(kPreferredNames);
    for (const VideoCompressor& c : listed_) {
        // Tests just the names ranked before the best match so far. If a match for entry 2 comes
        // first, best becomes 2 and a later match for entry 0 still replaces it; after that best
        // is 0 and the loop no longer runs.
        for (size_t k = 0; k < best; ++k) {
            if (std::string(c.friendlyName).rfind(kPreferredNames[k], 0) == 0) {
                // Looked up by code rather than taken as &c: a pointer into listed_ would dangle
                // once the dialog is gone, and ChooseVideoCompressor returns this one after its
                // probe is destroyed.
                preferred = FindVideoCompressor(c.fourcc);
                best = k;
                break;
            }
        }
    }
    if (ComboBoxControl* box = Combo(*this, IDC_COMPRESSOR_LIST)) {
        box->resetContent();
        // Without a preferred compressor the first entry is selected.
        int select = 0;
        for (size_t i = 0; i < listed_.size(); ++i) {
            box->addString(listed_[i].friendlyName);
            if (preferred && std::string(listed_[i].fourcc) == preferred->fourcc)
                select = static_cast<int>(i);
        }
        if (!listed_.empty())
            box->setCurSel(select);
    }
    return preferred;
}

const VideoCompressor* CCompressorSelectDlg::EnumerateCompressors() {
    return FillCompressorList();
}

bool CCompressorSelectDlg::onInitDialog() {
    Dialog::onInitDialog();
    FillCompressorList();
    TakeSelection();
    return true;
}

// With no combo, no selection or a position outside listed_, selected_ becomes null, which callers
// take as no choice.
void CCompressorSelectDlg::TakeSelection() {
    ComboBoxControl* box = Combo(*this, IDC_COMPRESSOR_LIST);
    const int sel = box ? box->getCurSel() : -1;
    selected_ = sel >= 0 && sel < static_cast<int>(listed_.size())
                    ? FindVideoCompressor(listed_[static_cast<size_t>(sel)].fourcc)
                    : nullptr;
}

void CCompressorSelectDlg::onOK() {
    TakeSelection();
    Dialog::onOK();
}

LResult CCompressorSelectDlg::onMessage(uint32_t msg, WParam wp, LParam lp) {
    if (msg == WM_COMMAND && LoWord(wp) == IDC_COMPRESSOR_LIST &&
        (HiWord(wp) == CBN_CLOSEUP || HiWord(wp) == CBN_SELCHANGE)) {
        // Keeps selected_ in step with the combo while the dialog is open; onOK reads it once more
        // before closing.
        TakeSelection();
        return 0;
    }
    return Dialog::onMessage(msg, wp, lp);
}

const VideoCompressor* ChooseVideoCompressor() {
    CCompressorSelectDlg probe(kVideoCompressorKind, nullptr);
    if (const VideoCompressor* preferred = probe.EnumerateCompressors())
        return preferred;
    CCompressorSelectDlg dlg(kVideoCompressorKind, MainFrameWindow());
    if (dlg.doModal() != IDOK)
        return nullptr;
    return dlg.GetSelectedCompressor();
}

// The WMA dialog.

CAudioCodecDlg::CAudioCodecDlg(ProjektInfo* projekt, int formatRow, Window* parent)
    : CPaintedDlg(IDD_AUDIO_CODEC, parent), projekt_(projekt),
      row_(formatRow >= 0 && formatRow < kWmaFormatRows ? formatRow : 42) {}

std::string CAudioCodecDlg::FormatRowText(int row) {
    return WmaFormatLine(row);
}

bool CAudioCodecDlg::onInitDialog() {
    CPaintedDlg::onInitDialog();
    if (ComboBoxControl* box = Combo(*this, IDC_CODEC_FORMAT)) {
        box->resetContent();
        for (int i = 0; i < kWmaFormatRows; ++i)
            box->addString(FormatRowText(i));
        box->setCurSel(row_);
    }
    // The title proposed is the project's file name up to its last dot, so "mix.final.ext" gives
    // "mix.final". Without a project it stays empty.
    char title[kMaxPath] = "";
    if (projekt_ != nullptr) {
        GetFileNamePart(projekt_->pi_Name, title);
        if (char* dot = std::strrchr(title, '.'))
            *dot = 0;
    }
    setItemText(IDC_CODEC_TITLE, title);
    setItemText(IDC_CODEC_DESCRIPTION, kDefaultDescription);
    const std::time_t now = std::time(nullptr);
    char date[16] = "";
    std::strftime(date, sizeof date, "%m/%d/%y", std::localtime(&now));
    setItemText(IDC_CODEC_RIGHTS, date);
    checkButton(IDC_CODEC_NO_LOCK, 1);
    checkButton(IDC_CODEC_AUTO_PLAY, WmaAutoPlay ? 1 : 0);
    // Without a project there is nothing to describe, so the text and rights fields are disabled;
    // the format list and Auto Play stay usable.
    if (projekt_ == nullptr) {
        for (int id :
             {IDC_CODEC_TITLE, IDC_CODEC_AUTHOR, IDC_CODEC_DESCRIPTION, IDC_CODEC_RIGHTS,
              IDC_CODEC_ALBUM, IDC_CODEC_SONG, IDC_CODEC_GENRE, IDC_CODEC_ALBUM_URL,
              IDC_CODEC_PROMOTION_URL, IDC_CODEC_NO_LOCK, IDC_CODEC_LOCAL, IDC_CODEC_PORTABLE})
            if (Window* w = getItem(id))
                w->enableWindow(false);
    }
    return true;
}

LResult CAudioCodecDlg::onMessage(uint32_t msg, WParam wp, LParam lp) {
    if (msg == WM_COMMAND && LoWord(wp) == IDC_CODEC_FORMAT && HiWord(wp) == CBN_SELCHANGE) {
        if (ComboBoxControl* box = Combo(*this, IDC_CODEC_FORMAT); box && box->getCurSel() >= 0)
            row_ = box->getCurSel();
        return 0;
    }
    return CPaintedDlg::onMessage(msg, wp, lp);
}

void CAudioCodecDlg::onOK() {
    if (ComboBoxControl* box = Combo(*this, IDC_CODEC_FORMAT); box && box->getCurSel() >= 0)
        row_ = box->getCurSel();
    // Stored on OK alone, so Cancel leaves the previous Auto Play choice in force.
    WmaAutoPlay = isButtonChecked(IDC_CODEC_AUTO_PLAY) ? 1 : 0;
    CPaintedDlg::onOK();
}

void CAudioCodecDlg::GetFormatIndex(int* row) const {
    if (row != nullptr)
        *row = row_;
}

// Cancel leaves MSAParamSet as it was. A value outside the table is proposed as row 42, and OK
// then stores the row chosen in its place.
void RunAudioCodecDlg() {
    CAudioCodecDlg dlg(nullptr, MSAParamSet, MainFrameWindow());
    if (dlg.doModal() == IDOK)
        dlg.GetFormatIndex(&MSAParamSet);
}
