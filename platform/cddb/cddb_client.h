#pragma once

// A client of the CD-title service over HTTP: the disc id of a table of
// contents, the query and read commands of the disc-id protocol, answers
// parsed defensively, and a local cache of the discs read. Every request has
// a time limit, and Cancel from another thread ends one at once. The server
// comes from the caller's settings; there is no built-in address.

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform::cddb {

// Track start sectors plus 150 in order, then the lead-out sector plus 150.
struct Toc {
    std::vector<int32_t> offsets;
    int32_t leadOut = 0;
};

// "150 450 650 750": at least one track, rising sectors, at most 99 tracks.
std::optional<Toc> ParseTocText(const std::string& text);

// The standard disc id: digit sums of the track starts in seconds, the
// playing time in seconds and the track count.
uint32_t DiscId(const Toc& toc);
std::string DiscIdText(uint32_t id); // eight lower-case hexadecimal digits

// One candidate of a query answer.
struct Match {
    std::string category;
    std::string discId;
    std::string artist;
    std::string title;
};

struct Track {
    std::string artist; // empty when the disc gives none of its own
    std::string title;
};

struct Disc {
    std::string category;
    std::string discId;
    std::string artist;
    std::string title;
    std::vector<Track> tracks; // TTITLE0 .. as the answer numbers them
};

enum class Status {
    Ok,
    NotFound,
    NoServer, // no server set
    BadToc,   // the table of contents is unusable
    ConnectFailed,
    TimedOut,
    ServerError, // the server refused the command
    BadAnswer,   // damaged, cut short or oversized
    Cancelled,
};

// Error codes in the range the studio's communication message explains.
int32_t StatusCode(Status status);
// A sentence for the user.
std::string StatusText(Status status);

struct QueryAnswer {
    Status status = Status::BadAnswer;
    bool exact = false;
    std::vector<Match> matches;
    std::string detail; // the server's own words on a refusal
};

// The bodies of the server's answers; nothing in them is trusted.
QueryAnswer ParseQueryAnswer(const std::string& body);
// A read answer for the given candidate; Status::Ok fills disc.
Status ParseReadAnswer(const std::string& body, const Match& wanted, Disc* disc,
                       std::string* detail = nullptr);

// The cached text of a disc, as the read command gives it.
std::string DiscEntryText(const Disc& disc);
// The entry of a submission: the frame offsets and length of the table of
// contents, then the disc's fields.
std::string SubmitEntryText(const Disc& disc, const Toc& toc);

struct Settings {
    std::string server; // "http://host:port/path/cddb.cgi"
    std::string user = "user";
    std::string host = "localhost";
    std::string clientName = "client";
    std::string clientVersion = "1";
    long timeoutMs = 10000;
    std::string cacheFolder; // empty: no cache
};

class Client {
public:
    explicit Client(Settings settings);

    // A cached disc with the id and track count is an exact match without
    // asking the server.
    QueryAnswer Query(const Toc& toc);
    // The full record of a candidate (from the cache when held); stores it.
    Status Read(const Match& match, Disc* disc);
    // Hands a disc of this table of contents to the submit address (a
    // second setting: the service takes submissions apart from lookups),
    // sent from the user's e-mail address.
    Status Submit(const Disc& disc, const Toc& toc, const std::string& submitUrl,
                  const std::string& email);
    // Removes every cached disc; false when some could not be removed.
    bool ClearCache();

    // Safe from any thread: the running request, and every later one until
    // ClearCancel, ends with Cancelled within a tenth of a second.
    void Cancel() { cancel_ = true; }
    void ClearCancel() { cancel_ = false; }

    const Settings& settings() const { return settings_; }
    const std::string& lastDetail() const { return detail_; }

private:
    Status Request(const std::string& command, std::string* body);
    // The transfer of a prepared handle, cancellable.
    int Perform(void* curl);
    std::string CachePath(const std::string& discId) const;
    std::optional<Disc> CachedDisc(const std::string& discId) const;

    Settings settings_;
    std::string detail_;
    std::atomic<bool> cancel_ = false;
};

} // namespace platform::cddb
