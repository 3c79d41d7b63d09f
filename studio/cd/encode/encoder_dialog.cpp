/*
 * Lets the user choose an encoder and its settings, then carries them into an offline render.
 * CEncoderDlg fills its controls from public members and onOK reads them back, so Settings() is
 * complete once doModal has returned IDOK. The WMA options dialog hands back a single table row
 * through GetFormat. During a render the installed EncodeRunHost pumps events and reports Esc or
 * the progress window's Stop flag. EncodeSongWithDialog joins these steps, and its host and
 * progress window must outlive the render call.
 */
#include "studio/cd/encode/encoder_dialog.h"

#include "platform/profile/folders.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/core/messages/key_state.h"
#include "platform/ui/core/messages/messages.h"
#include "platform/ui/windows/application.h"
#include "resources/studio/encode_ids.h"
#include "studio/cd/encode/encode_backends.h"
#include "studio/cd/encode/encode_formats.h"
#include "studio/engine/program/studio_strings.h"
#include "studio/lists/missing_file_dialog.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace studio {

namespace {

using platform::BN_CLICKED;
using platform::ComboBoxControl;
using platform::HiWord;
using platform::LoWord;

// One radio button: the encoder code it stands for, its control id and which of the three option
// controls it enables. UpdateControls finds a row by code, onMessage by id, so both must stay
// unique in kRadios.
struct RadioRow {
    int32_t code;
    int id;
    bool mp3List, mp2List, options;
};
constexpr RadioRow kRadios[] = {
    {kEncodeWave, IDC_ENC_WAVE, false, false, false},
    {kEncodeBladeMp3, IDC_ENC_BLADE, true, false, false},
    {kEncodeMp3, IDC_ENC_QDESIGN, true, false, false},
    {kEncodeWma, IDC_ENC_WMA, false, false, true},
    {kEncodeMp2, IDC_ENC_MP2, false, true, false},
};

// The error_code overload makes a failed lookup return false instead of throwing.
bool IsFolder(const std::string& path) {
    std::error_code ec;
    return !path.empty() && std::filesystem::is_directory(path, ec);
}

// "/a/b" and "/a/b/" both give "/a/b/". An empty folder stays empty, since a lone slash would name
// the root.
std::string WithSeparator(std::string folder) {
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    return folder;
}

// The folder chooser under the encoder's title.
class EncoderFolderDialog : public CFolderDialog {
public:
    using CFolderDialog::CFolderDialog;
    bool onInitDialog() override {
        const bool focus = CFolderDialog::onInitDialog();
        setText(LoadResString(IDS_ENCODE_FOLDER_TITLE));
        return focus;
    }
};

} // namespace

CEncoderDlg::CEncoderDlg(platform::Window* parent)
    : Dialog(IDD_ENCODER, parent), myMusicFolder(platform::DataFolder("Tracvel") + "/My Music") {}

bool CEncoderDlg::onInitDialog() {
    const bool focus = Dialog::onInitDialog();
    // The empty default fails this test as well, so a new dialog starts in My Music.
    if (!IsFolder(m_szOutputFolder))
        m_szOutputFolder = WithSeparator(myMusicFolder);
    setItemText(IDC_ENC_FOLDER, m_szOutputFolder);
    setItemText(IDC_ENC_PRESET, m_szPresetName);
    // The lines are plain numbers because onOK turns the chosen one back into a rate with atoi.
    // Their order must match kMp3ListKbps, where UpdateControls looks up the position to select.
    if (auto* mp3 = dynamic_cast<ComboBoxControl*>(getItem(IDC_ENC_MP3_RATE)))
        for (int32_t k : kMp3ListKbps)
            mp3->addString(std::to_string(k));
    if (auto* mp2 = dynamic_cast<ComboBoxControl*>(getItem(IDC_ENC_MP2_RATE)))
        for (int32_t k : kMp2ListKbps)
            mp2->addString(std::to_string(k));
    UpdateControls();
    return focus;
}

// Redraws the choice from m_nEncoder. With kEncodeWma both rate lists are disabled and the WMA
// options enabled. An unknown code checks no radio and leaves the enabled states as they were.
void CEncoderDlg::UpdateControls() {
    for (const RadioRow& r : kRadios)
        checkButton(r.id, 0);
    const RadioRow* row = nullptr;
    for (const RadioRow& r : kRadios)
        if (r.code == m_nEncoder)
            row = &r;
    if (row) {
        checkButton(row->id, 1);
        if (platform::Window* w = getItem(IDC_ENC_MP3_RATE))
            w->enableWindow(row->mp3List);
        if (platform::Window* w = getItem(IDC_ENC_MP2_RATE))
            w->enableWindow(row->mp2List);
        if (platform::Window* w = getItem(IDC_ENC_WMA_OPTIONS))
            w->enableWindow(row->options);
        if (platform::Window* w = getItem(platform::IDOK))
            w->enableWindow(true);
    }
    // A rate missing from the list selects nothing (-1), and onOK then keeps m_nMp3Bitrate
    // unchanged.
    if (auto* mp3 = dynamic_cast<ComboBoxControl*>(getItem(IDC_ENC_MP3_RATE))) {
        const auto at = std::find(kMp3ListKbps.begin(), kMp3ListKbps.end(), m_nMp3Bitrate);
        mp3->setCurSel(at == kMp3ListKbps.end() ? -1 : static_cast<int>(at - kMp3ListKbps.begin()));
    }
    // The member counts from 1 and the list from 0: the default 9 selects position 8.
    if (auto* mp2 = dynamic_cast<ComboBoxControl*>(getItem(IDC_ENC_MP2_RATE)))
        mp2->setCurSel(m_nMp2BitrateIndex - 1);
}

void CEncoderDlg::onOK() {
    if (auto* mp3 = dynamic_cast<ComboBoxControl*>(getItem(IDC_ENC_MP3_RATE))) {
        const int sel = mp3->getCurSel();
        if (sel >= 0)
            m_nMp3Bitrate = std::atoi(mp3->getLBText(sel).c_str());
    }
    if (auto* mp2 = dynamic_cast<ComboBoxControl*>(getItem(IDC_ENC_MP2_RATE)))
        m_nMp2BitrateIndex = mp2->getCurSel() + 1;
    m_szPresetName = getItemText(IDC_ENC_PRESET).substr(0, 255);
    endDialog(platform::IDOK);
}

void CEncoderDlg::OnBrowse() {
    EncoderFolderDialog chooser(m_szOutputFolder, nullptr);
    if (chooser.doModal() != platform::IDOK || chooser.Folder().empty())
        return;
    m_szOutputFolder = WithSeparator(chooser.Folder()).substr(0, 259);
    setItemText(IDC_ENC_FOLDER, m_szOutputFolder);
}

void CEncoderDlg::OnWmaOptions() {
    CWmaOptionsDlg options(m_nWmaFormat, this);
    if (options.doModal() == platform::IDOK)
        options.GetFormat(&m_nWmaFormat);
}

// A radio click stores its code before UpdateControls, which draws from that member. Clicks on
// other ids, OK and Cancel among them, go on to Dialog.
platform::LResult CEncoderDlg::onMessage(uint32_t msg, platform::WParam wp, platform::LParam lp) {
    if (msg == platform::WM_COMMAND && HiWord(wp) == BN_CLICKED) {
        const int id = static_cast<int>(LoWord(wp));
        for (const RadioRow& r : kRadios)
            if (r.id == id) {
                m_nEncoder = r.code;
                UpdateControls();
                return 0;
            }
        if (id == IDC_ENC_BROWSE) {
            OnBrowse();
            return 0;
        }
        if (id == IDC_ENC_WMA_OPTIONS) {
            OnWmaOptions();
            return 0;
        }
    }
    return Dialog::onMessage(msg, wp, lp);
}

// Turns the 1-based MP2 index into a rate: 9 reads kMp2ListKbps[8], and an index outside 1 to 14
// gives 0 instead of reading beyond the table. The encoder code goes into mp3Encoder whatever its
// format. Folder and preset name are not part of the result.
EncoderSettings CEncoderDlg::Settings() const {
    EncoderSettings s;
    s.mp3Encoder = m_nEncoder;
    s.mp3Bitrate = m_nMp3Bitrate;
    s.mp2Bitrate = m_nMp2BitrateIndex >= 1 && m_nMp2BitrateIndex <= 14
                       ? kMp2ListKbps[static_cast<size_t>(m_nMp2BitrateIndex - 1)]
                       : 0;
    s.wmaSetting = m_nWmaFormat;
    return s;
}

CWmaOptionsDlg::CWmaOptionsDlg(int32_t formatRow, platform::Window* parent, std::time_t now)
    : Dialog(IDD_WMA_OPTIONS, parent), format_(formatRow) {
    std::tm local{};
    localtime_r(&now, &local);
    char date[16];
    std::strftime(date, sizeof date, "%m/%d/%y", &local);
    copyright = date;
}

// After construction format_ changes only here, together with the three values of its table row. A
// row outside the table, such as -1 for no selection, changes nothing, so the earlier choice
// stands.
void CWmaOptionsDlg::TakeRow(int32_t row) {
    if (row < 0 || row >= kWmaFormatRows)
        return;
    format_ = row;
    bitRate = WmaFormatTable[row].bitRate;
    rate = WmaFormatTable[row].rate;
    channels = WmaFormatTable[row].channels;
}

bool CWmaOptionsDlg::onInitDialog() {
    const bool focus = Dialog::onInitDialog();
    if (auto* list = dynamic_cast<ComboBoxControl*>(getItem(IDC_WMA_FORMAT))) {
        for (int row = 0; row < kWmaFormatRows; ++row)
            list->addString(WmaFormatLine(row));
        list->setCurSel(format_);
    }
    // Without this call bitRate, rate and channels would stay 0 until the list is closed or OK is
    // pressed.
    TakeRow(format_);
    return focus;
}

void CWmaOptionsDlg::doDataExchange(platform::DataExchange& dx) {
    ddxText(dx, IDC_WMA_TITLE, title);
    ddxText(dx, IDC_WMA_AUTHOR, author);
    ddxText(dx, IDC_WMA_DESCRIPTION, description);
    ddxText(dx, IDC_WMA_COPYRIGHT, copyright);
    ddxText(dx, IDC_WMA_ALBUM, album);
    ddxText(dx, IDC_WMA_TRACK, track);
    ddxText(dx, IDC_WMA_GENRE, genre);
    ddxText(dx, IDC_WMA_COVER_URL, coverUrl);
    ddxText(dx, IDC_WMA_PROMOTION_URL, promotionUrl);
}

void CWmaOptionsDlg::OnFormatCloseUp() {
    if (auto* list = dynamic_cast<ComboBoxControl*>(getItem(IDC_WMA_FORMAT)))
        TakeRow(list->getCurSel());
}

void CWmaOptionsDlg::onOK() {
    // A row chosen by keys, with the list closed, counts as well.
    OnFormatCloseUp();
    Dialog::onOK();
}

void CWmaOptionsDlg::GetFormat(int32_t* row) const {
    if (row)
        *row = format_;
}

platform::LResult CWmaOptionsDlg::onMessage(uint32_t msg, platform::WParam wp,
                                            platform::LParam lp) {
    if (msg == platform::WM_COMMAND && LoWord(wp) == IDC_WMA_FORMAT &&
        HiWord(wp) == platform::CBN_CLOSEUP) {
        OnFormatCloseUp();
        return 0;
    }
    return Dialog::onMessage(msg, wp, lp);
}

CRenderProgressDlg::CRenderProgressDlg(platform::Window* parent)
    : Dialog(IDD_RENDER_PROGRESS, parent) {}

bool CRenderProgressDlg::Create() {
    return createModeless();
}

// Clears the flag so that a window created again does not start as stopped, then centres it over
// the main window, 10 above its bottom edge. A main window at left 100, 800 wide, with its bottom
// at 700, and a progress window of 300 by 120 give left 350 and top 570.
bool CRenderProgressDlg::onInitDialog() {
    stopped_ = false;
    const bool focus = Dialog::onInitDialog();
    platform::Window* main = parentWindow();
    if (main && main->exists()) {
        const platform::Rect m = main->screenRect();
        const platform::Rect own = screenRect();
        const int left = m.left + (m.width() - own.width()) / 2;
        const int top = m.bottom - own.height() - 10;
        moveWindow(left, top, own.width(), own.height());
    }
    return focus;
}

void CRenderProgressDlg::SetText(int stringId) {
    text_ = LoadResString(stringId);
    setItemText(IDC_PROGRESS_TEXT, text_);
}

// Asks for the window's existence before destroying it, so the result is true just for the call
// that closed it; a repeated call returns false.
bool CRenderProgressDlg::CloseIfStopped() {
    if (!stopped_)
        return false;
    const bool existed = exists();
    destroy();
    return existed;
}

void CRenderProgressDlg::DisableStop() {
    if (platform::Window* stop = getItem(platform::IDCANCEL))
        stop->enableWindow(false);
}

// Leaves the window open and just records the request, which the render learns through
// EncodeRunHost::StopPressed. The disabled button takes no second press meanwhile.
void CRenderProgressDlg::onCancel() {
    DisableStop();
    stopped_ = true;
}

// Dispatches waiting events, without which a click on Stop would not reach onCancel during the
// render.
void EncodeRunHost::PumpEvents() {
    platform::UiApplication::processEvents();
}

bool EncodeRunHost::EscDown() {
    return platform::IsAsyncKeyDown(platform::VK_ESCAPE);
}

bool EncodeRunHost::StopPressed() {
    return progress_ && progress_->exists() && progress_->IsStopped();
}

// The format just presets the radio: the user may pick another, and the settings then carry that
// encoder's code. On cancel *settings is left untouched, and a null pointer is accepted.
bool AskEncoderSettings(EncodedFormat format, EncoderSettings* settings) {
    CEncoderDlg dlg(nullptr);
    dlg.m_nEncoder = format == EncodedFormat::Wma   ? kEncodeWma
                     : format == EncodedFormat::Mp2 ? kEncodeMp2
                                                    : kEncodeBladeMp3;
    if (dlg.doModal() != platform::IDOK)
        return false;
    if (settings)
        *settings = dlg.Settings();
    return true;
}

// The output goes to path; the folder and preset name entered in the dialog are not read here. A
// cancelled dialog or a progress window that cannot be created returns before the render host is
// changed.
bool EncodeSongWithDialog(CSetupBank* bank, const char* path, platform::Window* main,
                          const std::string& progressText) {
    CEncoderDlg dlg(main);
    if (dlg.doModal() != platform::IDOK)
        return false;
    const EncoderSettings settings = dlg.Settings();
    CRenderProgressDlg progress(main);
    if (!progress.Create())
        return false;
    progress.setItemText(IDC_PROGRESS_TEXT, progressText);
    EncodeRunHost host(&progress);
    // The new host lives in this function's frame, so the previous one has to be put back before
    // returning, or a pointer to a dead object would remain installed. An early return added
    // between the two calls would break that.
    RenderHost* previous = GetRenderHost();
    SetRenderHost(&host);
    SetEncoderBackend(&GetStudioEncoders());
    bool done = false;
    switch (dlg.m_nEncoder) {
    case kEncodeWave:
        done = RenderToWave(bank, path);
        break;
    case kEncodeBladeMp3:
    case kEncodeMp3:
        done = EncodeSetup(bank, EncodedFormat::Mp3, path, &settings);
        break;
    case kEncodeWma:
        done = EncodeSetup(bank, EncodedFormat::Wma, path, &settings);
        break;
    case kEncodeMp2:
        done = EncodeSetup(bank, EncodedFormat::Mp2, path, &settings);
        break;
    default:
        break;
    }
    SetRenderHost(previous);
    progress.destroy();
    return done;
}

} // namespace studio
