// The CD writing's windows over a plain owner window, through the real
// recorder layer (TRACVEL_CDR chooses it, "image:FOLDER" for the image
// recorder) and the program's boxes. Not the studio program: a tool to look
// at the message bars, the results window and the CD-R dialogs under Xvfb.
//
//   cdr_harness --show write|disc|recorder|drives|results [--toc SECTORS]
//
// write: the progress bar while the recorder opens, the write options,
// then the strip filling until the end or Cancel; disc and recorder: the
// text bar, then the information dialog; drives: the recorder choice over
// the recorder and a second entry; results: the results window, shown,
// with the messages of a run. The choices are written to standard output.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "platform/ui/windows/application.h"
#include "platform/ui/windows/resources.h"
#include "platform/ui/windows/window.h"
#include "resources/studio/cdr_ids.h"
#include "studio/cd/cdr/cdr_device.h"
#include "studio/cd/cdr/dialogs/cdr_dialogs.h"
#include "studio/cd/cdr/msg_bar.h"
#include "studio/engine/program/studio_strings.h"
#include "studio/shell/program_shell.h"

using namespace platform;
using namespace studio;

namespace {

void Wait(int ms) {
    const int64_t until = SystemClock().nowMs() + ms;
    while (SystemClock().nowMs() < until)
        UiApplication::processEvents();
}

int Write(Window& main) {
    // The library's messages reach the results window's callback.
    CResult results(&main);
    if (results.Create())
        MsgRegisterCallback(CResult::MsgCBFunc, "cdr_harness");
    CDlgTemplateProgressWnd bar(&main);
    if (!bar.HasBar())
        return 1;
    bar.SetMsgText(IDS_CDR_WAITING);
    bar.OpenAnimation();
    const CdrDeviceEntry* entry = SelectCdrDrive(&bar, 0);
    if (entry == nullptr)
        return 1;
    CCdRecorder recorder(&bar, static_cast<uint8_t>(entry->letter));
    if (!recorder.isOpen())
        return 1;
    CWriteOptionsDlg options(&main, 0xFFFF, &recorder, false);
    if (options.doModal() != IDOK) {
        std::printf("write options cancelled\n");
        return 0;
    }
    std::printf("speed %u simulate %d copies %d keep open %d\n", options.m_speed,
                options.m_simulate, options.m_copies, options.m_keepOpen);
    bar.SetMsgText(IDS_CDR_WRITING_TRACK, {MsgArg::Num(1)});
    bar.SetMsgText2(IDS_CDR_DURATION, {MsgArg::Str("12")});
    bar.PlayAnimation();
    bar.SetRange(1000);
    for (uint32_t at = 0; at <= 1000 && !bar.Pump(); at += 5) {
        bar.SetPosition(at);
        Wait(40);
    }
    bar.StopAnimation();
    const bool cancelled = bar.Cancelled();
    std::printf("%s\n", cancelled ? "cancelled" : "done");
    bar.DetachMsgBar();
    MsgPrint(0, cancelled ? IDS_CDR_WRITE_FAILED : IDS_CDR_SIMULATED, 1);
    return 0;
}

int Info(Window& main, bool disc, uint32_t tocSectors) {
    std::unique_ptr<CCdRecorder> recorder;
    {
        CDlgTemplateTextWnd bar(&main);
        const CdrDeviceEntry* entry = SelectCdrDrive(&bar, 0);
        if (entry == nullptr)
            return 1;
        recorder = std::make_unique<CCdRecorder>(&bar, static_cast<uint8_t>(entry->letter));
        Wait(1500);
    }
    if (!recorder->isOpen())
        return 1;
    if (disc) {
        CCdInfoDlg dlg(recorder.get(), tocSectors, &main);
        dlg.doModal();
    } else {
        CRecorderInfoDlg dlg(recorder.get(), &main);
        dlg.doModal();
    }
    return 0;
}

int Drives(Window& main) {
    if (!LoadCdrDeviceList(nullptr))
        return 1;
    CdrDeviceList list = CdrDevices();
    if (list.count == 1 && list.count < platform::kCdrMaxDevices) {
        list.entries[1] = list.entries[0];
        list.entries[1].target = 3;
        list.entries[1].letter = static_cast<char>(list.entries[0].letter + 1);
        list.count = 2;
    }
    CDriveSelectDlg dlg(list, &main);
    const int code = dlg.doModal();
    std::printf("end %d line %d\n", code, dlg.m_nSelected);
    return 0;
}

int Results(Window& main) {
    CResult results(&main);
    if (!results.Create())
        return 1;
    MsgRegisterCallback(CResult::MsgCBFunc, "cdr_harness");
    // Into the window only: no box for each line.
    SetCdrMessageSink([](int32_t, const std::string&) { return 1; });
    MsgPrint(0, IDS_CDR_CHECKING, 1);
    for (uint32_t t = 1; t <= 12; ++t)
        MsgPrint(0, IDS_CDR_WRITING_TRACK, 1, {MsgArg::Num(t)});
    MsgPrint(2, IDS_CDR_READ_ERROR, 1,
             {MsgArg::Str("C:/Musique/Albums/2026/Une tres longue chanson.wav")});
    MsgPrint(0, IDS_CDR_WRITE_FAILED, 1);
    SetCdrMessageSink({});
    results.showWindow(SW_SHOW);
    RunEventsUntil([&] { return !results.isVisible(); });
    while (MsgRegisterCallback(nullptr, nullptr) != 0) {
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    UiApplication app(argc, argv);
    std::string show = "write";
    uint32_t toc = 0;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--show") && i + 1 < argc)
            show = argv[++i];
        else if (!std::strcmp(argv[i], "--toc") && i + 1 < argc)
            toc = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 10));
    }
    ResourceModule resources;
    if (resources.load(StudioResourceScriptPath()))
        SetCurrentResources(&resources);
    (void)LoadStudioStrings(StudioResourceScriptPath());
    ProgramShell shell;
    SetStudioShell(&shell);

    Window main;
    if (!main.create("Kelvor Tracvel", WS_POPUP | WS_CAPTION | WS_SYSMENU,
                     Rect::fromSize(100, 80, 800, 560), nullptr))
        return 1;
    main.showWindow(SW_SHOW);
    InstallCdrDialogs(&main);
    Wait(300);

    int rc = 1;
    if (show == "write")
        rc = Write(main);
    else if (show == "disc" || show == "recorder")
        rc = Info(main, show == "disc", toc);
    else if (show == "drives")
        rc = Drives(main);
    else if (show == "results")
        rc = Results(main);
    std::fflush(stdout);
    SetStudioShell(nullptr);
    return rc;
}
