/*
 * Fills the about box as it opens: free memory, product line, build number and date, and three
 * labels turned into links. Opening it first asks the message-and-timer thread for its slow mode,
 * then runs the base initialisation and writes the texts. Nothing is read back from the controls.
 */
#include "studio/shell/dialogs/about_dialog.h"

#include <chrono>
#include <cstdio>

#include "platform/core/memory_status.h"
#include "resources/studio/options_ids.h"
#include "studio/engine/program/studio_strings.h"
#include "studio/shell/frames/message_timer_thread.h"

namespace studio {

using namespace platform;

namespace {
constexpr int kBuildNumber = 2569;
constexpr char kBuildDate[] = "Jan 10 2000";
} // namespace

CStudioAboutDlg::CStudioAboutDlg(Window* parent) : Dialog(IDD_STUDIO_ABOUT, parent) {}

std::string CStudioAboutDlg::FreeRamText(int64_t kilobytes) {
    char text[128];
    // The loaded string is the format and has to take one unsigned long. Negative amounts are
    // printed as 0, and a text over 127 characters is cut.
    std::snprintf(text, sizeof text, LoadResString(IDS_FREE_RAM),
                  static_cast<unsigned long>(kilobytes > 0 ? kilobytes : 0));
    return text;
}

void CStudioAboutDlg::doDataExchange(DataExchange& dx) {
    // The link objects attach to their labels when data goes to the controls; saving has nothing
    // to collect.
    if (dx.save)
        return;
    subclassItem(IDC_ABOUT_LINK_CDDB, cddbLink_);
    subclassItem(IDC_ABOUT_LINK_CODEC, codecLink_);
    subclassItem(IDC_ABOUT_LINK_MAKER, makerLink_);
}

bool CStudioAboutDlg::onInitDialog() {
    // The modal run brings the box to the top. Video and visualisation painting give way while the
    // box is open.
    (void)PostToMessageTimerThread(MessageTimerThread::kSlowMode, std::chrono::milliseconds(5));
    Dialog::onInitDialog();
    centerWindow(parentWindow());
    setItemText(IDC_ABOUT_FREE_RAM, FreeRamText(AvailableMemoryKb()));
    const std::string product = LoadResString(IDS_PRODUCT_LINE);
    setItemText(IDC_ABOUT_PRODUCT, product);
    // The product is appended to the caption the window already has, so running this twice would
    // add it twice.
    setText(text() + product + " ....");
    char build[32];
    std::snprintf(build, sizeof build, "Build %d", kBuildNumber);
    setItemText(IDC_ABOUT_BUILD, build);
    setItemText(IDC_ABOUT_DATE, kBuildDate);
    return true;
}

} // namespace studio
