/*
 * Runs FTP sessions over libcurl: login, folders, listings, downloads, uploads and changes to
 * names on the server. The operations that talk to the server hold a Call, set their own options
 * on the shared easy handle and go through perform, which adds login and timeouts, runs the
 * transfer and clears most per-call options. The current folder is kept in folder_ as UTF-8
 * segments, from which urlFor builds the URLs. Connect must succeed before files and folders can
 * be used; Close keeps login and folder for Reconnect.
 */
#include "platform/net/ftp_connection.h"

#include "platform/core/codepage.h"
#include "platform/net/curl_run.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

namespace platform::net {

namespace {

struct GlobalInit {
    GlobalInit() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};

// The local static makes curl_global_init run once per process, even when two threads get here
// together.
void EnsureCurl() {
    static GlobalInit once;
    (void)once;
}

// A listing as it arrives, refused past its limits before it can grow.
struct ListSink {
    std::string text;
    size_t lines = 0;
    size_t maxLines = 0;
    size_t maxBytes = 0;
    bool over = false;
};

// Both limits are tested before a piece is stored. With maxBytes 10, a piece of 4 after 8 bytes
// makes 12 and is refused, while one of 2 still fits. The returned 0 makes libcurl end the
// transfer.
size_t AppendListing(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<ListSink*>(user);
    const size_t n = size * count;
    sink->lines += static_cast<size_t>(std::count(data, data + n, '\n'));
    if (sink->text.size() + n > sink->maxBytes || sink->lines > sink->maxLines) {
        sink->over = true;
        return 0;
    }
    sink->text.append(data, n);
    return n;
}

// The server's reply lines of a command, for what FEAT offers.
size_t AppendReply(char* data, size_t size, size_t count, void* user) {
    auto* text = static_cast<std::string*>(user);
    // Past 64 KiB text is dropped but still counted as taken, since a smaller count would make
    // libcurl fail the command.
    if (text->size() < 64 * 1024)
        text->append(data, size * count);
    return size * count;
}

// The lead byte gives the sequence length, and each byte after it must look like 10xxxxxx. 0xE9,
// an accented e in code page 1252, announces three bytes, so at the end of a name or before a
// plain letter it fails the test. Empty text passes.
bool IsUtf8(const std::string& text) {
    size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        const size_t n = c < 0x80         ? 1
                         : (c >> 5) == 6  ? 2
                         : (c >> 4) == 14 ? 3
                         : (c >> 3) == 30 ? 4
                                          : 0;
        if (n == 0 || i + n > text.size() || (n == 2 && c < 0xC2))
            return false;
        for (size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
                return false;
        i += n;
    }
    return true;
}

struct FileSink {
    FILE* file = nullptr;
    uint64_t written = 0;
    uint64_t limit = UINT64_MAX;
    bool over = false;
};

// With limit 100 and 90 written, a piece of 16 sets over and none of it is written. Download needs
// over to tell this from a failing disk, as libcurl reports a write error for both.
size_t WriteFile(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<FileSink*>(user);
    // More than the listing gave is not the file that was listed.
    if (sink->written + size * count > sink->limit) {
        sink->over = true;
        return 0;
    }
    const size_t n = std::fwrite(data, 1, size * count, sink->file);
    sink->written += n;
    return n; // a short count makes the transfer fail as a local error
}

struct ProgressState {
    const FtpProgress* progress = nullptr;
    uint64_t total = 0;
};

// The total handed on is state's own, known before the transfer, not libcurl's. A callback
// returning false gives 1 here, which makes libcurl abort and ends as Cancelled.
int OnProgress(void* user, curl_off_t, curl_off_t now, curl_off_t, curl_off_t) {
    auto* state = static_cast<ProgressState*>(user);
    if (!state->progress || !*state->progress)
        return 0;
    return (*state->progress)(static_cast<uint64_t>(now), state->total) ? 0 : 1;
}

// Moves the upload count into the slot where OnProgress expects the download count.
int OnUploadProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t now) {
    return OnProgress(user, 0, now, 0, 0);
}

// What the transport reports of a file without fetching it.
size_t Discard(char*, size_t size, size_t count, void*) {
    return size * count;
}

size_t ReadFile(char* data, size_t size, size_t count, void* user) {
    return std::fread(data, 1, size * count, static_cast<FILE*>(user));
}

// Two results steer code here: listAt tries LIST only after TransferFailed, and connect turns
// NotFound into ConnectFailed. Moving a code to another group changes that too.
FtpStatus StatusOf(CURLcode code) {
    switch (code) {
    case CURLE_OK:
        return FtpStatus::Ok;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_LOGIN_DENIED:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_URL_MALFORMAT:
        return FtpStatus::ConnectFailed;
    case CURLE_REMOTE_ACCESS_DENIED:
    case CURLE_REMOTE_FILE_NOT_FOUND:
        return FtpStatus::NotFound;
    case CURLE_OPERATION_TIMEDOUT:
        return FtpStatus::TimedOut;
    case CURLE_ABORTED_BY_CALLBACK:
        return FtpStatus::Cancelled;
    case CURLE_WRITE_ERROR:
    case CURLE_READ_ERROR:
        return FtpStatus::LocalFailed;
    case CURLE_QUOTE_ERROR:
    case CURLE_UPLOAD_FAILED:
        return FtpStatus::Refused;
    default:
        return FtpStatus::TransferFailed;
    }
}

// "4096" builds up as 4, 40, 409, 4096; empty text or any other character gives 0 for the whole
// field.
uint64_t ParseSize(const std::string& text) {
    uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return 0;
        v = v * 10 + static_cast<uint64_t>(c - '0');
    }
    return v;
}

// "type=dir;size=0;modify=...; name" (machine listing).
bool ParseMachineLine(const std::string& line, FtpEntry* entry) {
    // Facts, each ending in ';', one blank, the name.
    const size_t space = line.find(' ');
    // When there is no '=', find gives npos, which is larger than space, so the line is refused.
    // In "type=dir;size=0; a b" the first blank is at 16 and the name keeps its own blank.
    if (space == std::string::npos || space == 0 || line[space - 1] != ';' ||
        line.find('=') > space)
        return false;
    entry->name = line.substr(space + 1);
    entry->folder = false;
    entry->size = 0;
    size_t pos = 0;
    const std::string facts = line.substr(0, space);
    while (pos < facts.size()) {
        size_t end = facts.find(';', pos);
        if (end == std::string::npos)
            end = facts.size();
        const std::string fact = facts.substr(pos, end - pos);
        const size_t eq = fact.find('=');
        if (eq != std::string::npos) {
            std::string key = fact.substr(0, eq);
            for (char& c : key)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            std::string value = fact.substr(eq + 1);
            for (char& c : value)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (key == "type")
                entry->folder = value == "dir" || value == "cdir" || value == "pdir";
            else if (key == "size")
                entry->size = ParseSize(value);
        }
        pos = end + 1;
    }
    return true;
}

// "drwxr-xr-x 2 owner group 4096 Jan 01 12:00 name" (the common long listing).
bool ParseLongLine(const std::string& line, FtpEntry* entry) {
    // Eight blank-separated fields come first and the rest is the name, so blanks inside it
    // survive. In the example above fields[4] is "4096". A line such as "total 12" runs out of
    // fields and is refused.
    size_t pos = 0;
    std::string fields[8];
    for (std::string& field : fields) {
        while (pos < line.size() && line[pos] == ' ')
            ++pos;
        const size_t end = line.find(' ', pos);
        if (end == std::string::npos)
            return false;
        field = line.substr(pos, end - pos);
        pos = end;
    }
    while (pos < line.size() && line[pos] == ' ')
        ++pos;
    if (pos >= line.size() || fields[0].empty())
        return false;
    entry->name = line.substr(pos);
    entry->folder = fields[0][0] == 'd';
    entry->size = ParseSize(fields[4]);
    return true;
}

} // namespace

// Accepts one plain path segment. Separators and control characters are refused, so a name stays
// one segment and one command line; bytes from 0x80 up pass, which keeps UTF-8 names usable. Names
// typed by callers and names listed by the server both go through this test.
bool IsSafeDownloadName(const std::string& name) {
    if (name.empty() || name == "." || name == "..")
        return false;
    for (unsigned char c : name)
        if (c == '/' || c == '\\' || c < 0x20 || c == 0x7F)
            return false;
    return true;
}

// A line feed between a and b comes out as a\x0Ab. The backslash itself becomes \x5C, so an escape
// made here cannot be confused with the same characters in a name.
std::string PrintableName(const std::string& name) {
    std::string out;
    for (unsigned char c : name) {
        if (c < 0x20 || c == 0x7F || c == '\\') {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    return out;
}

// The easy handle runs inside a multi handle of its own, which keeps the
// control connection between calls.
struct FtpConnection::Handle {
    CURL* curl = nullptr;
    CURLM* multi = nullptr;
    // libcurl's global set-up has to precede the handles. Either pointer may be null afterwards:
    // connect tests curl, and RunTransfer answers CURLE_FAILED_INIT for a null multi.
    Handle() {
        EnsureCurl();
        curl = curl_easy_init();
        multi = curl_multi_init();
    }
    // RunTransfer has already taken the easy handle out of the multi handle, so it can go first;
    // cleaning up the multi handle then closes the connections it caches.
    ~Handle() {
        if (curl)
            curl_easy_cleanup(curl);
        if (multi)
            curl_multi_cleanup(multi);
    }
};

// Marks the connection busy for one call; a second call meanwhile is
// refused rather than mixed into the first one's commands.
class FtpConnection::Call {
public:
    // exchange sets the flag and returns its old value in one step, so only one of two threads
    // sees false.
    explicit Call(FtpConnection& c) : c_(c) { taken_ = !c_.busy_.exchange(true); }
    // A refused Call must leave the flag alone, or it would release the connection while the first
    // call still runs.
    ~Call() {
        if (taken_)
            c_.busy_ = false;
    }
    explicit operator bool() const { return taken_; }

private:
    FtpConnection& c_;
    bool taken_ = false;
};

FtpConnection::FtpConnection(const Clock& clock) : clock_(clock) {}

FtpConnection::~FtpConnection() {
    Close();
}

void FtpConnection::SetTimeouts(long connectSeconds, long silentSeconds) {
    connectSeconds_ = connectSeconds;
    silentSeconds_ = silentSeconds;
}

// Needs a live handle_. Names are put into the server's encoding before escaping, because escaping
// works on the bytes to be sent. Folder {"a b", "c"} with file "x.txt" gives the path
// /a%20b/c/x.txt; without a file the URL ends in a slash, which libcurl takes as a folder.
std::string FtpConnection::urlFor(const std::vector<std::string>& folder,
                                  const std::string& file) const {
    std::string url = "ftp://" + login_.server + ":" + std::to_string(login_.port) + "/";
    auto escaped = [this](const std::string& segment) {
        char* e =
            curl_easy_escape(handle_->curl, segment.c_str(), static_cast<int>(segment.size()));
        std::string out = e ? e : "";
        curl_free(e);
        return out;
    };
    // Names are UTF-8 here; a server without UTF-8 gets the code page's.
    auto wire = [this](const std::string& name) {
        return utf8_ ? name : platform::Utf8ToCodePage(name).value_or(name);
    };
    for (const std::string& segment : folder)
        url += escaped(wire(segment)) + "/";
    if (!file.empty())
        url += escaped(wire(file));
    return url;
}

// Names are unescaped here, so requests use urlFor instead. It still answers after Close, which
// keeps login_ and folder_.
std::string FtpConnection::Url() const {
    if (login_.server.empty())
        return {};
    std::string url = "ftp://" + login_.server + ":" + std::to_string(login_.port) + "/";
    for (const std::string& segment : folder_)
        url += segment + "/";
    return url;
}

std::string FtpConnection::CurrentFolder() const {
    std::string path;
    for (const std::string& segment : folder_)
        path += "/" + segment;
    return path.empty() ? "/" : path;
}

// Callers set URL, method and callbacks first. The connection options are set again each time, so
// new timeouts reach the next transfer. limited puts callSeconds on the whole call; Download and
// Upload pass false, as their length depends on the file.
FtpStatus FtpConnection::perform(bool limited) {
    CURL* c = handle_->curl;
    curl_easy_setopt(c, CURLOPT_USERNAME, login_.user.empty() ? "anonymous" : login_.user.c_str());
    curl_easy_setopt(c, CURLOPT_PASSWORD, login_.password.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "ftp");
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, connectSeconds_);
    curl_easy_setopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT, silentSeconds_);
    // Less than one byte a second for silentSeconds_ ends the transfer as TimedOut.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, silentSeconds_);
    curl_easy_setopt(c, CURLOPT_TIMEOUT, limited ? limits_.callSeconds : 0L);
    // "-" asks for active mode with libcurl's default address; null returns to passive mode.
    curl_easy_setopt(c, CURLOPT_FTPPORT, login_.active ? "-" : nullptr);
    const CURLcode code = RunTransfer(handle_->multi, c, cancel_);
    // Leave no callback or buffer of this call behind for the next one.
    curl_easy_setopt(c, CURLOPT_NOBODY, 0L);
    // A left-over command would go out with the next request, and the data pointers lead to
    // callers' locals. CURLOPT_POSTQUOTE and the upload options are not reset here, so commands
    // and Upload do that themselves.
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, nullptr);
    curl_easy_setopt(c, CURLOPT_QUOTE, nullptr);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, nullptr);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, nullptr);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, nullptr);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, nullptr);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 1L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, nullptr);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, nullptr);
    stamp();
    return StatusOf(code);
}

FtpStatus FtpConnection::Connect(const FtpLogin& login) {
    Call call(*this);
    if (!call)
        return FtpStatus::Busy;
    return connect(login);
}

// Takes no Call of its own, because Reconnect already holds one and would be refused as Busy.
FtpStatus FtpConnection::connect(const FtpLogin& login) {
    Close();
    if (login.server.empty())
        return FtpStatus::ConnectFailed;
    login_ = login;
    handle_ = std::make_unique<Handle>();
    if (!handle_->curl) {
        handle_.reset();
        return FtpStatus::ConnectFailed;
    }
    folder_.clear();
    utf8_ = false;
    // The top folder without a body makes libcurl log in but fetch no listing.
    curl_easy_setopt(handle_->curl, CURLOPT_URL, urlFor({}, {}).c_str());
    curl_easy_setopt(handle_->curl, CURLOPT_NOBODY, 1L);
    FtpStatus status = perform();
    // A server that cannot say what it offers is still usable.
    if (status == FtpStatus::Ok && !askForUtf8() && cancel_)
        status = FtpStatus::Cancelled;
    if (status != FtpStatus::Ok) {
        Close();
        login_ = {};
        return status == FtpStatus::NotFound ? FtpStatus::ConnectFailed : status;
    }
    // Set last, so other operations answer NotConnected until the login has gone through.
    open_ = true;
    return FtpStatus::Ok;
}

// True means the question was settled, not that UTF-8 is on; utf8_ tells that. connect uses a
// false result only to notice a cancel.
bool FtpConnection::askForUtf8() {
    auto command = [this](const char* text, std::string* reply) {
        curl_slist* commands = curl_slist_append(nullptr, text);
        CURL* c = handle_->curl;
        curl_easy_setopt(c, CURLOPT_URL, urlFor({}, {}).c_str());
        curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
        // libcurl keeps only a pointer to the list, so it is freed after perform has run and
        // cleared CURLOPT_QUOTE.
        curl_easy_setopt(c, CURLOPT_QUOTE, commands);
        curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, AppendReply);
        curl_easy_setopt(c, CURLOPT_HEADERDATA, reply);
        const FtpStatus status = perform();
        curl_slist_free_all(commands);
        return status;
    };
    // The leading '*' lets a server that knows neither command refuse it.
    std::string features;
    if (command("*FEAT", &features) != FtpStatus::Ok)
        return false;
    bool offered = false;
    size_t pos = 0;
    while (pos < features.size() && !offered) {
        size_t end = features.find('\n', pos);
        if (end == std::string::npos)
            end = features.size();
        std::string line = features.substr(pos, end - pos);
        pos = end + 1;
        while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
            line.pop_back();
        const size_t first = line.find_first_not_of(' ');
        // Feature lines start with a blank, the reply's first and last lines do not. " UTF8" has
        // first 1 and size 5, which is 1 + 4; the size test refuses longer words that merely begin
        // with UTF8.
        offered = first != 0 && first != std::string::npos && line.compare(first, 4, "UTF8") == 0 &&
                  line.size() == first + 4;
    }
    if (!offered)
        return true;
    // A server that offers UTF8 speaks it (some only after this request,
    // which others refuse, as they may).
    std::string reply;
    if (command("*OPTS UTF8 ON", &reply) != FtpStatus::Ok)
        return false;
    // Also reached when OPTS was refused, since the '*' makes libcurl go on. From here urlFor and
    // CommandName send names unconverted.
    utf8_ = true;
    return true;
}

FtpStatus FtpConnection::Reconnect() {
    if (login_.server.empty())
        return FtpStatus::NotConnected;
    Call call(*this);
    if (!call)
        return FtpStatus::Busy;
    // Copies are needed, since connect empties folder_ and, when the login fails, login_.
    const FtpLogin login = login_;
    const std::vector<std::string> folder = folder_;
    const FtpStatus status = connect(login);
    if (status != FtpStatus::Ok)
        return status;
    // Listing the old folder tests that it can still be entered. If not, the connection stays open
    // in the top folder and the result is still Ok; CurrentFolder tells which it is.
    std::vector<FtpEntry> entries;
    if (listAt(folder, &entries) == FtpStatus::Ok)
        folder_ = folder;
    return FtpStatus::Ok;
}

// Dropping the handle ends the session, while login_ and folder_ stay for Reconnect and Url.
void FtpConnection::Close() {
    handle_.reset();
    open_ = false;
}

// Works the path out locally, then has the server enter it; folder_ changes only on Ok. From {"a",
// "b"}, "../c//d" leads to {"a", "c", "d"}. A leading '/' starts from the top, ".." at the top
// stays there, and an empty path enters the current folder again.
FtpStatus FtpConnection::ChangeFolder(const std::string& folder) {
    Call call(*this);
    if (!call)
        return FtpStatus::Busy;
    if (!open_)
        return FtpStatus::NotConnected;
    std::vector<std::string> target = folder_;
    std::string rest = folder;
    if (!rest.empty() && rest[0] == '/') {
        target.clear();
        rest.erase(0, 1);
    }
    size_t pos = 0;
    // With <= even an empty rest goes through once; pos then becomes size + 1 and ends the loop.
    while (pos <= rest.size()) {
        size_t end = rest.find('/', pos);
        if (end == std::string::npos)
            end = rest.size();
        const std::string segment = rest.substr(pos, end - pos);
        pos = end + 1;
        if (segment.empty() || segment == ".")
            continue;
        if (segment == "..") {
            if (!target.empty())
                target.pop_back();
            continue;
        }
        if (!IsSafeDownloadName(segment))
            return FtpStatus::UnsafeName;
        target.push_back(segment);
    }
    curl_easy_setopt(handle_->curl, CURLOPT_URL, urlFor(target, {}).c_str());
    curl_easy_setopt(handle_->curl, CURLOPT_NOBODY, 1L);
    const FtpStatus status = perform();
    if (status == FtpStatus::Ok)
        folder_ = std::move(target);
    return status;
}

// The caller holds the Call and has an open handle. entries is emptied first, so a failed listing
// leaves none.
FtpStatus FtpConnection::listAt(const std::vector<std::string>& folder,
                                std::vector<FtpEntry>* entries, std::vector<std::string>* refused) {
    entries->clear();
    ListSink sink;
    sink.maxLines = limits_.listLines;
    sink.maxBytes = limits_.listBytes;
    auto run = [&](const char* command) {
        // Keeps what a failed MLSD delivered out of the LIST result. over needs no reset, because
        // a listing past its limits ends as TooLarge and is not tried again.
        sink.text.clear();
        sink.lines = 0;
        curl_easy_setopt(handle_->curl, CURLOPT_URL, urlFor(folder, {}).c_str());
        curl_easy_setopt(handle_->curl, CURLOPT_CUSTOMREQUEST, command);
        curl_easy_setopt(handle_->curl, CURLOPT_WRITEFUNCTION, AppendListing);
        curl_easy_setopt(handle_->curl, CURLOPT_WRITEDATA, &sink);
        const FtpStatus status = perform();
        return sink.over ? FtpStatus::TooLarge : status;
    };
    bool machine = true;
    FtpStatus status = run("MLSD");
    // A timeout, a cancel or a missing folder has its own status and is returned as it is; only
    // the general failure leads to LIST.
    if (status == FtpStatus::TransferFailed) {
        machine = false;
        status = run("LIST");
    }
    if (status != FtpStatus::Ok)
        return status;
    const std::string& text = sink.text;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        FtpEntry entry;
        if (!(machine ? ParseMachineLine(line, &entry) : ParseLongLine(line, &entry))) {
            // A long listing has its "total" line; a machine listing has
            // nothing but entries, so anything else there is reported.
            if (machine && refused && !line.empty())
                refused->push_back(line);
            continue;
        }
        // Converted here once: a server that speaks UTF-8 but sends a name
        // that is not is taken in the code page too.
        if (!utf8_ || !IsUtf8(entry.name))
            entry.name = platform::Utf8FromCp1252(entry.name);
        // A name from the server becomes a local file name: only plain base
        // names are kept.
        if (!IsSafeDownloadName(entry.name)) {
            // The folder itself and its parent are normal in a listing and are dropped without a
            // report.
            if (refused && entry.name != "." && entry.name != "..")
                refused->push_back(entry.name);
            continue;
        }
        entries->push_back(std::move(entry));
    }
    return FtpStatus::Ok;
}

FtpStatus FtpConnection::List(std::vector<FtpEntry>* entries, std::vector<std::string>* refused) {
    Call call(*this);
    if (!call)
        return FtpStatus::Busy;
    if (!open_)
        return FtpStatus::NotConnected;
    return listAt(folder_, entries, refused);
}

// Lists the folder for the file's size, writes to a temporary file and renames it only when
// exactly that many bytes arrived, so a failure leaves an existing target as it was. remoteName is
// matched against the UTF-8 names that List returns.
FtpStatus FtpConnection::Download(const std::string& remoteName, const std::string& localPath,
                                  const FtpProgress& progress) {
    Call call(*this);
    if (!call)
        return FtpStatus::Busy;
    if (!open_)
        return FtpStatus::NotConnected;
    if (!IsSafeDownloadName(remoteName))
        return FtpStatus::UnsafeName;
    std::vector<FtpEntry> entries;
    FtpStatus status = listAt(folder_, &entries);
    if (status != FtpStatus::Ok)
        return status;
    // remote points into entries, which must stay unchanged while it is used. Of duplicate names
    // the last file wins.
    const FtpEntry* remote = nullptr;
    for (const FtpEntry& e : entries)
        if (!e.folder && e.name == remoteName)
            remote = &e;
    if (!remote)
        return FtpStatus::NotFound;
    const uint64_t total = remote->size;

    const std::filesystem::path target(localPath);
    // Made with the permissions a new file gets (the umask's), which the
    // download keeps when renamed over the target.
    static unsigned counter = 0;
    std::string temp;
    int fd = -1;
    for (int tries = 0; fd < 0 && tries < 100; ++tries) {
        // In the target's own folder, so that the rename stays within one file system. For
        // out/a.txt, process 77 and counter 1 this is out/.a.txt.part77_1.
        temp = (target.parent_path() / ("." + target.filename().string() + ".part" +
                                        std::to_string(getpid()) + "_" + std::to_string(++counter)))
                   .string();
        // O_EXCL never opens an existing file. EEXIST moves on to the next number; any other error
        // ends the attempts at once.
        fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0)
        return FtpStatus::LocalFailed;
    FileSink sink;
    // Once fdopen succeeds, fclose closes the descriptor too; until then it has to be closed by
    // hand.
    sink.file = fdopen(fd, "wb");
    if (!sink.file) {
        close(fd);
        unlink(temp.c_str());
        return FtpStatus::LocalFailed;
    }
    ProgressState state{&progress, total};
    CURL* c = handle_->curl;
    curl_easy_setopt(c, CURLOPT_URL, urlFor(folder_, remoteName).c_str());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, WriteFile);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &state);
    // A large file may take long: the rate limit and Cancel bound it.
    sink.limit = total;
    status = perform(false);
    // Closed before the result is judged, because buffered bytes may be written only now and a
    // full disk may show here.
    const bool closed = std::fclose(sink.file) == 0;
    // The refused write arrives as LocalFailed, yet the cause is a server sending more than it
    // listed.
    if (sink.over)
        status = FtpStatus::TransferFailed;
    // A transfer that ended well but short, say 90 of 100 bytes, still counts as failed.
    if (status == FtpStatus::Ok && (!closed || sink.written != total))
        status = closed ? FtpStatus::TransferFailed : FtpStatus::LocalFailed;
    if (status == FtpStatus::Ok) {
        std::error_code ec;
        std::filesystem::rename(temp, target, ec);
        if (!ec)
            return FtpStatus::Ok;
        status = FtpStatus::LocalFailed;
    }
    unlink(temp.c_str());
    return status;
}

// True means the command was tried, not that it succeeded, as perform's status is dropped. PWD is
// queued because entering the folder the session is already in may send nothing.
bool FtpConnection::KeepAlive(int64_t idleMs) {
    if (!KeepAliveDue(idleMs))
        return false;
    Call call(*this);
    if (!call)
        return false;
    curl_slist* commands = curl_slist_append(nullptr, "PWD");
    curl_easy_setopt(handle_->curl, CURLOPT_URL, urlFor(folder_, {}).c_str());
    curl_easy_setopt(handle_->curl, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(handle_->curl, CURLOPT_QUOTE, commands);
    perform();
    curl_slist_free_all(commands);
    return true;
}

// Runs the lines in order; the caller holds the Call and has checked the names.
FtpStatus FtpConnection::commands(const std::vector<std::string>& lines) {
    curl_slist* list = nullptr;
    for (const std::string& line : lines)
        list = curl_slist_append(list, line.c_str());
    CURL* c = handle_->curl;
    curl_easy_setopt(c, CURLOPT_URL, urlFor(folder_, {}).c_str());
    curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
    // After the folder is entered, so that names are the current folder's.
    curl_easy_setopt(c, CURLOPT_POSTQUOTE, list);
    const FtpStatus status = perform();
    // perform leaves this option alone, and the handle must not keep a pointer to the list freed
    // next.
    curl_easy_setopt(c, CURLOPT_POSTQUOTE, nullptr);
    curl_slist_free_all(list);
    return status;
}

namespace {

// A name as the server's command line takes it; empty when it is not a
// plain name (no separator, no control character that could end the line).
std::string CommandName(const std::string& name, bool utf8) {
    if (!IsSafeDownloadName(name))
        return {};
    // Converted as in urlFor, so a name means the same item in a command and in a URL, but without
    // percent escapes.
    return utf8 ? name : platform::Utf8ToCodePage(name).value_or(name);
}

} // namespace

// MakeFolder("new") sends "MKD new" in the current folder; a server's refusal comes back as
// Refused.
FtpStatus FtpConnection::nameCommand(const char* verb, const std::string& name) {
    Call call(*this);
    if (!call)
        return FtpStatus::Busy;
    if (!open_)
        return FtpStatus::NotConnected;
    const std::string wire = CommandName(name, utf8_);
    if (wire.empty())
        return FtpStatus::UnsafeName;
    return commands({std::string(verb) + " " + wire});
}

FtpStatus FtpConnection::MakeFolder(const std::string& name) {
    return nameCommand("MKD", name);
}

FtpStatus FtpConnection::RemoveFolder(const std::string& name) {
    return nameCommand("RMD", name);
}

FtpStatus FtpConnection::Delete(const std::string& name) {
    return nameCommand("DELE", name);
}

// Both names are checked before anything is sent. The lines share one commands call because RNTO
// must directly follow its RNFR; if RNFR is refused, libcurl stops there.
FtpStatus FtpConnection::Rename(const std::string& from, const std::string& to) {
    Call call(*this);
    if (!call)
        return FtpStatus::Busy;
    if (!open_)
        return FtpStatus::NotConnected;
    const std::string a = CommandName(from, utf8_), b = CommandName(to, utf8_);
    if (a.empty() || b.empty())
        return FtpStatus::UnsafeName;
    return commands({"RNFR " + a, "RNTO " + b});
}

// After a failure *size is 0, except that Busy leaves it untouched.
FtpStatus FtpConnection::Size(const std::string& name, uint64_t* size) {
    Call call(*this);
    if (!call)
        return FtpStatus::Busy;
    *size = 0;
    if (!open_)
        return FtpStatus::NotConnected;
    if (!IsSafeDownloadName(name))
        return FtpStatus::UnsafeName;
    CURL* c = handle_->curl;
    curl_easy_setopt(c, CURLOPT_URL, urlFor(folder_, name).c_str());
    curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, Discard);
    const FtpStatus status = perform();
    curl_off_t length = -1;
    if (status != FtpStatus::Ok)
        return status;
    // libcurl gives -1 when it learned no length, which is reported as NotFound.
    if (curl_easy_getinfo(c, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK || length < 0)
        return FtpStatus::NotFound;
    *size = static_cast<uint64_t>(length);
    return FtpStatus::Ok;
}

FtpStatus FtpConnection::Upload(const std::string& localPath, const std::string& remoteName,
                                const FtpProgress& progress) {
    Call call(*this);
    if (!call)
        return FtpStatus::Busy;
    if (!open_)
        return FtpStatus::NotConnected;
    if (!IsSafeDownloadName(remoteName))
        return FtpStatus::UnsafeName;
    FILE* file = std::fopen(localPath.c_str(), "rb");
    if (!file)
        return FtpStatus::LocalFailed;
    struct stat st;
    // The open file is asked, not the path, so the size belongs to what is read. Folders, devices
    // and empty files end as LocalFailed.
    if (fstat(fileno(file), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0) {
        std::fclose(file);
        return FtpStatus::LocalFailed;
    }
    ProgressState state{&progress, static_cast<uint64_t>(st.st_size)};
    CURL* c = handle_->curl;
    curl_easy_setopt(c, CURLOPT_URL, urlFor(folder_, remoteName).c_str());
    curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(c, CURLOPT_READFUNCTION, ReadFile);
    curl_easy_setopt(c, CURLOPT_READDATA, file);
    curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(st.st_size));
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, OnUploadProgress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &state);
    const FtpStatus status = perform(false);
    // perform does not reset these. Left on, the next request would start as an upload and read
    // from the file closed below.
    curl_easy_setopt(c, CURLOPT_UPLOAD, 0L);
    curl_easy_setopt(c, CURLOPT_READFUNCTION, nullptr);
    curl_easy_setopt(c, CURLOPT_READDATA, nullptr);
    std::fclose(file);
    return status;
}

} // namespace platform::net
