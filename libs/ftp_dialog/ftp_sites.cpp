#include "libs/ftp_dialog/ftp_sites.h"

#include <strings.h>

#include <algorithm>

#include "platform/profile/protected_text.h"

namespace {

std::string WithoutFinalSlash(const std::string& s) {
    return !s.empty() && s.back() == '/' ? s.substr(0, s.size() - 1) : s;
}

bool SameText(const std::string& a, const std::string& b) {
    return a.size() == b.size() && strcasecmp(a.c_str(), b.c_str()) == 0;
}

} // namespace

std::string MakeSiteRecord(const std::string& url, const std::string& user,
                           const std::string& password) {
    return url + ' ' + user + ' ' + password;
}

std::string SiteRecordUrl(const std::string& record) {
    return record.substr(0, record.find(' '));
}

SiteAccount SplitSiteRecord(const std::string& record, const std::string& anonymousPassword) {
    const size_t first = record.find(' ');
    if (first == std::string::npos)
        return {"anonymous", anonymousPassword};
    const size_t second = record.find(' ', first + 1);
    if (second == std::string::npos)
        return {record.substr(first + 1), {}};
    return {record.substr(first + 1, second - first - 1), record.substr(record.rfind(' ') + 1)};
}

bool ParseUrl(const std::string& text, ParsedUrl* out) {
    const size_t scheme = text.find("://");
    if (scheme == std::string::npos || scheme == 0)
        return false;
    for (size_t i = 0; i < scheme; ++i)
        if (!isalpha(static_cast<unsigned char>(text[i])))
            return false;
    ParsedUrl url;
    url.service = SameText(text.substr(0, scheme), "ftp") ? UrlService::Ftp : UrlService::Other;
    std::string rest = text.substr(scheme + 3);
    const size_t slash = rest.find('/');
    url.object = slash == std::string::npos ? "/" : rest.substr(slash);
    std::string host = rest.substr(0, slash);
    // An account in the address ("user:password@server") is not taken: the
    // account comes from the dialog's own fields.
    const size_t at = host.rfind('@');
    if (at != std::string::npos)
        host = host.substr(at + 1);
    const size_t colon = host.rfind(':');
    if (colon != std::string::npos && host.find(']') == std::string::npos) {
        const std::string digits = host.substr(colon + 1);
        if (digits.empty() || digits.size() > 5 ||
            digits.find_first_not_of("0123456789") != std::string::npos ||
            std::stoul(digits) == 0 || std::stoul(digits) > 65535)
            return false;
        url.port = static_cast<uint16_t>(std::stoul(digits));
        host = host.substr(0, colon);
    }
    for (unsigned char c : host)
        if (c <= ' ' || c == 0x7F)
            return false;
    url.server = host;
    *out = url;
    return true;
}

std::string UrlWithoutAccount(const std::string& url) {
    const size_t scheme = url.find("://");
    const size_t start = scheme == std::string::npos ? 0 : scheme + 3;
    const size_t end = std::min(url.find('/', start), url.size());
    const size_t at = url.rfind('@', end - 1);
    if (at == std::string::npos || at < start || end == start)
        return url;
    return url.substr(0, start) + url.substr(at + 1);
}

bool SameSiteUrl(const std::string& a, const std::string& b) {
    return SameText(WithoutFinalSlash(a), WithoutFinalSlash(b));
}

int MatchTypedUrl(const std::vector<std::string>& items, const std::string& typed) {
    const std::string want = WithoutFinalSlash(typed);
    int found = -1;
    for (int i = static_cast<int>(items.size()) - 1; i >= 0; --i) {
        const std::string item = WithoutFinalSlash(items[i]);
        if (SameText(item, want) || (item.size() > 6 && SameText(item.substr(6), want)))
            found = i;
    }
    return found;
}

int PlaceUrlInList(std::vector<std::string>* items, const std::string& url) {
    if (!items->empty() && (*items)[0] == url)
        return 0;
    for (int i = static_cast<int>(items->size()) - 1; i >= 1; --i)
        if ((*items)[i] == url) {
            items->erase(items->begin() + i);
            break;
        }
    items->insert(items->begin() + std::min<size_t>(1, items->size()), url);
    if (items->size() > kFtpHistorySites)
        items->resize(kFtpHistorySites);
    return items->size() > 1 ? 1 : 0;
}

int FtpSiteHistory::Find(const std::string& url) const {
    for (int i = 0; i < kFtpHistorySites; ++i)
        if (!sites[i].empty() && SameText(SiteRecordUrl(sites[i]), url))
            return i;
    return -1;
}

int FtpSiteHistory::Remember(const std::string& url, const std::string& user,
                             const std::string& password, bool add) {
    const int at = Find(url);
    if (at == 0)
        return 0;
    if (at > 0) {
        const std::string site = sites[at];
        for (int i = at; i > 1; --i)
            sites[i] = sites[i - 1];
        sites[1] = site;
        return 1;
    }
    if (!add)
        return -1;
    for (int i = kFtpHistorySites - 1; i > 1; --i)
        sites[i] = sites[i - 1];
    sites[1] = MakeSiteRecord(url, user, password);
    return 1;
}

void FtpSiteHistory::Load(const std::array<std::string, 4>& stored, const std::string& keyFolder) {
    int next = 1;
    for (int i = 1; i < kFtpHistorySites; ++i)
        sites[i].clear();
    for (const std::string& slot : stored)
        if (!slot.empty())
            sites[next++] = SiteFromSlot(slot, keyFolder);
}

std::string StoredSiteSlot(const std::string& record, const std::string& keyFolder) {
    const size_t first = record.find(' ');
    const size_t second = first == std::string::npos ? first : record.find(' ', first + 1);
    if (second == std::string::npos)
        return record.substr(0, kFtpSlotChars);
    const size_t last = record.rfind(' ');
    const std::string head = record.substr(0, last + 1);
    const std::string password = record.substr(last + 1);
    if (password.empty())
        return head.substr(0, kFtpSlotChars);
    const std::string kept = platform::ProtectText(password, keyFolder);
    if (kept.empty() || head.size() + kept.size() > kFtpSlotChars)
        return head.substr(0, kFtpSlotChars);
    return head + kept;
}

std::string SiteFromSlot(const std::string& slot, const std::string& keyFolder) {
    const size_t last = slot.rfind(' ');
    if (last == std::string::npos)
        return slot;
    std::string password;
    const std::string part = slot.substr(last + 1);
    if (!platform::IsProtectedText(part))
        return slot;
    // A value that no longer opens (another user's, a lost key) counts as
    // no password rather than as the password itself.
    if (!platform::UnprotectText(part, keyFolder, &password))
        password.clear();
    return slot.substr(0, last + 1) + password;
}

void RememberStoredSite(std::array<std::string, 4>* stored, const std::string& record,
                        const std::string& keyFolder) {
    if (record.empty())
        return;
    // The stored forms differ on every write; the records they hold are
    // compared.
    int at = static_cast<int>(stored->size()) - 1;
    for (int k = 0; k < static_cast<int>(stored->size()); ++k)
        if (!(*stored)[k].empty() && SiteFromSlot((*stored)[k], keyFolder) == record) {
            at = k;
            break;
        }
    for (int i = at; i > 0; --i)
        (*stored)[i] = (*stored)[i - 1];
    (*stored)[0] = StoredSiteSlot(record, keyFolder);
}
