/*
 * Runs the CD dialogs: a table of drives, the settings of one drive, and the tracks of the disc in
 * it. The drive list edits its map_ in memory and reads or stores it as a file on command. Opening
 * a drive hands a copy of its entry to the track list, which opens the device, polls for a media
 * change by timer and plays or grabs the selected tracks. List rows stand for drive and track
 * numbers throughout, so rows must stay in order and without gaps. During a grab busy_ keeps the
 * timer and the selection text from touching the drive.
 */
#include "arranger/shell/dialogs/media/cd_dialogs.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "arranger/model/core/error_report.h"
#include "arranger/model/core/services.h"
#include "arranger/shell/host/cd_audio.h"
#include "arranger/shell/host/frame_host.h"
#include "arranger/shell/view/formatting.h"
#include "libs/paths/paths.h"
#include "platform/cd/cd_drive.h"
#include "platform/core/codepage.h"
#include "platform/drives/drives.h"
#include "platform/profile/folders.h"
#include "platform/ui/controls/controls.h"
#include "resources/arranger/resource.h"

using namespace platform;

// Handed to CdDeviceOf as the root for finding a drive's device; as a plain variable it can be
// pointed at another tree.
std::string CdSysfsRoot = "/sys";

namespace {

// Null when the control is missing or is no list box, so callers test the result.
ListBoxControl* List(const Dialog& dlg, int id) {
    return dynamic_cast<ListBoxControl*>(dlg.getItem(id));
}

// A CD has 75 sectors a second, 4500 a minute. 20000 sectors give 4 minutes, and the remaining
// 2000 give 26 seconds: "04:26".
std::string Mmss(int32_t sectors) {
    char text[16];
    std::snprintf(text, sizeof text, "%.2d:%.2d", sectors / 4500, sectors % 4500 / 75);
    return text;
}

// The file the user chose for a drive table; empty when cancelled.
std::string SetupFile(bool open) {
    FileDialogRequest r;
    r.open = open;
    const std::string title = LoadResString(IDS_CD_SETUP_TITLE);
    const std::string filter = LoadResString(IDS_CD_SETUP_FILTER);
    const std::string folder = Cp1252FromUtf8(ProgramFolder());
    r.title = title.c_str();
    r.filter = filter.c_str();
    r.initialFolder = folder.c_str();
    r.initialName = "*.cfg";
    if (!CurrentServices().RunFileDialog(r))
        return {};
    std::string path = r.path;
    const size_t slash = path.find_last_of("/\\");
    // Only a name to be saved gets the extension. The search starts at the last slash, so a dot in
    // a folder name does not count as one: "a.b/drives" becomes "a.b/drives.cfg".
    if (!open && path.find('.', slash == std::string::npos ? 0 : slash) == std::string::npos)
        path += ".cfg";
    return path;
}

// A path the drive table cannot translate is used as it stands. Either way the result is turned
// from code page 1252 into UTF-8 for the file calls.
std::string LocalPath(const std::string& path) {
    std::string local;
    if (!Drives().translate(path, &local))
        local = path;
    return Utf8FromCp1252(local);
}

} // namespace

// The sectors are cut to whole seconds, then counted at 176400 bytes each (44100 frames of two
// 16-bit channels), plus 1/128 on top. 4574 sectors count as 60 seconds: 10584000 + 82687 =
// 10666687 bytes.
int64_t CdBytesNeeded(int64_t sectors) {
    const auto seconds = static_cast<int64_t>(static_cast<double>(sectors) * 0.013333333333333334);
    const int64_t bytes = seconds * 176400;
    return bytes + bytes / 128;
}

void RunDriveListDlg() {
    CDriveListDlg dlg(MainFrameWindow());
    dlg.doModal();
}

CDriveListDlg::CDriveListDlg(Window* parent) : Dialog(IDD_CD_DRIVE_LIST, parent) {
    map_.Reset();
}

bool CDriveListDlg::onInitDialog() {
    Dialog::onInitDialog();
    if (ListBoxControl* list = List(*this, 1001))
        list->setTabStops({95, 125, 157, 195});
    Fill();
    return true;
}

// Row i is drive i of the map. Selected and the delete command use the row as a map index, so the
// list must not be sorted or filtered, and every change of the map needs a new Fill.
void CDriveListDlg::Fill() {
    ListBoxControl* list = List(*this, 1001);
    if (list == nullptr)
        return;
    list->resetContent();
    for (int32_t i = 0; i < map_.GetMaxDrives(); ++i) {
        const TDriveInfo& d = map_.GetInfo(i);
        char row[128];
        // A drive reached by letter shows the letter in place of the three address columns.
        if (d.byLetter())
            std::snprintf(row, sizeof row, "%s\tLaufwerk %c:\t%s", d.name, d.letter(),
                          CdDriveTypeName(d.type));
        else
            std::snprintf(row, sizeof row, "%.18s\t%.2d\t%.2d\t%.2d\t%s", d.name,
                          static_cast<int>(d.hostAdapter), static_cast<int>(d.target),
                          static_cast<int>(d.lun), CdDriveTypeName(d.type));
        list->addString(row);
    }
}

// Without a valid selection this gives 0, which is a drive only if the map is not empty; callers
// check GetMaxDrives first.
int32_t CDriveListDlg::Selected() const {
    const ListBoxControl* list = List(*this, 1001);
    const int sel = list != nullptr ? list->getCurSel() : -1;
    return sel >= 0 && sel < map_.GetMaxDrives() ? sel : 0;
}

void CDriveListDlg::Command(int id) {
    switch (id) {
    case 1002:
        if (map_.GetMaxDrives() > 0) {
            // The default sector count goes into a copy, so opening the track list leaves the map
            // entry unchanged.
            TDriveInfo copy = map_.GetInfo(Selected());
            if (copy.sectorsPerCycle == 0)
                copy.sectorsPerCycle = kCdDefaultSectors;
            CCdTrackListDlg tracks(this, copy);
            tracks.doModal();
        }
        break;
    case 1007:
        if (map_.GetMaxDrives() > 0) {
            // The dialog works on the map entry itself and writes to it only on OK, so a cancel
            // needs no undo.
            CDriveConfigDlg config(this, map_.GetInfo(Selected()));
            if (config.doModal() == IDOK)
                Fill();
        }
        break;
    case 1023: {
        // The new drive stays outside the map until OK; a cancel simply drops it.
        TDriveInfo fresh;
        fresh.setName("<New Drive>");
        fresh.sectorsPerCycle = kCdDefaultSectors;
        fresh.syncSectors = 3;
        CDriveConfigDlg config(this, fresh);
        if (config.doModal() == IDOK) {
            map_.AppendInfo(fresh);
            Fill();
        }
        break;
    }
    case 1024:
        if (map_.GetMaxDrives() > 0) {
            const ListBoxControl* list = List(*this, 1001);
            // Deleting takes the real selection instead of Selected, whose fallback to 0 would
            // remove the first drive when none is chosen.
            if (list != nullptr && list->getCurSel() >= 0)
                map_.DeleteInfo(list->getCurSel());
            Fill();
        }
        break;
    case 1019:
        map_.Reset();
        Fill();
        break;
    case 1008: {
        const std::string path = SetupFile(false);
        if (!path.empty() && !map_.Store(LocalPath(path)))
            MessageBoxId(IDS_CD_SETUP_WRITE_ERROR, kBoxOk);
        break;
    }
    case 1025: {
        const std::string path = SetupFile(true);
        if (path.empty())
            break;
        if (!map_.Read(LocalPath(path)))
            MessageBoxId(IDS_CD_SETUP_READ_ERROR, kBoxOk);
        // Also after a failed read, so that the list shows whatever the map holds now.
        Fill();
        break;
    }
    default:
        break;
    }
}

LResult CDriveListDlg::onMessage(uint32_t msg, WParam wp, LParam lp) {
    // OK and Cancel stay with the base class; every other button click goes to Command.
    if (msg == WM_COMMAND && LoWord(wp) != IDOK && LoWord(wp) != IDCANCEL &&
        HiWord(wp) == BN_CLICKED) {
        Command(static_cast<int>(LoWord(wp)));
        return 0;
    }
    return Dialog::onMessage(msg, wp, lp);
}

CDriveConfigDlg::CDriveConfigDlg(Window* parent, TDriveInfo& info)
    : Dialog(IDD_CD_DRIVE_CONFIG, parent), info_(info) {}

bool CDriveConfigDlg::onInitDialog() {
    Dialog::onInitDialog();
    setItemText(1009, info_.name);
    setItemInt(1010, info_.hostAdapter);
    setItemInt(1011, info_.target);
    setItemInt(1012, info_.lun);
    // A drive reached by its letter keeps the letter as its address.
    for (int id : {1010, 1011, 1012})
        if (Window* w = getItem(id))
            w->enableWindow(!info_.byLetter());
    if (auto* types = dynamic_cast<ComboBoxControl*>(getItem(1013))) {
        for (int i = 0; i < kCdDriveTypes; ++i)
            types->addString(CdDriveTypeName(i));
        types->setCurSel(info_.type);
    }
    // The copy modes 0 to 2 are the radio buttons 1014 to 1016. The clamp keeps a stray value from
    // checking some other control.
    checkButton(1014 + std::clamp(info_.copyMode, 0, 2), 1);
    setItemInt(1017, info_.sectorsPerCycle);
    setItemInt(1018, info_.syncSectors);
    return true;
}

// All fields are read into locals first and info_ is written only after the last check, so a
// rejected entry leaves the drive as it was.
void CDriveConfigDlg::onOK() {
    DataExchange dx{this, true, false};
    std::string name;
    int host = info_.hostAdapter, target = info_.target, lun = info_.lun;
    int type = info_.type, mode = info_.copyMode, sectors = 0, sync = 0;
    ddxText(dx, 1009, name, kCdDriveNameChars);
    // For a drive with a letter the address fields are disabled and not read; the locals keep the
    // old address.
    if (!info_.byLetter()) {
        ddxInt(dx, 1010, host, 0, kCdHostAdapters - 1);
        ddxInt(dx, 1011, target, 0, 7);
        ddxInt(dx, 1012, lun, 0, 7);
    }
    ddxComboIndex(dx, 1013, type);
    ddxRadio(dx, 1014, mode);
    ddxInt(dx, 1017, sectors, 3, 999);
    ddxInt(dx, 1018, sync, 1, 9);
    if (dx.failed)
        return;
    // A cycle must hold at least twice the sync sectors: with 5 sync sectors, 9 per cycle are
    // refused and 10 accepted.
    if (sectors < 2 * sync) {
        MessageBoxId(IDS_CD_SYNC_SECTORS, kBoxOk);
        return;
    }
    info_.setName(name);
    info_.hostAdapter = host;
    info_.target = target;
    info_.lun = lun;
    // An index outside the list, such as -1, ends up at the nearest valid type.
    info_.type = std::clamp(type, 0, kCdDriveTypes - 1);
    info_.copyMode = std::clamp(mode, 0, 2);
    info_.sectorsPerCycle = sectors;
    info_.syncSectors = sync;
    endDialog(IDOK);
}

CCdTrackListDlg::CCdTrackListDlg(Window* parent, const TDriveInfo& info)
    : Dialog(IDD_CD_TRACK_LIST, parent), info_(info) {}

CCdTrackListDlg::~CCdTrackListDlg() {
    // The timer belongs to the window, so it is stopped only if the window still exists.
    if (exists())
        killTimer(kMediaTimer);
}

bool CCdTrackListDlg::onInitDialog() {
    Dialog::onInitDialog();
    const std::string device = CdDeviceOf(info_, CdSysfsRoot);
    // cd_ may stay null here. The dialog opens all the same and shows no CD, so every later use of
    // cd_ tests it.
    cd_ = device.empty() ? nullptr : CdDrive::Open(device);
    if (!cd_) {
        MessageBoxId(IDS_CD_DRIVE_ERROR, kBoxOk);
    } else {
        cd_->setSettings(CdReadSettingsOf(info_));
        struct stat st;
        // A cue sheet that is there but names no track is damaged.
        if (cd_->isImage() && !cd_->hasDisc() &&
            stat(Utf8FromCp1252(cd_->device()).c_str(), &st) == 0) {
            char text[kResStringBufferSize + kMaxPath];
            std::snprintf(text, sizeof text, LoadResString(IDS_CD_IMAGE_DAMAGED),
                          cd_->device().c_str());
            MessageBoxStr(text);
        }
        // A disc image has no tray.
        for (int id : {1031, 1032})
            if (Window* w = getItem(id))
                w->enableWindow(!cd_->isImage());
    }
    FillTracks();
    setTimer(kMediaTimer, kMediaTimerMs);
    return true;
}

void CCdTrackListDlg::FillTracks() {
    ListBoxControl* list = List(*this, 1003);
    if (list == nullptr)
        return;
    list->setTabStops({30, 70, 110, 140});
    list->resetContent();
    const bool disc = cd_ && cd_->hasDisc();
    setItemText(1022, LoadResString(disc ? IDS_CD_INSERTED : IDS_CD_NO_CD));
    if (!disc) {
        UpdateSelectionInfo();
        return;
    }
    for (int32_t n = 1; n <= cd_->trackCount(); ++n) {
        CdTrackInfo t;
        // Stopping at the first unreadable track keeps row i equal to track i + 1, which
        // SelectedTracks relies on; skipping it would shift all later numbers.
        if (!cd_->trackInfo(n, &t))
            break;
        char row[96];
        // The last column is the reverse of the flag: a track that permits copying reads "No".
        std::snprintf(row, sizeof row, "%.2d\t %s \t%s \t%s%s", static_cast<int>(n),
                      Mmss(t.startSector).c_str(), Mmss(t.lengthSectors).c_str(),
                      t.dataTrack ? "Data\t" : "Audio\t", t.copyPermit ? "No\t" : "Yes\t");
        list->addString(row);
    }
    UpdateSelectionInfo();
}

// Track numbers start at 1 and come out in rising order, so front() is the lowest selected track.
std::vector<int32_t> CCdTrackListDlg::SelectedTracks() const {
    std::vector<int32_t> out;
    const ListBoxControl* list = List(*this, 1003);
    for (int i = 0; list != nullptr && i < list->getCount(); ++i)
        if (list->getSel(i))
            out.push_back(i + 1);
    return out;
}

// Shows the count, length and size of the selection and returns the bytes a grab needs. The result
// is 0 while busy_ is set or without a disc.
int64_t CCdTrackListDlg::UpdateSelectionInfo() {
    if (busy_)
        return 0;
    if (!cd_ || !cd_->hasDisc()) {
        setItemText(321, "");
        return 0;
    }
    int64_t sectors = 0;
    const std::vector<int32_t> tracks = SelectedTracks();
    for (int32_t n : tracks) {
        CdTrackInfo t;
        // Data tracks add no sectors, though the number of tracks shown includes them.
        if (cd_->trackInfo(n, &t) && t.dataTrack == 0)
            sectors += t.lengthSectors;
    }
    const int64_t bytes = CdBytesNeeded(sectors);
    char number[kFormatChars];
    FormatThousands64(bytes, number);
    char text[kResStringBufferSize + kFormatChars];
    // The casts to long have to match the conversions in the resource string, which serves as the
    // format.
    std::snprintf(text, sizeof text, LoadResString(IDS_CD_SELECTION_INFO),
                  static_cast<long>(tracks.size()), static_cast<long>(sectors / 4500),
                  static_cast<long>(sectors % 4500 / 75), number);
    setItemText(321, text);
    return bytes;
}

void CCdTrackListDlg::OnMediaTimer() {
    // While a grab runs, the disc's table must not be read again under it; the next tick after the
    // grab catches up.
    if (busy_ || !cd_ || !cd_->mediaChanged())
        return;
    cd_->refresh();
    FillTracks();
}

bool CCdTrackListDlg::StopPlay() {
    if (CdAudioPlaying())
        StopCdAudio();
    return true;
}

void CCdTrackListDlg::Command(int id) {
    switch (id) {
    case 1026: {
        const std::vector<int32_t> tracks = SelectedTracks();
        if (tracks.empty()) {
            MessageBoxId(IDS_CD_NO_TRACK_SELECTED, kBoxOk);
            break;
        }
        CdTrackInfo t;
        if (!cd_ || !cd_->trackInfo(tracks.front(), &t)) {
            MessageBoxId(IDS_CD_PLAY_ERROR, kBoxOk);
            break;
        }
        if (t.dataTrack != 0) {
            MessageBoxId(IDS_CD_DATA_TRACK, kBoxOk);
            break;
        }
        // Only the first selected track plays. The player gets the device name and settings rather
        // than cd_.
        if (!PlayCdDeviceTrack(cd_->device(), CdReadSettingsOf(info_), tracks.front()))
            MessageBoxId(IDS_CD_PLAY_ERROR, kBoxOk);
        break;
    }
    case 1027:
        StopPlay();
        break;
    case 1028:
        // PauseCdAudio is reached only if something plays and is not yet paused, so the message
        // stands for a failed pause and not for a click without effect.
        if (CdAudioPlaying() && !CdAudioPaused() && !PauseCdAudio())
            MessageBoxId(IDS_CD_STOP_ERROR, kBoxOk);
        break;
    case 1029:
        if (CdAudioPaused() && !ResumeCdAudio())
            MessageBoxStr("Error while resuming!");
        break;
    case 1031:
    case 1032:
        // Playback ends before the tray moves, and this happens for a disc image too, although it
        // has no tray.
        StopPlay();
        if (cd_ && !cd_->isImage()) {
            if (id == 1031)
                (void)cd_->openTray();
            else
                (void)cd_->closeTray();
        }
        break;
    case 1030: {
        // The size has to be taken before busy_ is set, as UpdateSelectionInfo returns 0 from then
        // on.
        const int64_t needed = UpdateSelectionInfo();
        if (!cd_)
            break;
        busy_ = true;
        GrabCdTracks(*cd_, SelectedTracks(), needed);
        // Cleared before the update below, which would otherwise return without refreshing the
        // text.
        busy_ = false;
        UpdateSelectionInfo();
        break;
    }
    case 1033:
    case 1034:
        if (ListBoxControl* list = List(*this, 1003))
            for (int i = 0; i < list->getCount(); ++i)
                list->setSel(i, id == 1033);
        UpdateSelectionInfo();
        break;
    default:
        break;
    }
}

LResult CCdTrackListDlg::onMessage(uint32_t msg, WParam wp, LParam lp) {
    if (msg == WM_TIMER && wp == kMediaTimer) {
        OnMediaTimer();
        return 0;
    }
    // Each change of the track selection refreshes the size text. This test comes before the
    // button branch, which takes only BN_CLICKED.
    if (msg == WM_COMMAND && LoWord(wp) == 1003 && HiWord(wp) == LBN_SELCHANGE) {
        UpdateSelectionInfo();
        return 0;
    }
    if (msg == WM_COMMAND && LoWord(wp) != IDOK && LoWord(wp) != IDCANCEL &&
        HiWord(wp) == BN_CLICKED) {
        Command(static_cast<int>(LoWord(wp)));
        return 0;
    }
    return Dialog::onMessage(msg, wp, lp);
}
