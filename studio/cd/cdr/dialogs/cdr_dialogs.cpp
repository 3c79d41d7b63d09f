/*
 * Gives the CD writing code its results window and the modal dialogs that read a recorder's
 * configuration. Messages enter through CResult::MsgCBFunc, are laid out by a ResultPane and are
 * painted from it, so scrolling and clearing change the pane first and then the bars and the
 * window. The modal dialogs fill plain members in the constructor or onInitDialog, and
 * doDataExchange carries these to the controls. Without a recorder configuration they still open,
 * but the write options cannot be confirmed and the information dialogs leave their controls
 * alone. The results windows share gActive, which names the one that receives messages.
 */
#include "studio/cd/cdr/dialogs/cdr_dialogs.h"

#include <algorithm>
#include <cstdio>

#include "platform/ui/controls/controls.h"
#include "platform/ui/core/messages/messages.h"
#include "platform/ui/drawing/font.h"
#include "resources/studio/cdr_ids.h"
#include "studio/engine/program/studio_strings.h"

namespace studio {
namespace {

using platform::HiWord;
using platform::LoWord;
using platform::LParam;
using platform::LResult;
using platform::WParam;

// Width of the vertical bar and height of the horizontal one; the pane gets what remains of the
// client area.
constexpr int kBarThickness = 16;
constexpr size_t kInfoText = 128;

// Not owned. Set by the first CResult made while it is null and cleared only by that same object.
CResult* gActive = nullptr;

// Both fonts are built on first use and live until the program ends, so their addresses can be
// handed to selectFont. Measuring and painting both take them from here, which keeps the stored
// line rectangles true to the drawn text.
const platform::Font& ResultFont(int font) {
    static const platform::Font plain(platform::LogFontFromPoints("MS Sans Serif", 80));
    static const platform::Font bold(platform::LogFontFromPoints("MS Sans Serif", 80, 700));
    return font == 1 ? bold : plain;
}

std::string Format(int id, const MsgArgs& args) {
    char text[kInfoText];
    MsgFormatResString(text, sizeof text, id, 1, args);
    return text;
}

// f sectors as frames and minutes, seconds and frames.
MsgArgs FrameArgs(uint32_t f) {
    // 75 sectors make a second and 4500 a minute. For f = 10000 this gives 10000 frames, then 2
    // minutes, (10000 % 4500) / 75 = 13 seconds and 10000 % 75 = 25 frames. The minutes are kept
    // to their low eight bits.
    return {MsgArg::Num(f), MsgArg::Num((f / 4500) & 0xFF), MsgArg::Num((f % 4500) / 75),
            MsgArg::Num(f % 75)};
}

// For fixed-size character fields that may be filled to the last byte without a terminating zero:
// copies up to the first zero, or size characters at most.
std::string Terminated(const char* text, size_t size) {
    size_t n = 0;
    while (n < size && text[n] != '\0')
        ++n;
    return std::string(text, n);
}

} // namespace

// Only the first window becomes active. A later one records that another existed and is not
// promoted when the first goes away; gActive then stays null until a new CResult is constructed.
CResult::CResult(platform::Window* parent) : Dialog(IDD_CDR_RESULTS, parent) {
    if (gActive != nullptr)
        otherExisted_ = true;
    else
        gActive = this;
}

CResult::~CResult() {
    // Unregister before the window is destroyed, so a message arriving meanwhile no longer finds
    // this object.
    if (gActive == this)
        gActive = nullptr;
    if (exists())
        destroy();
}

CResult* CResult::Active() {
    return gActive;
}

int32_t CResult::MsgCBFunc(const MsgStruct* message) {
    if (message == nullptr)
        return 0;
    const std::string text = JoinMsgPieces(*message);
    // A message without pieces is dropped altogether. Otherwise the sink gets the text even when
    // no results window is open.
    if (message->count != 0) {
        if (gActive != nullptr && gActive->exists())
            gActive->AddResult(message->type, text);
        DeliverCdrMessage(message->type, text);
    }
    return 0;
}

bool CResult::Create() {
    return createModeless();
}

// The bars must exist before OnSize places them, and the pane is emptied before it is given its
// size, so creating the window again starts with an empty list.
bool CResult::onInitDialog() {
    hBar_ = std::make_unique<platform::ScrollBarControl>();
    vBar_ = std::make_unique<platform::ScrollBarControl>();
    hBar_->create("", platform::WS_CHILD | platform::WS_VISIBLE | 0, {}, this);
    vBar_->create("", platform::WS_CHILD | platform::WS_VISIBLE | platform::SBS_VERT, {}, this);
    pane_.Clear();
    const platform::Rect r = clientRect();
    OnSize(r.width(), r.height());
    clearEnabled_ = false;
    return false;
}

void CResult::AddResult(int32_t type, const std::string& text) {
    platform::WindowDC dc(this, true);
    // Types from 2 upwards are set in bold. The pane breaks and places the lines but knows nothing
    // of fonts, so it calls back to measure; the height is at least the font's cell height, so an
    // empty line cannot collapse.
    pane_.AddParagraph(text, type >= 2 ? 1 : 0, [&dc](const std::string& line, int font) {
        dc.selectFont(&ResultFont(font));
        const platform::Size s = dc.textExtent(line);
        return ResultPane::Size{s.cx, std::max(s.cy, ResultFont(font).cellHeight())};
    });
    clearEnabled_ = true;
    UpdateBars();
    invalidate();
}

// With a client area of 300 by 200 the pane gets 284 by 184, the horizontal bar lies at y = 184
// and the vertical one at x = 284. The 16 by 16 corner between them belongs to neither and is
// filled by OnPaint.
void CResult::OnSize(int width, int height) {
    // A size message can arrive before onInitDialog has made the bars; the pane still takes its
    // new size then.
    if (hBar_ != nullptr && vBar_ != nullptr) {
        hBar_->moveWindow(0, height - kBarThickness, width - kBarThickness, kBarThickness);
        vBar_->moveWindow(width - kBarThickness, 0, kBarThickness, height - kBarThickness);
    }
    pane_.SetClientSize(width - kBarThickness, height - kBarThickness);
    UpdateBars();
}

// Copies the pane's scroll state to the controls. The pane holds the true position, so call this
// after each change to its content, size or offset.
void CResult::UpdateBars() {
    if (hBar_ == nullptr || vBar_ == nullptr)
        return;
    hBar_->setScrollRange(0, pane_.maxX());
    hBar_->setScrollPos(pane_.x());
    hBar_->enableWindow(pane_.hEnabled());
    vBar_->setScrollRange(0, pane_.maxY());
    vBar_->setScrollPos(pane_.y());
    vBar_->enableWindow(pane_.vEnabled());
}

void CResult::OnPaint(platform::Canvas& dc) {
    const int w = pane_.clientWidth(), h = pane_.clientHeight();
    dc.fillRect({0, 0, w, h}, platform::Rgb(255, 255, 255));
    dc.fillRect({w, h, w + kBarThickness, h + kBarThickness}, platform::DialogBackColor());
    // Clip only after the corner is filled, since the corner lies outside this area. From here on
    // long lines cannot run into the bars.
    dc.intersectClip({0, 0, w, h});
    dc.setBkMode(platform::TRANSPARENT);
    dc.setTextColor(platform::Rgb(0, 0, 0));
    for (const ResultParagraph& p : pane_.paragraphs()) {
        // Paragraph rectangles are in content coordinates, so the scroll offset is taken off
        // before the test. A paragraph wholly above or below the view is skipped.
        if (p.rect.bottom - pane_.y() <= 0 || p.rect.top - pane_.y() >= h)
            continue;
        for (const ResultLine& l : p.lines) {
            dc.selectFont(&ResultFont(l.font));
            dc.textOut(l.rect.left - pane_.x(), l.rect.top - pane_.y(), l.text);
        }
    }
}

// Closing only hides the window. It stays the active one, goes on collecting messages and keeps
// its paragraphs for the next time it is shown.
void CResult::OnClose() {
    showWindow(platform::SW_HIDE);
    if (parentWindow() != nullptr && parentWindow()->exists())
        parentWindow()->setFocus();
}

void CResult::OnClearResults() {
    pane_.Clear();
    clearEnabled_ = false;
    UpdateBars();
    invalidate();
}

LResult CResult::onMessage(uint32_t msg, WParam wp, LParam lp) {
    switch (msg) {
    case platform::WM_SIZE: {
        const platform::Rect r = clientRect();
        OnSize(r.width(), r.height());
        break;
    }
    case platform::WM_ERASEBKGND:
        // OnPaint fills the whole client area itself, so erasing first would only cause flicker.
        return 1;
    case platform::WM_PAINT:
        OnPaint(*platform::CanvasFromParam(lp));
        return 0;
    case platform::WM_HSCROLL:
    case platform::WM_VSCROLL: {
        const bool moved = msg == platform::WM_HSCROLL ? pane_.HScroll(LoWord(wp), HiWord(wp))
                                                       : pane_.VScroll(LoWord(wp), HiWord(wp));
        // A scroll request that leaves the position unchanged, such as one at the end of the
        // range, needs no repaint.
        if (moved) {
            UpdateBars();
            invalidate();
        }
        return 0;
    }
    case platform::WM_CLOSE:
        OnClose();
        return 0;
    case platform::WM_COMMAND:
        if (LoWord(wp) == ID_RESULTS_CLOSE) {
            OnClose();
            return 0;
        }
        if (LoWord(wp) == ID_RESULTS_CLEAR) {
            // The command may come without an enabled button behind it, so the state is checked
            // here too. It counts as handled either way.
            if (clearEnabled_)
                OnClearResults();
            return 0;
        }
        break;
    default:
        break;
    }
    return Dialog::onMessage(msg, wp, lp);
}

CWriteOptionsDlg::CWriteOptionsDlg(platform::Window* parent, uint16_t allowedSpeeds,
                                   CCdRecorder* recorder, bool keepOpen)
    : Dialog(IDD_CDR_WRITE_OPTIONS, parent), m_keepOpen(keepOpen ? 1 : 0), recorder_(recorder),
      allowed_(allowedSpeeds) {
    // The configuration is copied, so the dialog works with the values found at construction. A
    // null recorder or a missing configuration leaves hasConf_ false.
    if (recorder_ != nullptr) {
        if (const platform::RecorderConf* conf = recorder_->GetConf()) {
            conf_ = *conf;
            hasConf_ = true;
        }
    }
}

// The copies must lie between 1 and 100; a failed check makes updateData in onOK answer false and
// the dialog stays open. The speed is not exchanged here, because onMessage keeps m_speed current
// at every click.
void CWriteOptionsDlg::doDataExchange(platform::DataExchange& dx) {
    ddxCheck(dx, IDC_WOPT_SIMULATE, m_simulate);
    ddxInt(dx, IDC_WOPT_COPIES, m_copies, 1, 100, LoadResString(IDS_CDR_COPIES_RANGE));
    ddxCheck(dx, IDC_WOPT_KEEP_OPEN, m_keepOpen);
}

bool CWriteOptionsDlg::onInitDialog() {
    // Set before the base initialisation so that the check box can start with it. Without a
    // configuration, simulation is preset.
    m_simulate = hasConf_ ? (conf_.simulate != 0 ? 1 : 0) : 1;
    Dialog::onInitDialog();
    // With no configuration only cancelling is left, so the focus goes there. Returning false
    // keeps the focus chosen here.
    if (!hasConf_) {
        if (platform::Window* ok = getItem(platform::IDOK))
            ok->enableWindow(false);
        if (platform::Window* cancel = getItem(platform::IDCANCEL))
            cancel->setFocus();
        return false;
    }
    // The configuration counts speed in sectors per second, 75 for single speed, so 300 becomes 4.
    m_speed = static_cast<uint16_t>(conf_.speed / 75);
    // Bit k stands for speed k + 1, and a speed counts only if both the recorder and the caller
    // allow it. A mask of 0x8B holds speeds 1, 2, 4 and 8, so the loop stops at k = 7 with
    // m_maxSpeed = 8.
    m_mask = static_cast<uint16_t>(conf_.speeds & allowed_);
    m_maxSpeed = 0;
    for (int k = 15; k >= 0; --k) {
        if (m_mask & (1u << k)) {
            m_maxSpeed = static_cast<uint16_t>(k + 1);
            break;
        }
    }
    // A current speed that is not in the mask falls back to the highest one: with 0x8B, speed 6
    // tests the clear bit 5 and becomes 8. The test for zero must come first, or the shift count
    // would be negative.
    if (m_speed == 0 || (m_mask & (1u << (m_speed - 1))) == 0)
        m_speed = m_maxSpeed;
    // A recorder that cannot change its speed gets all speed buttons disabled. This comes after
    // the choice above, so m_speed and m_maxSpeed keep their values.
    if ((conf_.capabilities & platform::kCdrCapSpeed) == 0)
        m_mask = 0;
    const struct {
        int id;
        uint16_t bit;
    } radios[] = {{IDC_WOPT_SPEED1, 0x1}, {IDC_WOPT_SPEED2, 0x2}, {IDC_WOPT_SPEED4, 0x8}};
    for (const auto& r : radios)
        if (platform::Window* w = getItem(r.id))
            w->enableWindow((m_mask & r.bit) != 0);
    if (platform::Window* max = getItem(IDC_WOPT_SPEED_MAX)) {
        // Up to speed 4 the maximum needs no button of its own; from 5 it is the only way to pick
        // a speed without a fixed button.
        if (m_maxSpeed < 5)
            max->showWindow(platform::SW_HIDE);
        else
            max->enableWindow(m_mask != 0);
    }
    if (platform::Window* copies = getItem(IDC_WOPT_COPIES))
        copies->enableWindow(true);
    ShowSpeed();
    if (platform::Window* ok = getItem(platform::IDOK))
        ok->setFocus();
    return false;
}

// A speed other than 1, 2 or 4 is shown as the maximum. All four buttons are set, so exactly one
// ends up checked.
void CWriteOptionsDlg::ShowSpeed() {
    const int checked = m_speed == 1   ? IDC_WOPT_SPEED1
                        : m_speed == 2 ? IDC_WOPT_SPEED2
                        : m_speed == 4 ? IDC_WOPT_SPEED4
                                       : IDC_WOPT_SPEED_MAX;
    for (int id : {IDC_WOPT_SPEED1, IDC_WOPT_SPEED2, IDC_WOPT_SPEED4, IDC_WOPT_SPEED_MAX})
        checkButton(id, id == checked ? 1 : 0);
}

void CWriteOptionsDlg::onOK() {
    // Disabling the button does not stop other routes to onOK, such as the Enter key, so the
    // condition is tested again.
    if (recorder_ == nullptr || !hasConf_)
        return;
    if (!updateData(true))
        return;
    endDialog(platform::IDOK);
}

LResult CWriteOptionsDlg::onMessage(uint32_t msg, WParam wp, LParam lp) {
    if (msg == platform::WM_COMMAND) {
        const int id = LoWord(wp);
        const uint16_t speed = id == IDC_WOPT_SPEED1      ? 1
                               : id == IDC_WOPT_SPEED2    ? 2
                               : id == IDC_WOPT_SPEED4    ? 4
                               : id == IDC_WOPT_SPEED_MAX ? m_maxSpeed
                                                          : 0;
        if (id == IDC_WOPT_SPEED1 || id == IDC_WOPT_SPEED2 || id == IDC_WOPT_SPEED4 ||
            id == IDC_WOPT_SPEED_MAX) {
            m_speed = speed;
            ShowSpeed();
            return 0;
        }
    }
    return Dialog::onMessage(msg, wp, lp);
}

CDriveSelectDlg::CDriveSelectDlg(const CdrDeviceList& list, platform::Window* parent)
    : Dialog(IDD_CDR_DRIVE_SELECT, parent), list_(list) {}

// Host, target and unit have at least two digits: 0, 3, 0 and letter E give "00/03/00", a tab,
// "E:", a tab, then vendor and product. Text beyond the buffer is cut off.
std::string CDriveSelectDlg::Line(const CdrDeviceEntry& e) {
    char line[96];
    std::snprintf(line, sizeof line, "%.2d/%.2d/%.2d\t%c:\t%s %s", e.host, e.target, e.unit,
                  e.letter, Terminated(e.vendor, sizeof e.vendor).c_str(),
                  Terminated(e.product, sizeof e.product).c_str());
    return line;
}

bool CDriveSelectDlg::onInitDialog() {
    // Rows are added in the order of the entries, so a row number serves as the index into the
    // list. They must be there before the base initialisation, since a selection can only be set
    // on existing rows.
    if (auto* list = dynamic_cast<platform::ListBoxControl*>(getItem(IDC_DRIVE_LIST)))
        for (uint32_t i = 0; i < list_.count && i < platform::kCdrMaxDevices; ++i)
            list->addString(Line(list_.entries[i]));
    return Dialog::onInitDialog();
}

void CDriveSelectDlg::doDataExchange(platform::DataExchange& dx) {
    auto* list = dynamic_cast<platform::ListBoxControl*>(getItem(IDC_DRIVE_LIST));
    if (list == nullptr)
        return;
    if (dx.save)
        m_nSelected = list->getCurSel();
    else
        list->setCurSel(m_nSelected);
}

LResult CDriveSelectDlg::onMessage(uint32_t msg, WParam wp, LParam lp) {
    if (msg == platform::WM_COMMAND && LoWord(wp) == IDC_DRIVE_LIST &&
        HiWord(wp) == platform::LBN_DBLCLK) {
        // This path ends the dialog without an exchange, so the selection is read here.
        if (auto* list = dynamic_cast<platform::ListBoxControl*>(getItem(IDC_DRIVE_LIST)))
            m_nSelected = list->getCurSel();
        endDialog(platform::IDOK);
        return 0;
    }
    return Dialog::onMessage(msg, wp, lp);
}

CCdInfoDlg::CCdInfoDlg(CCdRecorder* recorder, uint32_t tocSectors, platform::Window* parent)
    : Dialog(IDD_CDR_DISC_INFO, parent), recorder_(recorder), tocSectors_(tocSectors) {}

bool CCdInfoDlg::onInitDialog() {
    const platform::RecorderConf* conf = recorder_ != nullptr ? recorder_->GetConf() : nullptr;
    if (conf != nullptr) {
        const platform::RecorderConf c = *conf;
        const CDiscTrack* first = recorder_->GetDiscTracks();
        const CDiscTrack* last = first;
        while (last != nullptr && last->next != nullptr)
            last = last->next;
        // True when the last session holds the last track; false means that session has no tracks
        // yet, or the disc has none.
        const bool lastInLastSession = last != nullptr && last->session == c.lastSession;

        m_heading = Format(IDS_CDR_DISC_HEADING, {MsgArg::Chr(recorder_->entry().letter)});
        switch (c.discType) {
        case 0:
            m_type = LoadResString(IDS_CDR_DISC_BLANK);
            break;
        case 1:
            // This type is told apart by the first track alone, and without tracks it counts as
            // blank.
            m_type = LoadResString(first == nullptr ? IDS_CDR_DISC_BLANK
                                   : first->audio() ? IDS_CDR_DISC_AUDIO
                                                    : IDS_CDR_DISC_DATA);
            break;
        case 2:
            m_type = LoadResString(IDS_CDR_DISC_MULTI);
            break;
        case 3:
            m_type = LoadResString(IDS_CDR_DISC_BRIDGE);
            break;
        case 4:
            m_type = LoadResString(IDS_CDR_DISC_INTERACTIVE);
            break;
        default:
            m_type.clear();
            break;
        }
        m_tracks = std::to_string(c.lastTrack == 0 ? 0 : c.lastTrack - c.firstTrack + 1);
        // A blank disc may report its last session below its first: no
        // session, not a negative count.
        const int sessions = c.lastSession - c.firstSession + (lastInLastSession ? 1 : 0);
        m_sessions = std::to_string(std::max(sessions, 0));
        const uint32_t f = c.freeSectors;
        if (c.writable == 0 || (c.discFlags & platform::kCdrDiscProtected) != 0) {
            m_state = Format(IDS_CDR_DISC_CLOSED, {MsgArg::Num(c.lastSession)});
            m_free.clear();
        } else {
            const int state = c.discType >= 7 || lastInLastSession ? IDS_CDR_DISC_NOT_FINALISED
                                                                   : IDS_CDR_DISC_OPEN;
            m_state = Format(state, {MsgArg::Num(c.lastSession)});
            m_free = f == 0 ? std::string() : Format(IDS_CDR_FRAMES, FrameArgs(f));
        }
        // Compares the free space with the TOC's length. With 330000 sectors free and 300000
        // needed, 30000 remain, shown as 6 minutes 40 seconds; with too little space the shortage
        // is shown instead.
        if (f == 0)
            m_remaining.clear();
        else if (tocSectors_ == 0)
            m_remaining = Format(IDS_CDR_NO_TOC_LENGTH, {});
        else if (f > tocSectors_)
            m_remaining = Format(IDS_CDR_FRAMES, FrameArgs(f - tocSectors_));
        else
            m_remaining = Format(IDS_CDR_FRAMES_SHORT, FrameArgs(tocSectors_ - f));
        filled_ = true;
    }
    return Dialog::onInitDialog();
}

void CCdInfoDlg::doDataExchange(platform::DataExchange& dx) {
    // Without a configuration the controls keep the text of the dialog template.
    if (!filled_)
        return;
    ddxText(dx, IDC_DISC_HEADING, m_heading);
    ddxText(dx, IDC_DISC_TYPE, m_type);
    ddxText(dx, IDC_DISC_TRACKS, m_tracks);
    ddxText(dx, IDC_DISC_SESSIONS, m_sessions);
    ddxText(dx, IDC_DISC_FREE, m_free);
    ddxText(dx, IDC_DISC_STATE, m_state);
    ddxText(dx, IDC_DISC_REMAINING, m_remaining);
}

CRecorderInfoDlg::CRecorderInfoDlg(CCdRecorder* recorder, platform::Window* parent)
    : Dialog(IDD_CDR_RECORDER_INFO, parent), recorder_(recorder) {}

bool CRecorderInfoDlg::onInitDialog() {
    const platform::RecorderConf* conf = recorder_ != nullptr ? recorder_->GetConf() : nullptr;
    if (conf != nullptr) {
        // The three identification fields have a fixed size, hence the bounded copy.
        m_vendor = Terminated(conf->vendor, sizeof conf->vendor);
        m_product = Terminated(conf->product, sizeof conf->product);
        m_version = Terminated(conf->version, sizeof conf->version);
        char cache[kInfoText];
        std::snprintf(cache, sizeof cache, "%ld Bytes", static_cast<long>(conf->cacheBytes));
        m_cache = cache;
        const uint32_t caps = conf->capabilities;
        // Each capability bit becomes 0 or 1, the form the check boxes take.
        m_dao = (caps & platform::kCdrCapDao) != 0;
        m_indexes = (caps & platform::kCdrCapSubIndex) != 0;
        m_generation = (caps & platform::kCdrCapGeneration) != 0;
        m_catalog = (caps & platform::kCdrCapCatalog) != 0;
        m_isrc = (caps & platform::kCdrCapIsrc) != 0;
        filled_ = true;
    }
    return Dialog::onInitDialog();
}

void CRecorderInfoDlg::doDataExchange(platform::DataExchange& dx) {
    if (!filled_)
        return;
    ddxText(dx, IDC_REC_VENDOR, m_vendor);
    ddxText(dx, IDC_REC_PRODUCT, m_product);
    ddxText(dx, IDC_REC_VERSION, m_version);
    ddxText(dx, IDC_REC_CACHE, m_cache);
    ddxCheck(dx, IDC_REC_DAO, m_dao);
    ddxCheck(dx, IDC_REC_INDEXES, m_indexes);
    ddxCheck(dx, IDC_REC_GENERATION, m_generation);
    ddxCheck(dx, IDC_REC_CATALOG, m_catalog);
    ddxCheck(dx, IDC_REC_ISRC, m_isrc);
}

} // namespace studio
