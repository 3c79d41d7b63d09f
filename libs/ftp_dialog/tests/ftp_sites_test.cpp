#include "libs/ftp_dialog/ftp_sites.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/profile/protected_text.h"

namespace {

TEST(FtpSites, RecordsSplitIntoTheirAccount) {
    struct Case {
        const char* record;
        const char* user;
        const char* password;
    } cases[] = {
        {"ftp://h maria s3cret", "maria", "s3cret"},
        {"ftp://h", "anonymous", "me@home"},    // no blank: the anonymous account
        {"ftp://h maria", "maria", ""},         // no second blank: no password
        {"ftp://h maria ", "maria", ""},        // an empty password
        {"ftp://h a b c", "a", "c"},            // the text after the last blank
        {"ftp:// anonymous ", "anonymous", ""}, // the studio's fixed entry
    };
    for (const Case& c : cases) {
        const SiteAccount a = SplitSiteRecord(c.record, "me@home");
        EXPECT_EQ(a.user, c.user) << c.record;
        EXPECT_EQ(a.password, c.password) << c.record;
    }
    EXPECT_EQ(MakeSiteRecord("ftp://h", "maria", "s3cret"), "ftp://h maria s3cret");
    EXPECT_EQ(SiteRecordUrl("ftp://h maria s3cret"), "ftp://h");
}

TEST(FtpSites, UrlsParseAsTheSystemsParserDoes) {
    struct Case {
        const char* text;
        bool ok;
        UrlService service;
        const char* server;
        const char* object;
        int port;
    } cases[] = {
        {"ftp://ftp.example.org", true, UrlService::Ftp, "ftp.example.org", "/", 21},
        {"FTP://Host:2121/pub/waves/", true, UrlService::Ftp, "Host", "/pub/waves/", 2121},
        {"ftp://maria:pw@host/x", true, UrlService::Ftp, "host", "/x", 21},
        {"http://host/", true, UrlService::Other, "host", "/", 21},
        {"ftp://", true, UrlService::Ftp, "", "/", 21},
        {"ftp.example.org", false, UrlService::Other, "", "", 0},
        {"ftp://host:99999/", false, UrlService::Other, "", "", 0},
        {"ftp://host:x/", false, UrlService::Other, "", "", 0},
        {"ftp://ho st/", false, UrlService::Other, "", "", 0},
        {"://host", false, UrlService::Other, "", "", 0},
    };
    for (const Case& c : cases) {
        ParsedUrl url;
        ASSERT_EQ(ParseUrl(c.text, &url), c.ok) << c.text;
        if (!c.ok)
            continue;
        EXPECT_EQ(url.service, c.service) << c.text;
        EXPECT_EQ(url.server, c.server) << c.text;
        EXPECT_EQ(url.object, c.object) << c.text;
        EXPECT_EQ(url.port, c.port) << c.text;
    }
}

TEST(FtpSites, AnAccountInAnAddressIsLeftOut) {
    struct Case {
        const char* url;
        const char* shown;
    } cases[] = {
        {"ftp://maria:s3cret@host/pub", "ftp://host/pub"},
        {"maria:s3cret@host:2121", "host:2121"},
        {"ftp://a@b@host/", "ftp://host/"},
        {"ftp://host/mail@home/", "ftp://host/mail@home/"}, // a path is kept
        {"ftp://host", "ftp://host"},
        {"ftp://@", "ftp://"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UrlWithoutAccount(c.url), c.shown) << c.url;
}

TEST(FtpSites, TypedAddressesMeanTheirListItem) {
    const std::vector<std::string> items = {"ftp://", "ftp://a.org/", "ftp://b.org/pub",
                                            "ftp://A.org"};
    struct Case {
        const char* typed;
        int item;
    } cases[] = {
        {"a.org", 1},            // without "ftp://": the lowest match wins over item 3
        {"ftp://a.org", 1},      // without the final '/'
        {"FTP://B.ORG/PUB/", 2}, // case and a final '/'
        {"b.org/pub", 2},
        {"ftp://", 0},
        {"c.org", -1},
        {"b.org", -1}, // a prefix is no match
    };
    for (const Case& c : cases)
        EXPECT_EQ(MatchTypedUrl(items, c.typed), c.item) << c.typed;
}

TEST(FtpSites, NewUrlsGoToPositionOneAndTheSixthFallsOut) {
    std::vector<std::string> list = {"ftp://"};
    for (const char* url : {"ftp://a", "ftp://b", "ftp://c", "ftp://d"})
        EXPECT_EQ(PlaceUrlInList(&list, url), 1);
    EXPECT_EQ(list,
              (std::vector<std::string>{"ftp://", "ftp://d", "ftp://c", "ftp://b", "ftp://a"}));
    PlaceUrlInList(&list, "ftp://e");
    EXPECT_EQ(list,
              (std::vector<std::string>{"ftp://", "ftp://e", "ftp://d", "ftp://c", "ftp://b"}));
    // A listed one moves up without a copy; item 0 stays where it is.
    PlaceUrlInList(&list, "ftp://c");
    EXPECT_EQ(list,
              (std::vector<std::string>{"ftp://", "ftp://c", "ftp://e", "ftp://d", "ftp://b"}));
    EXPECT_EQ(PlaceUrlInList(&list, "ftp://"), 0);
    EXPECT_EQ(list[0], "ftp://");
    EXPECT_EQ(list.size(), 5u);
}

TEST(FtpSites, TheHistoryMovesKnownSitesUpAndAddsNewOnesOnlyWhenAsked) {
    FtpSiteHistory h;
    h.sites = {"ftp://x anonymous pw", "ftp://a u1 p1", "ftp://b u2 p2", "ftp://c u3 p3",
               "ftp://d u4 p4"};
    EXPECT_EQ(h.Remember("FTP://C", "ignored", "ignored", false), 1);
    EXPECT_EQ(h.sites[1], "ftp://c u3 p3");
    EXPECT_EQ(h.sites[2], "ftp://a u1 p1");
    EXPECT_EQ(h.sites[3], "ftp://b u2 p2");
    EXPECT_EQ(h.Remember("ftp://x", "", "", true), 0); // the fixed site changes nothing
    EXPECT_EQ(h.sites[0], "ftp://x anonymous pw");
    EXPECT_EQ(h.Remember("ftp://new", "n", "np", false), -1);
    EXPECT_EQ(h.Find("ftp://new"), -1);
    EXPECT_EQ(h.Remember("ftp://new", "n", "np", true), 1);
    EXPECT_EQ(h.sites,
              (std::array<std::string, 5>{"ftp://x anonymous pw", "ftp://new n np", "ftp://c u3 p3",
                                          "ftp://a u1 p1", "ftp://b u2 p2"}));
}

class StoredSites : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/ftp_sites_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string dir_;
};

TEST_F(StoredSites, ThePasswordIsStoredOnlyProtectedAndOlderPlainSlotsStillRead) {
    const std::string slot = StoredSiteSlot("ftp://h maria s3cret", dir_);
    EXPECT_EQ(slot.find("s3cret"), std::string::npos);
    EXPECT_EQ(slot.rfind("ftp://h maria ", 0), 0u);
    EXPECT_LE(slot.size(), kFtpSlotChars);
    EXPECT_EQ(SiteFromSlot(slot, dir_), "ftp://h maria s3cret");
    // Older settings: the clear form reads as it stands, and is protected
    // when it is stored again.
    EXPECT_EQ(SiteFromSlot("ftp://h maria plain", dir_), "ftp://h maria plain");
    EXPECT_EQ(SiteFromSlot("ftp://h", dir_), "ftp://h");
    // Records without a password have nothing to protect.
    EXPECT_EQ(StoredSiteSlot("ftp://h maria ", dir_), "ftp://h maria ");
    EXPECT_EQ(StoredSiteSlot("ftp://h", dir_), "ftp://h");
    // A protected part that does not open (another user's key) is no password.
    EXPECT_EQ(SiteFromSlot("ftp://h maria " + platform::ProtectText("x", dir_ + "/other"), dir_),
              "ftp://h maria ");
    // Too long to fit protected: the password is dropped, never cut.
    const std::string longUrl = "ftp://h/" + std::string(200, 'p');
    EXPECT_EQ(StoredSiteSlot(longUrl + " maria " + std::string(40, 'w'), dir_),
              longUrl + " maria ");
}

TEST_F(StoredSites, LoadPacksTheNonEmptySlotsToTheFront) {
    FtpSiteHistory h;
    h.sites[0] = "ftp:// anonymous ";
    h.Load({"", "ftp://a", "", StoredSiteSlot("ftp://b u pw", dir_)}, dir_);
    EXPECT_EQ(h.sites,
              (std::array<std::string, 5>{"ftp:// anonymous ", "ftp://a", "ftp://b u pw", "", ""}));
}

} // namespace

namespace {

TEST_F(StoredSites, TheSiteJustUsedBecomesTheFirstStoredOne) {
    std::array<std::string, 4> stored = {StoredSiteSlot("ftp://a u pa", dir_), "ftp://b",
                                         StoredSiteSlot("ftp://c u pc", dir_), "ftp://d"};
    auto records = [&] {
        std::array<std::string, 4> r;
        for (int i = 0; i < 4; ++i)
            r[i] = SiteFromSlot(stored[i], dir_);
        return r;
    };
    // A stored one moves up, whatever its protected form looks like now.
    RememberStoredSite(&stored, "ftp://c u pc", dir_);
    EXPECT_EQ(records(),
              (std::array<std::string, 4>{"ftp://c u pc", "ftp://a u pa", "ftp://b", "ftp://d"}));
    // A new one pushes the oldest out.
    RememberStoredSite(&stored, "ftp://e u pwE5x9q", dir_);
    EXPECT_EQ(records(), (std::array<std::string, 4>{"ftp://e u pwE5x9q", "ftp://c u pc",
                                                     "ftp://a u pa", "ftp://b"}));
    EXPECT_EQ(stored[0].find("pwE5x9q"), std::string::npos);
}

} // namespace
