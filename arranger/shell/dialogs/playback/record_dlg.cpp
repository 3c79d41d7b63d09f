/*
 * Runs the modal dialog that records takes into a sample project or an arrangement, with live
 * level meters and a view of the last take. RunRecordDlg builds the dialog and blocks until it
 * closes; the controls reach their handlers through a command map filled in the constructor.
 * Starting, stopping and monitoring work on the shared state behind Recording(), above all its
 * TheRecordUnit, which outlives the dialog, so its pointers are checked or cleared before use. The
 * recording side reports back through methods such as DrawNeedles, ShowRecordedTime and
 * ShowRecordProject. A small second dialog shows what the chosen input device can do.
 */
#include "arranger/shell/dialogs/playback/record_dlg.h"
#include "arranger/shell/dialogs/video/avi_embed_dlg.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "arranger/audio/engine_state.h"
#include "arranger/audio/midi/synth_host.h"
#include "arranger/audio/playback/play_unit.h"
#include "arranger/audio/record/record_takes.h"
#include "arranger/model/core/error_report.h"
#include "arranger/model/core/program_settings.h"
#include "arranger/model/core/services.h"
#include "arranger/model/edit/range_edits.h"
#include "arranger/model/edit/sample_edits.h"
#include "arranger/model/files/media/wave_metadata.h"
#include "arranger/model/files/paths/file_dialog.h"
#include "arranger/model/project/arrangement/entry_operations.h"
#include "arranger/model/project/arrangement/play_list_entry.h"
#include "arranger/model/project/arrangement/projekt_info.h"
#include "arranger/model/project/arrangement/records.h"
#include "arranger/model/project/document/document_core.h"
#include "arranger/model/project/document/ranges_cursors.h"
#include "arranger/model/project/view/view_entry_points.h"
#include "arranger/model/project/view/view_zoom.h"
#include "arranger/model/samples/sample_info.h"
#include "arranger/shell/host/frame_host.h"
#include "arranger/shell/host/skin.h"
#include "arranger/shell/view/arrange_objects.h"
#include "arranger/shell/view/dialog_sample_views.h"
#include "arranger/shell/view/formatting.h"
#include "libs/paths/paths.h"
#include "platform/audio/wave_in.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/windows/resources.h"
#include "resources/arranger/resource.h"

using namespace platform;

// Choices kept between two openings of the dialog: the constructor reads them and onOK writes
// them, so Cancel leaves them alone. Channel mode 0, 1 and 2 belong to buttons 108, 251 and 118;
// storage 0 and 1 to buttons 120 and 117.
int32_t RecordChannelMode = 0;
int32_t RecordStorage = 0;

namespace {

constexpr int kRecordTemplate = 102;
constexpr int kCapsTemplate = 145;
constexpr uintptr_t kMeterTimer = 1;
constexpr uint32_t kStopCode = 10;
constexpr uint32_t kStartCode = 8;

// Text resource ids. kLayoutChanged and kStorageChanged are used as printf formats that receive a
// project name, kMarkCursorText as one that receives a long, so their placeholders must match.
constexpr uint32_t kLayoutChanged = 1998;
constexpr uint32_t kNewProject = 1999;
constexpr uint32_t kStorageChanged = 2000;
constexpr uint32_t kCancelText = 1948;
constexpr uint32_t kFileTitle = 1872;
constexpr uint32_t kHdFilter = 1842;
constexpr uint32_t kArrangementFilter = 1844;
constexpr uint32_t kWaveFilter = 1845;
constexpr uint32_t kMarkCursorText = 1804;

// The image buttons: up and down bitmaps and size.
struct ImageButton {
    int id;
    const char* up;
    const char* down;
    int width;
};
// Row n is served by buttons_[n] of the dialog, so a new row needs a further element in buttons_.
// The height is 18 for all rows and is passed in onInitDialog.
constexpr ImageButton kImageButtons[] = {
    {3, "bitmaps\\KXBtnRed_60_18_u.bmp", "bitmaps\\KXBtnRed_60_18_d.bmp", 60},
    {4, "bitmaps\\KXBtn_60_18_u.bmp", "bitmaps\\KXBtn_60_18_d.bmp", 60},
    {57670, "bitmaps\\KXBtn_60_18_u.bmp", "bitmaps\\KXBtn_60_18_d.bmp", 60},
    {371, "bitmaps\\KXBtn_60_18_u.bmp", "bitmaps\\KXBtn_60_18_d.bmp", 60},
    {372, "bitmaps\\KXBtn_60_18_u.bmp", "bitmaps\\KXBtn_60_18_d.bmp", 60},
    {370, "bitmaps\\KXBtn_60_18_u.bmp", "bitmaps\\KXBtn_60_18_d.bmp", 60},
    {369, "bitmaps\\KXBtn_60_18_u.bmp", "bitmaps\\KXBtn_60_18_d.bmp", 60},
    {368, "bitmaps\\KXBtn_60_18_u.bmp", "bitmaps\\KXBtn_60_18_d.bmp", 60},
    {2, "bitmaps\\KXBtn_60_18_u.bmp", "bitmaps\\KXBtn_60_18_d.bmp", 60},
    {1, "bitmaps\\KXBtn_60_18_u.bmp", "bitmaps\\KXBtn_60_18_d.bmp", 60},
    {233, "bitmaps\\KXBtn_75_18_u.bmp", "bitmaps\\KXBtn_75_18_d.bmp", 75},
    {5, "bitmaps\\KXBtn_75_18_u.bmp", "bitmaps\\KXBtn_75_18_d.bmp", 75},
    {208, "bitmaps\\KXBtn_20_18_u.bmp", "bitmaps\\KXBtn_20_18_d.bmp", 20},
    {234, "bitmaps\\KXBtn_75_18_u.bmp", "bitmaps\\KXBtn_75_18_d.bmp", 75},
};

// Hidden does not mean unused: the radio buttons and check boxes among these still hold the state
// that isButtonChecked reads, and the text of 229 and 247 is still set.
constexpr int kHiddenItems[] = {108, 251, 118, 110, 111, 112, 113, 114, 115,
                                125, 186, 228, 126, 144, 229, 230, 247, 235};

// One needle per meter, shared by the controls, which point to them, and by DrawNeedles. They live
// outside the dialog, so SetupNeedles must reset them at each opening.
MeterNeedle gNeedles[2];
// False until the dialog has been shown once in this program run; from then on gLastPosition
// decides where it opens.
bool gPlaced = false;
Point gLastPosition;

Services& S() {
    return CurrentServices();
}

void StopAllPlayback() {
    NotifyAllSynths(kStopCode);
    StopPlayback();
}

bool WhilePlayingOption() {
    return (OptionFlags & OPT_RECORD_WHILE_PLAYING) != 0;
}

void SetOption(uint32_t bit, bool on) {
    OptionFlags = on ? OptionFlags | bit : OptionFlags & ~bit;
}

// Gives -1 for a rate that is not among the first six entries of kRecordRates; the caller must
// check this before it uses the result as an index.
int32_t RateIndexOf(int32_t rate) {
    for (int i = 0; i < 6; ++i) {
        if (kRecordRates[i] == rate) {
            return i;
        }
    }
    return -1;
}

// An image button in place of a dialog item, captioned by the item in
// white.
void SetupImageButton(Dialog& dialog, CRepeatButton& button, const ImageButton& b) {
    dialog.subclassItem(b.id, button);
    ButtonSetup s;
    s.id = b.id;
    s.upBitmap = b.up;
    s.downBitmap = b.down;
    s.caption = "";
    s.style = RB_CAPTION_FROM_ITEM;
    s.captionColor = Rgb(255, 255, 255);
    s.pressedCaptionColor = Rgb(255, 255, 255);
    button.Setup(s);
}

// Take colours come from the program palette.
uint32_t ProgramPaletteColour(int32_t index) {
    const std::vector<PaletteEntry>& e = g_ProgramPalette.entries;
    // An index outside the palette gives 0, which is black, instead of reading past the entries.
    if (index < 0 || index >= static_cast<int32_t>(e.size())) {
        return 0;
    }
    const PaletteEntry& c = e[static_cast<size_t>(index)];
    // Red goes in the low byte: red 255, green 128, blue 0 gives 255 + 128 * 256 = 33023.
    return c.red | static_cast<uint32_t>(c.green) << 8 | static_cast<uint32_t>(c.blue) << 16;
}

} // namespace

MeterNeedle& RecordMeterNeedle(int which) {
    // Every value other than 0 selects the second needle, so no argument can index outside the
    // array.
    return gNeedles[which != 0 ? 1 : 0];
}

// Works out the tip for each of the 128 levels beforehand, so drawing needs no trigonometry. The
// step is about pi / 128, which spreads the levels over a half circle from left to right. With a
// 100 by 100 meter at 0,0 the pivot is 50,90; level 0 has its tip at 2,27, level 64 stands upright
// at x 50, and level 127 ends at 97,27.
void InitMeterNeedle(MeterNeedle& n, int x, int y, int width, int height) {
    n.x = static_cast<int16_t>(x);
    n.y = static_cast<int16_t>(y);
    n.width = static_cast<int16_t>(width);
    n.height = static_cast<int16_t>(height);
    n.pivotX = static_cast<int16_t>(x + width / 2);
    n.pivotY = static_cast<int16_t>(y + height - 10);
    // -1 means that no needle is on the screen, so the first draw has nothing to erase.
    n.current = -1;
    n.hold = 0;
    for (int i = 0; i < 128; ++i) {
        const double angle = i * 0.02454375;
        n.tipX[i] =
            static_cast<int16_t>(n.pivotX - static_cast<int>(std::trunc(std::cos(angle) * 48)));
        // The tip heights use fixed numbers and do not follow y or height; they fit a meter whose
        // top is at 0, which is what SetupNeedles passes.
        n.tipY[i] = static_cast<int16_t>(27 - static_cast<int>(std::trunc(std::sin(angle) * 25)));
    }
}

// Moves the needle by inverting pixels: a line drawn a second time with R2_NOT restores what was
// below it. This works only while n.current matches the line really on the screen, so whoever
// repaints the meter must set it back to -1.
void DrawMeterNeedle(Canvas& dc, MeterNeedle& n, int32_t level, int32_t fall) {
    const int old = dc.setRop2(R2_NOT);
    // The low byte is taken first and then limited to the table size: 200 becomes 127, but 300
    // becomes 44.
    int32_t now = std::min<int32_t>(level & 0xFF, 127);
    // A rise is followed at once, while a fall goes down by a fixed amount per call and stops at
    // 0. From 100 with level 20 and fall 8, the needle goes to 92, then 84.
    if (now <= n.current) {
        now = std::max(0, n.current - fall);
    }
    if (now != n.current) {
        if (n.current >= 0) {
            dc.moveTo(n.tipX[n.current], n.tipY[n.current]);
            dc.lineTo(n.pivotX, n.pivotY);
        }
        dc.moveTo(n.tipX[now], n.tipY[now]);
        dc.lineTo(n.pivotX, n.pivotY);
        n.current = now;
    }
    // The lamp is switched by inversion too, so each switching on needs exactly one switching off.
    // A level above 110 lights it and sets hold to 20, which this same call already lowers to 19.
    // The twentieth call finds hold at 1 and inverts the lamp back; from the next call on it can
    // light again.
    const Rect lamp{n.x + 80, n.y + 90, n.x + 100, n.y + 100};
    if (n.current > 110 && n.hold == 0) {
        n.hold = 20;
        dc.invertRect(lamp);
    }
    if (n.hold == 1) {
        dc.invertRect(lamp);
    }
    if (n.hold != 0) {
        --n.hold;
    }
    dc.setRop2(old);
}

std::string FreeRecordTimeText(char letter, int64_t freeBytes, int32_t channelMode, int32_t rate) {
    // Two bytes per sample, and half as many sample frames again for channel modes 1 and 2, which
    // both count as two channels. 635040000 bytes at 44100 in mode 1 make 158760000 frames, or
    // 3600 seconds, shown as 01:00:00; in mode 0 the text is 02:00:00.
    double samples = static_cast<double>(freeBytes) * 0.5;
    if (channelMode > 0) {
        samples *= 0.5;
    }
    // The lower limit of 1 keeps a rate of 0 from causing a division by zero.
    const auto ms = static_cast<int64_t>(samples * 1000 / std::max(1, rate));
    char text[64];
    std::snprintf(text, sizeof text, "%c: %02ld:%02ld:%02ld", letter,
                  static_cast<long>(ms / 3600000), static_cast<long>(ms / 60000 % 60),
                  static_cast<long>(ms / 1000 % 60));
    return text;
}

LResult CMeterCtrl::onMessage(uint32_t msg, WParam wp, LParam lp) {
    if (msg == WM_PAINT) {
        // In this window system the paint message carries the canvas in lp.
        auto& dc = *CanvasFromParam(lp);
        const Rect r = clientRect();
        dc.fillRect(r, Rgb(236, 232, 214));
        dc.frameRect(r, Rgb(60, 60, 60));
        if (needle != nullptr) {
            // The scale the needle sweeps, and the overload lamp's place.
            for (int i = 0; i < 128; i += 16) {
                // One dot for every sixteenth level, two pixels above the path of the tip.
                dc.setPixel(needle->tipX[i], needle->tipY[i] - 2, Rgb(0, 0, 0));
            }
            // The same rectangle DrawMeterNeedle inverts for a needle at 0,0; the two must be
            // changed together.
            dc.frameRect({80, 90, 100, 100}, Rgb(160, 40, 40));
            // The needle is drawn afresh at the next level.
            needle->current = -1;
            // The background fill has already wiped a lit lamp. A hold still running would later
            // invert the lamp once more and leave it lit.
            needle->hold = 0;
        }
        return 0;
    }
    return Window::onMessage(msg, wp, lp);
}

CRecordDlg::CRecordDlg(Window* parent) : CBackgroundDlg(kRecordTemplate, parent) {
    m_nRateIndex = RecordRateIndex;
    // The stored index is checked before it is used on the table; a value out of range falls back
    // to index 1 and 44100.
    if (m_nRateIndex >= 0 && m_nRateIndex < 6) {
        m_nRate = kRecordRates[m_nRateIndex];
    } else {
        m_nRateIndex = 1;
        m_nRate = 44100;
    }
    m_bRecordWhilePlay = WhilePlayingOption() ? 1 : 0;
    m_bWaveFormat = (OptionFlags & OPT_RECORD_WAVE) ? 1 : 0;
    m_nChannelMode = RecordChannelMode;
    m_nStorage = RecordStorage;
    // Clearing both flags here means that StopEverything, which the destructor calls, touches the
    // input only if monitoring began after this point.
    Recording().RecordActive = 0;
    Recording().MonitorActive = 0;
    BindCommands();
}

CRecordDlg::~CRecordDlg() {
    StopEverything();
    // The pointer is cleared only if it still names this dialog, so another one registered in the
    // meantime is left in place.
    if (Recording().RecordDlg == this) {
        Recording().RecordDlg = nullptr;
    }
}

void CRecordDlg::doDataExchange(DataExchange& dx) {
    // The ids name the first button of each group: rate index 0 is 110, channel mode 0 is 108 and
    // storage 0 is 120, the same pairing that BindCommands uses.
    ddxRadio(dx, 110, m_nRateIndex);
    ddxCheck(dx, 186, m_bGraphicFile);
    ddxCheck(dx, 227, m_bRecordWhilePlay);
    ddxCheck(dx, 125, m_bWaveFormat);
    ddxCheck(dx, 126, m_bPreload);
    ddxRadio(dx, 108, m_nChannelMode);
    ddxRadio(dx, 120, m_nStorage);
}

bool CRecordDlg::onInitDialog() {
    CBackgroundDlg::onInitDialog();
    m_pTakeEntry1 = m_pTakeEntry2 = nullptr;
    for (int i = 0; i < 2; ++i) {
        subclassItem(135 + i, meters_[static_cast<size_t>(i)]);
        meters_[static_cast<size_t>(i)].needle = &gNeedles[i];
    }
    // Monitoring is not started here. The first timer tick, half a second later, calls
    // RestartMonitoring, and this flag makes the later ticks do nothing.
    timerTicked_ = 0;
    setTimer(kMeterTimer, 500);
    Recording().RecordDlgOpen = 1;
    const Rect w = windowRect();
    // The first opening goes 20 pixels in from the lower right corner of the work area; later ones
    // use the place stored by onOK or onCancel.
    if (!gPlaced) {
        const Rect screen = WorkArea();
        moveWindow(Rect::fromSize(screen.right - w.width() - 20, screen.bottom - w.height() - 20,
                                  w.width(), w.height()));
        gPlaced = true;
    } else {
        moveWindow(Rect::fromSize(gLastPosition.x, gLastPosition.y, w.width(), w.height()));
    }
    size_t slot = 0;
    for (const ImageButton& b : kImageButtons) {
        // A slot is used up even when the item is missing, so that slot and table row stay in
        // step.
        CRepeatButton& button = buttons_[slot++];
        Window* item = getItem(b.id);
        if (item == nullptr) {
            continue;
        }
        // The place is read before the item is taken over. Just its top left corner is kept; the
        // size comes from the bitmap, for example 60 by 18.
        const Rect at = item->windowRect();
        SetupImageButton(*this, button, b);
        button.moveWindow(at.left, at.top, b.width, 18);
    }
    // The template's hidden items stay hidden when the window is shown.
    for (int id : kHiddenItems) {
        if (Window* w = getItem(id)) {
            w->showWindow(SW_HIDE);
        }
    }
    OnShowWindow();
    return true;
}

void CRecordDlg::SetupNeedles() {
    // Both needles start at 0,0 because each is drawn in the coordinates of its own meter control.
    InitMeterNeedle(gNeedles[0], 0, 0, 100, 100);
    InitMeterNeedle(gNeedles[1], 0, 0, 100, 100);
    metersReady_ = 1;
}

// Brings the controls in line with the options and with the document the dialog was opened for. A
// physical project fixes the target file and the format, an arrangement fixes the channel mode
// and, once it holds objects, the rate, and without either the settings stay free. The order
// matters: file name and mode must be settled before the extension, the path and the free time are
// shown.
void CRecordDlg::OnShowWindow() {
    const bool inputs = HasInputDevice();
    if (auto* list = dynamic_cast<ComboBoxControl*>(getItem(159))) {
        list->resetContent();
        if (AudioBackend* backend = CurrentPlaybackEnvironment().backend) {
            for (const AudioDeviceCaps& caps : WaveIn::Devices(*backend)) {
                list->addString(caps.name);
            }
        }
        // Without an input the list is left with no selection, shows a message as its text and is
        // disabled.
        list->setCurSel(inputs ? RecordDevice : -1);
        list->setText(inputs ? std::string() : ResourceString(IDS_NO_RECORD_DEVICE));
        list->enableWindow(inputs);
    }
    // Without an input there is nothing to record or to listen to.
    for (int id : {3, 5}) {
        if (Window* w = getItem(id)) {
            w->enableWindow(inputs);
        }
    }
    if (OptionFlags & OPT_RECORD_PRELOAD) {
        checkButton(126, 1);
    }
    if (IsArrangement(m_pProjekt)) {
        // This changes the program option and not just the check box, so it stays set after the
        // dialog has closed.
        OptionFlags |= OPT_RECORD_VIRTUAL;
    }
    checkButton(228, (OptionFlags & OPT_RECORD_VIRTUAL) ? 1 : 0);
    EnableArrangementControls((OptionFlags & OPT_RECORD_VIRTUAL) != 0);
    if (OptionFlags & OPT_RECORD_WAVE) {
        checkButton(125, 1);
    }
    RecordUnit& u = Recording().TheRecordUnit;
    if (u.ru_PPI != nullptr && !IsListedSampleOrProject(u.ru_PPI, 1)) {
        u.ru_PPI = nullptr;
        std::snprintf(Recording().RecordFileName, sizeof Recording().RecordFileName, "NEW1.HDP");
    }
    // Static, so the name and folder of the last arrangement are still shown when the dialog is
    // next opened without one.
    static char arrangementName[260] = "";
    static char arrangementFolder[260] = "";
    // The record unit keeps this pointer between openings, and the arrangement may have been
    // closed since. It is looked up in the list first and dropped if it is no longer there.
    if (u.ru_Arrangement != nullptr && !IsListedSampleOrProject(u.ru_Arrangement, 2)) {
        u.ru_Arrangement = nullptr;
        std::snprintf(arrangementName, sizeof arrangementName, "NEW.VIP");
    }
    if (arrangementFolder[0] == 0) {
        std::snprintf(arrangementFolder, sizeof arrangementFolder, "%s", VipDirectory);
    }
    if (Recording().RecordFileName[0] == 0) {
        std::snprintf(Recording().RecordFileName, sizeof Recording().RecordFileName, "NEW1.HDP");
    }
    ProjektInfo* p = m_pProjekt;
    // The take goes into the open project itself, so folder, name, rate and channels are taken
    // from it and locked.
    if (p != nullptr && p->pi_Kind == KIND_PHYSICAL) {
        u.ru_PPI = p;
        std::snprintf(HDDirectory, sizeof HDDirectory, "%s", p->pi_Folder);
        std::snprintf(Recording().RecordFileName, sizeof Recording().RecordFileName, "%s",
                      p->pi_Name);
        SetRateButtons(p);
        EnableChannelButtons(false);
        EnableFormatButtons(false);
    } else if (IsArrangement(p)) {
        SetRateButtons(p);
        // An empty arrangement has nothing to play along with, so that option is turned off, but
        // its rate can still be chosen. With objects present the rate must stay as it is.
        if (CountArrangementObjects(p) == 0) {
            OptionFlags &= ~OPT_RECORD_WHILE_PLAYING;
            checkButton(227, 0);
            if (Window* w = getItem(227)) {
                w->enableWindow(false);
            }
        } else {
            EnableRateButtons(false);
        }
        u.ru_Arrangement = p;
        std::snprintf(arrangementFolder, sizeof arrangementFolder, "%s", p->pi_Folder);
        std::snprintf(arrangementName, sizeof arrangementName, "%s", p->pi_Name);
        const int32_t first = GetFirstVisibleTrack(p);
        // Tracks are numbered from 1 in the file name: track index 2 gives 3, and no visible track
        // gives 1.
        MakeRecordFileName(p, Recording().RecordFileName, sizeof Recording().RecordFileName,
                           first >= 0 ? first + 1 : 1, m_nStorage == 0 ? MEM_DISK : MEM_RAM);
        // Has to follow SetRateButtons, which also sets a channel mode; for an arrangement this
        // one counts.
        SetChannelButtons(p);
        EnableChannelButtons(false);
    } else {
        OptionFlags &= ~OPT_RECORD_WHILE_PLAYING;
        checkButton(227, 0);
        if (Window* w = getItem(227)) {
            w->enableWindow(false);
        }
    }
    // Must come before ShowRecordPath, which shows the name with its new extension.
    SetStorageExtension();
    ShowRecordPath();
    char path[600];
    ConcatPath(path, sizeof path, arrangementFolder, arrangementName);
    setItemText(229, path);
    char offset[32];
    FormatThousands(Recording().RecordOffset, offset);
    setItemText(247, offset);
    ShowFreeRecordTime();
    SetupNeedles();
}

void CRecordDlg::SetStorageExtension() {
    if (m_nStorage == 1) {
        SetWavExtension(Recording().RecordFileName, sizeof Recording().RecordFileName, 1);
    } else {
        SetHdpExtension(Recording().RecordFileName, sizeof Recording().RecordFileName, 1);
    }
}

void CRecordDlg::ShowRecordPath() {
    char path[600];
    ConcatPath(path, sizeof path, HDDirectory, Recording().RecordFileName);
    setItemText(232, path);
}

void CRecordDlg::SetRateButtons(ProjektInfo* p) {
    for (int id = 110; id <= 115; ++id) {
        checkButton(id, 0);
    }
    m_nRate = p->pi_Rate;
    const int32_t index = RateIndexOf(p->pi_Rate);
    // For a rate outside the table no button is checked and m_nRateIndex keeps its old value,
    // while m_nRate already holds the project's rate.
    if (index >= 0) {
        checkButton(110 + index, 1);
        m_nRateIndex = index;
    }
    int32_t mode = 0;
    // The track count is tested first: a project with two tracks is mode 1 whatever its flags say.
    if (p->pi_TrackCount == 2) {
        mode = 1;
    } else if (p->pi_Flags >= SI_STEREO) {
        mode = 2;
    }
    const int ids[3] = {108, 251, 118};
    for (int i = 0; i < 3; ++i) {
        checkButton(ids[i], i == mode ? 1 : 0);
    }
    m_nChannelMode = mode;
}

void CRecordDlg::SetChannelButtons(ProjektInfo* arrangement) {
    const int ids[3] = {108, 251, 118};
    for (int id : ids) {
        checkButton(id, 0);
    }
    m_nChannelMode = GetRecordChannelMode(arrangement);
    // The mode is used as an index here, so GetRecordChannelMode must return 0, 1 or 2.
    checkButton(ids[m_nChannelMode], 1);
}

void CRecordDlg::EnableRateButtons(bool on) {
    for (int id = 110; id <= 115; ++id) {
        // The checked button is skipped, so with on false the current rate stays readable while
        // the others turn grey.
        if (Window* w = getItem(id); w != nullptr && !isButtonChecked(id)) {
            w->enableWindow(on);
        }
    }
}

void CRecordDlg::EnableFormatButtons(bool on) {
    // Like the rate buttons, the checked storage button keeps its state; EnableChannelButtons, in
    // contrast, switches all three.
    for (int id : {120, 117}) {
        if (Window* w = getItem(id); w != nullptr && !isButtonChecked(id)) {
            w->enableWindow(on);
        }
    }
    EnableRateButtons(on);
}

void CRecordDlg::EnableChannelButtons(bool on) {
    for (int id : {251, 108, 118}) {
        if (Window* w = getItem(id)) {
            w->enableWindow(on);
        }
    }
}

void CRecordDlg::EnableArrangementControls(bool on) {
    for (int id : {229, 230}) {
        if (Window* w = getItem(id)) {
            w->enableWindow(on);
        }
    }
}

void CRecordDlg::ShowFreeRecordTime() {
    const char letter = DriveLetterOfFolder(HDDirectory);
    const int64_t free = GetFreeFolderSpace(HDDirectory);
    // A negative value means the free space could not be found out; the old text then stays.
    if (free < 0) {
        return;
    }
    setItemText(225, FreeRecordTimeText(letter, free, m_nChannelMode, m_nRate));
}

int CRecordDlg::ReportFormatChange(ProjektInfo* p, uint32_t flags) {
    // The exclusive or keeps just the bits that differ: flags 0x41 against 0x01 leaves 0x40, a
    // change of layout. Layout is tested before storage, so it decides the text when both differ.
    // Equal flags would run through to the last message, so call this only after a difference was
    // found.
    const uint32_t x = flags ^ p->pi_Flags;
    if (x & (0x2C0 | 3)) {
        char text[kResStringBufferSize + 300];
        std::snprintf(text, sizeof text,
                      LoadResString((x & 0x2C0) ? kLayoutChanged : kStorageChanged), p->pi_Name);
        // OK opens the file dialog for another target, but the result is 0 either way; just a
        // difference in SI_WAVE without those bits returns 1.
        if (AskOkCancel(text, kNewProject, kCancelText)) {
            ChooseRecordFile();
        }
        return 0;
    }
    if (x & SI_WAVE) {
        MessageBoxStr("Warnung Modus geändert, anderes Wave");
        return 1;
    }
    MessageBoxStr("Modus geändert, unbekannt");
    return 0;
}

std::string CRecordDlg::RecordOffsetText() {
    // Without a window there is no item to read, so the text of the base class is used.
    return exists() ? getItemText(247) : RecordSession::RecordOffsetText();
}

void CRecordDlg::ShowRecordProject(ProjektInfo* p) {
    // Kept even when there is no window, because painting, mouse, playback and zoom all work on
    // this pointer.
    m_pShownProjekt = p;
    if (exists()) {
        DrawWaveInDialog(p, this);
    }
}

int32_t CRecordDlg::FindFreeTrackPair(ProjektInfo* a, int32_t* position, int32_t* track,
                                      int32_t length) {
    return FindEntryAtPosition(a, position, track, length);
}

bool CRecordDlg::RestoreMinimisedWindow(ProjektInfo* p) {
    return false;
}

void CRecordDlg::DrawNeedles(int32_t left, int32_t right, int32_t fall) {
    // Levels can arrive before SetupNeedles has filled the tip tables; they are ignored until
    // then.
    if (!metersReady_) {
        return;
    }
    for (int i = 0; i < 2; ++i) {
        CMeterCtrl& meter = meters_[static_cast<size_t>(i)];
        if (!meter.exists()) {
            continue;
        }
        WindowDC dc(&meter, true);
        DrawMeterNeedle(dc, gNeedles[i], i == 0 ? left : right, fall);
    }
}

void CRecordDlg::ShowRecordedTime(ProjektInfo* p, int32_t position) {
    if (p == nullptr) {
        return;
    }
    char text[64];
    FormatSampleMs(p, position, text);
    setItemText(146, text);
}

void CRecordDlg::OnPaintWaves(Canvas& dc) {
    Window* r1 = getItem(kRecordViewRightItem);
    Window* r371 = getItem(kRecordViewBottomItem);
    if (r1 == nullptr || r371 == nullptr) {
        return;
    }
    DrawWaveInDialogInDC(dc, m_pShownProjekt, r1->windowRect(), r371->windowRect());
}

LResult CRecordDlg::onMessage(uint32_t msg, WParam wp, LParam lp) {
    switch (msg) {
    case WM_TIMER:
        if (wp == kMeterTimer) {
            if (!timerTicked_) {
                timerTicked_ = 1;
                RestartMonitoring();
            }
            return 0;
        }
        break;
    case WM_PAINT: {
        // The base class paints the background first; the waves would be covered if they were
        // drawn before it.
        const LResult r = CBackgroundDlg::onMessage(msg, wp, lp);
        if (lp != 0) {
            OnPaintWaves(*CanvasFromParam(lp));
        }
        for (MeterNeedle& n : gNeedles) {
            // After a repaint the old needle lines count as gone, and erasing them again would
            // draw them instead.
            n.current = -1;
        }
        return r;
    }
    case WM_COMMAND:
        // OK and Cancel go on to the base class, which leads to onOK and onCancel; other commands
        // end here.
        if (LoWord(wp) != IDOK && LoWord(wp) != IDCANCEL) {
            // Handlers that care read the notification code here.
            commandCode_ = static_cast<int>(HiWord(wp));
            commands_.dispatch(static_cast<int>(LoWord(wp)));
            return 0;
        }
        break;
    case WM_RBUTTONDOWN:
        if (ProjektInfo* p = m_pShownProjekt) {
            const Point at = PointFromLParam(lp);
            if (FindCursorAtPoint(p, at.x, at.y, static_cast<uint32_t>(wp), 0, nullptr) !=
                nullptr) {
                S().DrawCursorMarks(p);
                RedrawTracksOfEntries(m_pProjekt, m_pTakeEntry1, m_pTakeEntry2);
            }
            return 0;
        }
        break;
    case WM_LBUTTONDOWN:
    case WM_MOUSEMOVE:
    case WM_LBUTTONUP:
        if (ProjektInfo* p = m_pShownProjekt) {
            RangeViewMouseInDialog(this, p, msg, static_cast<uint32_t>(wp), PointFromLParam(lp));
            // The arrangement follows when the button is released, so a drag does not redraw its
            // tracks at each mouse move.
            if (msg == WM_LBUTTONUP) {
                RedrawTracksOfEntries(m_pProjekt, m_pTakeEntry1, m_pTakeEntry2);
            }
            return 0;
        }
        break;
    default:
        break;
    }
    return CBackgroundDlg::onMessage(msg, wp, lp);
}

bool CRecordDlg::preTranslateMessage(uint32_t msg, WParam wp, LParam lp) {
    // The space bar works as a play and stop key; the message is still passed on afterwards.
    if (msg == WM_CHAR && wp == 32) {
        OnPlay();
    }
    return CBackgroundDlg::preTranslateMessage(msg, wp, lp);
}

void CRecordDlg::OnDeviceChosen() {
    // A combo box also sends codes for opening, closing and focus, and these must not stop a take.
    if (commandCode_ != CBN_SELCHANGE) {
        return;
    }
    // The input may be open on the old device, so recording and monitoring end before the device
    // number changes.
    StopRecording();
    StopMonitoring();
    if (auto* list = dynamic_cast<ComboBoxControl*>(getItem(159))) {
        // With no selection the list reports -1, which becomes device 0.
        RecordDevice = std::max(0, list->getCurSel());
    }
}

void CRecordDlg::OnLinkVideo() {
    // The video of the takes: the program's own link, at the take's rate.
    StopRecording();
    StopMonitoring();
    RunAviEmbedDlg(nullptr, m_nRate, this);
    RestartMonitoring();
}

void CRecordDlg::BindCommands() {
    CommandMap& m = commands_;
    // A record option that follows its check box.
    const auto option = [this](uint32_t flag) {
        // The inner function copies the flag and the dialog pointer, so it stays valid after
        // BindCommands has returned.
        return [this, flag](int id) { SetOption(flag, isButtonChecked(id) != 0); };
    };

    m.on(3, [this](int) { OnRecord(); });
    m.on(4, [this](int) { OnStop(); });
    m.on(5, [this](int) { OnMonitor(); });
    m.on(159, [this](int) { OnDeviceChosen(); });
    m.onRange(110, 115, [this](int id) {
        // The button id gives the index directly: 113 selects kRecordRates[3].
        m_nRate = kRecordRates[id - 110];
        m_nRateIndex = id - 110;
        ShowFreeRecordTime();
    });
    for (int id : {108, 251, 118}) {
        m.on(id, [this](int which) {
            m_nChannelMode = which == 108 ? 0 : which == 251 ? 1 : 2;
            ShowFreeRecordTime();
        });
    }
    for (int id : {120, 117}) {
        m.on(id, [this](int which) {
            m_nStorage = which == 120 ? 0 : 1;
            SetStorageExtension();
            ShowRecordPath();
            // The project of the record unit belongs to the former file name, so it is dropped
            // together with it.
            Recording().TheRecordUnit.ru_PPI = nullptr;
        });
    }
    m.on(125, [this](int) {
        SetOption(OPT_RECORD_WAVE, isButtonChecked(125) != 0);
        m_bWaveFormat = isButtonChecked(125);
    });
    m.on(227, option(OPT_RECORD_WHILE_PLAYING));
    m.on(126, option(OPT_RECORD_PRELOAD));
    m.on(228, [this](int) {
        SetOption(OPT_RECORD_VIRTUAL, isButtonChecked(228) != 0);
        EnableArrangementControls(isButtonChecked(228) != 0);
    });
    m.on(233, [this](int) {
        // The input is released while the file dialog is open and taken up again afterwards,
        // whatever was chosen.
        StopMonitoring();
        ChooseRecordFile();
        RestartMonitoring();
    });
    m.on(185, [this](int) { OnLinkVideo(); });
    m.on(230, [this](int) { OnChooseArrangement(); });
    m.on(144, [this](int) { OnMarkCursor(); });
    m.on(234, [this](int) { OnWaveExport(); });
    m.on(208, [this](int) { OnCapabilities(); });
    m.on(369, [this](int) { OnPlay(); });
    m.on(368, [this](int) { OnPlayAll(); });
    for (int id : {371, 372}) {
        m.on(id, [this](int which) { OnZoom(which == 371); });
    }
    m.on(370, [this](int) { OnNormal(); });
}

bool CRecordDlg::HasInputDevice() const {
    AudioBackend* backend = CurrentPlaybackEnvironment().backend;
    // The device list is asked for anew at each call; a missing backend counts as no input.
    return backend != nullptr && !WaveIn::Devices(*backend).empty();
}

void CRecordDlg::OnRecord() {
    if (!HasInputDevice()) {
        return;
    }
    // Raised before StartRecording so that the request is already in place when recording starts.
    Recording().TakeRequested = 1;
    StartRecording();
}

void CRecordDlg::OnStop() {
    // Read before StopRecording, which may change it. Monitoring is taken up again only if it was
    // not running but is still wanted.
    const bool monitoring = Recording().MonitorActive != 0;
    StopRecording();
    if (!monitoring && Recording().MonitorWanted) {
        RestartMonitoring();
    }
    S().StopCdAudio();
    ShowFreeRecordTime();
    StopAllPlayback();
}

// Switches monitoring on or off and does nothing during a take. MonitorWanted holds the user's
// choice and MonitorActive whether the input is running, so OnStop can restore monitoring after a
// take.
void CRecordDlg::OnMonitor() {
    if (Recording().RecordActive || !HasInputDevice()) {
        return;
    }
    RecordUnit* u = &Recording().TheRecordUnit;
    if (Recording().MonitorActive) {
        Recording().MonitorActive = 0;
        Recording().MonitorWanted = 0;
        StopWaveIn(u);
        CloseWaveIn(u);
        return;
    }
    CloseAllPlayUnits();
    if (!metersReady_) {
        SetupNeedles();
    }
    Recording().MonitorWanted = 1;
    RestartMonitoring();
    // If the input could not be started the wish is withdrawn, so OnStop does not try again.
    Recording().MonitorWanted = Recording().MonitorActive ? 1 : 0;
}

void CRecordDlg::ChooseRecordFile() {
    char folder[260];
    char name[260];
    // The file dialog works on copies, so Cancel leaves the current folder and name untouched.
    std::snprintf(folder, sizeof folder, "%s", HDDirectory);
    std::snprintf(name, sizeof name, "%s", Recording().RecordFileName);
    if (!DoFileDialog(kFileTitle, folder, name, m_nStorage == 0 ? kHdFilter : kWaveFilter)) {
        return;
    }
    std::snprintf(HDDirectory, sizeof HDDirectory, "%s", folder);
    std::snprintf(Recording().RecordFileName, sizeof Recording().RecordFileName, "%s", name);
    ShowRecordPath();
    Recording().TheRecordUnit.ru_PPI = nullptr;
    // With a new file chosen the dialog is no longer tied to the project it was opened for, which
    // is why the channel and format buttons are released below.
    if (m_pProjekt != nullptr && m_pProjekt->pi_Kind == KIND_PHYSICAL) {
        m_pProjekt = nullptr;
    }
    ShowFreeRecordTime();
    EnableChannelButtons(true);
    EnableFormatButtons(true);
}

void CRecordDlg::OnChooseArrangement() {
    StopMonitoring();
    char folder[260];
    char name[260];
    std::snprintf(folder, sizeof folder, "%s", VipDirectory);
    std::snprintf(name, sizeof name, "%s", "NEW.VIP");
    if (DoFileDialog(kFileTitle, folder, name, kArrangementFilter)) {
        char path[600];
        ConcatPath(path, sizeof path, folder, name);
        setItemText(229, path);
        Recording().TheRecordUnit.ru_Arrangement = nullptr;
        if (IsArrangement(m_pProjekt)) {
            m_pProjekt = nullptr;
        }
        EnableChannelButtons(true);
        EnableFormatButtons(true);
    }
    RestartMonitoring();
}

void CRecordDlg::OnMarkCursor() {
    RecordUnit& u = Recording().TheRecordUnit;
    if (!Recording().RecordActive || u.ru_PPI == nullptr) {
        return;
    }
    char name[32];
    // The cursor gets the number before the increment and the button then shows the next one: with
    // the counter at 3, the cursor is named 3 and the caption receives 4.
    std::snprintf(name, sizeof name, "%ld", static_cast<long>(u.ru_MarkCounter++));
    NewCursorEntry(u.ru_PPI, {u.ru_Position, name});
    if (u.ru_Arrangement != nullptr) {
        NewCursorEntry(u.ru_Arrangement, {u.ru_Position, name});
    }
    char text[kResStringBufferSize];
    std::snprintf(text, sizeof text, LoadResString(kMarkCursorText),
                  static_cast<long>(u.ru_MarkCounter));
    setItemText(144, text);
}

void CRecordDlg::OnWaveExport() {
    ProjektInfo* p = m_pShownProjekt;
    if (p == nullptr) {
        return;
    }
    // Happens before the save, and the view is repainted at once, whether or not the save then
    // goes through.
    ExtractMarkedRange(p);
    invalidate();
    updateWindow();
    if (!SaveProjektAsWave(p, nullptr)) {
        return;
    }
    S().FillFileList(0, 0);
    S().FillFileList(1, 0);
}

void CRecordDlg::OnPlay() {
    // Acts as a toggle: while something plays, or when no take is shown, the call stops all
    // playback.
    if (!Playback().PlayingFlag.load() && m_pShownProjekt != nullptr) {
        m_pShownProjekt->pi_PlayFlags &= ~PF_OUTSIDE;
        PlayDocument(m_pShownProjekt, 0, 0);
    } else {
        StopAllPlayback();
    }
}

void CRecordDlg::OnPlayAll() {
    if (Playback().PlayingFlag.load() || m_pProjekt == nullptr) {
        StopAllPlayback();
        return;
    }
    // Held at 1 just while playback is being started and set back to 0 before returning.
    Playback().InternalRestart.store(1);
    m_pProjekt->pi_PlayFlags &= ~PF_OUTSIDE;
    NotifyAllSynths(kStartCode);
    PlayDocument(m_pProjekt, 0, 0);
    Playback().InternalRestart.store(0);
}

void CRecordDlg::OnZoom(bool in) {
    if (m_pShownProjekt == nullptr) {
        return;
    }
    if (in) {
        ZoomInView(m_pShownProjekt);
    } else {
        ZoomOutView(m_pShownProjekt);
    }
    DrawWaveInDialog(m_pShownProjekt, this);
}

void CRecordDlg::OnNormal() {
    ProjektInfo* p = m_pShownProjekt;
    if (p == nullptr) {
        return;
    }
    // The mark is widened to the whole sample for the call, from 0 to pi_Size, and then put back,
    // so the user's selection survives.
    const MarkedRange saved = p->pi_MarkedRange;
    p->pi_MarkedRange.mr_Start = 0;
    p->pi_MarkedRange.mr_End = p->pi_Size;
    NormalizeSample(p);
    p->pi_MarkedRange = saved;
    DrawWaveInDialog(p, this);
    if (IsArrangement(m_pProjekt)) {
        for (PlayListEntry* e : {m_pTakeEntry1, m_pTakeEntry2}) {
            if (e != nullptr) {
                // Both objects of the take show the sample that has just changed, so their
                // sections are flagged before the arrangement is redrawn.
                e->ple_Flags |= PLE_REDRAW_SECTION;
            }
        }
        S().RedrawArrangement(m_pProjekt);
    }
}

void CRecordDlg::OnCapabilities() {
    CRecordCapsDlg caps(this);
    caps.doModal();
}

// Ends monitoring but not a running take; StopTakeBeforeClosing deals with that.
void CRecordDlg::StopEverything() {
    if (Recording().MonitorActive) {
        Recording().MonitorActive = 0;
        StopWaveIn(&Recording().TheRecordUnit);
        CloseWaveIn(&Recording().TheRecordUnit);
    }
}

void CRecordDlg::RememberPosition() {
    const Rect w = windowRect();
    gLastPosition = {w.left, w.top};
}

bool CRecordDlg::StopTakeBeforeClosing() {
    NotifyAllSynths(kStopCode);
    StopPlayback();
    // Set even when the result is false, so the dialog's document is the current one on the way
    // out too.
    CurrentProjekt = m_pProjekt;
    if (!Recording().RecordActive) {
        return false;
    }
    // During a take OK and Cancel act as Stop and the window stays.
    OnStop();
    return true;
}

void CRecordDlg::onOK() {
    if (StopTakeBeforeClosing()) {
        return;
    }
    StopRecording();
    if (ProjektInfo* shown = m_pShownProjekt) {
        ExtractMarkedRange(shown);
        for (PlayListEntry* e : {m_pTakeEntry1, m_pTakeEntry2}) {
            if (e != nullptr) {
                // Must follow ExtractMarkedRange, as pi_Size is the length after it. If 48000
                // samples remain, source and loop both run from 0 to 48000.
                e->ple_SourceStart = 0;
                e->ple_LoopStart = 0;
                e->ple_SourceEnd = shown->pi_Size;
                e->ple_LoopEnd = shown->pi_Size;
                e->ple_Flags |= PLE_LOOPED;
            }
        }
    }
    for (int id : {108, 110, 120, 227}) {
        if (Window* w = getItem(id)) {
            w->enableWindow(true);
        }
    }
    // The buttons are read while the window still exists; if none of the three is checked, the
    // former mode stays.
    if (isButtonChecked(251)) {
        RecordChannelMode = 1;
    }
    if (isButtonChecked(118)) {
        RecordChannelMode = 2;
    }
    if (isButtonChecked(108)) {
        RecordChannelMode = 0;
    }
    RememberPosition();
    CBackgroundDlg::onOK();
    // These come from members and not from controls, so they can still be read after the base
    // class has closed the dialog.
    RecordStorage = m_nStorage;
    RecordRateIndex = m_nRateIndex;
    Playback().PlayState.store(0);
    S().StopCdAudio();
}

void CRecordDlg::onCancel() {
    // Monitoring ends even when a take is running and the window therefore stays open.
    StopEverything();
    if (StopTakeBeforeClosing()) {
        return;
    }
    // Only the last take goes: the objects of earlier takes keep their data.
    if (IsArrangement(m_pProjekt) && Recording().TheRecordUnit.ru_PPI != nullptr) {
        DiscardLastTake(&Recording().TheRecordUnit, this);
    }
    S().StopCdAudio();
    // The window rectangle has to be read before the base class closes the window.
    RememberPosition();
    CBackgroundDlg::onCancel();
}

CRecordCapsDlg::CRecordCapsDlg(Window* parent) : CBackgroundDlg(kCapsTemplate, parent) {}

bool CRecordCapsDlg::onInitDialog() {
    CBackgroundDlg::onInitDialog();
    SetupImageButton(*this, ok_,
                     {IDOK, "bitmaps\\KXBtn_75_18_u.bmp", "bitmaps\\KXBtn_75_18_d.bmp", 75});
    ok_.moveWindow(78, 245, 75, 18);
    AudioDeviceCaps caps;
    if (AudioBackend* backend = CurrentPlaybackEnvironment().backend) {
        const std::vector<AudioDeviceCaps> devices = WaveIn::Devices(*backend);
        // The device number may be larger than the present list; the fields then show the defaults
        // of an empty caps record.
        if (RecordDevice >= 0 && RecordDevice < static_cast<int32_t>(devices.size())) {
            caps = devices[static_cast<size_t>(RecordDevice)];
        }
    }
    setItemText(209, caps.name);
    char text[32];
    // The high byte is the main version and the low byte the minor one: 0x0312 is shown as 3.18.
    std::snprintf(text, sizeof text, "%d.%d", static_cast<int>(caps.driverVersion >> 8 & 0xFF),
                  static_cast<int>(caps.driverVersion & 0xFF));
    setItemText(210, text);
    std::snprintf(text, sizeof text, "%d", caps.manufacturerId);
    setItemText(213, text);
    std::snprintf(text, sizeof text, "%d", caps.productId);
    setItemText(215, text);
    // Box n shows bit n of the formats: a value of 5 checks 125 and 127. The ids belong to this
    // dialog's template; in the record dialog the same numbers name other controls.
    const int boxes[12] = {125, 126, 127, 128, 129, 130, 131, 132, 148, 149, 135, 136};
    for (int bit = 0; bit < 12; ++bit) {
        checkButton(boxes[bit], (caps.formats >> bit) & 1);
    }
    return true;
}

void RunRecordDlg(ProjektInfo* projekt) {
    CRecordDlg dialog(MainFrameWindow());
    // Set before the checks below, so each early return has to clear it again.
    Recording().RecordDlg = &dialog;
    if (Playback().PlayingFlag.load()) {
        Recording().RecordDlg = nullptr;
        return;
    }
    if (IsArrangement(projekt)) {
        // The track is chosen from the start of the marked range; if no track is visible after
        // that, the dialog is not opened.
        ChooseRecordTrack(projekt, projekt->pi_MarkedRange.mr_Start);
        if (GetFirstVisibleTrack(projekt) == -1) {
            Recording().RecordDlg = nullptr;
            return;
        }
    }
    InstallPaletteReader(ProgramPaletteColour);
    // Cleared before the dialog runs, so Cancel cannot discard a take from an earlier opening.
    Recording().TheRecordUnit.ru_PPI = nullptr;
    dialog.m_pProjekt = projekt;
    ::RecordDialog = &dialog;
    dialog.doModal();
    ::RecordDialog = nullptr;
    Recording().RecordDlg = nullptr;
    Recording().RecordDlgOpen = 0;
    // The arrangement in the record unit may differ from the one passed in, and either may have
    // been closed meanwhile, so each is looked up in the list before it is redrawn.
    for (ProjektInfo* p : {projekt, Recording().TheRecordUnit.ru_Arrangement}) {
        if (p != nullptr && IsListedSampleOrProject(p, 3)) {
            S().RedrawArrangement(p);
        }
    }
}
