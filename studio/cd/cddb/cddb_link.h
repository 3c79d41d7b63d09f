#pragma once

// The studio's link to the CD-title service: looks a disc up from the TOC
// text of the media manager, hands out the disc title and the track titles
// of the file list's CD tracks, keeps the user's registration and the cache.
// The windows it needs (status line, candidate choice, user information)
// come through CddbLinkUi so that the link itself stays free of them.

#include "platform/cddb/cddb_client.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace studio {

struct FileEntry;

class CddbLinkUi {
public:
    virtual ~CddbLinkUi() = default;
    // The status window, shown from the first status until CloseStatus.
    virtual void SetStatus(const std::string& text) = 0;
    virtual void CloseStatus() = 0;
    // The index of the chosen candidate, -1 when the user picked none.
    virtual int ChooseDisc(const std::vector<platform::cddb::Match>& candidates) = 0;
    // Asks for the user's e-mail address (prefilled); false when cancelled.
    virtual bool AskUserInfo(std::string* email) = 0;
    // While the server is asked on a worker thread: lets the GUI go on
    // until done() says so; false when the user cancelled first. Without a
    // window this only waits.
    virtual bool Wait(const std::function<bool()>& done);
};

// Settings of the [CDDB] section: the server, the user's address (the
// registration) and the client's name. The cache lives in the user's data
// folder.
struct CddbSettings {
    std::string server;
    std::string submitServer; // where submissions go; empty: none
    std::string clientName = "Tracvel";
    std::string clientVersion = "2";
    std::string cacheFolder;
    long timeoutMs = 10000; // for the server's answer, [CDDB] TimeoutMs
};

// The settings as the studio's settings file holds them now.
CddbSettings ReadCddbSettings();

class CCddbLink {
public:
    CCddbLink();
    ~CCddbLink();

    // 1 when the link is ready (also when it already was), 0 otherwise.
    // The settings are read again at each lookup and submission, so that a
    // changed server counts without a new start.
    int Create(std::function<CddbSettings()> settings, CddbLinkUi* ui);
    // The same settings every time.
    int Create(const CddbSettings& settings, CddbLinkUi* ui);
    void Release();
    bool Ready() const { return client_ != nullptr; }

    void EditUserInfo();
    // 1 when a disc record was obtained; a failed lookup keeps the last one.
    int LookupDisc(const std::string& tocText);
    // "[" artist "] " title, or nothing without a disc record.
    std::optional<std::string> GetDiscTitle() const;
    // Nonzero when the entry was renamed from the disc record.
    int GetTrackTitle(FileEntry* entry) const;
    // 1 when the disc record of this CD was handed to the service, 0 when
    // not, -1 without the link.
    int SubmitDisc(const std::string& tocText);
    void ClearCache(int callControl);
    void ShowComError(uint32_t code, const std::string& description) const;

    const platform::cddb::Disc* disc() const { return disc_ ? disc_.get() : nullptr; }

private:
    bool Registered(bool showDialog);
    int Lookup(const std::string& tocText);
    // A client of the settings as they are now, for the stored user.
    void renewClient();
    // The request on a worker thread while the window goes on; Cancelled
    // when the user ends it, TimedOut past the settings' time limit.
    platform::cddb::Status ask(const std::function<platform::cddb::Status()>& request);

    std::unique_ptr<platform::cddb::Client> client_;
    std::unique_ptr<platform::cddb::Disc> disc_;
    CddbSettings settings_;
    std::function<CddbSettings()> read_;
    CddbLinkUi* ui_ = nullptr;
    bool busy_ = false;
};

// The program's link, owned by the application object (null without one).
void SetCddbLink(CCddbLink* link);
CCddbLink* GetCddbLink();

// The text of a communication error as the user sees it.
std::string CddbComErrorText(uint32_t code, const std::string& description);

} // namespace studio
