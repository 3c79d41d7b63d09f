/*
 * Looks up, reads and submits disc entries at a CDDB server over HTTP. A table of contents gives
 * the disc id; Query asks which entries match it, Read fetches the one chosen, and Submit posts a
 * new one. Query and Read try the cache folder first and otherwise go through Request, whose body
 * is handed to ParseQueryAnswer or ParseReadAnswer. Cache files have the form of a server answer,
 * so the same parser checks them. detail_ keeps the server's own words for the last failed call.
 */
#include "platform/cddb/cddb_client.h"

#include "platform/net/curl_run.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <system_error>

namespace platform::cddb {

namespace {

namespace fs = std::filesystem;

// Bounds on what a server may send: a read answer of a full disc is a few
// kilobytes; anything beyond these is damaged or hostile.
constexpr size_t kMaxBody = 256 * 1024;
constexpr size_t kMaxField = 256;
constexpr size_t kMaxMatches = 100;
// An audio CD has at most 99 tracks.
constexpr int kMaxTracks = 99;

// Takes line ends with or without a carriage return. An empty body gives no lines, which the
// parsers test before they look at the first.
std::vector<std::string> Lines(const std::string& body) {
    std::vector<std::string> lines;
    std::string line;
    std::istringstream in(body);
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// Control characters become blanks; the text is cut at kMaxField bytes
// without splitting a UTF-8 sequence.
std::string CleanText(std::string text) {
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = ' ';
    if (text.size() > kMaxField) {
        // Steps back while the first byte to be dropped is a UTF-8 continuation byte (10xxxxxx).
        // For a two-byte character at 255 and 256 the cut moves to 255 and the whole character
        // goes.
        size_t cut = kMaxField;
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xc0) == 0x80)
            --cut;
        text.resize(cut);
    }
    return text;
}

// Strips blanks only. That is enough here, since its callers pass text in which CleanText has
// turned tabs into blanks.
std::string Trim(const std::string& text) {
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The escapes of an entry's values: \n, \t and \\.
std::string Unescape(const std::string& value) {
    std::string out;
    for (size_t i = 0; i < value.size(); ++i) {
        // A backslash at the very end has nothing to escape and is kept as it is.
        if (value[i] == '\\' && i + 1 < value.size()) {
            const char next = value[++i];
            // Line breaks and tabs become blanks, since titles are single lines; any other escaped
            // character stands for itself.
            out += next == 'n' || next == 't' ? ' ' : next;
        } else {
            out += value[i];
        }
    }
    return out;
}

void SplitArtistTitle(const std::string& text, std::string* artist, std::string* title) {
    // Splits at the first slash with blanks around it: "A/B / C" gives artist "A/B" and title "C".
    // Without one, the whole text serves as both.
    const size_t slash = text.find(" / ");
    if (slash == std::string::npos) {
        *artist = Trim(text);
        *title = Trim(text);
        return;
    }
    *artist = Trim(text.substr(0, slash));
    *title = Trim(text.substr(slash + 3));
}

// The word goes into request commands and a mail-style header, so blanks, line breaks and other
// separators must not pass.
bool IsCategory(const std::string& word) {
    return !word.empty() && word.size() <= 20 && std::all_of(word.begin(), word.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || c == '_';
    });
}

// The id is also used as a file name in the cache: eight hex digits leave no room for a slash or a
// dot.
bool IsDiscId(const std::string& word) {
    return word.size() == 8 && std::all_of(word.begin(), word.end(), [](char c) {
               return std::isxdigit(static_cast<unsigned char>(c)) != 0;
           });
}

std::string Lower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Three digits, then the end, a blank or a dash: "200 rock" gives 200, "2000" gives -1.
int ResponseCode(const std::string& line) {
    if (line.size() < 3 || !std::isdigit(static_cast<unsigned char>(line[0])) ||
        !std::isdigit(static_cast<unsigned char>(line[1])) ||
        !std::isdigit(static_cast<unsigned char>(line[2])) ||
        (line.size() > 3 && line[3] != ' ' && line[3] != '-'))
        return -1;
    return (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
}

// "category discid artist / title" of a query line.
std::optional<Match> ParseMatchLine(const std::string& line) {
    std::istringstream in(line);
    Match match;
    in >> match.category >> match.discId;
    match.category = Lower(match.category);
    match.discId = Lower(match.discId);
    if (!IsCategory(match.category) || !IsDiscId(match.discId))
        return std::nullopt;
    std::string rest;
    std::getline(in, rest);
    SplitArtistTitle(CleanText(rest), &match.artist, &match.title);
    return match;
}

// Adds the decimal digits: 302 gives 5.
int DigitSum(int n) {
    int sum = 0;
    for (; n > 0; n /= 10)
        sum += n % 10;
    return sum;
}

size_t CollectBody(char* data, size_t size, size_t count, void* user) {
    auto* body = static_cast<std::string*>(user);
    const size_t bytes = size * count;
    // Checked before appending, so the body never grows past kMaxBody. Returning 0 makes curl end
    // with CURLE_WRITE_ERROR, which callers report as BadAnswer.
    if (body->size() + bytes > kMaxBody)
        return 0; // ends the transfer: oversized
    body->append(data, bytes);
    return bytes;
}

// curl's global setup is shared by the whole process, so it runs once however many clients and
// threads there are.
void InitCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string Escape(CURL* curl, const std::string& word) {
    // The buffer belongs to curl and must go back through curl_free, so the text is copied out
    // first.
    char* escaped = curl_easy_escape(curl, word.c_str(), static_cast<int>(word.size()));
    std::string out = escaped ? escaped : "";
    curl_free(escaped);
    return out;
}

} // namespace

// Reads track offsets followed by the lead-out, in sectors: "150 22650 45000" gives offsets 150
// and 22650 and lead-out 45000. Any fault gives no table at all, never a partial one.
std::optional<Toc> ParseTocText(const std::string& text) {
    std::vector<int32_t> numbers;
    const char* at = text.data();
    const char* end = text.data() + text.size();
    while (at < end) {
        while (at < end && (*at == ' ' || *at == '\t' || *at == '\r' || *at == '\n'))
            ++at;
        if (at == end)
            break;
        int32_t value = 0;
        auto [next, error] = std::from_chars(at, end, value);
        // The number must end at white space or at the end of the text, so "12a" is refused, and
        // so is a value too large for 32 bits.
        if (error != std::errc() || value < 0 ||
            (next < end && *next != ' ' && *next != '\t' && *next != '\r' && *next != '\n'))
            return std::nullopt;
        numbers.push_back(value);
        at = next;
        // 99 offsets and the lead-out make 100 numbers; the 101st ends the parse before the list
        // can grow further.
        if (numbers.size() > kMaxTracks + 1)
            return std::nullopt;
    }
    // One track and the lead-out are the least that makes a disc.
    if (numbers.size() < 2)
        return std::nullopt;
    // Offsets must rise strictly, so no track is empty and the playing time in DiscId cannot be
    // negative.
    for (size_t i = 1; i < numbers.size(); ++i)
        if (numbers[i] <= numbers[i - 1])
            return std::nullopt;
    Toc toc;
    toc.leadOut = numbers.back();
    numbers.pop_back();
    toc.offsets = std::move(numbers);
    return toc;
}

// Packs a checksum, the playing time in seconds and the track count. Offsets 150 and 22650 start
// at seconds 2 and 302, with digit sums 2 + 5 = 7; lead-out 45000 gives 600 - 2 = 598, or 0x256;
// with two tracks the id is 07025602.
uint32_t DiscId(const Toc& toc) {
    if (toc.offsets.empty())
        return 0;
    uint32_t sum = 0;
    for (int32_t offset : toc.offsets)
        sum += static_cast<uint32_t>(DigitSum(offset / 75));
    // Each position is cut to whole seconds before subtracting, as the CDDB id requires. From 151
    // to 225 that gives 3 - 2 = 1, while dividing the difference would give 0.
    const uint32_t seconds = static_cast<uint32_t>(toc.leadOut / 75 - toc.offsets.front() / 75);
    return (sum % 0xff) << 24 | (seconds & 0xffff) << 8 |
           static_cast<uint32_t>(toc.offsets.size() & 0xff);
}

std::string DiscIdText(uint32_t id) {
    char text[9];
    // Leading zeros are kept, because IsDiscId wants exactly eight digits.
    std::snprintf(text, sizeof text, "%08x", id);
    return text;
}

int32_t StatusCode(Status status) {
    // Codes follow the order of the Status values, so moving an enumerator changes the numbers
    // callers see. As signed numbers they are negative.
    return static_cast<int32_t>(0x80040201u + static_cast<uint32_t>(status));
}

std::string StatusText(Status status) {
    switch (status) {
    case Status::Ok:
        return "no error";
    case Status::NotFound:
        return "the disc is not known to the server";
    case Status::NoServer:
        return "no CDDB server is set in the settings ([CDDB] Server)";
    case Status::BadToc:
        return "the table of contents of the CD cannot be used";
    case Status::ConnectFailed:
        return "the CDDB server cannot be reached";
    case Status::TimedOut:
        return "the CDDB server did not answer in time";
    case Status::ServerError:
        return "the CDDB server refused the request";
    case Status::BadAnswer:
        return "the answer of the CDDB server is damaged";
    case Status::Cancelled:
        return "the lookup was cancelled";
    }
    // Reached only by a value that is none of the enumerators.
    return "unknown";
}

// Status is set to Ok only after the whole answer has been read; a damaged one returns with the
// status QueryAnswer starts with.
QueryAnswer ParseQueryAnswer(const std::string& body) {
    QueryAnswer answer;
    const std::vector<std::string> lines = Lines(body);
    if (lines.empty())
        return answer;
    const int code = ResponseCode(lines[0]);
    switch (code) {
    case 200: {
        // Code 200 carries its single match on the status line itself, after the three digits.
        std::optional<Match> match = ParseMatchLine(lines[0].substr(3));
        if (!match)
            return answer;
        answer.matches.push_back(*match);
        answer.exact = true;
        answer.status = Status::Ok;
        return answer;
    }
    case 210:
    case 211: {
        size_t i = 1;
        // The list ends with a line holding a single dot.
        for (; i < lines.size() && lines[i] != "."; ++i) {
            std::optional<Match> match = ParseMatchLine(lines[i]);
            if (!match)
                return answer;
            // Matches past the limit are still parsed but not kept.
            if (answer.matches.size() < kMaxMatches)
                answer.matches.push_back(*match);
        }
        // Running out of lines before the dot means the answer was cut off, so the matches already
        // read are dropped too.
        if (i == lines.size() || answer.matches.empty()) {
            answer.matches.clear();
            return answer;
        }
        // 210 lists exact matches and 211 near ones. Several exact matches still leave a choice to
        // the user, so only a lone one counts as exact.
        answer.exact = code == 210 && answer.matches.size() == 1;
        answer.status = Status::Ok;
        return answer;
    }
    case 202:
        answer.status = Status::NotFound;
        return answer;
    default:
        if (code >= 400 && code < 600) {
            answer.status = Status::ServerError;
            answer.detail = CleanText(lines[0]);
        }
        return answer;
    }
}

Status ParseReadAnswer(const std::string& body, const Match& wanted, Disc* disc,
                       std::string* detail) {
    const std::vector<std::string> lines = Lines(body);
    if (lines.empty())
        return Status::BadAnswer;
    const int code = ResponseCode(lines[0]);
    // In the CDDB protocol 401 says that the entry does not exist, which is not a server fault.
    if (code == 401)
        return Status::NotFound;
    if (code != 210) {
        if (code >= 400 && code < 600) {
            if (detail)
                *detail = CleanText(lines[0]);
            return Status::ServerError;
        }
        return Status::BadAnswer;
    }
    std::istringstream head(lines[0].substr(3));
    std::string category, id;
    head >> category >> id;
    // An answer about another entry is refused, whatever else it holds. Case is ignored.
    if (Lower(category) != Lower(wanted.category) || Lower(id) != Lower(wanted.discId))
        return Status::BadAnswer;

    std::string dtitle;
    std::vector<std::string> titles;
    bool terminated = false;
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (line == ".") {
            terminated = true;
            break;
        }
        if (line.empty() || line[0] == '#')
            continue;
        const size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        const std::string key = line.substr(0, eq);
        const std::string value = Unescape(line.substr(eq + 1));
        if (key == "DTITLE") {
            // A long title may be spread over several DTITLE lines, which are joined in order.
            // Cleaning after each join keeps the total within kMaxField.
            dtitle = CleanText(dtitle + value);
        } else if (key.rfind("TTITLE", 0) == 0) {
            int n = -1;
            // Skips the six letters of TTITLE; the rest must be all digits.
            const char* first = key.data() + 6;
            const char* last = key.data() + key.size();
            auto [end, error] = std::from_chars(first, last, n);
            // "TTITLE" without a number and "TTITLE3x" are refused. The upper bound also limits
            // how far the list below can grow.
            if (error != std::errc() || end != last || first == last || n < 0 || n >= kMaxTracks)
                return Status::BadAnswer;
            // Lines may come in any order or leave gaps: TTITLE0 and TTITLE2 alone give three
            // titles, the middle one empty.
            if (titles.size() <= static_cast<size_t>(n))
                titles.resize(static_cast<size_t>(n) + 1);
            titles[static_cast<size_t>(n)] = CleanText(titles[static_cast<size_t>(n)] + value);
        }
    }
    // Without the final dot the entry was cut off and its last titles may be missing.
    if (!terminated || dtitle.empty())
        return Status::BadAnswer;

    // Built aside and moved out at the end, so the caller's disc is untouched on every failure.
    Disc read;
    read.category = Lower(category);
    read.discId = Lower(id);
    SplitArtistTitle(dtitle, &read.artist, &read.title);
    for (const std::string& text : titles) {
        Track track;
        // On a disc with several artists a track title carries its own artist. Otherwise the
        // artist stays empty.
        if (text.find(" / ") != std::string::npos)
            SplitArtistTitle(text, &track.artist, &track.title);
        else
            track.title = Trim(text);
        read.tracks.push_back(track);
    }
    *disc = std::move(read);
    return Status::Ok;
}

namespace {

// Written escaped as read, so that a title never breaks a line.
std::string EscapeValue(const std::string& text) {
    std::string out;
    for (char c : text) {
        // The reverse of Unescape for backslashes: one is written as two and read back as one.
        if (c == '\\')
            out += "\\\\";
        else
            out += c;
    }
    return out;
}

std::string EntryFields(const Disc& disc) {
    std::string text = "DISCID=" + disc.discId + "\n";
    text += "DTITLE=" + EscapeValue(disc.artist) + " / " + EscapeValue(disc.title) + "\n";
    for (size_t i = 0; i < disc.tracks.size(); ++i) {
        const Track& t = disc.tracks[i];
        // Track numbers in an entry start at 0. An empty artist is left out together with its
        // slash, so reading the entry back does not make up one.
        text += "TTITLE" + std::to_string(i) + "=" +
                (t.artist.empty() ? EscapeValue(t.title)
                                  : EscapeValue(t.artist) + " / " + EscapeValue(t.title)) +
                "\n";
    }
    return text;
}

} // namespace

// Offsets and disc length travel as comment lines, which the xmcd format uses to carry the table
// of contents. The length is in whole seconds: lead-out 45000 gives 600.
std::string SubmitEntryText(const Disc& disc, const Toc& toc) {
    std::string text = "# xmcd\n#\n# Track frame offsets:\n";
    for (int32_t offset : toc.offsets)
        text += "#\t" + std::to_string(offset) + "\n";
    text += "#\n# Disc length: " + std::to_string(toc.leadOut / 75) + " seconds\n#\n";
    text += EntryFields(disc);
    // The extended texts and the play order are empty but present, as the format has these keys.
    text += "EXTD=\n";
    for (size_t i = 0; i < disc.tracks.size(); ++i)
        text += "EXTT" + std::to_string(i) + "=\n";
    return text + "PLAYORDER=\n";
}

// The first line and the closing dot copy a server's read answer; ParseReadAnswer would refuse the
// cache file without them.
std::string DiscEntryText(const Disc& disc) {
    std::string text = "210 " + disc.category + " " + disc.discId + " CD database entry\n";
    text += "# xmcd\n" + EntryFields(disc);
    return text + ".\n";
}

Client::Client(Settings settings) : settings_(std::move(settings)) {}

// Empty means no caching. The name holds only the id, so entries of two categories with one id
// share a file, the last one written staying; Read therefore compares the category as well.
std::string Client::CachePath(const std::string& discId) const {
    if (settings_.cacheFolder.empty() || !IsDiscId(discId))
        return {};
    return settings_.cacheFolder + "/" + Lower(discId);
}

std::optional<Disc> Client::CachedDisc(const std::string& discId) const {
    const std::string path = CachePath(discId);
    if (path.empty())
        return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    // Reads up to one byte more than allowed, so a file that is too large shows itself by its
    // size.
    std::string body(kMaxBody + 1, '\0');
    in.read(body.data(), static_cast<std::streamsize>(body.size()));
    body.resize(static_cast<size_t>(in.gcount()));
    if (body.size() > kMaxBody)
        return std::nullopt;
    std::istringstream head(body);
    // The id alone is known here, so the category is taken from the file itself and the parser's
    // check really tests the id.
    std::string code, category;
    head >> code >> category;
    Disc disc;
    // A damaged or foreign file counts as not cached, and the lookup goes on to the server.
    if (ParseReadAnswer(body, Match{category, Lower(discId), {}, {}}, &disc) != Status::Ok)
        return std::nullopt;
    return disc;
}

int Client::Perform(void* curl) {
    // Each transfer gets a multi handle of its own, released when the call returns. cancel_ goes
    // along so that a running transfer can be stopped.
    std::unique_ptr<CURLM, CURLMcode (*)(CURLM*)> multi(curl_multi_init(), curl_multi_cleanup);
    return platform::net::RunTransfer(multi.get(), static_cast<CURL*>(curl), cancel_);
}

Status Client::Request(const std::string& command, std::string* body) {
    detail_.clear();
    if (settings_.server.empty())
        return Status::NoServer;
    InitCurlOnce();
    std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl)
        return Status::ConnectFailed;
    CURL* c = curl.get();
    std::string words;
    std::istringstream in(command);
    // Words are escaped one by one and joined with plus signs, so a plus inside a word cannot be
    // taken for a separator. "cddb read rock 07025602" becomes cddb+read+rock+07025602.
    for (std::string word; in >> word;)
        words += (words.empty() ? "" : "+") + Escape(c, word);
    const std::string hello = Escape(c, settings_.user) + "+" + Escape(c, settings_.host) + "+" +
                              Escape(c, settings_.clientName) + "+" +
                              Escape(c, settings_.clientVersion);
    // A server address that already has a question mark gets further parameters after an
    // ampersand. Protocol level 6 makes the server answer in UTF-8.
    const std::string url = settings_.server +
                            (settings_.server.find('?') == std::string::npos ? "?" : "&") +
                            "cmd=" + words + "&hello=" + hello + "&proto=6";
    // CollectBody appends and counts what is there already, so old text must go first.
    body->clear();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    // Keeps curl's timeouts from using signals, which do not go well with threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, settings_.timeoutMs);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, settings_.timeoutMs);
    // Redirects are not followed; a 301 ends below as "HTTP 301" and ServerError.
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, CollectBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, body);
    const CURLcode result = static_cast<CURLcode>(Perform(c));
    if (result == CURLE_ABORTED_BY_CALLBACK)
        return Status::Cancelled;
    if (result == CURLE_OPERATION_TIMEDOUT)
        return Status::TimedOut;
    // These mean that an answer began but was too large or broke off, unlike a server that could
    // not be reached.
    if (result == CURLE_WRITE_ERROR || result == CURLE_PARTIAL_FILE || result == CURLE_RECV_ERROR)
        return Status::BadAnswer;
    if (result != CURLE_OK)
        return Status::ConnectFailed;
    long http = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &http);
    if (http != 200) {
        detail_ = "HTTP " + std::to_string(http);
        return Status::ServerError;
    }
    return Status::Ok;
}

QueryAnswer Client::Query(const Toc& toc) {
    QueryAnswer answer;
    // Checked before DiscId so that the id's track count is meaningful.
    if (toc.offsets.empty() || toc.offsets.size() > kMaxTracks) {
        answer.status = Status::BadToc;
        return answer;
    }
    const std::string id = DiscIdText(DiscId(toc));
    // A cached entry with fewer titles than the disc has tracks is passed over and the server is
    // asked.
    if (std::optional<Disc> cached = CachedDisc(id);
        cached && cached->tracks.size() == toc.offsets.size()) {
        answer.status = Status::Ok;
        answer.exact = true;
        answer.matches.push_back({cached->category, cached->discId, cached->artist, cached->title});
        return answer;
    }
    // For the two-track disc above this reads "cddb query 07025602 2 150 22650 600": id, track
    // count, offsets in sectors, length in seconds.
    std::string command = "cddb query " + id + " " + std::to_string(toc.offsets.size());
    for (int32_t offset : toc.offsets)
        command += " " + std::to_string(offset);
    command += " " + std::to_string(toc.leadOut / 75);
    std::string body;
    const Status status = Request(command, &body);
    if (status != Status::Ok) {
        answer.status = status;
        answer.detail = detail_;
        return answer;
    }
    answer = ParseQueryAnswer(body);
    detail_ = answer.detail;
    return answer;
}

Status Client::Read(const Match& match, Disc* disc) {
    detail_.clear();
    // Both words go into the command, and the id into a file name as well. Capital letters in the
    // category are refused here.
    if (!IsCategory(match.category) || !IsDiscId(match.discId))
        return Status::BadAnswer;
    if (std::optional<Disc> cached = CachedDisc(match.discId);
        cached && cached->category == match.category) {
        *disc = *cached;
        return Status::Ok;
    }
    std::string body;
    Status status = Request("cddb read " + match.category + " " + match.discId, &body);
    if (status != Status::Ok)
        return status;
    status = ParseReadAnswer(body, match, disc, &detail_);
    if (status != Status::Ok)
        return status;
    // A cache that cannot be written does not spoil the read: errors are dropped and the status
    // stays Ok.
    if (const std::string path = CachePath(match.discId); !path.empty()) {
        std::error_code error;
        fs::create_directories(settings_.cacheFolder, error);
        // Written whole or not at all: a torn entry would read as damaged.
        const std::string temp = path + ".tmp";
        {
            // The block closes the stream before the rename, so the file takes its final name with
            // its content written out.
            std::ofstream out(temp, std::ios::binary | std::ios::trunc);
            out << DiscEntryText(*disc);
        }
        fs::rename(temp, path, error);
        if (error)
            fs::remove(temp, error);
    }
    return Status::Ok;
}

Status Client::Submit(const Disc& disc, const Toc& toc, const std::string& submitUrl,
                      const std::string& email) {
    detail_.clear();
    if (submitUrl.empty())
        return Status::NoServer;
    // The id must equal the one computed from the table, in lower case, and there must be one
    // title entry per track.
    if (toc.offsets.empty() || disc.tracks.size() != toc.offsets.size() ||
        !IsCategory(disc.category) || disc.discId != DiscIdText(DiscId(toc)))
        return Status::BadToc;
    InitCurlOnce();
    std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl)
        return Status::ConnectFailed;
    CURL* c = curl.get();
    // Header values come from checked words and the user's checked address
    // only: nothing here can start a header of its own.
    curl_slist* headers = nullptr;
    for (const std::string& h :
         {"Category: " + disc.category, "Discid: " + disc.discId, "User-Email: " + CleanText(email),
          std::string("Submit-Mode: submit"), std::string("Charset: UTF-8"),
          std::string("Content-Type: text/plain")})
        headers = curl_slist_append(headers, h.c_str());
    // curl keeps only the pointer to the list, so it must stay alive until the transfer is over;
    // this owner frees it on every way out.
    std::unique_ptr<curl_slist, void (*)(curl_slist*)> headerList(headers, curl_slist_free_all);
    const std::string body = SubmitEntryText(disc, toc);
    std::string answer;
    curl_easy_setopt(c, CURLOPT_URL, submitUrl.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, settings_.timeoutMs);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, settings_.timeoutMs);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
    // curl does not copy the posted text, so body has to outlive Perform.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, CollectBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &answer);
    const CURLcode result = static_cast<CURLcode>(Perform(c));
    if (result == CURLE_ABORTED_BY_CALLBACK)
        return Status::Cancelled;
    if (result == CURLE_OPERATION_TIMEDOUT)
        return Status::TimedOut;
    // An oversized answer is a bad answer; any other transfer error counts as a failed connection
    // here.
    if (result != CURLE_OK)
        return result == CURLE_WRITE_ERROR ? Status::BadAnswer : Status::ConnectFailed;
    long http = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &http);
    const std::vector<std::string> lines = Lines(answer);
    const int code = lines.empty() ? -1 : ResponseCode(lines[0]);
    // Both layers must agree: HTTP may say 200 while the CDDB line inside refuses the entry.
    if (http == 200 && code == 200)
        return Status::Ok;
    detail_ = lines.empty() ? "HTTP " + std::to_string(http) : CleanText(lines[0]);
    // HTTP 200 with an empty body or an unexpected code below 400 is BadAnswer; the rest is a
    // refusal by the server.
    return code >= 400 || http != 200 ? Status::ServerError : Status::BadAnswer;
}

// Removes the folder itself with everything in it, so it must hold nothing but the cache. Read
// creates it again when needed. A folder that does not exist counts as success.
bool Client::ClearCache() {
    if (settings_.cacheFolder.empty())
        return true;
    std::error_code error;
    fs::remove_all(settings_.cacheFolder, error);
    return !error;
}

} // namespace platform::cddb
