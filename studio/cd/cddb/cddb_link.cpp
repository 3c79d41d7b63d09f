/*
 * Looks up a CD's titles on a CDDB server, copies them into file entries and submits discs. Create
 * must come first: it keeps the settings source and the windows and builds the client. LookupDisc
 * then checks the user's address, parses the TOC text and sends a query and a read through ask,
 * which runs each on a worker thread while the windows handle events. The disc read is kept in
 * disc_, from which GetDiscTitle, GetTrackTitle and SubmitDisc work until another lookup succeeds
 * or Release drops it.
 */
#include "studio/cd/cddb/cddb_link.h"

#include "platform/core/codepage.h"
#include "platform/profile/folders.h"
#include "platform/profile/profile.h"
#include "resources/studio/cddb_ids.h"
#include "studio/engine/media/file_entry.h"
#include "studio/engine/media/media_io.h"
#include "studio/engine/program/studio_profile.h"
#include "studio/engine/program/studio_shell.h"
#include "studio/engine/program/studio_strings.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

namespace studio {

namespace cddb = platform::cddb;

namespace {

constexpr char kSection[] = "CDDB";

// Not owned: whoever sets the link must clear it with SetCddbLink(nullptr) before destroying it.
CCddbLink* gCddbLink = nullptr;

// "name@host" without blanks or control characters: the service wants both
// parts in every request.
bool IsUserAddress(const std::string& email) {
    const size_t at = email.find('@');
    // Exactly one '@' with something on both sides: "a@b" passes, while "a@", "@b" and "a@b@c"
    // fail. The limit of 128 matches the address dialog's field.
    if (at == std::string::npos || at == 0 || at + 1 >= email.size() ||
        email.find('@', at + 1) != std::string::npos || email.size() > 128)
        return false;
    for (char c : email)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f)
            return false;
    return true;
}

std::string StoredUser() {
    return GetStudioProfileString(kSection, "User", "");
}

// Server texts are UTF-8; the file list and the windows take Windows-1252.
std::string Shown(const std::string& utf8) {
    return platform::Cp1252FromUtf8(utf8);
}

void SetStatus(CddbLinkUi* ui, int id) {
    if (ui)
        ui->SetStatus(LoadResString(id));
}

// The two digits before the name's first dot (or its last two characters):
// the track number, 0 when they are not two digits.
int TrackNumberOf(const char* name) {
    const size_t length = strnlen(name, kEntryTextChars + 1);
    const char* dot = static_cast<const char*>(std::memchr(name, '.', length));
    // For "Track07.cda" the dot is at 7, so the characters at 5 and 6 give 7; "Track7.cda" gives 0
    // because 'k' is no digit.
    const size_t end = dot ? static_cast<size_t>(dot - name) : length;
    if (end < 2)
        return 0;
    const char tens = name[end - 2], ones = name[end - 1];
    if (tens < '0' || tens > '9' || ones < '0' || ones > '9')
        return 0;
    return (tens - '0') * 10 + (ones - '0');
}

// Blocks the calling thread without handling events, for use when there are no windows.
void WaitOnly(const std::function<bool()>& done) {
    while (!done())
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

template <size_t N> void CopyTag(char (&field)[N], const std::string& text) {
    // Text too long for the field is cut to N - 1 characters and still terminated. Passing it as
    // an argument keeps a '%' in a title from being read as a format.
    std::snprintf(field, N, "%.*s", static_cast<int>(N - 1), text.c_str());
}

} // namespace

void SetCddbLink(CCddbLink* link) {
    gCddbLink = link;
}

CCddbLink* GetCddbLink() {
    return gCddbLink;
}

CddbSettings ReadCddbSettings() {
    CddbSettings s;
    s.server = GetStudioProfileString(kSection, "Server", "");
    s.submitServer = GetStudioProfileString(kSection, "SubmitServer", "");
    s.clientName = GetStudioProfileString(kSection, "ClientName", s.clientName);
    const long fallback = s.timeoutMs;
    s.timeoutMs = GetStudioProfileInt(kSection, "TimeoutMs", s.timeoutMs);
    // A value out of range is replaced by the default, not moved to the nearest limit: 500 does
    // not become 1000.
    if (s.timeoutMs < 1000 || s.timeoutMs > 120000)
        s.timeoutMs = fallback;
    s.cacheFolder = platform::DataFolder("Tracvel") + "/cddb";
    return s;
}

std::string CddbComErrorText(uint32_t code, const std::string& description) {
    std::string reason = description;
    char buffer[64];
    if (reason.empty()) {
        // Codes in this range are shown as an offset from 0x80040200: 0x80040205 gives "#5". The
        // base itself falls to the other branch.
        if (code > 0x80040200u && code < 0x80050000u)
            std::snprintf(buffer, sizeof buffer, "IDispatch error #%d",
                          static_cast<int>(code - 0x80040200u));
        else
            std::snprintf(buffer, sizeof buffer, "Unknown error 0x%0lX",
                          static_cast<unsigned long>(code));
        reason = buffer;
    }
    // The buffer can be used again because reason already holds its own copy of the earlier text.
    std::snprintf(buffer, sizeof buffer, "%x", code);
    const std::string page = GetStudioProfileString(kSection, "UpdatePage", "");
    // The byte \xb2 is a superscript two in Windows-1252, so the message is in that code page and
    // the page address is converted to match.
    return "CDDB\xb2 Communication Error (" + std::string(buffer) + "): " + reason +
           "\nPlease look for an update of the program on the maker's web page" +
           (page.empty() ? std::string(".") : " " + Shown(page) + ".");
}

bool CddbLinkUi::Wait(const std::function<bool()>& done) {
    WaitOnly(done);
    // Nothing here can cancel, so the wait always ends with done.
    return true;
}

CCddbLink::CCddbLink() = default;
CCddbLink::~CCddbLink() = default;

int CCddbLink::Create(std::function<CddbSettings()> settings, CddbLinkUi* ui) {
    // With a client already made, the new settings and windows are ignored; Release first to
    // change them.
    if (client_)
        return 1;
    read_ = std::move(settings);
    ui_ = ui;
    renewClient();
    return 1;
}

int CCddbLink::Create(const CddbSettings& settings, CddbLinkUi* ui) {
    // The lambda holds a copy, so each renewal reads the same settings whatever the caller does
    // with its own.
    return Create([settings] { return settings; }, ui);
}

// Reads the settings and the stored address anew, so changes to either count from the next lookup
// or submission. It replaces client_, so no request may be running; ask keeps to this by joining
// its worker before it returns.
void CCddbLink::renewClient() {
    settings_ = read_();
    const std::string email = StoredUser();
    const size_t at = email.find('@');
    cddb::Settings s;
    s.server = settings_.server;
    s.clientName = settings_.clientName;
    s.clientVersion = settings_.clientVersion;
    s.cacheFolder = settings_.cacheFolder;
    s.timeoutMs = settings_.timeoutMs;
    if (at != std::string::npos) {
        s.user = email.substr(0, at);
        s.host = email.substr(at + 1);
    }
    client_ = std::make_unique<cddb::Client>(std::move(s));
}

cddb::Status CCddbLink::ask(const std::function<cddb::Status()>& request) {
    // A Cancel from an earlier request must not end this one.
    client_->ClearCancel();
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(settings_.timeoutMs);
    // Only this flag is read while the worker runs. The status is a plain variable, set before the
    // flag and read after the join.
    std::atomic<bool> finished = false;
    cddb::Status status = cddb::Status::Cancelled;
    std::thread worker([&] {
        status = request();
        finished = true;
    });
    bool late = false;
    auto done = [&] {
        // With timeoutMs at 5000, the first poll at or after 5 seconds without an answer sets late
        // and ends the wait.
        late = !finished && std::chrono::steady_clock::now() >= deadline;
        return finished || late;
    };
    bool waited = true;
    if (ui_)
        waited = ui_->Wait(done);
    else
        WaitOnly(done);
    // Reached unfinished after the user's Cancel or the deadline; the client is told to stop so
    // that the join below can end.
    if (!finished)
        client_->Cancel();
    // The worker uses this function's locals and the caller's by reference, so it must have ended
    // before either go out of scope.
    worker.join();
    if (!waited)
        return cddb::Status::Cancelled;
    // A request that still completed between the deadline and the join keeps its real status; only
    // one that was cut off becomes TimedOut.
    return late && status == cddb::Status::Cancelled ? cddb::Status::TimedOut : status;
}

// Afterwards LookupDisc gives 0 and SubmitDisc -1 until Create is called again.
void CCddbLink::Release() {
    client_.reset();
    disc_.reset();
    ui_ = nullptr;
}

bool CCddbLink::Registered(bool showDialog) {
    std::string email = StoredUser();
    if (IsUserAddress(email))
        return true;
    if (!showDialog || !ui_ || !ui_->AskUserInfo(&email) || !IsUserAddress(email))
        return false;
    // A new address counts only once it is written, because renewClient and SubmitDisc read it
    // back from the profile.
    return platform::ProfileWriteString(StudioIniPath(), kSection, "User", email);
}

void CCddbLink::EditUserInfo() {
    if (!client_)
        return;
    std::string email = StoredUser();
    if (!ui_ || !ui_->AskUserInfo(&email) || !IsUserAddress(email) ||
        !platform::ProfileWriteString(StudioIniPath(), kSection, "User", email))
        MessageBoxId(IDS_CDDB_NO_USER);
}

int CCddbLink::LookupDisc(const std::string& tocText) {
    // The window answers during a lookup: a second click waits for none.
    if (busy_)
        return 0;
    busy_ = true;
    if (ui_)
        ui_->SetStatus("initialisation");
    // Lookup's many early returns all come back here, so busy_ is cleared and the status window
    // closed whatever the outcome.
    const int result = client_ ? Lookup(tocText) : 0;
    busy_ = false;
    SetStatus(ui_, IDS_CDDB_DONE);
    if (ui_)
        ui_->CloseStatus();
    return result;
}

int CCddbLink::Lookup(const std::string& tocText) {
    if (!Registered(false) && !Registered(true)) {
        MessageBoxId(IDS_CDDB_NO_USER);
        return 0;
    }
    SetStatus(ui_, IDS_CDDB_READING_TOC);
    // There is no second way to read the TOC here: the media manager's text
    // is the only one.
    if (tocText.find_first_not_of(" \t\r\n") == std::string::npos) {
        MessageBoxId(IDS_CDDB_NO_TOC);
        return 0;
    }
    const std::optional<cddb::Toc> toc = cddb::ParseTocText(tocText);
    if (!toc) {
        ShowComError(static_cast<uint32_t>(cddb::StatusCode(cddb::Status::BadToc)),
                     cddb::StatusText(cddb::Status::BadToc));
        return 0;
    }
    // Comes after the address check, so an address typed in just now is already used for this
    // lookup.
    renewClient();

    auto fail = [this](cddb::Status status) {
        // The user ended it, so no message is shown.
        if (status == cddb::Status::Cancelled)
            return 0;
        // Nothing is wrong with the program: the server kept silent.
        if (status == cddb::Status::TimedOut) {
            char text[512];
            // The resource string is the format and must take a string and then an int. Seconds
            // are rounded up: 1500 ms shows as 2.
            std::snprintf(text, sizeof text, LoadResString(IDS_CDDB_NO_ANSWER),
                          Shown(settings_.server).c_str(),
                          static_cast<int>((settings_.timeoutMs + 999) / 1000));
            MessageBoxStr(text);
            return 0;
        }
        std::string text = cddb::StatusText(status);
        if (!client_->lastDetail().empty())
            text += " (" + client_->lastDetail() + ")";
        ShowComError(static_cast<uint32_t>(cddb::StatusCode(status)), Shown(text));
        return 0;
    };

    SetStatus(ui_, IDS_CDDB_CONNECTING);
    cddb::QueryAnswer answer;
    // The worker fills the whole answer, then ask's result replaces its status, so a Cancel or
    // timeout wins over what Query reported.
    answer.status = ask([&] {
        answer = client_->Query(*toc);
        return answer.status;
    });
    SetStatus(ui_, IDS_CDDB_RECEIVING);
    if (answer.status == cddb::Status::NotFound) {
        MessageBoxStr("CD not found on CDDB Server");
        return 0;
    }
    if (answer.status != cddb::Status::Ok)
        return fail(answer.status);
    size_t chosen = 0;
    // An exact answer takes the first match without asking.
    if (!answer.exact) {
        SetStatus(ui_, IDS_CDDB_SEVERAL);
        const int pick = ui_ ? ui_->ChooseDisc(answer.matches) : -1;
        // Covers a closed dialog, an index past the matches and a link without windows; each ends
        // the lookup without a message.
        if (pick < 0 || static_cast<size_t>(pick) >= answer.matches.size())
            return 0;
        chosen = static_cast<size_t>(pick);
        SetStatus(ui_, IDS_CDDB_RECEIVING_MATCH);
    }
    // Read fills a new disc, so a failed or cancelled read leaves the previous disc_ as it was.
    auto disc = std::make_unique<cddb::Disc>();
    const cddb::Match wanted = answer.matches[chosen];
    const cddb::Status read = ask([&] { return client_->Read(wanted, disc.get()); });
    if (read == cddb::Status::NotFound) {
        MessageBoxStr("CD not found on CDDB Server");
        return 0;
    }
    if (read != cddb::Status::Ok)
        return fail(read);
    disc_ = std::move(disc);
    return 1;
}

std::optional<std::string> CCddbLink::GetDiscTitle() const {
    if (!disc_)
        return std::nullopt;
    return "[" + Shown(disc_->artist) + "] " + Shown(disc_->title);
}

int CCddbLink::GetTrackTitle(FileEntry* entry) const {
    if (!disc_ || !entry)
        return 0;
    const int n = TrackNumberOf(entry->name.c_str());
    if (n < 1 || n > 99)
        return 0;
    const std::string artist = Shown(disc_->artist);
    const std::string album = Shown(disc_->title);
    const int count = static_cast<int>(disc_->tracks.size());
    char text[300];
    std::string title, performer;
    // Tracks count from 1 in file names and from 0 in the disc. A blank title becomes the album
    // and number, such as "Album - 07", and a track without its own artist takes the disc's.
    if (n <= count) {
        const cddb::Track& track = disc_->tracks[static_cast<size_t>(n - 1)];
        title = Shown(track.title);
        if (title.empty()) {
            std::snprintf(text, sizeof text, "%s - %2.2i", album.c_str(), n);
            title = text;
        }
        performer = track.artist.empty() ? artist : Shown(track.artist);
    } else {
        // A number past the disc's tracks gets a title like "Album [12]" and an empty artist.
        std::snprintf(text, sizeof text, "%s [%2.2i]", album.c_str(), n);
        title = text;
    }
    CopyTag(entry->songTitle, title);
    CopyTag(entry->artist, performer);
    CopyTag(entry->album, album);
    std::snprintf(text, sizeof text, "Track %2.2i", n);
    CopyTag(entry->comment, text);
    return CleanUpTagText(entry);
}

// Gives 1 when the disc was sent, 0 when it was refused or failed, and -1 without a client.
int CCddbLink::SubmitDisc(const std::string& tocText) {
    if (!client_)
        return -1;
    if (!Registered(false) && !Registered(true)) {
        MessageBoxId(IDS_CDDB_NO_USER);
        return 0;
    }
    const std::optional<cddb::Toc> toc = cddb::ParseTocText(tocText);
    // Only a disc looked up for this very CD can be sent: the record is what
    // the service gets.
    renewClient();
    // The disc id computed from this TOC must equal the looked-up disc's; otherwise another CD's
    // titles would be sent under it.
    if (!toc || !disc_ || disc_->discId != cddb::DiscIdText(cddb::DiscId(*toc))) {
        ShowComError(static_cast<uint32_t>(cddb::StatusCode(cddb::Status::BadToc)),
                     cddb::StatusText(cddb::Status::BadToc));
        return 0;
    }
    // Runs on the calling thread and not through ask, so the call returns only when the client
    // does.
    const cddb::Status status = client_->Submit(*disc_, *toc, settings_.submitServer, StoredUser());
    if (status == cddb::Status::Ok)
        return 1;
    // A missing submit address gets a text naming the setting to fill in, instead of the general
    // status text.
    std::string text = status == cddb::Status::NoServer
                           ? std::string("no submit address is set in the settings "
                                         "([CDDB] SubmitServer)")
                           : cddb::StatusText(status);
    if (!client_->lastDetail().empty())
        text += " (" + client_->lastDetail() + ")";
    ShowComError(static_cast<uint32_t>(cddb::StatusCode(status)), Shown(text));
    return 0;
}

void CCddbLink::ClearCache(int callControl) {
    if (!client_)
        return;
    // A zero callControl keeps the client's cache; the stored address is deleted in both cases, so
    // the next lookup asks for it again.
    if (callControl)
        (void)client_->ClearCache();
    (void)platform::ProfileDeleteKey(StudioIniPath(), kSection, "User");
}

void CCddbLink::ShowComError(uint32_t code, const std::string& description) const {
    MessageBoxStr(CddbComErrorText(code, description));
}

} // namespace studio
