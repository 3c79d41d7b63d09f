/*
 * Runs three modal settings dialogs: the key levels of selected video and picture objects, the
 * system's folders and buffers, and a set of option switches. They differ in when a change takes
 * hold. The key dialog writes to the objects at every slider move. The system dialog commits its
 * fields on OK, while its browse, step and SSE buttons change the global settings at once. The
 * option dialog touches the option words on OK and not before.
 */
#include "arranger/shell/dialogs/settings/settings_dlgs.h"

#include <cstdio>
#include <cstring>

#include "arranger/model/core/engine_lock.h"
#include "arranger/model/core/error_report.h"
#include "arranger/model/core/program_settings.h"
#include "arranger/model/core/services.h"
#include "arranger/model/files/media/import_folders.h"
#include "arranger/model/project/arrangement/play_list_entry.h"
#include "arranger/model/project/arrangement/projekt.h"
#include "arranger/model/project/arrangement/projekt_info.h"
#include "arranger/model/project/arrangement/records.h"
#include "arranger/shell/dialogs/online/internet_dlgs.h"
#include "arranger/shell/host/frame_host.h"
#include "arranger/shell/host/neighbours.h"
#include "arranger/video/video_effects.h"
#include "libs/processor/processor_info.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/core/messages/messages.h"
#include "resources/arranger/resource.h"

using namespace platform;

// Last place of the key dialog, shared by its four variants for the program run. A negative left
// edge means that no place is restored.
int32_t MixKeyDlgLeft = -1, MixKeyDlgTop = -1;

namespace {

namespace vm = video_mask;

// The mix modes one key level replaces.
constexpr uint32_t kKeyModes = 0x8FFF83FF;
// Bit of OptionFlags2 that decides which pair of buffer settings the system dialog shows and
// changes.
constexpr uint32_t kDirectSound = 0x20;

bool IsKeyedEntry(const PlayListEntry* e) {
    return IsSelected(e) && (IsVideoKind(e->ple_Sample) || IsPictureKind(e->ple_Sample));
}

// 100 at level 0, 0 at 255, as the slider shows a black or white level.
int LevelToSlider(uint32_t level) {
    // Level 51 gives 100 - 20 = 80. Masking to one byte keeps the result within 0 to 100.
    return 100 - static_cast<int>(level & 0xFF) * 100 / 255;
}

uint32_t SliderToLevel(int b) {
    // Reverses LevelToSlider, but both divisions drop the remainder: slider 50 is stored as level
    // 127, which reads back as 51.
    return static_cast<uint32_t>((100 - b) * 255 / 100);
}

TrackBarControl* Slider(const Dialog& d, int id) {
    return dynamic_cast<TrackBarControl*>(d.getItem(id));
}

void Enable(const Dialog& d, int id, bool on) {
    if (Window* w = d.getItem(id))
        w->enableWindow(on);
}

} // namespace

// Searches track by track and returns the first match. RunMixKeyLevelDlg takes its starting values
// from this entry, though Apply later writes to every selected one.
PlayListEntry* FirstSelectedVideoEntry(ProjektInfo* p) {
    if (p == nullptr || !IsArrangement(p))
        return nullptr;
    for (SampleInfo* track : Tracks(p))
        for (PlayListEntry* e : Entries(track))
            if (IsKeyedEntry(e))
                return e;
    return nullptr;
}

CMixKeyLevelDlg::CMixKeyLevelDlg(ProjektInfo* projekt, uint32_t command, uint32_t captionId,
                                 Window* parent)
    : CPaintedDlg(221, parent), m_Projekt(projekt), m_Command(command), m_CaptionId(captionId) {}

void CMixKeyLevelDlg::ReadFrom(const PlayListEntry* e) {
    // The black and white commands use m_B alone, so m_A must not keep an older value.
    m_A = m_B = 0;
    const uint32_t mask = e->ple_VideoEffects;
    switch (m_Command) {
    case 33256:
        m_B = LevelToSlider(e->ple_VideoParams[kBlackKeyLevel]);
        m_Toggle = (mask & vm::kBlackKey) != 0;
        break;
    case 33257:
        m_B = LevelToSlider(e->ple_VideoParams[kWhiteKeyLevel]);
        m_Toggle = (mask & vm::kWhiteKey) != 0;
        break;
    case 33258:
        // For the two colour keys m_B is the lower bound and m_A the upper one, stored directly
        // without the slider conversion.
        m_B = static_cast<int>(e->ple_VideoParams2[kBlueKeyLow]);
        m_A = static_cast<int>(e->ple_VideoParams2[kBlueKeyHigh]);
        m_Toggle = (mask & vm::kBlueKey) != 0;
        break;
    // Any command other than the three above counts as the green key. Apply and the caption in
    // onInitDialog make the same choice, so a new command has to be added in all three places.
    default:
        m_B = static_cast<int>(e->ple_VideoParams2[kGreenKeyLow]);
        m_A = static_cast<int>(e->ple_VideoParams2[kGreenKeyHigh]);
        m_Toggle = (mask & vm::kGreenKey) != 0;
        break;
    }
}

bool CMixKeyLevelDlg::onInitDialog() {
    CPaintedDlg::onInitDialog();
    // A black or white key has a single level on slider 469; the second slider and its labels are
    // disabled for it.
    const bool level = m_Command == 33256 || m_Command == 33257;
    for (auto [id, value] : {std::pair{469, m_B}, std::pair{468, m_A}}) {
        if (TrackBarControl* s = Slider(*this, id)) {
            s->setRange(0, 100);
            s->setPageSize(10);
            s->setPos(value);
        }
    }
    ShowValues();
    for (int id : {468, 472, 470})
        Enable(*this, id, !level);
    checkButton(479, m_Toggle);
    const char* caption = m_Command == 33256   ? "Black Box"
                          : m_Command == 33257 ? "White Box"
                          : m_Command == 33258 ? "Blue Box 1"
                                               : "Green Box";
    setItemText(479, caption);
    // Position alone is restored; width and height stay those of the present window.
    if (MixKeyDlgLeft >= 0) {
        const Rect r = windowRect();
        moveWindow(Rect::fromSize(MixKeyDlgLeft, MixKeyDlgTop, r.width(), r.height()));
    }
    setText(LoadResString(m_CaptionId));
    return true;
}

void CMixKeyLevelDlg::ShowValues() {
    setItemText(471, std::to_string(m_B));
    setItemText(470, std::to_string(m_A));
}

// Writes the dialog's values to all selected video and picture objects. Objects that had different
// levels before end up with the same ones.
void CMixKeyLevelDlg::Apply() {
    ProjektInfo* p = m_Projekt;
    if (p == nullptr)
        return;
    {
        // The lock covers the changes to the entries, and its block ends before the preview is
        // drawn, so drawing does not hold it.
        EngineEditLock lock;
        for (SampleInfo* track : Tracks(p)) {
            for (PlayListEntry* e : Entries(track)) {
                if (!IsKeyedEntry(e))
                    continue;
                // Clears bits 10 to 14 and 28 to 30 and keeps the rest. The chosen key's bit is
                // added afterwards if the box is ticked, so switching it off leaves the modes
                // cleared.
                uint32_t mask = e->ple_VideoEffects & kKeyModes;
                uint32_t bit = 0;
                switch (m_Command) {
                case 33256:
                    e->ple_VideoParams[kBlackKeyLevel] = SliderToLevel(m_B);
                    bit = vm::kBlackKey;
                    break;
                case 33257:
                    e->ple_VideoParams[kWhiteKeyLevel] = SliderToLevel(m_B);
                    bit = vm::kWhiteKey;
                    break;
                case 33258:
                    e->ple_VideoParams2[kBlueKeyHigh] = static_cast<uint32_t>(m_A);
                    e->ple_VideoParams2[kBlueKeyLow] = static_cast<uint32_t>(m_B);
                    bit = vm::kBlueKey;
                    break;
                default:
                    e->ple_VideoParams2[kGreenKeyHigh] = static_cast<uint32_t>(m_A);
                    e->ple_VideoParams2[kGreenKeyLow] = static_cast<uint32_t>(m_B);
                    bit = vm::kGreenKey;
                    break;
                }
                if (m_Toggle)
                    mask |= bit;
                e->ple_VideoEffects = mask;
            }
        }
    }
    // The preview is redrawn at the start of the marked range, and not during playback.
    if (!Neighbours().IsPlaying())
        CurrentServices().DrawVideoPreview(p, p->pi_MarkedRange.mr_Start);
}

void CMixKeyLevelDlg::StorePosition() {
    // Without a window there is no rectangle to read, and the stored place stays.
    if (!exists())
        return;
    const Rect r = windowRect();
    MixKeyDlgLeft = r.left;
    MixKeyDlgTop = r.top;
}

void CMixKeyLevelDlg::onOK() {
    StorePosition();
    CPaintedDlg::onOK();
}

// Apply has already changed the objects by now. Cancelling leaves those values in place and
// differs from OK in the dialog's result.
void CMixKeyLevelDlg::onCancel() {
    StorePosition();
    CPaintedDlg::onCancel();
}

LResult CMixKeyLevelDlg::onMessage(uint32_t msg, WParam wp, LParam lp) {
    if (msg == WM_HSCROLL && lp != 0) {
        // lParam of a scroll message identifies the slider. It is compared with the two known
        // ones, and scrolling from elsewhere goes to the base class.
        auto* s = reinterpret_cast<TrackBarControl*>(lp);
        if (s == Slider(*this, 469))
            m_B = s->getPos();
        else if (s == Slider(*this, 468))
            m_A = s->getPos();
        else
            return CPaintedDlg::onMessage(msg, wp, lp);
        ShowValues();
        Apply();
        return 0;
    }
    if (msg == WM_COMMAND && LoWord(wp) == 479 && HiWord(wp) == BN_CLICKED) {
        // The tick takes effect at once, like the sliders.
        m_Toggle = isButtonChecked(479) ? 1 : 0;
        Apply();
        return 0;
    }
    return CPaintedDlg::onMessage(msg, wp, lp);
}

int RunMixKeyLevelDlg(ProjektInfo* projekt, uint32_t command, uint32_t captionId) {
    const PlayListEntry* e = FirstSelectedVideoEntry(projekt);
    if (e == nullptr)
        return 0;
    CMixKeyLevelDlg dlg(projekt, command, captionId, MainFrameWindow());
    // Must come before doModal, because onInitDialog copies m_A, m_B and m_Toggle into the
    // controls.
    dlg.ReadFrom(e);
    // 0 stands both for Cancel and for a project without a suitable selection.
    return dlg.doModal() == IDOK ? 1 : 0;
}

namespace {

// Returns a reference, so the same function serves for reading and for assigning the setting of
// the current output mode.
int32_t& StudioBufferOfMode() {
    return (OptionFlags2 & kDirectSound) ? StudioBufferDirectSound : StudioBuffer;
}

int32_t& AudioBufferOfMode() {
    return (OptionFlags2 & kDirectSound) ? TestBuffer2 : TestBuffer1;
}

// The browse buttons: the edit, the folder global, the title and filter.
struct FolderRow {
    // One row ties a browse button to its edit field and to the global path buffer, which holds
    // kSettingsPathChars bytes including the terminating zero.
    int button;
    int edit;
    char* folder;
    int titleId;
    int filterId;
};

FolderRow FolderOf(int button) {
    switch (button) {
    case 129:
        return {129, 101, ImportDirectory1, IDS_BROWSE_IMPORT_FOLDER, IDS_WAVE_FILTER};
    case 130:
        return {130, 104, HDDirectory, IDS_BROWSE_HD_FOLDER, IDS_HD_PROJECT_FILTER};
    case 138:
        return {138, 109, AltHDDirectory, IDS_BROWSE_HD_FOLDER, IDS_HD_PROJECT_FILTER};
    // onMessage passes 129, 130, 132 and 138, so the default stands for 132.
    default:
        return {132, 108, VipDirectory, IDS_BROWSE_VIP_FOLDER, IDS_ARRANGEMENT_FILTER};
    }
}

constexpr int kBufferMin = 20, kBufferMax = 262144;
// The largest kByte count whose byte count fits the 32-bit setting.
constexpr int kMaxKByte = 2097151;

} // namespace

CSystemSettingsDlg::CSystemSettingsDlg(Window* parent) : CPaintedDlg(1546, parent) {
    m_Import = ImportDirectory1;
    m_Temp1 = HDDirectory;
    m_Temp2 = AltHDDirectory;
    m_Arrangements = VipDirectory;
    m_StudioBuffer = StudioBufferOfMode();
    m_AudioBuffer = AudioBufferOfMode();
    m_BufferCount = PlayBufferNumber;
    m_Rate22 = (OptionFlags & 0x80000) ? 1 : 0;
    m_Mono = (OptionFlags & 0x100000) ? 1 : 0;
    // The remainder is lost: 1500000 bytes show as 1464 kByte, and OK then stores 1499136.
    m_MaxKByte = MaxWaveLen / 1024;
}

bool CSystemSettingsDlg::onInitDialog() {
    CPaintedDlg::onInitDialog();
    // The processor must have SSE and it must also be usable; otherwise the box is disabled and
    // shown unticked.
    const bool sse = gProcessorInfo.hasSse != 0 && gProcessorInfo.sseUsable != 0;
    Enable(*this, 483, sse);
    checkButton(483, sse && gProcessorInfo.useSse != 0 ? 1 : 0);
    Enable(*this, 292, false);
    // Hidden controls still take part in doDataExchange. The rate and mono choices loaded by the
    // constructor therefore come back unchanged on OK.
    for (int id : {290, 291, 296, 297, 292})
        if (Window* w = getItem(id))
            w->showWindow(SW_HIDE);
    centerWindow(parentWindow());
    return true;
}

void CSystemSettingsDlg::doDataExchange(DataExchange& dx) {
    ddxText(dx, 101, m_Import);
    ddxText(dx, 104, m_Temp1);
    ddxText(dx, 109, m_Temp2);
    ddxText(dx, 108, m_Arrangements);
    ddxInt(dx, 118, m_StudioBuffer, kBufferMin, kBufferMax);
    ddxInt(dx, 115, m_AudioBuffer, kBufferMin, kBufferMax);
    ddxInt(dx, 122, m_BufferCount, 1, 9);
    ddxInt(dx, 106, m_MaxKByte, 0, kMaxKByte);
    ddxRadio(dx, 290, m_Rate22);
    ddxRadio(dx, 296, m_Mono);
}

void CSystemSettingsDlg::OnBrowse(int button) {
    const FolderRow row = FolderOf(button);
    // The global buffer itself is handed over, so a chosen folder is in force at once and Cancel
    // does not bring back the old one.
    if (BrowseForFolder(row.titleId, row.folder, kSettingsPathChars, row.filterId))
        setItemText(row.edit, row.folder);
}

// Steps the stored setting and not the text in the edit field; a number typed but not yet
// confirmed is replaced. The step holds even if the dialog is cancelled.
void CSystemSettingsDlg::OnStep(int button) {
    int32_t* value = nullptr;
    int edit = 0;
    switch (button) {
    case 127:
    case 128:
        value = &StudioBufferOfMode();
        edit = 118;
        break;
    case 125:
    case 126:
        value = &AudioBufferOfMode();
        edit = 115;
        break;
    default:
        value = &PlayBufferNumber;
        edit = 122;
        break;
    }
    int32_t& v = *value;
    if (edit == 122) {
        // The count steps by one between 2 and 9, while the sizes below are halved or doubled.
        if (button == 136 && v > 2)
            --v;
        else if (button == 137 && v <= 8)
            ++v;
    } else if ((button == 127 || button == 125) && v >= 128) {
        // Halving needs at least 128, so it stops at 64 or above. Doubling is allowed up to
        // 131072, which gives exactly kBufferMax.
        v /= 2;
    } else if ((button == 128 || button == 126) && v <= 131072) {
        v *= 2;
    }
    setItemText(edit, std::to_string(v));
}

void CSystemSettingsDlg::OnSse() {
    gProcessorInfo.useSse = isButtonChecked(483) && gProcessorInfo.hasSse ? 1 : 0;
}

void CSystemSettingsDlg::onOK() {
    // Reads the fields into the members; if one is refused the dialog stays open and no setting
    // has been changed by OK.
    if (!updateData(true))
        return;
    // The folder settings hold 259 bytes and the terminating zero.
    for (const std::string* folder : {&m_Import, &m_Temp1, &m_Temp2, &m_Arrangements}) {
        // All four lengths are checked before the first copy, so a folder that is too long can't
        // leave half of the settings changed.
        if (folder->size() >= static_cast<size_t>(kSettingsPathChars)) {
            char text[1024];
            // snprintf cuts the message to the buffer, whatever the length of the folder.
            std::snprintf(text, sizeof text, LoadResString(IDS_FOLDER_TOO_LONG), folder->c_str());
            MessageBoxStr(text);
            return;
        }
    }
    const auto copy = [](char* to, const std::string& from) {
        // Copies the terminating zero as well; the length check above guarantees the room for it.
        std::memcpy(to, from.c_str(), from.size() + 1);
    };
    copy(ImportDirectory1, m_Import);
    copy(HDDirectory, m_Temp1);
    copy(AltHDDirectory, m_Temp2);
    copy(VipDirectory, m_Arrangements);
    StudioBufferOfMode() = m_StudioBuffer;
    AudioBufferOfMode() = m_AudioBuffer;
    PlayBufferNumber = m_BufferCount;
    // Both bits are cleared first and then set from the radio buttons, so the other options in the
    // word stay as they are.
    OptionFlags = (OptionFlags & ~0x180000u) | (m_Mono == 1 ? 0x100000u : 0u) |
                  (m_Rate22 == 1 ? 0x80000u : 0u);
    // At the limit of 2097151 the product is 2147482624; one kByte more would overflow a signed
    // 32-bit number.
    MaxWaveLen = m_MaxKByte * 1024;
    // The ring output plays from one buffer, wave-out needs two at least.
    if (OptionFlags2 & kDirectSound) {
        // Corrects the count just stored: a 4 becomes 1 here, and in the other mode a 1 becomes 2.
        if (PlayBufferNumber > 1)
            PlayBufferNumber = 1;
    } else if (PlayBufferNumber < 2) {
        PlayBufferNumber = 2;
    }
    endDialog(IDOK);
}

LResult CSystemSettingsDlg::onMessage(uint32_t msg, WParam wp, LParam lp) {
    if (msg == WM_COMMAND && HiWord(wp) == BN_CLICKED) {
        switch (const int id = LoWord(wp)) {
        case 129:
        case 130:
        case 132:
        case 138:
            OnBrowse(id);
            return 0;
        case 125:
        case 126:
        case 127:
        case 128:
        case 136:
        case 137:
            OnStep(id);
            return 0;
        case 483:
            OnSse();
            return 0;
        default:
            break;
        }
    }
    return CPaintedDlg::onMessage(msg, wp, lp);
}

void RunSystemSettingsDlg() {
    CurrentServices().NotifyAllSynths(10);
    // Playback is stopped before the dialog opens, since its step buttons change the buffer
    // settings while it is still on screen.
    Neighbours().StopPlayback();
    CSystemSettingsDlg dlg(MainFrameWindow());
    dlg.doModal();
}

namespace {

// The boxes whose bit is set while they are off, and those set while on.
struct OptionBox {
    int id;
    uint32_t* word;
    uint32_t bit;
    // Reverses the meaning of the bit, so that a cleared bit shows as a ticked box.
    bool onWhenClear;
};

// onInitDialog and onOK both walk this table, so a new row is read and written without further
// code.
const OptionBox kOptionBoxes[] = {
    {295, &OptionFlags, 0x800000, true},   {298, &OptionFlags, 0x1000000, true},
    {299, &OptionFlags, 0x10000000, true}, {293, &OptionFlags, 0x200000, false},
    {294, &OptionFlags, 0x400000, false},
};

} // namespace

CAVOptionsDlg::CAVOptionsDlg(Window* parent) : CPaintedDlg(464, parent) {}

bool CAVOptionsDlg::onInitDialog() {
    CPaintedDlg::onInitDialog();
    // The comparison flips the bit where onWhenClear is true: box 295 with its bit clear gives
    // false != true and is ticked, while box 293 with its bit clear is not.
    for (const OptionBox& b : kOptionBoxes)
        checkButton(b.id, ((*b.word & b.bit) != 0) != b.onWhenClear ? 1 : 0);
    const bool beat = (OptionFlags2 & 0x100) != 0;
    checkButton(300, beat ? 1 : 0);
    // Bit 0x80 takes precedence: with both bits set 643 is ticked and 642 is not, so the two never
    // start out ticked together.
    checkButton(642, (OptionFlags2 & 0x40) && !(OptionFlags2 & 0x80) ? 1 : 0);
    checkButton(643, (OptionFlags2 & 0x80) ? 1 : 0);
    checkButton(538, (OptionFlags2 & 0x10) ? 1 : 0);
    Enable(*this, 642, beat);
    Enable(*this, 643, beat);
    centerWindow(parentWindow());
    return true;
}

LResult CAVOptionsDlg::onMessage(uint32_t msg, WParam wp, LParam lp) {
    if (msg == WM_COMMAND && LoWord(wp) == 300 && HiWord(wp) == BN_CLICKED) {
        // Switching 300 on preselects 642; switching it off clears and disables both boxes. The
        // option word follows on OK.
        const bool on = isButtonChecked(300) != 0;
        Enable(*this, 642, on);
        Enable(*this, 643, on);
        checkButton(642, on ? 1 : 0);
        checkButton(643, 0);
        return 0;
    }
    return CPaintedDlg::onMessage(msg, wp, lp);
}

void CAVOptionsDlg::onOK() {
    for (const OptionBox& b : kOptionBoxes) {
        // The same comparison as in onInitDialog, run backwards from box to bit.
        const bool set = (isButtonChecked(b.id) != 0) != b.onWhenClear;
        *b.word = set ? (*b.word | b.bit) : (*b.word & ~b.bit);
    }
    // Without this profile entry the state of box 538 is ignored and its bit keeps its value.
    if (ProfileNumber("Special", "AudioCDFileManager", 0) != 0)
        OptionFlags2 = isButtonChecked(538) ? (OptionFlags2 | 0x10) : (OptionFlags2 & ~0x10u);
    if (isButtonChecked(300)) {
        OptionFlags2 |= 0x100;
        // Choice 643 sets 0x80 together with 0x40, choice 642 sets 0x40 alone, and with neither
        // ticked both bits are cleared.
        if (isButtonChecked(643))
            OptionFlags2 |= 0xC0;
        else if (isButtonChecked(642))
            OptionFlags2 = (OptionFlags2 | 0x40) & ~0x80u;
        else
            OptionFlags2 &= ~0xC0u;
    } else {
        // Clears the main bit 0x100 together with the two choices that depend on it.
        OptionFlags2 &= ~0x1C0u;
    }
    CPaintedDlg::onOK();
}

void RunAVOptionsDlg() {
    CAVOptionsDlg dlg(MainFrameWindow());
    dlg.doModal();
}
