/*
 * Loads a TOC text into a document and writes it to one or more CDs, and shows the recorder and
 * disc information dialogs. WriteCdFromTocFile runs the whole job: it sets up messages and the
 * log, fills the document, starts the audio source, attaches it to the TOC and calls OnWriteCd.
 * That method asks for the drive and the options once, then takes each copy through a recorder of
 * its own. The two functions at the end use a short-lived document just to reach its dialogs.
 */
#include "studio/cd/cdr/dialogs/cd_document.h"

#include <algorithm>
#include <fstream>

#include "platform/core/codepage.h"
#include "platform/profile/folders.h"
#include "platform/ui/core/messages/messages.h"
#include "resources/studio/cdr_ids.h"
#include "studio/cd/cdr/cdr_device.h"
#include "studio/cd/cdr/dialogs/cdr_dialogs.h"
#include "studio/cd/cdr/msg_bar.h"
#include "studio/cd/cdr/write_log.h"
#include "studio/cd/toc/on_the_fly_source.h"
#include "studio/cd/toc/toc.h"
#include "studio/cd/toc/toc_reader.h"
#include "studio/cd/toc/toc_text.h"
#include "studio/engine/media/audio_source.h"
#include "studio/engine/program/studio_profile.h"
#include "studio/engine/program/studio_shell.h"
#include "studio/engine/program/studio_strings.h"

namespace studio {

using platform::CmdUI;

namespace {

const std::string kProgram = "Tracvel";
constexpr char kFinishedCaption[] = "Kelvor Ondral";
constexpr int kNewFile = 57600, kSave = 57603, kSaveAs = 57604;

} // namespace

CCDaudioDoc::CCDaudioDoc(platform::Window* main) : main_(main) {
    // The handlers capture this, so the document must stay at its address while commands can
    // arrive. New and Save As are taken without doing anything, and Save has only an update
    // handler. OnUpdateWriteCd decides for these three and for writing alike whether they are
    // enabled.
    commands_.on(ID_CDR_WRITE_CD, [this](int) { OnWriteCd(); });
    commands_.on(ID_CDR_DISC_INFO, [this](int) { OnDiscInfo(); });
    commands_.on(ID_CDR_SELF_TEST, [this](int) { OnSelfTest(); });
    commands_.on(kNewFile, [](int) {});
    commands_.on(kSaveAs, [](int) {});
    for (int id : {ID_CDR_WRITE_CD, kNewFile, kSave, kSaveAs})
        commands_.onUpdate(id, [this](int, CmdUI& ui) { ui.enable(OnUpdateWriteCd()); });
}

CCDaudioDoc::~CCDaudioDoc() {
    DeleteContents();
}

bool CCDaudioDoc::OnNewDocument() {
    DeleteContents();
    modified_ = false;
    return true;
}

void CCDaudioDoc::DeleteContents() {
    toc_.reset();
}

bool CCDaudioDoc::onCommand(int id) {
    return commands_.dispatch(id);
}

bool CCDaudioDoc::onUpdateCommandUI(int id, CmdUI& ui) {
    return commands_.dispatchUpdate(id, ui);
}

// Storing without a TOC succeeds and writes nothing. Loading drops the old TOC first and builds
// the new one aside, so after a failure toc_ is null and never half read.
bool CCDaudioDoc::SerializeToc(CTocText& archive, bool storing) {
    if (storing)
        return toc_ == nullptr || WriteTocText(*toc_, archive, true);
    DeleteContents();
    auto toc = std::make_unique<CToc>();
    if (!ReadTocDocument(archive.text(), *toc)) {
        SetModifiedFlag();
        return false;
    }
    // A damaged file reads as an empty text: an index without audio, which
    // no recorder is to be opened for.
    if (toc->first() == nullptr || toc->after(toc->first()) == nullptr) {
        MsgBoxRes(platform::MB_ICONHAND, IDS_CDR_ERROR, IDS_TOC_NO_AUDIO, 1, {MsgArg::Str(title)});
        SetModifiedFlag();
        return false;
    }
    toc_ = std::move(toc);
    return true;
}

namespace {

// A disc with free sectors, writable and unprotected, whose last track (if
// any) is of its last session.
bool DiscTakesSession(CCdRecorder& recorder, const platform::RecorderConf& c) {
    bool usable =
        c.freeSectors != 0 && c.writable != 0 && (c.discFlags & platform::kCdrDiscProtected) == 0;
    // Type 0 skips the track check. Otherwise the last track has to lie in the last session: with
    // lastSession 2 and a last track of session 1 the disc is refused. A disc whose track list is
    // null passes.
    if (usable && c.discType != 0) {
        const CDiscTrack* last = recorder.GetDiscTracks();
        while (last != nullptr && last->next != nullptr)
            last = last->next;
        usable = last == nullptr || last->session == c.lastSession;
    }
    return usable;
}

} // namespace

void CCDaudioDoc::OnWriteCd() {
    copiesProcessed = copiesWritten = 0;
    if (toc_ == nullptr)
        return;
    CDlgTemplateProgressWnd bar(main_);
    if (!bar.HasBar()) {
        MsgPrint(2, IDS_CDR_NO_MEMORY, 1, {}, &kProgram);
        return;
    }
    bar.SetMsgText(IDS_CDR_WAITING);
    bar.OpenAnimation();
    const CdrDeviceEntry* entry = SelectCdrDrive(&bar, 0);
    if (entry == nullptr)
        return;
    // Kept as a value because each later copy opens the same drive again by this letter, without
    // asking the user.
    const auto letter = static_cast<uint8_t>(entry->letter);
    auto recorder = std::make_unique<CCdRecorder>(&bar, letter);
    if (!recorder->isOpen())
        return;
    CWriteOptionsDlg options(main_, 0xFFFF, recorder.get(), toc_->lastSessionMode != 0);
    if (options.doModal() != platform::IDOK) {
        recorder->Close();
        return;
    }
    const uint32_t speed = options.m_speed;
    const bool simulate = options.m_simulate != 0;
    // At least one copy is made and at most 100: an entry of 0 becomes 1, an entry of 250 becomes
    // 100.
    const int copies = std::clamp(options.m_copies, 1, 100);
    // Remembered in the TOC, from which the options dialog gets its starting value next time.
    toc_->lastSessionMode = options.m_keepOpen ? 1 : 0;

    CdrWriteLog& log = GetCdrWriteLog();
    for (int i = 0; i < copies; ++i) {
        ++copiesProcessed;
        // The first copy uses the recorder already opened for the options dialog. A later one that
        // does not open still counts as processed, and the loop goes on with the next copy unless
        // the user cancelled.
        if (i > 0) {
            MsgPrint(0, IDS_CDR_LOADING_DISC, 1, {MsgArg::Num(static_cast<uint32_t>(i))});
            recorder = std::make_unique<CCdRecorder>(&bar, letter);
            bar.Pump();
            if (!recorder->isOpen()) {
                recorder.reset();
                if (bar.Cancelled())
                    break;
                continue;
            }
        }
        bool stopCopies = false;
        // A lambda, so that a return at any step ends just this copy and still reaches the
        // EndWrite and the release of the recorder below.
        [&] {
            const platform::RecorderConf* conf = recorder->GetConf();
            if (conf == nullptr)
                return;
            // Copied because SetSpeed marks the recorder's configuration as stale, and the next
            // GetConf would overwrite what the pointer leads to.
            const platform::RecorderConf c = *conf;
            if (!DiscTakesSession(*recorder, c)) {
                MsgPrint(0, IDS_CDR_DISC_NOT_BLANK, 1);
                return;
            }
            if (!recorder->SetSpeed(speed, simulate))
                return;
            if (bar.Pump())
                return;
            if (!recorder->BeginWrite())
                return;
            if (!toc_->PrepareSession(*recorder, c, &bar)) {
                // A session that cannot be prepared for the first copy ends the whole job; in a
                // later copy it costs only that copy.
                if (i == 0) {
                    SetModifiedFlag();
                    stopCopies = true;
                }
                return;
            }
            bar.Pump();
            // The log is opened once for all copies, and only after the first session has been
            // prepared.
            if (i == 0) {
                (void)log.Open(title);
                MsgPrint(0, IDS_CDR_LOADING_DISC, 1, {MsgArg::Num(0)});
            }
            if (bar.Cancelled())
                return;
            // Every copy is the whole source from its start.
            if (i > 0 && toc_->audioSource != nullptr && !toc_->audioSource->Rewind())
                return;
            // From here until WriteSession returns the user cannot press Cancel, so a copy is not
            // broken off halfway by the button.
            bar.EnableCancel(false);
            bar.PlayAnimation();
            if (toc_->WriteSession(*recorder, c, &bar))
                ++copiesWritten;
            bar.StopAnimation();
            bar.EnableCancel(true);
        }();
        // Reached after success and failure alike; writeOpen() tells whether BeginWrite got
        // through and has to be undone.
        if (recorder->writeOpen())
            recorder->EndWrite();
        // Closes the device before the next round opens the same drive.
        recorder.reset();
        if (bar.Cancelled() || stopCopies)
            break;
    }
    // The closing box appears only when the log reports a successful close. With three copies
    // processed and two written it is the error box, and the number shown is the three processed.
    if (log.Close(false)) {
        const bool all = copiesWritten == copiesProcessed;
        MsgBoxRes(
            all ? 0x40u : 0x10u, IDS_CDR_TITLE, all ? IDS_CDR_COPIES_DONE : IDS_CDR_COPIES_FAILED,
            1, {MsgArg::Num(static_cast<uint32_t>(copiesProcessed)), MsgArg::Str(log.shortName())},
            &kProgram);
    }
}

// Null means that no drive was chosen. A recorder that failed to open is returned all the same, so
// callers check isOpen(). The text window ends with this function, which works because the
// recorder uses it only while opening.
std::unique_ptr<CCdRecorder> CCDaudioDoc::OpenChosenRecorder() {
    CDlgTemplateTextWnd bar(main_);
    const CdrDeviceEntry* entry = SelectCdrDrive(&bar, 0);
    if (entry == nullptr)
        return nullptr;
    return std::make_unique<CCdRecorder>(&bar, static_cast<uint8_t>(entry->letter));
}

void CCDaudioDoc::ShowRecorderInfo() {
    std::unique_ptr<CCdRecorder> recorder = OpenChosenRecorder();
    if (!recorder)
        return;
    if (recorder->isOpen()) {
        CRecorderInfoDlg dlg(recorder.get(), main_);
        dlg.doModal();
    }
    recorder->Close();
}

void CCDaudioDoc::OnDiscInfo() {
    std::unique_ptr<CCdRecorder> recorder = OpenChosenRecorder();
    if (!recorder)
        return;
    if (recorder->isOpen()) {
        // Stays 0 without a TOC or with an empty one, whose prev leads back to itself. Otherwise
        // it is the end of the last entry in whole sectors: a position of 10 sectors and a length
        // of 5 give 15. The sum is made in 64 bits because two 32-bit byte counts could wrap.
        uint32_t sectors = 0;
        if (toc_ != nullptr && toc_->prev != toc_.get())
            sectors = static_cast<uint32_t>((uint64_t{toc_->prev->position} + toc_->prev->length) /
                                            kSectorBytes);
        CCdInfoDlg dlg(recorder.get(), sectors, main_);
        dlg.doModal();
    }
    recorder->Close();
}

void CCDaudioDoc::OnSelfTest() {
    CDlgTemplateProgressWnd bar(main_);
    const CdrDeviceEntry* entry = SelectCdrDrive(&bar, 0);
    if (entry == nullptr)
        return;
    // Declared after the bar, so it is destroyed first and the device is closed while the window
    // still exists.
    CCdRecorder recorder(&bar, static_cast<uint8_t>(entry->letter));
    if (recorder.isOpen())
        recorder.SelfTest(&bar);
}

// The stored path is UTF-8 while StudioFilePath works in code page 1252, hence the conversion both
// ways. If it finds no local path, the stored text is used unchanged.
std::string CdrWriteLogPath() {
    const std::string stored = GetStudioProfileString("Path", "CDR-Log", "");
    if (!stored.empty()) {
        const std::string local = StudioFilePath(platform::Cp1252FromUtf8(stored));
        return local.empty() ? stored : platform::Utf8FromCp1252(local);
    }
    return platform::DataFolder("Tracvel") + "/CDR-Log.txt";
}

// Returns 0 when the file cannot be opened, its TOC is refused or the audio source does not start.
// It returns 1 once OnWriteCd has run, even if the user cancelled or no copy was written.
int WriteCdFromTocFile(platform::Window* owner, const std::string& path, COnTheFlySource& source) {
    if (!std::ifstream(path, std::ios::binary))
        return 0;
    CTocText archive(path, CTocText::Mode::Load);
    auto doc = std::make_unique<CCDaudioDoc>(owner);
    auto results = std::make_unique<CResult>(owner);
    if (results->Create()) {
        MsgRegisterCallback(CResult::MsgCBFunc, "Tracvel CD-R");
    } else {
        // Without the results window the job goes on; just the message callback is left out.
        results.reset();
        MsgBoxRes(0x10, IDS_CDR_ERROR, IDS_CDR_NO_MEMORY, 1, {}, &kProgram);
    }
    GetCdrWriteLog().SetPath(CdrWriteLogPath());
    InstallCdrWriteLogSink();
    {
        // Every way out leaves no callback, results window, render or
        // document behind.
        struct Release {
            std::unique_ptr<CCDaudioDoc>& doc;
            std::unique_ptr<CResult>& results;
            COnTheFlySource* started = nullptr;
            ~Release() {
                // Callbacks are removed until none is left, and this comes before the window they
                // report to is destroyed.
                while (MsgRegisterCallback(nullptr, nullptr) != 0) {
                }
                SetCdrMessageSink({});
                results.reset();
                // Set only after OnTheFlyBegin succeeded, so a source that never started is not
                // ended. The document goes last, after the source its TOC refers to has stopped.
                if (started != nullptr)
                    started->OnTheFlyEnd();
                doc.reset();
            }
        } release{doc, results};
        doc->OnNewDocument();
        // Set before loading because SerializeToc names the title in its error message.
        // "/music/mix.toc" gives "mix.toc"; a path without a slash is taken whole, as npos plus 1
        // is 0.
        doc->title = path.substr(path.find_last_of('/') + 1);
        if (!doc->SerializeToc(archive, false))
            return 0;
        if (!source.OnTheFlyBegin(owner))
            return 0;
        release.started = &source;
        // Has to follow the loading, which puts a new CToc in place. The source still belongs to
        // the caller.
        doc->toc()->SetAudioSource(&source);
        doc->OnWriteCd();
    }
    MessageBoxStyled(LoadResString(IDS_CDR_FINISHED), kFinishedCaption,
                     platform::MB_OK | platform::MB_ICONASTERISK);
    return 1;
}

int ShowCdDriveInfo(platform::Window* owner) {
    CCDaudioDoc doc(owner);
    doc.ShowRecorderInfo();
    return 1;
}

int ShowCdDiscInfo(platform::Window* owner) {
    CCDaudioDoc doc(owner);
    doc.OnNewDocument();
    doc.OnDiscInfo();
    return 1;
}

} // namespace studio
