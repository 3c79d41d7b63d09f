#pragma once

// The remembered FTP sites of the connect dialogs of both programs, without
// any window: site records ("URL user password", one blank between), the
// history of five records, the URL list's matching and ordering, the URL
// parser, and the stored slots, whose password part is kept protected.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

inline constexpr int kFtpHistorySites = 5;
// A stored slot holds at most this many characters (the plain form's 260
// bytes with its terminator).
inline constexpr size_t kFtpSlotChars = 259;

std::string MakeSiteRecord(const std::string& url, const std::string& user,
                           const std::string& password);
// The text before the first blank.
std::string SiteRecordUrl(const std::string& record);

struct SiteAccount {
    std::string user, password;
};
// The account of a record: without a blank "anonymous" and the anonymous
// password; else the text between the first and the second blank (the whole
// rest without a second one, the password then empty) and the text after
// the last blank.
SiteAccount SplitSiteRecord(const std::string& record, const std::string& anonymousPassword);

// A URL as the system's parser reads it: service, server, object path (from
// its '/', "/" when none) and port (21 when none is given).
enum class UrlService { Ftp, Other };
struct ParsedUrl {
    UrlService service = UrlService::Other;
    std::string server, object;
    uint16_t port = 21;
};
// False when the text is no URL ("scheme://server...") at all.
bool ParseUrl(const std::string& text, ParsedUrl* out);

// The address without an account written into it ("ftp://user:pw@host/"
// gives "ftp://host/"): the list and the settings show addresses only.
std::string UrlWithoutAccount(const std::string& url);

// Equality of URLs in the list: case-insensitive, without one final '/'.
bool SameSiteUrl(const std::string& a, const std::string& b);

// The item of the URL list that a typed text means: compared from the last
// item to the first, whole or without the item's "ftp://", each without one
// final '/'; the match at the lowest position wins. -1 when none.
int MatchTypedUrl(const std::vector<std::string>& items, const std::string& typed);

// Puts url at position 1 of the list unless it equals item 0: an equal item
// further down (the last one) is removed first, and a sixth item is
// dropped. Returns the position the url now has.
int PlaceUrlInList(std::vector<std::string>* items, const std::string& url);

class FtpSiteHistory {
public:
    std::array<std::string, kFtpHistorySites> sites;

    // The position of the record whose URL part equals url (case-insensitive),
    // or -1.
    int Find(const std::string& url) const;
    // A remembered site moves to position 1, those before it down by one
    // (position 0, the fixed site, stays where it is). An unknown one with
    // add set becomes site 1 with this account, the others moving down and
    // the last dropped. Returns the position the site now has, or -1.
    int Remember(const std::string& url, const std::string& user, const std::string& password,
                 bool add);
    // Sites 1 to 4 from stored slots, the non-empty ones packed to the front.
    void Load(const std::array<std::string, 4>& stored, const std::string& keyFolder);
};

// The stored form of a record: its password part protected for the user.
// A record whose protected form would not fit a slot keeps its URL and user
// and loses the password, which is then asked again.
std::string StoredSiteSlot(const std::string& record, const std::string& keyFolder);
// The record of a stored slot; a password part in clear text, as older
// settings hold it, is taken as it stands.
std::string SiteFromSlot(const std::string& slot, const std::string& keyFolder);

// The studio's stored sites after a connection: the record becomes site 1;
// an equal stored site k moves up from its place (the sites before it
// moving down), else every site moves down one place and the last drops.
void RememberStoredSite(std::array<std::string, 4>* stored, const std::string& record,
                        const std::string& keyFolder);
