#pragma once

// The link between the arranger and outside programs of the same user (a
// chat program, a player that follows the transport): Unix-domain stream
// sockets in one folder, no desktop bus needed.
//
// The folder is $XDG_RUNTIME_DIR/brivio-link, or the given data folder when
// that variable is unset. It is made with mode 0700 and refused when it is
// not the user's own or others may enter it. Each program listens there on
// a socket of its own name; that name stands for it in the link's table.
//
// Framing, for writers of chat programs. Every record, both ways, is
//   u32 kind, i32 wParam, i32 lParam, u16 length, then length bytes of text
// all little-endian, the text at most 255 bytes (no NUL needed). Kinds:
//   1 open    text = the sender's socket name; a chat program started by
//             the arranger appends 0x01 and the token it found in
//             BRIVIO_LINK_TOKEN (the folder is in BRIVIO_LINK_DIR)
//   2 close   text = the sender's socket name
//   3 sync    wParam = the code or message id, lParam = its number, text =
//             the online message's text (GOURL: url 0x01 user 0x01 password)
//   4 answer  lParam = the result of the record it answers
// A program connects to the socket of the one it addresses, writes records
// and reads one answer for each, in order, on that connection. The receiver
// may send records of its own to the sender's socket before it answers (an
// open is answered with an open back); a sender waits at most 2 s for its
// answer and handles incoming records meanwhile. A record with another kind,
// a longer text or a length past 255, and a connection closed inside a
// record, end that connection.
//
// Texts of note: USER_LEAVES (sync 405) with "Qu" 0x01 "t" ends the online
// mode; at the arranger's own exit it sends 405 with the four bytes
// 0x46 0x57 0x17 0x43.
//
// Only connections from the same uid are taken (SO_PEERCRED). Messages 400
// to 408 count only from a connection whose open showed the token; sync
// codes are open to every program of the user.

#include <poll.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace platform::link {

enum class Kind : uint32_t { Open = 1, Close = 2, Sync = 3, Answer = 4 };

inline constexpr size_t kMaxText = 255;
inline constexpr size_t kHeaderBytes = 14;
inline constexpr int kMaxPeers = 10;

struct Record {
    Kind kind = Kind::Sync;
    int32_t wParam = 0;
    int32_t lParam = 0;
    std::string text;
};

// The record's bytes on the wire; the text is cut at kMaxText.
std::string Encode(const Record& record);

// Who sent a record: the name its open gave (empty before that) and
// whether it showed the token.
struct Sender {
    std::string name;
    bool trusted = false;
};

// The link folder: made when missing, checked always. Empty with a reason
// when it may not be used.
std::string LinkFolder(const std::string& dataFolder, std::string* why = nullptr);

// A random token of 32 hex digits for a started chat program.
std::string NewToken();

// True for a name that may be a socket in the folder.
bool IsLinkName(const std::string& name);

class Link {
public:
    using Handler = std::function<int32_t(const Record&, const Sender&)>;
    using Log = std::function<void(const std::string&)>;

    Link() = default;
    ~Link();
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;

    // Listens on folder/name; false with the log's line when it cannot.
    bool Open(const std::string& folder, const std::string& name);
    void Close();
    bool IsOpen() const { return listen_ >= 0; }
    const std::string& Name() const { return name_; }
    const std::string& Folder() const { return folder_; }

    // The token a trusted peer shows; empty trusts none.
    void SetToken(const std::string& token) { token_ = token; }
    // Records that arrive (open, close, sync); the answer goes back. A
    // connection that closes while its sender is named gives a close.
    void SetHandler(Handler handler) { handler_ = std::move(handler); }
    void SetLog(Log log) { log_ = std::move(log); }
    // How long a send waits for its answer.
    void SetAnswerMs(int ms) { answerMs_ = ms; }

    // Sends a record to the program of that name and waits for its answer,
    // handling incoming records meanwhile (the handler may be re-entered).
    // A program that cannot be reached or lets the wait pass gives 0;
    // *reached tells which, and one that let it pass is disconnected.
    int32_t Send(const std::string& peer, const Record& record, bool* reached = nullptr);
    // The socket names in the folder other than this one.
    std::vector<std::string> Programs() const;

    // Handles what arrived, waiting at most waitMs for something.
    void Poll(int waitMs = 0);
    // The descriptor to watch for readiness (the listening socket) and the
    // ones of its connections; Poll handles all of them.
    int ListenDescriptor() const { return listen_; }

private:
    struct Incoming {
        int fd = -1;
        std::string buffer;
        Sender sender;
        // Its record is being handled: nothing more is read from it until
        // its answer is written, so answers keep their order.
        bool busy = false;
    };
    void accept();
    // False when the connection ended.
    bool readFrom(Incoming& in);
    bool dispatch(Incoming& in, const Record& record);
    void readReady(const std::vector<pollfd>& fds, size_t first);
    void drop(int fd, const std::string& why);
    int connectTo(const std::string& peer);
    void log(const std::string& line) const {
        if (log_)
            log_(line);
    }

    std::string folder_, name_, path_, token_;
    int listen_ = -1;
    std::vector<Incoming> incoming_;
    std::map<std::string, int> outgoing_;
    Handler handler_;
    Log log_;
    int answerMs_ = 2000;
};

} // namespace platform::link
