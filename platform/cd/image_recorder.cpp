// The image recorder: a folder stands for a recorder, each written session
// becomes a disc image there ("discN.bin", raw 2,352-byte sectors as sent),
// its cue sheet ("discN.cue"), its TOC for cdrdao ("discN.toc") and a log
// ("discN.log"). "recorder.ini" in the folder scripts the recorder:
//   [Recorder] Letter, Vendor, Product, Version, Capabilities (number),
//   Speeds ("1,2,4,8"), CacheKB, ReportedSpeed (sectors per second),
//   PauseChange and LengthChange ("track:sectors"), RefusePauseAudio,
//   SelfTestFails
//   [Discs] Sequence ("blank 360000,appendable 200000,closed,notwritable")
// A written session puts the next disc of the sequence in; so does closing
// a recorder that found its disc unwritable, as a user takes such a disc
// out, while the sequence holds a further disc.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/cd/cd_recorder.h"
#include "platform/profile/profile.h"

namespace platform {
namespace {

// Plays the part of one CD recorder whose discs and abilities come from a script read at
// construction. A caller maps the drive letter, opens a handle, describes the session with
// DevSetSession, then sends data track by track with DevWrite, DevLSeek and DevCloseTrack. Tracks
// open by themselves when data arrives, and the byte counter written_ supplies the track
// positions, the padding and the figures in the cue sheet, TOC and log. Finish is the common end
// of DevFinalise and of DevCloseTrack mode 0: it writes the side files, updates the disc record
// and drops the session. A simulated run takes the same path but leaves just a log and the disc as
// it was.
constexpr uint32_t kSector = 2352;
constexpr uint32_t kLeadIn = 4500;
constexpr uint32_t kLeadOut = 6750;
constexpr uint32_t kLaterLeadOut = 2250;
// 80 minutes of 60 seconds at 75 sectors: 360,000 sectors, the size of a disc the script gives no
// number for.
constexpr uint32_t kDefaultFree = 80 * 60 * 75;
// kCdrCapMsbFirst is left out, so by default the TOC for cdrdao carries SWAP.
constexpr uint32_t kDefaultCaps = kCdrCapSpeed | kCdrCapSelfTest | kCdrCapDao | kCdrCapIsrc |
                                  kCdrCapCatalog | kCdrCapCopy | kCdrCapGeneration |
                                  kCdrCapSubIndex | kCdrCapDaoOpen;

// One disc of the sequence as the recorder sees it. tracks is either empty or has a dummy entry 0,
// so the last track number is size() - 1.
struct Disc {
    enum State { Blank, Appendable, Closed, NotWritable } state = Blank;
    uint32_t free = kDefaultFree;
    std::vector<CdrTocEntry> tracks; // by track number, entry 0 unused
    uint8_t sessions = 0;
};

// 4,500 sectors make a minute and 75 a second: 10,000 sectors give 02:13:25.
std::string Msf(uint32_t sectors) {
    char text[16];
    std::snprintf(text, sizeof text, "%02u:%02u:%02u", sectors / 4500, sectors / 75 % 60,
                  sectors % 75);
    return text;
}

// Cuts a text that is too long and still ends it with a zero: a 9-byte vendor field keeps 8
// characters.
void CopyText(char* to, size_t size, const std::string& from) {
    std::snprintf(to, size, "%s", from.c_str());
}

// Leaves both outputs untouched unless two numbers are read, so a missing or malformed entry keeps
// the caller's 0:0, which means no change.
bool ParsePair(const std::string& text, uint32_t* track, uint32_t* sectors) {
    unsigned a = 0, b = 0;
    if (std::sscanf(text.c_str(), "%u:%u", &a, &b) != 2)
        return false;
    *track = a;
    *sectors = b;
    return true;
}

class ImageRecorder : public CdRecorderSystem {
public:
    // The member defaults are set before the body runs, so the script's values replace them.
    explicit ImageRecorder(std::string folder) : folder_(std::move(folder)) { LoadScript(); }
    ~ImageRecorder() override {
        if (image_ != nullptr)
            std::fclose(image_);
    }

    int DevGetDevList(CdrDeviceList* list) override {
        *list = CdrDeviceList{};
        list->count = 1;
        CdrDeviceEntry& e = list->entries[0];
        e.target = 1;
        CopyText(e.vendor, sizeof e.vendor, vendor_);
        CopyText(e.product, sizeof e.product, product_);
        e.letter = letter_;
        return 0;
    }
    int DevSetIOParms(int, int, uint32_t bufferBytes) override {
        bufferBytes_ = bufferBytes;
        return 0;
    }
    // Byte 0 set to 1 marks an address made here, and DevOpen checks that byte. On a wrong letter
    // the address stays all zero, which DevOpen refuses.
    int DevMapLetter(char letter, uint8_t address[16]) override {
        std::memset(address, 0, 16);
        if (letter != letter_)
            return Fail("aucun graveur sous cette lettre");
        address[0] = 1;
        address[1] = static_cast<uint8_t>(letter);
        return 0;
    }
    // One handle at a time: a second open fails until DevClose. A successful open also clears the
    // last error text.
    int32_t DevOpen(const uint8_t address[16]) override {
        if (address[0] != 1 || open_) {
            Fail(open_ ? "le graveur est déjà ouvert" : "adresse inconnue");
            return -1;
        }
        open_ = true;
        handle_ = nextHandle_++;
        Clear();
        return handle_;
    }
    // Gives out a new handle and thereby ends the old one; callers must go on with the returned
    // value. The mode is ignored, and speed, session and disc stay as they are.
    int32_t DevReOpen(int32_t handle, int) override {
        if (!Valid(handle))
            return -1;
        handle_ = nextHandle_++;
        return handle_;
    }
    int DevClose(int32_t handle) override {
        if (!Valid(handle))
            return Fail("handle inconnu");
        // A session not yet finished is given up here: the image file is closed, but no cue sheet,
        // TOC or log is written for it.
        DropSession();
        open_ = false;
        handle_ = -1;
        // The disc is changed only if DevGetConf has reported it unwritable since the last close.
        // On the last disc of the sequence the index stays put.
        if (refusedSeen_ && discIndex_ + 1 < discs_.size())
            ++discIndex_;
        refusedSeen_ = false;
        return 0;
    }
    // Fills conf_ anew from the current disc, so the returned pointer shows new values after the
    // next call. It also has a side effect: seeing an unwritable disc is remembered for DevClose.
    const RecorderConf* DevGetConf(int32_t handle) override {
        if (!Valid(handle))
            return nullptr;
        conf_ = RecorderConf{};
        const Disc& d = disc();
        conf_.firstTrack = 1;
        conf_.lastTrack = static_cast<uint8_t>(d.tracks.empty() ? 0 : d.tracks.size() - 1);
        conf_.firstSession = 1;
        conf_.lastSession = d.sessions;
        conf_.writable = d.state == Disc::Blank || d.state == Disc::Appendable;
        refusedSeen_ = refusedSeen_ || conf_.writable == 0;
        conf_.freeSectors = conf_.writable ? d.free : 0;
        // A blank or unwritable disc answers 0. An appendable one is 2 even with one session, and
        // a closed one is 2 from its second session on, else 1.
        conf_.discType = d.state == Disc::Blank || d.state == Disc::NotWritable ? 0
                         : d.sessions > 1 || d.state == Disc::Appendable        ? 2
                                                                                : 1;
        conf_.discFlags = conf_.writable ? 0 : kCdrDiscProtected;
        CopyText(conf_.vendor, sizeof conf_.vendor, vendor_);
        CopyText(conf_.product, sizeof conf_.product, product_);
        CopyText(conf_.version, sizeof conf_.version, version_);
        conf_.cacheBytes = cacheKB_ * 1024;
        // Without a scripted figure the speed follows the chosen factor: 8x gives 600 sectors per
        // second. A scripted 0 counts as a figure and is reported.
        conf_.speed = reportedSpeed_ >= 0 ? static_cast<uint32_t>(reportedSpeed_) : factor_ * 75;
        conf_.speeds = speeds_;
        conf_.simulate = simulate_;
        conf_.capabilities = caps_;
        return &conf_;
    }
    const std::vector<CdrTocEntry>* DevGetToc(int32_t handle) override {
        if (!Valid(handle))
            return nullptr;
        // A copy is handed out, so the caller's view does not follow later changes to the disc
        // until this is called again.
        toc_ = disc().tracks;
        // Entry 0 exists even on a disc without tracks, which keeps indexing by track number and
        // size() - 1 valid.
        if (toc_.empty())
            toc_.resize(1);
        return &toc_;
    }
    int DevSetSpeed(int32_t handle, uint32_t factor, uint8_t simulate) override {
        if (!Valid(handle))
            return Fail("handle inconnu");
        // The range is tested before the shift, since shifting a 32-bit value by 32 or more is
        // undefined. Factor 4 looks at bit 3.
        if (factor == 0 || factor > 32 || (speeds_ & (1u << (factor - 1))) == 0)
            return Fail("vitesse non prise en charge");
        factor_ = factor;
        simulate_ = simulate != 0;
        return 0;
    }
    // Takes the caller's descriptor as a request and keeps an adjusted copy, which DevGetSession
    // returns. The caller learns from that copy which mode, pauses and lengths the recorder
    // settled on.
    int DevSetSession(int32_t handle, const SessionDescriptor& in) override {
        if (!Valid(handle))
            return Fail("handle inconnu");
        const Disc& d = disc();
        if (d.state != Disc::Blank && d.state != Disc::Appendable)
            return Fail("le disque inséré ne peut pas être écrit");
        if (in.trackCount == 0 || in.trackCount > kCdrMaxTracks)
            return Fail("nombre de pistes non conforme");
        // The copy comes after the checks, so a refused descriptor leaves an earlier session as it
        // was.
        session_ = in;
        SessionDescriptor& s = session_;
        // Disc at once falls back to track at once when the recorder lacks it, or when the session
        // is to stay open (closing 1) and kCdrCapDaoOpen is missing. The call still succeeds; dao
        // in the copy tells the difference.
        if (s.dao == 0xFF &&
            ((caps_ & kCdrCapDao) == 0 || (s.closing == 1 && (caps_ & kCdrCapDaoOpen) == 0)))
            s.dao = 0;
        s.leadIn = kLeadIn;
        s.leadOut = d.sessions > 0 ? kLaterLeadOut : kLeadOut;
        uint64_t needed = 0;
        for (int t = 0; t < s.trackCount; ++t) {
            TrackDescriptor& td = s.tracks[t];
            // Numbers run on from firstTrack: with firstTrack 3, two tracks become 3 and 4.
            td.number = static_cast<uint8_t>(s.firstTrack + t);
            td.adjusted = 0;
            // With the flag cleared, OpenTrack writes the pause as silence itself. No bit of
            // adjusted is set for this, so a caller has to look at the flags.
            if (refusePauseAudio_ && (td.flags & kTrackPauseAudio) != 0)
                td.flags &= ~kTrackPauseAudio;
            // The script counts tracks by position in the session, from 1, not by their number on
            // the disc. Its track 0 therefore matches nothing.
            if (pauseChange_.first == static_cast<uint32_t>(t + 1) && pauseChange_.second != 0) {
                td.extraPause = pauseChange_.second;
                td.adjusted |= 0x02;
            }
            if (lengthChange_.first == static_cast<uint32_t>(t + 1) && lengthChange_.second != 0) {
                td.length += lengthChange_.second;
                td.adjusted |= 0x01;
            }
            // Summed in 64 bits because many 32-bit lengths could overflow; the result is capped
            // at the largest 32-bit value. Lead-in and lead-out are not part of it.
            needed += static_cast<uint64_t>(td.pause) + td.extraPause + td.length + td.lastField;
        }
        s.needed = needed > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(needed);
        // needed and available are reported side by side for the caller to compare; this call does
        // not refuse a session that is too long.
        s.available = d.free;
        hasSession_ = true;
        tracks_.clear();
        trackOpen_ = false;
        written_ = 0;
        return 0;
    }
    const SessionDescriptor* DevGetSession(int32_t handle) override {
        if (!Valid(handle) || !hasSession_)
            return nullptr;
        return &session_;
    }
    int64_t DevWrite(int32_t handle, const void* bytes, uint32_t count) override {
        // Opening the track first puts its pause into the image ahead of the caller's bytes. The
        // return value counts the caller's bytes alone, without that silence.
        if (!Writing(handle) || !OpenTrack())
            return -1;
        if (!Put(bytes, count))
            return -1;
        return count;
    }
    int64_t DevLSeek(int32_t handle, uint32_t count) override {
        if (!Writing(handle) || !OpenTrack())
            return -1;
        if (!Zeros(count))
            return -1;
        return count;
    }
    int DevCloseTrack(int32_t handle, int mode) override {
        if (!Valid(handle))
            return Fail("handle inconnu");
        // A session that DevFinalise has already ended is gone by now, so a closing call after it
        // succeeds and does nothing.
        if (!hasSession_)
            return 0;
        if (mode == 1) {
            // A track that got no data is opened here, so it still has its pause and its place in
            // the list.
            if (!OpenTrack())
                return 1;
            // Fills the last sector with zeros: at 5,000 bytes, 296 lie in the third sector and
            // 2,056 are added, making 7,056. The outer remainder gives 0 on an exact boundary.
            // Track starts thus divide evenly by kSector.
            const uint32_t rest = static_cast<uint32_t>((kSector - written_ % kSector) % kSector);
            if (!Zeros(rest))
                return 1;
            tracks_.back().end = written_;
            trackOpen_ = false;
            return 0;
        }
        // Mode 0 ends the session the way the descriptor's closing field says, while DevFinalise
        // goes by its own keepOpen argument.
        return Finish(session_.closing) ? 0 : 1;
    }
    // The catalog argument is not used; the cue sheet and TOC take the number from the session
    // descriptor.
    int DevFinalise(int32_t handle, int keepOpen, const char*) override {
        if (!Valid(handle) || !hasSession_)
            return Fail("aucune session à terminer");
        return Finish(keepOpen != 0 ? 1 : 0) ? 0 : 1;
    }
    int DevSelftest(int32_t handle) override {
        if (!Valid(handle))
            return Fail("handle inconnu");
        return selfTestFails_ ? Fail("le test automatique a échoué") : 0;
    }
    // Successful calls do not clear the text, so the last failure is reported until the next
    // DevOpen. The return codes tell whether a given call failed.
    int DevGetStatus(int32_t, CdrStatus* status) override {
        status->code = error_.empty() ? 0 : 1;
        status->text = error_;
        return 0;
    }

private:
    // Where a track lies in the image, in bytes, pause included. end stays 0 until DevCloseTrack
    // sets it.
    struct Track {
        uint64_t start = 0; // byte of the image where the track's pause starts
        uint64_t end = 0;
        // In sectors, unlike start and end.
        uint32_t pregap = 0;
    };

    // Past the end of the sequence a blank disc with default space is added, so the recorder never
    // runs out. Growing the vector can move its elements: do not keep a reference over a change of
    // discIndex_ followed by another call.
    Disc& disc() {
        if (discIndex_ >= discs_.size())
            discs_.resize(discIndex_ + 1);
        return discs_[discIndex_];
    }
    // Records the error itself, so callers that return a pointer or -1 need not.
    bool Valid(int32_t handle) {
        if (open_ && handle == handle_ && handle >= 0)
            return true;
        Fail("handle inconnu");
        return false;
    }
    bool Writing(int32_t handle) {
        if (!Valid(handle))
            return false;
        if (!hasSession_) {
            Fail("aucune session décrite");
            return false;
        }
        return true;
    }
    // Returns 1 so that calls answering 0 on success can pass it straight on. Handle and
    // byte-count calls must return -1 themselves.
    int Fail(const std::string& text) {
        error_ = text;
        return 1;
    }
    void Clear() { error_.clear(); }
    // session_ keeps its old contents; hasSession_ is what makes them count. Setting image_ to
    // null stops the destructor from closing the file twice.
    void DropSession() {
        hasSession_ = false;
        trackOpen_ = false;
        tracks_.clear();
        if (image_ != nullptr)
            std::fclose(image_);
        image_ = nullptr;
    }

    // The number rises only after a real session is written, so a simulated run and the real one
    // after it share a base name.
    std::string Base() const { return "disc" + std::to_string(writtenSessions_ + 1); }

    // Does nothing while a track is open, so it can stand before every write. The number of tracks
    // begun so far is the index of the next one's descriptor.
    bool OpenTrack() {
        if (trackOpen_)
            return true;
        if (tracks_.size() >= session_.trackCount) {
            Fail("plus de données que de pistes décrites");
            return false;
        }
        // The image file is created with the first track rather than with the session, and "wb"
        // empties an existing file of that name.
        if (!simulate_ && image_ == nullptr) {
            const std::string path = folder_ + "/" + Base() + ".bin";
            image_ = std::fopen(path.c_str(), "wb");
            if (image_ == nullptr) {
                Fail(path + " : " + std::strerror(errno));
                return false;
            }
        }
        const TrackDescriptor& td = session_.tracks[tracks_.size()];
        Track t;
        t.start = written_;
        // The extra pause the recorder asked for is added to the caller's. A pause of 150 sectors
        // comes to 352,800 bytes of silence below.
        t.pregap = td.pause + td.extraPause;
        tracks_.push_back(t);
        trackOpen_ = true;
        // A pause without audio is the recorder's own silence.
        if ((td.flags & kTrackPauseAudio) == 0)
            return Zeros(t.pregap * kSector);
        // Here the caller's own data begins with the pause, so nothing is added; pregap still
        // tells where index 01 falls.
        return true;
    }
    // Both sound and silence pass through here. written_ grows in a simulated run too, which keeps
    // track positions and the log the same without a file.
    bool Put(const void* bytes, size_t count) {
        if (!simulate_ && count > 0 && std::fwrite(bytes, 1, count, image_) != count) {
            Fail(std::string("écriture de l'image : ") + std::strerror(errno));
            return false;
        }
        written_ += count;
        return true;
    }
    bool Zeros(size_t count) {
        // One shared block serves lengths of any size: 352,800 bytes go out as five full blocks
        // and one of 25,120.
        static const std::vector<uint8_t> zeros(65536, 0);
        while (count > 0) {
            const size_t n = std::min(count, zeros.size());
            if (!Put(zeros.data(), n))
                return false;
            count -= n;
        }
        return true;
    }

    // Ends the session in a fixed order: last track, image file, side files, disc record, next
    // disc. The side files need the track ends, and the names depend on writtenSessions_ before it
    // rises.
    bool Finish(int closing) {
        // Pads the last track and sets its end. Mode 1 does not come back to Finish, so there is
        // no loop.
        if (trackOpen_ && DevCloseTrack(handle_, 1) != 0)
            return false;
        bool ok = true;
        if (image_ != nullptr) {
            // Buffered data may reach the disk only now, so a failed close counts as a failed
            // write.
            ok = std::fclose(image_) == 0;
            image_ = nullptr;
        }
        const std::string base = folder_ + "/" + Base();
        if (!simulate_ && ok)
            ok = WriteCue(base + ".cue") && WriteCdrdaoToc(base + ".toc");
        // WriteLog stands first so that the log is written even when an earlier step failed.
        ok = WriteLog(base + ".log", closing) && ok;
        if (!ok) {
            Fail("impossible d'écrire les fichiers du disque " + base);
            // A failed session is dropped without touching the disc record or the numbering, so a
            // new attempt uses the same disc and file names.
            DropSession();
            return false;
        }
        if (!simulate_) {
            Disc& d = disc();
            // New tracks follow the end of the last one on the disc: after the script's
            // 4,500-sector track, the first starts at 4,500 plus its place in the image.
            uint32_t at = 0;
            for (const CdrTocEntry& e : d.tracks)
                at = std::max(at, e.start + e.length);
            if (d.tracks.empty())
                d.tracks.resize(1);
            for (size_t i = 0; i < tracks_.size(); ++i) {
                CdrTocEntry e;
                e.session = static_cast<uint8_t>(d.sessions + 1);
                e.track = session_.tracks[i].number;
                e.adr = 1;
                e.control = static_cast<uint8_t>(session_.tracks[i].flags & 0xFF);
                e.start = at + static_cast<uint32_t>(tracks_[i].start / kSector);
                // start and length cover the pause as well, since a track's range begins there.
                e.length = static_cast<uint32_t>((tracks_[i].end - tracks_[i].start) / kSector);
                d.tracks.push_back(e);
            }
            ++d.sessions;
            // Lead-in and lead-out use up space too: 10,000 sectors on a blank disc take 10,000 +
            // 4,500 + 6,750 = 21,250 and leave 338,750 of 360,000.
            const uint32_t used =
                static_cast<uint32_t>(written_ / kSector) + session_.leadIn + session_.leadOut;
            d.free = d.free > used ? d.free - used : 0;
            // Both closing 1 and 2 leave the disc appendable.
            d.state = closing == 0 ? Disc::Closed : Disc::Appendable;
            ++writtenSessions_;
            // The next disc of the sequence goes in.
            ++discIndex_;
        }
        DropSession();
        return true;
    }

    std::string Name() const { return Base() + ".bin"; }

    // Times count from the start of this session's image, not of the disc, because each session
    // has its own file.
    bool WriteCue(const std::string& path) {
        std::ostringstream o;
        if (session_.catalog[0] != 0)
            o << "CATALOG " << session_.catalog << "\n";
        o << "FILE \"" << Name() << "\" BINARY\n";
        for (size_t i = 0; i < tracks_.size(); ++i) {
            const TrackDescriptor& td = session_.tracks[i];
            const uint32_t start = static_cast<uint32_t>(tracks_[i].start / kSector);
            char number[8];
            std::snprintf(number, sizeof number, "%02u", td.number);
            o << "  TRACK " << number << " AUDIO\n";
            std::string flags;
            if (td.flags & kTrackCopyBit)
                flags += " DCP";
            if (td.flags & 0x01)
                flags += " PRE";
            if (!flags.empty())
                o << "    FLAGS" << flags << "\n";
            if (td.isrc[0] != 0)
                o << "    ISRC " << td.isrc << "\n";
            // A first track with a pause of 150 sectors gets INDEX 00 at 00:00:00 and INDEX 01 at
            // 00:02:00.
            const uint32_t point = start + tracks_[i].pregap;
            if (tracks_[i].pregap > 0)
                o << "    INDEX 00 " << Msf(start) << "\n";
            o << "    INDEX 01 " << Msf(point) << "\n";
            // The count is an 8-bit field and may exceed the array, hence the second bound.
            // Numbers begin at 02, after the two indexes above, so 98 entries end at 99; the
            // stored positions count from index 01.
            for (uint32_t s = 0; s < td.subIndexCount() && s < kCdrMaxSubIndexes; ++s) {
                std::snprintf(number, sizeof number, "%02u", s + 2);
                o << "    INDEX " << number << " " << Msf(point + td.subIndexes[s]) << "\n";
            }
        }
        return Store(path, o.str());
    }

    bool WriteCdrdaoToc(const std::string& path) {
        std::ostringstream o;
        o << "CD_DA\n";
        if (session_.catalog[0] != 0)
            o << "CATALOG \"" << session_.catalog << "\"\n";
        // The image holds the bytes as they were sent. Without kCdrCapMsbFirst they are low byte
        // first, and SWAP has cdrdao turn them round.
        const bool swap = (caps_ & kCdrCapMsbFirst) == 0;
        for (size_t i = 0; i < tracks_.size(); ++i) {
            const TrackDescriptor& td = session_.tracks[i];
            const uint32_t start = static_cast<uint32_t>(tracks_[i].start / kSector);
            // The length takes in the pause, and START below tells cdrdao how much of it is pause.
            const uint32_t length =
                static_cast<uint32_t>((tracks_[i].end - tracks_[i].start) / kSector);
            o << "\nTRACK AUDIO\n";
            o << ((td.flags & kTrackCopyBit) ? "COPY\n" : "NO COPY\n");
            o << ((td.flags & 0x01) ? "PRE_EMPHASIS\n" : "NO PRE_EMPHASIS\n");
            o << "TWO_CHANNEL_AUDIO\n";
            if (td.isrc[0] != 0)
                o << "ISRC \"" << td.isrc << "\"\n";
            o << "FILE \"" << Name() << "\" " << (swap ? "SWAP " : "") << Msf(start) << " "
              << Msf(length) << "\n";
            if (tracks_[i].pregap > 0)
                o << "START " << Msf(tracks_[i].pregap) << "\n";
            // Unlike in the cue sheet, these positions are written as stored, counted from the
            // index point and not from the file's start.
            for (uint32_t s = 0; s < td.subIndexCount() && s < kCdrMaxSubIndexes; ++s)
                o << "INDEX " << Msf(td.subIndexes[s]) << "\n";
        }
        return Store(path, o.str());
    }

    bool WriteLog(const std::string& path, int closing) {
        std::ostringstream o;
        // Taken from the adjusted session, so the log shows the mode in force after any fallback,
        // not the one requested.
        o << "mode=" << (session_.dao == 0xFF ? "DAO" : "TAO") << "\n";
        o << "closing="
          << (closing == 0   ? "finalise"
              : closing == 1 ? "keep open"
                             : "open")
          << "\n";
        o << "simulate=" << (simulate_ ? 1 : 0) << "\n";
        o << "speed=" << factor_ << "\n";
        o << "leadin=" << session_.leadIn << "\nleadout=" << session_.leadOut << "\n";
        o << "tracks=" << tracks_.size() << "\n";
        o << "bytes=" << written_ << "\n";
        for (size_t i = 0; i < tracks_.size(); ++i)
            o << "track " << static_cast<unsigned>(session_.tracks[i].number)
              << " start=" << tracks_[i].start / kSector << " pregap=" << tracks_[i].pregap
              << " end=" << tracks_[i].end / kSector << "\n";
        return Store(path, o.str());
    }

    // Closing before the test lets errors from the final flush show up. Binary mode keeps line
    // ends the same on every platform.
    static bool Store(const std::string& path, const std::string& text) {
        std::ofstream f(path, std::ios::binary | std::ios::trunc);
        f << text;
        f.close();
        return !f.fail();
    }

    void LoadScript() {
        const std::string ini = folder_ + "/recorder.ini";
        const std::string letter = ProfileReadString(ini, "Recorder", "Letter", "R");
        letter_ = letter.empty()
                      ? 'R'
                      : static_cast<char>(std::toupper(static_cast<unsigned char>(letter[0])));
        vendor_ = ProfileReadString(ini, "Recorder", "Vendor", "IMAGE");
        product_ = ProfileReadString(ini, "Recorder", "Product", "DISC IMAGE");
        version_ = ProfileReadString(ini, "Recorder", "Version", "1.0");
        const std::string caps = ProfileReadString(ini, "Recorder", "Capabilities", "");
        // Base 0 accepts decimal as well as 0x notation. A given number replaces the default set
        // as a whole.
        caps_ = caps.empty() ? kDefaultCaps
                             : static_cast<uint32_t>(std::strtoul(caps.c_str(), nullptr, 0));
        speeds_ = 0;
        std::stringstream list(ProfileReadString(ini, "Recorder", "Speeds", "1,2,4,8"));
        std::string item;
        while (std::getline(list, item, ',')) {
            const unsigned long f = std::strtoul(item.c_str(), nullptr, 10);
            // Keeps the shift within 32 bits and skips entries that are not numbers, which read as
            // 0. "1,2,4,8" sets bits 0, 1, 3 and 7, or 0x8B.
            if (f >= 1 && f <= 32)
                speeds_ |= 1u << (f - 1);
        }
        // At least 1x remains, so factor_ always names a supported speed.
        if (speeds_ == 0)
            speeds_ = 1;
        factor_ = 1;
        // The highest set bit wins, so the recorder starts at its fastest speed: 8x for "1,2,4,8".
        for (uint32_t k = 0; k < 32; ++k)
            if (speeds_ & (1u << k))
                factor_ = k + 1;
        cacheKB_ = static_cast<uint32_t>(ProfileReadInt(ini, "Recorder", "CacheKB", 2048));
        reportedSpeed_ = ProfileReadInt(ini, "Recorder", "ReportedSpeed", -1);
        ParsePair(ProfileReadString(ini, "Recorder", "PauseChange", ""), &pauseChange_.first,
                  &pauseChange_.second);
        ParsePair(ProfileReadString(ini, "Recorder", "LengthChange", ""), &lengthChange_.first,
                  &lengthChange_.second);
        refusePauseAudio_ = ProfileReadInt(ini, "Recorder", "RefusePauseAudio", 0) != 0;
        selfTestFails_ = ProfileReadInt(ini, "Recorder", "SelfTestFails", 0) != 0;
        std::stringstream seq(ProfileReadString(ini, "Discs", "Sequence", ""));
        while (std::getline(seq, item, ',')) {
            std::istringstream words(item);
            std::string state;
            // An item without a number, such as "closed", leaves this default in place.
            uint32_t free = kDefaultFree;
            words >> state >> free;
            Disc d;
            d.free = free;
            // An appendable disc needs something to append to: one session with a 4,500-sector
            // audio track from sector 0, behind the unused entry 0. A state word not known here
            // gives a blank disc.
            if (state == "appendable") {
                d.state = Disc::Appendable;
                d.sessions = 1;
                d.tracks.resize(1);
                CdrTocEntry e;
                e.session = 1;
                e.track = 1;
                e.adr = 1;
                e.control = 0x10;
                e.length = 4500;
                d.tracks.push_back(e);
            } else if (state == "closed") {
                d.state = Disc::Closed;
                d.sessions = 1;
            } else if (state == "notwritable") {
                d.state = Disc::NotWritable;
            }
            discs_.push_back(d);
        }
    }

    std::string folder_;
    char letter_ = 'R';
    std::string vendor_, product_, version_;
    uint32_t caps_ = kDefaultCaps;
    uint32_t speeds_ = 0;
    uint32_t factor_ = 1;
    uint32_t cacheKB_ = 2048;
    // In sectors per second; negative means that the speed follows factor_.
    long reportedSpeed_ = -1;
    // Track position and sectors; 0 in either part means no change.
    std::pair<uint32_t, uint32_t> pauseChange_{0, 0};
    std::pair<uint32_t, uint32_t> lengthChange_{0, 0};
    bool refusePauseAudio_ = false;
    bool selfTestFails_ = false;
    uint32_t bufferBytes_ = 0;

    std::vector<Disc> discs_;
    size_t discIndex_ = 0;
    // Set by DevGetConf, used and cleared by DevClose.
    bool refusedSeen_ = false;
    int writtenSessions_ = 0;

    bool open_ = false;
    int32_t handle_ = -1;
    // Rises with each open and reopen and is not set back, so an outdated handle does not match a
    // later one.
    int32_t nextHandle_ = 1;
    bool simulate_ = false;
    // conf_, toc_ and session_ back the pointers handed to callers, so those pointers must not
    // outlive the recorder.
    RecorderConf conf_;
    std::vector<CdrTocEntry> toc_;
    SessionDescriptor session_;
    bool hasSession_ = false;
    // Tracks begun in this session, in the order of session_.tracks; the last is the open one
    // while trackOpen_ is set.
    std::vector<Track> tracks_;
    bool trackOpen_ = false;
    // Bytes of the session so far, pauses and padding included; DevSetSession sets it back to 0.
    uint64_t written_ = 0;
    FILE* image_ = nullptr;
    std::string error_;
};

} // namespace

// The script is read once, here; a later change to recorder.ini takes effect with the next
// recorder created.
std::unique_ptr<CdRecorderSystem> CreateImageRecorder(const std::string& folder) {
    return std::make_unique<ImageRecorder>(folder);
}

} // namespace platform
