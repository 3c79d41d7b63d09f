/*
 * Test fixture that runs the real application start and exit around each test and opens projects
 * from records built in memory. SetUp writes the profile before InitInstance, so the start finds
 * those values. The open helpers let pending events run before they return, so tests see a window
 * after its queued messages were handled.
 */
#pragma once

// The program started for the project-window tests, with arrangements and
// sample projects opened in their windows.

#include <cstdio>
#include <filesystem>
#include <string>

#include "arranger/model/core/program_settings.h"
#include "arranger/model/project/arrangement/projekt.h"
#include "arranger/model/project/arrangement/projekt_info.h"
#include "arranger/model/project/document/document_core.h"
#include "arranger/model/testing/projekt_records.h"
#include "arranger/shell/frame/windows/main_frame.h"
#include "arranger/shell/frame/windows/project_frame.h"
#include "arranger/shell/view/arrange_view.h"
#include "platform/profile/ini_file.h"
#include "platform/ui/windows/application.h"
#include "shell_fixture.h"

class ArrangeWindowTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        std::filesystem::create_directories(std::filesystem::path(ProfileFile()).parent_path());
        platform::IniFile ini;
        ini.setString("Factors", "Flags2", "0");
        ini.setString("Special", "NormalAbort", "1");
        ASSERT_TRUE(ini.saveAs(ProfileFile()));
        ASSERT_TRUE(theApp.InitInstance("-e"));
        // A sibling of the HD folder: /tmp/t/hd gives /tmp/t/vip.
        const std::string vip = std::filesystem::path(HDDirectory).parent_path().string() + "/vip";
        std::snprintf(VipDirectory, sizeof VipDirectory, "%s", vip.c_str());
        std::filesystem::create_directories(HDDirectory);
        std::filesystem::create_directories(VipDirectory);
    }
    // GoogleTest calls this even after a failed ASSERT in SetUp, so the document template may be
    // missing and is tested before use.
    void TearDown() override {
        CurrentProjekt = nullptr;
        neighbours.closeAll = 1;
        // The documents go before the program state they live in.
        if (theApp.DocTemplate())
            theApp.DocTemplate()->closeAllDocuments();
        theApp.ExitInstance();
        ShellTest::TearDown();
    }

    ProjektInfo* OpenArrangement(int tracks, const char* name = "Song") {
        // The record kind follows the track count: 4 tracks give 2, 5 give 3, and 9 give 8.
        NewProjektParams r = ArrangementRecord(name, tracks <= 4 ? 2 : tracks <= 8 ? 3 : 8, tracks);
        r.np_Length = 44100;
        // A failed open is reported but does not end the test, as ASSERT macros cannot be used in
        // a function that returns a value; the caller may get null. Each message the driver has
        // seen by now counts as a failure too.
        ProjektInfo* p = NewDocumentFromRecord(&r);
        EXPECT_NE(p, nullptr);
        for (const auto& s : driver.seen())
            ADD_FAILURE() << s.caption << ": " << s.text;
        Settle();
        return p;
    }
    ProjektInfo* OpenSample(int32_t frames, const char* name = "Tone") {
        NewProjektParams r = PhysicalRecord(name, MEM_RAM, frames, 1, HDDirectory);
        ProjektInfo* p = NewDocumentFromRecord(&r);
        EXPECT_NE(p, nullptr);
        Settle();
        return p;
    }
    static CQavMDIChildWnd* FrameOf(ProjektInfo* p) {
        // Null when the project has no frame or one of another class; ViewOf passes that null on.
        // p itself must not be null.
        return dynamic_cast<CQavMDIChildWnd*>(p->pi_FrameWnd);
    }
    static CQav4View* ViewOf(ProjektInfo* p) {
        CQavMDIChildWnd* f = FrameOf(p);
        return f ? f->View() : nullptr;
    }
    // Gives the project's view a client size; the size change lays it out.
    static void SizeView(ProjektInfo* p, int w, int h) {
        // Needs a project whose view exists, as the result of ViewOf is used directly.
        ViewOf(p)->moveWindow(2, 2, w, h);
        Settle();
    }
    static void Settle() {
        // Handlers may queue further events, so several passes are made; three is a fixed limit,
        // not a wait until the queue is empty.
        for (int i = 0; i < 3; ++i)
            platform::UiApplication::processEvents();
    }
};
