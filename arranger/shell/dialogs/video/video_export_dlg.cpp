/*
 * Lets the user choose the frame size, rate and options of a video export and stores them in the
 * shared export settings. onInitDialog preselects the choices that match the arrangement's source
 * video, onMessage follows the radio buttons into the size and rate members, and onOK turns these
 * members into numbers, checking them before it writes a setting. InstallVideoExportDialog hands
 * this dialog and the compressor chooser to the export code as callbacks, so the export code needs
 * no knowledge of the dialog classes.
 */
#include "arranger/shell/dialogs/video/video_export_dlg.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "arranger/model/files/paths/file_dialog.h"
#include "arranger/shell/host/frame_host.h"
#include "arranger/shell/host/settings.h"
#include "arranger/video/avi_export.h"
#include "arranger/video/video_preview.h"
#include "platform/media/avi_writer.h"
#include "platform/ui/core/messages/messages.h"
#include "platform/ui/dialogs/compressor_dialog.h"
#include "resources/arranger/shell_ids.h"

using namespace platform;

namespace {

constexpr uint32_t kProgramFilter = 174;
// The index plus one is the size choice: 1 to 4 are these, 5 is the preview's size and 6 the
// user's own. The rates below work likewise, with 5 as the user's own.
constexpr int kSizes[4][2] = {{160, 120}, {320, 240}, {640, 480}, {768, 576}};
constexpr double kRates[4] = {15.0, 24.0, 25.0, 29.97};

// A whole positive number, else 0.
long PositiveNumber(const std::string& text) {
    // Parsing stops at the first character that is no digit: "640 px" gives 640, while "px", "0"
    // and "-5" give 0.
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    return end != text.c_str() && v > 0 ? v : 0;
}

} // namespace

CVideoExportDlg::CVideoExportDlg(ProjektInfo* arrangement, Window* parent)
    : Dialog(IDD_VIDEO_EXPORT, parent), arrangement_(arrangement) {
    // Without an open preview the size stays at the 320 x 240 set in the class.
    if (const VideoPreviewSurface* s = CurrentVideoPreviewSurface()) {
        previewWidth_ = s->width;
        previewHeight_ = s->height;
    }
}

void CVideoExportDlg::EnableUserSize(bool on) {
    for (int id : {IDC_VIDEO_USER_WIDTH, IDC_VIDEO_USER_HEIGHT})
        if (Window* w = getItem(id))
            w->enableWindow(on);
}

void CVideoExportDlg::EnableUserRate(bool on) {
    if (Window* w = getItem(IDC_VIDEO_USER_RATE))
        w->enableWindow(on);
}

bool CVideoExportDlg::onInitDialog() {
    Dialog::onInitDialog();
    char text[64];
    std::snprintf(text, sizeof text, "( %ld x %ld )", long(previewWidth_), long(previewHeight_));
    setItemText(IDC_VIDEO_PREVIEW_SIZE, text);
    // Used when the arrangement has no source format to offer: the preview's size and 15 frames a
    // second.
    size = 5;
    rate = 1;
    int w = 0, h = 0;
    uint32_t r = 0, sc = 0;
    if (VideoEntrySourceFormat(arrangement_, w, h, r, sc)) {
        size = 6;
        // A source of 640 x 480 matches index 2 and becomes choice 3; 720 x 576 matches none,
        // stays at 6 and goes into the user's fields.
        for (int i = 0; i < 4; ++i)
            if (w == kSizes[i][0] && h == kSizes[i][1])
                size = i + 1;
        if (size == 6) {
            setItemText(IDC_VIDEO_USER_WIDTH, std::to_string(w));
            setItemText(IDC_VIDEO_USER_HEIGHT, std::to_string(h));
        }
        // The rate is the quotient of two integers, cut to a whole number here. 25/1 gives choice
        // 3; 30000/1001 gives 29, so choice 5 with 29.970 in the field. A zero scale counts as
        // rate 0 instead of dividing.
        const uint32_t whole = sc != 0 ? r / sc : 0;
        rate = whole == 15 ? 1 : whole == 24 ? 2 : whole == 25 ? 3 : 5;
        // This exact pair is 29.97 too, but its whole part of 29 has just selected choice 5, so it
        // is corrected to the fixed rate.
        if (r == 1000000 && sc == 33367)
            rate = 4;
        if (rate == 5) {
            std::snprintf(text, sizeof text, "%6.3lf", sc != 0 ? double(r) / sc : 0.0);
            setItemText(IDC_VIDEO_USER_RATE, text);
        }
    }
    // The radio buttons have consecutive ids, so choice 6 is 441 + 5 = 446.
    checkButton(IDC_VIDEO_SIZE_FIRST + size - 1, 1);
    checkButton(IDC_VIDEO_RATE_FIRST + rate - 1, 1);
    EnableUserSize(size == 6);
    EnableUserRate(rate == 5);
    checkButton(IDC_VIDEO_CHANGED_FRAMES, 1);
    checkButton(IDC_VIDEO_PREVIEW_CHANGED, 1);
    // The program's settings keep the external program between runs.
    setItemText(IDC_VIDEO_EXTERNAL, ExternAVIEncoderPath);
    checkButton(IDC_VIDEO_EXTERNAL_ON, ExternAVIEncoderOn ? 1 : 0);
    // The clamp keeps the id among the three frame type buttons whatever value the caller passed
    // in.
    checkButton(IDC_VIDEO_FRAME_TYPE + std::clamp(frameType, 0, 2), 1);
    return true;
}

// Clicks are noted here and then still passed to the base class, apart from the browse button,
// which is finished here.
LResult CVideoExportDlg::onMessage(uint32_t msg, WParam wp, LParam lp) {
    if (msg == WM_COMMAND && HiWord(wp) == BN_CLICKED) {
        const int id = LoWord(wp);
        if (id >= IDC_VIDEO_SIZE_FIRST && id <= IDC_VIDEO_SIZE_FIRST + 5) {
            size = id - IDC_VIDEO_SIZE_FIRST + 1;
            EnableUserSize(size == 6);
            if (size == 6)
                if (Window* w = getItem(IDC_VIDEO_USER_WIDTH))
                    w->setFocus();
        } else if (id >= IDC_VIDEO_RATE_FIRST && id <= IDC_VIDEO_RATE_FIRST + 4) {
            rate = id - IDC_VIDEO_RATE_FIRST + 1;
            EnableUserRate(rate == 5);
            if (rate == 5)
                if (Window* w = getItem(IDC_VIDEO_USER_RATE))
                    w->setFocus();
        } else if (id == IDC_VIDEO_ALL_FRAMES || id == IDC_VIDEO_CHANGED_FRAMES) {
            // The preview option depends on calculating changed frames: choosing all frames
            // unticks and disables it, choosing changed frames ticks and enables it again.
            const bool changed = id == IDC_VIDEO_CHANGED_FRAMES;
            checkButton(IDC_VIDEO_PREVIEW_CHANGED, changed ? 1 : 0);
            if (Window* w = getItem(IDC_VIDEO_PREVIEW_CHANGED))
                w->enableWindow(changed);
        } else if (id == IDC_VIDEO_EXTERNAL_BROWSE) {
            Browse();
            return 0;
        }
    }
    return Dialog::onMessage(msg, wp, lp);
}

// The present path is split to start the file dialog in its folder; the field changes only when a
// file was chosen.
void CVideoExportDlg::Browse() {
    const std::filesystem::path current(getItemText(IDC_VIDEO_EXTERNAL));
    char folder[260], name[260];
    std::snprintf(folder, sizeof folder, "%s", current.parent_path().c_str());
    std::snprintf(name, sizeof name, "%s", current.filename().c_str());
    if (DoFileDialog(0, folder, name, kProgramFilter) != 1)
        return;
    setItemText(IDC_VIDEO_EXTERNAL, (std::filesystem::path(folder) / name).string());
}

// Both size and rate are checked before the first setting is written, so an early return leaves
// the dialog open and the settings as they were.
void CVideoExportDlg::onOK() {
    AviExportSettings& s = GetAviExportSettings();
    int w = 0, h = 0;
    if (size >= 1 && size <= 4) {
        w = kSizes[size - 1][0];
        h = kSizes[size - 1][1];
    } else if (size == 5) {
        w = previewWidth_;
        h = previewHeight_;
    } else {
        w = int(PositiveNumber(getItemText(IDC_VIDEO_USER_WIDTH)));
        h = int(PositiveNumber(getItemText(IDC_VIDEO_USER_HEIGHT)));
    }
    // Applies to the preview's size as well, which could be zero. Each side must lie from 1 to
    // 16384.
    if (w <= 0 || h <= 0 || w > 16384 || h > 16384)
        return;
    double fps = 0;
    if (rate >= 1 && rate <= 4) {
        fps = kRates[rate - 1];
    } else {
        const std::string t = getItemText(IDC_VIDEO_USER_RATE);
        char* end = nullptr;
        fps = std::strtod(t.c_str(), &end);
        // strtod also accepts "inf" and "nan", hence the finite test; the rate must be above 0 and
        // at most 1000.
        if (end == t.c_str() || !std::isfinite(fps) || fps <= 0 || fps > 1000)
            return;
    }
    // Stored as noted when the dialog was built, whichever frame size was chosen.
    s.savedPreviewWidth = previewWidth_;
    s.savedPreviewHeight = previewHeight_;
    s.width = w;
    s.height = h;
    s.frameRate = fps;
    s.calculateChangedOnly = isButtonChecked(IDC_VIDEO_CHANGED_FRAMES) ? 1 : 0;
    s.previewChangedOnly = isButtonChecked(IDC_VIDEO_PREVIEW_CHANGED) ? 1 : 0;
    std::snprintf(ExternAVIEncoderPath, sizeof ExternAVIEncoderPath, "%s",
                  getItemText(IDC_VIDEO_EXTERNAL).c_str());
    ExternAVIEncoderOn = isButtonChecked(IDC_VIDEO_EXTERNAL_ON) ? 1 : 0;
    s.externalCommand = ExternAVIEncoderPath;
    s.externalOn = ExternAVIEncoderOn;
    for (int i = 0; i < 3; ++i)
        if (isButtonChecked(IDC_VIDEO_FRAME_TYPE + i))
            frameType = i;
    endDialog(IDOK);
}

void InstallVideoExportDialog() {
    // frameType goes in as the preselection and comes back changed only after OK.
    SetVideoExportDialog([](ProjektInfo* arrangement, int& frameType) {
        CVideoExportDlg dlg(arrangement, MainFrameWindow());
        dlg.frameType = frameType;
        if (dlg.doModal() != IDOK)
            return false;
        frameType = dlg.frameType;
        return true;
    });
    SetAviCompressorChooser([](AviCompressorChoice& choice, const uint8_t* dib) {
        std::vector<CompressorOption> options;
        for (const VideoCompressor& c : VideoCompressors())
            options.push_back({c.fourcc, c.friendlyName});
        // The answer is a working copy, so a cancelled chooser leaves the caller's choice as it
        // was.
        CompressorAnswer answer{choice.fourcc, choice.keyFrameEvery, choice.quality};
        if (!ChooseCompressorDialog(MainFrameWindow(), options, dib, answer))
            return false;
        choice.fourcc = answer.fourcc;
        choice.keyFrameEvery = answer.keyFrameEvery;
        choice.quality = answer.quality;
        return true;
    });
}
