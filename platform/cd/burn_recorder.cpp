// Real recorders through libburn. libburn pulls the data on its own thread
// from one source per track; DevWrite and DevLSeek push into a bounded FIFO
// of the configured buffer size that those sources read in order.

#include <libburn/libburn.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "platform/cd/burn_job.h"
#include "platform/cd/byte_fifo.h"
#include "platform/drives/drives.h"

namespace platform {
namespace {

// The C++ form of libburn's header keeps its names in a namespace.
using namespace burn;

constexpr uint32_t kSector = 2352;

// Starts libburn once per process: the static runs the lambda on the first call, and later calls
// get the same answer, a failure included. Messages of every severity are queued for BurnMessages
// and none is printed.
bool BurnStarted() {
    static const bool ok = [] {
        if (burn_initialize() == 0)
            return false;
        burn_msgs_set_severities(const_cast<char*>("ALL"), const_cast<char*>("NEVER"),
                                 const_cast<char*>("libburn: "));
        return true;
    }();
    return ok;
}

// libburn scans on a thread of its own that rebuilds its table of drives:
// until it is done no drive may be grabbed, or a grabbed drive is swept away
// under its writer.
int ScanDrives(burn_drive_info** infos, unsigned int* count) {
    int r = 0;
    // Zero means the scan is still running; a positive result is a finished scan and a negative
    // one a failure, which the caller must tell apart.
    while ((r = burn_drive_scan(infos, count)) == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return r;
}

// libburn's queued messages of severity SORRY and above.
std::string BurnMessages() {
    std::string out;
    int code = 0, osErrno = 0;
    char text[BURN_MSGS_MESSAGE_LEN] = {};
    char severity[80] = {};
    // Reading a message takes it off libburn's queue, so its text appears in one report and not in
    // the next.
    while (burn_msgs_obtain(const_cast<char*>("SORRY"), &code, text, &osErrno, severity) > 0) {
        if (!out.empty())
            out += " ; ";
        out += text;
    }
    return out;
}

// The bytes of one track, read from the shared FIFO.
struct TrackSource {
    ByteFifo* fifo;
    off_t size;
    off_t read = 0;
};

// Gives libburn the next bytes of one track and stops at its size, so that the bytes of the
// following track stay in the FIFO for the next source. Returning 0 ends the track.
int SourceRead(burn_source* s, unsigned char* buffer, int size) {
    auto* t = static_cast<TrackSource*>(s->data);
    if (t->read >= t->size)
        return 0;
    const size_t want = static_cast<size_t>(std::min<off_t>(size, t->size - t->read));
    const size_t got = t->fifo->Pop(buffer, want);
    t->read += static_cast<off_t>(got);
    // A short answer from the FIFO is padded to the full request: 1000 bytes for a 2352-byte
    // request are followed by 1352 zeros and reported as 2352, while t->read advances by 1000.
    if (got < static_cast<size_t>(size))
        std::memset(buffer + got, 0, static_cast<size_t>(size) - got);
    return got == 0 ? 0 : size;
}

off_t SourceSize(burn_source* s) {
    return static_cast<TrackSource*>(s->data)->size;
}

int SourceSetSize(burn_source* s, off_t size) {
    static_cast<TrackSource*>(s->data)->size = size;
    return 1;
}

void SourceFree(burn_source* s) {
    delete static_cast<TrackSource*>(s->data);
}

burn_source* NewSource(ByteFifo* fifo, off_t size) {
    auto* s = new burn_source{};
    // The one reference is the caller's; BuildDisc drops it after the track has taken its own.
    s->refcount = 1;
    s->read = SourceRead;
    s->get_size = SourceSize;
    s->set_size = SourceSetSize;
    s->free_data = SourceFree;
    s->data = new TrackSource{fifo, size};
    return s;
}

// The bytes a track's source gives: the pause too when the writer sends it
// (it holds audio, or track at once, where libburn writes no pre-gap).
uint64_t SourceBytes(const TrackDescriptor& t, bool dao) {
    const bool sentPause = (t.flags & kTrackPauseAudio) != 0 || !dao;
    // For a length of 300, a lastField of 0 and a pause of 150, a dao job without pause audio
    // gives 300 sectors or 705600 bytes; track at once gives 450 sectors or 1058400 bytes.
    // BuildDisc, Push and DevCloseTrack rely on this one figure.
    return (uint64_t{t.length} + t.lastField + (sentPause ? t.pause + t.extraPause : 0)) * kSector;
}

// The disc libburn writes from a descriptor; sources from fifo (none for a
// description only).
burn_disc* BuildDisc(const SessionDescriptor& d, ByteFifo* fifo) {
    burn_disc* disc = burn_disc_create();
    burn_session* session = burn_session_create();
    burn_disc_add_session(disc, session, BURN_POS_END);
    burn_session_set_start_tno(session, d.firstTrack == 0 ? 1 : d.firstTrack, 0);
    const bool dao = d.dao == 0xFF;
    for (int i = 0; i < d.trackCount && i < kCdrMaxTracks; ++i) {
        const TrackDescriptor& t = d.tracks[i];
        burn_track* track = burn_track_create();
        int mode = BURN_AUDIO;
        if (t.flags & 0x01)
            mode |= BURN_PREEMPHASIS;
        if (t.flags & kTrackCopyBit)
            mode |= BURN_COPY;
        if (t.flags & kTrackGeneration)
            mode |= BURN_SCMS;
        burn_track_define_data(track, 0, 0, 1, mode);
        // The same test as in SourceBytes; if the two differed, the indexes would not fit the
        // bytes sent.
        const bool sentPause = (t.flags & kTrackPauseAudio) != 0 || !dao;
        const uint32_t pause = t.pause + t.extraPause;
        if (dao && !sentPause && pause > 0)
            burn_track_set_pregap_size(track, static_cast<int>(pause), 0);
        // Index positions count from the first sector sent. With a pause of 150 that is sent,
        // index 0 is at 0, index 1 at 150 and a sub-index of 1000 at 1150; with an unsent pause,
        // index 1 is at 0, the sub-index at 1000, and the 150 becomes the pre-gap.
        const uint32_t point = sentPause ? pause : 0;
        if (sentPause && pause > 0)
            burn_track_set_index(track, 0, 0, 0);
        burn_track_set_index(track, 1, point, 0);
        for (uint32_t s = 0; s < t.subIndexCount() && s < kCdrMaxSubIndexes; ++s)
            burn_track_set_index(track, static_cast<int>(s + 2), point + t.subIndexes[s], 0);
        if (t.isrc[0] != 0) {
            char isrc[13];
            std::memcpy(isrc, t.isrc, sizeof isrc);
            burn_track_set_isrc_string(track, isrc, 0);
        }
        const off_t bytes = static_cast<off_t>(SourceBytes(t, dao));
        burn_source* src = NewSource(fifo, bytes);
        burn_track_set_source(track, src);
        // The track holds its own reference now, so the disc keeps the source alive; the track and
        // the session are released the same way below.
        burn_source_free(src);
        burn_track_set_size(track, bytes);
        burn_session_add_track(session, track, BURN_POS_END);
        burn_track_free(track);
    }
    burn_session_free(session);
    return disc;
}

// Writes audio sessions through one libburn drive at a time. The usual path is DevGetDevList,
// DevMapLetter, DevOpen, DevSetSession, then DevWrite or DevLSeek with DevCloseTrack between
// tracks, and DevFinalise. The first data call makes Start build the job and set libburn writing;
// Push then feeds the FIFO until Finish or StopJob ends the job. Fail leaves the text of a failure
// in error_ for DevGetStatus.
class BurnRecorder : public CdRecorderSystem {
public:
    explicit BurnRecorder(std::vector<std::pair<char, std::string>> extra)
        : extra_(std::move(extra)) {}
    ~BurnRecorder() override {
        if (drive_ != nullptr)
            Release();
    }

    int DevGetDevList(CdrDeviceList* list) override {
        *list = CdrDeviceList{};
        // DevMapLetter and DevOpen work from this list, so it must be built first, and rebuilding
        // it may renumber the addresses handed out before.
        addresses_.clear();
        if (!BurnStarted())
            return Fail("libburn ne démarre pas");
        burn_drive_info* infos = nullptr;
        unsigned int n = 0;
        if (ScanDrives(&infos, &n) <= 0)
            n = 0;
        const DriveTable table = DriveTable::FromSystem(nullptr);
        for (unsigned int i = 0; i < n && list->count < kCdrMaxDevices; ++i) {
            char adr[BURN_DRIVE_ADR_LEN] = {};
            if (burn_drive_get_adr(&infos[i], adr) <= 0)
                continue;
            char letter = 0;
            for (const Drive& d : table.drives())
                if (d.device == adr)
                    letter = d.letter;
            if (letter == 0)
                continue;
            Add(list, letter, infos[i].vendor, infos[i].product, adr);
        }
        if (infos != nullptr)
            burn_drive_info_free(infos);
        for (const auto& [letter, adr] : extra_)
            if (list->count < kCdrMaxDevices)
                Add(list, letter, "STDIO", "FILE", adr);
        return 0;
    }
    int DevSetIOParms(int, int, uint32_t bytes) override {
        // At least 64 KiB. Start sizes the FIFO from this, so a job already running keeps its old
        // one.
        fifoBytes_ = std::max<uint32_t>(bytes, 64 * 1024);
        return 0;
    }
    int DevMapLetter(char letter, uint8_t address[16]) override {
        std::memset(address, 0, 16);
        for (size_t i = 0; i < addresses_.size(); ++i)
            if (addresses_[i].first == letter) {
                // One-based, since 0 means no recorder: the second address gives 2, and DevOpen
                // then reads addresses_[1].
                address[0] = static_cast<uint8_t>(i + 1);
                return 0;
            }
        return Fail("aucun graveur sous cette lettre");
    }
    int32_t DevOpen(const uint8_t address[16]) override {
        if (drive_ != nullptr || address[0] == 0 || address[0] > addresses_.size()) {
            Fail(drive_ != nullptr ? "le graveur est déjà ouvert" : "adresse inconnue");
            return -1;
        }
        if (!BurnStarted()) {
            Fail("libburn ne démarre pas");
            return -1;
        }
        adr_ = addresses_[address[0] - 1].second;
        if (burn_drive_scan_and_grab(&info_, const_cast<char*>(adr_.c_str()), 1) <= 0 ||
            info_ == nullptr) {
            Fail("impossible d'ouvrir " + adr_ + Appended());
            info_ = nullptr;
            return -1;
        }
        drive_ = info_[0].drive;
        // Handle numbers count upward, so one from before a close or reopen fails in Valid.
        return handle_ = nextHandle_++;
    }
    int32_t DevReOpen(int32_t handle, int) override {
        if (!Valid(handle))
            return -1;
        return handle_ = nextHandle_++;
    }
    int DevClose(int32_t handle) override {
        if (!Valid(handle))
            return 1;
        Release();
        return 0;
    }
    // Reads the drive and medium afresh and also refills toc_, from which DevGetToc answers. The
    // pointer refers to conf_, which the next call overwrites.
    const RecorderConf* DevGetConf(int32_t handle) override {
        if (!Valid(handle))
            return nullptr;
        conf_ = RecorderConf{};
        const burn_disc_status status = burn_disc_get_status(drive_);
        conf_.writable = status == BURN_DISC_BLANK || status == BURN_DISC_APPENDABLE;
        conf_.discType = status == BURN_DISC_APPENDABLE ? 2 : status == BURN_DISC_FULL ? 1 : 0;
        conf_.discFlags = conf_.writable ? 0 : kCdrDiscProtected;
        const off_t space = burn_disc_available_space(drive_, nullptr);
        conf_.freeSectors = static_cast<uint32_t>(std::max<off_t>(space, 0) / 2048);
        std::snprintf(conf_.vendor, sizeof conf_.vendor, "%s", info_[0].vendor);
        std::snprintf(conf_.product, sizeof conf_.product, "%s", info_[0].product);
        std::snprintf(conf_.version, sizeof conf_.version, "%s", info_[0].revision);
        conf_.cacheBytes = fifoBytes_;
        conf_.capabilities = kCdrCapSpeed | kCdrCapIsrc | kCdrCapCatalog | kCdrCapCopy |
                             kCdrCapGeneration | kCdrCapSubIndex;
        burn_multi_caps* caps = nullptr;
        if (burn_disc_get_multi_caps(drive_, BURN_WRITE_SAO, &caps, 0) > 0)
            conf_.capabilities |= kCdrCapDao | kCdrCapDaoOpen;
        if (caps != nullptr)
            burn_disc_free_multi_caps(&caps);
        // 176.4 kB/s for 1x
        const int kbs = burn_drive_get_write_speed(drive_);
        // Rounds to the nearest factor by adding half of 1764: 1411 kB/s gives (14110 + 882) /
        // 1764 = 8.
        const uint32_t factor = kbs > 0 ? static_cast<uint32_t>((kbs * 10 + 882) / 1764) : 0;
        // A factor set through DevSetSpeed takes precedence; the result is in sectors per second,
        // 75 at 1x, so 8x is 600.
        conf_.speed = (factor_ != 0 ? factor_ : factor) * 75;
        burn_speed_descriptor* speeds = nullptr;
        if (burn_drive_get_speedlist(drive_, &speeds) > 0) {
            for (burn_speed_descriptor* s = speeds; s != nullptr; s = s->next) {
                const uint32_t f = static_cast<uint32_t>((s->write_speed * 10 + 882) / 1764);
                // Bit f - 1 stands for factor f: 1x is bit 0, 16x is bit 15. The limit of 32 keeps
                // the shift inside 32 bits.
                if (f >= 1 && f <= 32)
                    conf_.speeds |= 1u << (f - 1);
            }
            burn_drive_free_speedlist(&speeds);
        }
        if (conf_.speeds == 0)
            conf_.speeds = factor >= 1 && factor <= 32 ? 1u << (factor - 1) : 1;
        conf_.simulate = simulate_;
        toc_.clear();
        if (burn_disc* disc = burn_drive_get_disc(drive_)) {
            // Element 0 is a filler, so that entries begin at index 1 and lastTrack below is
            // size() - 1; with no disc the list stays empty and lastTrack is 0.
            toc_.resize(1);
            int ns = 0;
            burn_session** sessions = burn_disc_get_sessions(disc, &ns);
            for (int s = 0; s < ns; ++s) {
                int nt = 0;
                burn_track** tracks = burn_session_get_tracks(sessions[s], &nt);
                for (int t = 0; t < nt; ++t) {
                    burn_toc_entry e{};
                    burn_track_get_entry(tracks[t], &e);
                    CdrTocEntry c;
                    c.session = e.session;
                    c.track = e.point;
                    c.adr = e.adr;
                    c.control = static_cast<uint8_t>(e.control | 0x10);
                    // libburn marks with bit 0 that start_lba and track_blocks are filled in;
                    // otherwise start and length keep their defaults.
                    if (e.extensions_valid & 1) {
                        c.start = static_cast<uint32_t>(e.start_lba);
                        c.length = static_cast<uint32_t>(e.track_blocks);
                    }
                    toc_.push_back(c);
                }
            }
            burn_disc_free(disc);
        }
        conf_.firstTrack = 1;
        conf_.lastTrack = static_cast<uint8_t>(toc_.empty() ? 0 : toc_.size() - 1);
        conf_.firstSession = 1;
        return &conf_;
    }
    const std::vector<CdrTocEntry>* DevGetToc(int32_t handle) override {
        if (!Valid(handle))
            return nullptr;
        // Answers with what the last DevGetConf read, so that call comes first; an empty list
        // becomes the lone filler element.
        if (toc_.empty())
            toc_.resize(1);
        return &toc_;
    }
    int DevSetSpeed(int32_t handle, uint32_t factor, uint8_t simulate) override {
        if (!Valid(handle))
            return 1;
        factor_ = factor;
        simulate_ = simulate != 0;
        // The inverse of the rounding in DevGetConf: factor 8 gives 14112 / 10 = 1411 kB/s. Zero
        // asks libburn for its maximum, and the read speed is passed as 0 too.
        burn_drive_set_speed(drive_, 0, factor == 0 ? 0 : static_cast<int>(factor * 1764 / 10));
        return 0;
    }
    int DevSetSession(int32_t handle, const SessionDescriptor& d) override {
        if (!Valid(handle))
            return 1;
        if (d.trackCount == 0 || d.trackCount > kCdrMaxTracks)
            return Fail("nombre de pistes non conforme");
        session_ = d;
        if (session_.dao == 0xFF) {
            burn_multi_caps* caps = nullptr;
            // Without SAO the session falls back to track at once; SourceBytes and BuildDisc then
            // see the changed dao and send the pauses as data.
            if (burn_disc_get_multi_caps(drive_, BURN_WRITE_SAO, &caps, 0) <= 0)
                session_.dao = 0;
            if (caps != nullptr)
                burn_disc_free_multi_caps(&caps);
        }
        const bool later = burn_disc_get_status(drive_) == BURN_DISC_APPENDABLE;
        session_.leadIn = 4500;
        // At 75 sectors per second the lead-in is 60 seconds, and the lead-out 90 for the first
        // session and 30 for a later one.
        session_.leadOut = later ? 2250 : 6750;
        uint64_t needed = 0;
        for (int t = 0; t < d.trackCount; ++t)
            needed += uint64_t{d.tracks[t].length} + d.tracks[t].pause + d.tracks[t].extraPause +
                      d.tracks[t].lastField;
        // Summed in 64 bits and capped, so an oversized session shows as the largest value instead
        // of wrapping to a small one. Lead-in and lead-out are not included.
        session_.needed = static_cast<uint32_t>(std::min<uint64_t>(needed, 0xFFFFFFFFu));
        const off_t space = burn_disc_available_space(drive_, nullptr);
        session_.available = static_cast<uint32_t>(std::max<off_t>(space, 0) / 2048);
        hasSession_ = true;
        return 0;
    }
    const SessionDescriptor* DevGetSession(int32_t handle) override {
        return Valid(handle) && hasSession_ ? &session_ : nullptr;
    }
    int64_t DevWrite(int32_t handle, const void* bytes, uint32_t count) override {
        if (!Valid(handle) || !hasSession_ || !Start())
            return -1;
        return Push(bytes, count) ? count : -1;
    }
    int64_t DevLSeek(int32_t handle, uint32_t count) override {
        if (!Valid(handle) || !hasSession_ || !Start())
            return -1;
        static const std::vector<uint8_t> zeros(65536, 0);
        // The gap is written as zero bytes in pieces: 150000 becomes 65536, 65536 and 18928.
        for (uint32_t left = count; left > 0;) {
            const uint32_t n = std::min<uint32_t>(left, static_cast<uint32_t>(zeros.size()));
            if (!Push(zeros.data(), n))
                return -1;
            left -= n;
        }
        return count;
    }
    // Mode 1 closes the current track and keeps the job running; any other mode finishes the
    // session. If the track before is already closed, Start opens the next one here, which is then
    // filled wholly with zeros.
    int DevCloseTrack(int32_t handle, int mode) override {
        if (!Valid(handle))
            return 1;
        if (!hasSession_)
            return 0;
        if (mode == 1) {
            if (!Start())
                return 1;
            // A short track is filled up so that the next starts in place.
            const uint64_t want = SourceBytes(session_.tracks[track_], session_.dao == 0xFF);
            static const std::vector<uint8_t> zeros(65536, 0);
            while (trackBytes_ < want) {
                const size_t n =
                    static_cast<size_t>(std::min<uint64_t>(want - trackBytes_, zeros.size()));
                if (!Push(zeros.data(), n))
                    return 1;
            }
            trackOpen_ = false;
            return 0;
        }
        return Finish() ? 0 : 1;
    }
    int DevFinalise(int32_t handle, int keepOpen, const char*) override {
        if (!Valid(handle))
            return 1;
        multi_ = keepOpen != 0;
        return Finish() ? 0 : 1;
    }
    int DevSelftest(int32_t handle) override { return Valid(handle) ? 0 : 1; }
    int DevGetStatus(int32_t, CdrStatus* status) override {
        // Adds libburn's waiting messages to error_, which is kept: a repeated call returns the
        // earlier text again until a later Fail replaces it.
        const std::string more = BurnMessages();
        if (!more.empty())
            error_ += (error_.empty() ? "" : " ; ") + more;
        status->code = error_.empty() ? 0 : 1;
        status->text = error_;
        return 0;
    }

private:
    void Add(CdrDeviceList* list, char letter, const char* vendor, const char* product,
             const std::string& adr) {
        // Does not check for room, so callers compare count with kCdrMaxDevices first. target is
        // the position in addresses_, one less than the number DevMapLetter gives.
        CdrDeviceEntry& e = list->entries[list->count++];
        e.target = static_cast<uint8_t>(addresses_.size());
        std::snprintf(e.vendor, sizeof e.vendor, "%s", vendor);
        std::snprintf(e.product, sizeof e.product, "%s", product);
        e.letter = letter;
        addresses_.emplace_back(letter, adr);
    }
    bool Valid(int32_t handle) {
        if (drive_ != nullptr && handle == handle_)
            return true;
        Fail("handle inconnu");
        return false;
    }
    int Fail(const std::string& text) {
        error_ = text;
        return 1;
    }
    std::string Appended() {
        const std::string m = BurnMessages();
        return m.empty() ? std::string() : " : " + m;
    }
    void Release() {
        // The job goes first because StopJob asks drive_ whether it is idle; info_ is freed after
        // the release because drive_ came from it.
        StopJob();
        burn_drive_release(drive_, 0);
        burn_drive_info_free(info_);
        drive_ = nullptr;
        info_ = nullptr;
        handle_ = -1;
    }

    bool Idle() { return burn_drive_get_status(drive_, nullptr) == BURN_DRIVE_IDLE; }

    // Builds the job at the first data of the session.
    bool Start() {
        // Leads data to the right track: the first call builds and launches the job, a call after
        // a closed track opens the next one, and a call with a track open changes nothing.
        if (failed_)
            return false;
        if (disc_ == nullptr) {
            // The sources made by BuildDisc keep a plain pointer to this FIFO, so both live until
            // StopJob, which frees the disc first.
            fifo_ = std::make_unique<ByteFifo>(fifoBytes_);
            disc_ = BuildDisc(session_, fifo_.get());
            opts_ = burn_write_opts_new(drive_);
            const bool dao = session_.dao == 0xFF;
            burn_write_opts_set_write_type(opts_, dao ? BURN_WRITE_SAO : BURN_WRITE_TAO,
                                           BURN_BLOCK_SAO);
            burn_write_opts_set_simulate(opts_, simulate_ ? 1 : 0);
            multi_ = session_.closing != 0;
            burn_write_opts_set_multi(opts_, multi_ ? 1 : 0);
            if (session_.catalog[0] != 0) {
                unsigned char catalog[14] = {};
                std::memcpy(catalog, session_.catalog, 13);
                burn_write_opts_set_mediacatalog(opts_, catalog);
                burn_write_opts_set_has_mediacatalog(opts_, 1);
            }
            char reasons[BURN_REASONS_LEN] = {};
            // libburn checks the options against the medium and the tracks here, so an impossible
            // job is refused before burn_disc_write and the reasons reach error_.
            if (burn_precheck_write(opts_, disc_, reasons, 1) <= 0) {
                failed_ = true;
                Fail(std::string(reasons) + Appended());
                StopJob();
                return false;
            }
            // Returns while libburn writes on its own thread; waiting out the spawning state lets
            // the later Idle tests mean that writing has ended.
            burn_disc_write(opts_, disc_);
            while (burn_drive_get_status(drive_, nullptr) == BURN_DRIVE_SPAWNING)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            track_ = 0;
            trackOpen_ = true;
            trackBytes_ = 0;
        } else if (!trackOpen_) {
            // With two tracks, track_ goes from 0 to 1; data after the second is closed finds 1 +
            // 1 >= 2 and is refused.
            if (track_ + 1 >= session_.trackCount) {
                Fail("plus de données que de pistes décrites");
                return false;
            }
            ++track_;
            trackOpen_ = true;
            trackBytes_ = 0;
        }
        return true;
    }
    bool Push(const void* bytes, size_t count) {
        // What passes the track's size is dropped, so that every track
        // starts where libburn reads it.
        const uint64_t want = SourceBytes(session_.tracks[track_], session_.dao == 0xFF);
        // The inner min keeps the subtraction from going below 0. For a size of 2352 with 2000
        // bytes counted, a push of 1000 passes on 352 and raises trackBytes_ to 3000; the next one
        // gets n = 0 and is dropped as a success.
        const size_t n =
            static_cast<size_t>(std::min<uint64_t>(count, want - std::min(want, trackBytes_)));
        trackBytes_ += count;
        if (n == 0)
            return true;
        // The lambda gives the FIFO a way to see that the drive has gone idle, when no source
        // reads any more and waiting for room would not end.
        if (!fifo_->Push(bytes, n, [this] { return Idle(); })) {
            failed_ = true;
            Fail("l'écriture s'est arrêtée" + Appended());
            return false;
        }
        return true;
    }
    bool Finish() {
        // Without data there is no job to wait for; the session is just forgotten.
        if (disc_ == nullptr) {
            hasSession_ = false;
            return !failed_;
        }
        // The padding goes through Push, so the open track is filled up before the FIFO is closed.
        if (trackOpen_ && DevCloseTrack(handle_, 1) != 0)
            failed_ = true;
        fifo_->Close();
        while (!Idle())
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // Asked once the drive is idle, as libburn's verdict is about the completed run, and
        // before StopJob clears failed_.
        const bool ok = !failed_ && burn_drive_wrote_well(drive_) != 0;
        if (!ok && error_.empty())
            Fail("l'écriture a échoué" + Appended());
        StopJob();
        return ok;
    }
    void StopJob() {
        // The FIFO is cancelled first so that a source waiting in SourceRead can return; otherwise
        // libburn's thread might not reach idle and the loop below would not end.
        if (fifo_ != nullptr)
            fifo_->Cancel();
        if (drive_ != nullptr && disc_ != nullptr && !Idle()) {
            burn_drive_cancel(drive_);
            while (!Idle())
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        // Freed after the drive is idle, because libburn's thread uses the options and the disc
        // until then. Freeing the disc also frees its sources through SourceFree, and the FIFO
        // they point to goes last.
        if (opts_ != nullptr)
            burn_write_opts_free(opts_);
        if (disc_ != nullptr)
            burn_disc_free(disc_);
        opts_ = nullptr;
        disc_ = nullptr;
        fifo_.reset();
        hasSession_ = false;
        trackOpen_ = false;
        failed_ = false;
    }

    std::vector<std::pair<char, std::string>> extra_;
    std::vector<std::pair<char, std::string>> addresses_;
    std::string adr_;
    burn_drive_info* info_ = nullptr;
    burn_drive* drive_ = nullptr;
    int32_t handle_ = -1;
    int32_t nextHandle_ = 1;
    uint32_t fifoBytes_ = 3072 * 1024;
    uint32_t factor_ = 0;
    bool simulate_ = false;
    bool multi_ = false;
    RecorderConf conf_;
    std::vector<CdrTocEntry> toc_;
    SessionDescriptor session_;
    bool hasSession_ = false;
    std::unique_ptr<ByteFifo> fifo_;
    burn_disc* disc_ = nullptr;
    burn_write_opts* opts_ = nullptr;
    int track_ = 0;
    bool trackOpen_ = false;
    // Bytes offered for the current track, dropped ones included, so it can exceed the track's
    // size.
    uint64_t trackBytes_ = 0;
    bool failed_ = false;
    std::string error_;
};

// Answers as a system without recorders: the device list is empty, setting the parameters
// succeeds, and opening, writing and session calls fail with -1, 1 or null. DevGetStatus gives a
// fixed error text.
class NullRecorder : public CdRecorderSystem {
public:
    int DevGetDevList(CdrDeviceList* list) override {
        *list = CdrDeviceList{};
        return 0;
    }
    int DevSetIOParms(int, int, uint32_t) override { return 0; }
    int DevMapLetter(char, uint8_t address[16]) override {
        std::memset(address, 0, 16);
        return 1;
    }
    int32_t DevOpen(const uint8_t*) override { return -1; }
    int32_t DevReOpen(int32_t, int) override { return -1; }
    int DevClose(int32_t) override { return 1; }
    const RecorderConf* DevGetConf(int32_t) override { return nullptr; }
    const std::vector<CdrTocEntry>* DevGetToc(int32_t) override { return nullptr; }
    int DevSetSpeed(int32_t, uint32_t, uint8_t) override { return 1; }
    int DevSetSession(int32_t, const SessionDescriptor&) override { return 1; }
    const SessionDescriptor* DevGetSession(int32_t) override { return nullptr; }
    int64_t DevWrite(int32_t, const void*, uint32_t) override { return -1; }
    int64_t DevLSeek(int32_t, uint32_t) override { return -1; }
    int DevCloseTrack(int32_t, int) override { return 1; }
    int DevFinalise(int32_t, int, const char*) override { return 1; }
    int DevSelftest(int32_t) override { return 1; }
    int DevGetStatus(int32_t, CdrStatus* status) override {
        status->code = 1;
        status->text = "aucun graveur n'est configuré";
        return 0;
    }
};

} // namespace

// Builds the disc as a real job does and reads it back without a drive; the tracks come from the
// first session. If libburn does not start, the summary keeps its zeros.
BurnJobSummary DescribeBurnJob(const SessionDescriptor& descriptor) {
    BurnJobSummary out;
    if (!BurnStarted())
        return out;
    // The sources need a FIFO to point to, but no data passes through it here, so a small one will
    // do. The disc is freed below while it still exists.
    ByteFifo fifo(4096);
    burn_disc* disc = BuildDisc(descriptor, &fifo);
    int ns = 0;
    burn_session** sessions = burn_disc_get_sessions(disc, &ns);
    out.sessions = ns;
    if (ns > 0) {
        out.startTrack = burn_session_get_start_tno(sessions[0], 0);
        int nt = 0;
        burn_track** tracks = burn_session_get_tracks(sessions[0], &nt);
        for (int t = 0; t < nt; ++t)
            out.tracks.push_back(
                {burn_track_get_sectors(tracks[t]), burn_track_get_mode(tracks[t])});
    }
    burn_disc_free(disc);
    return out;
}

std::unique_ptr<CdRecorderSystem>
CreateLibburnRecorder(const std::vector<std::pair<char, std::string>>& extraDrives) {
    return std::make_unique<BurnRecorder>(extraDrives);
}

// With no extra drives, the list holds what libburn's scan finds under a letter.
std::unique_ptr<CdRecorderSystem> CreateLibburnRecorder() {
    return CreateLibburnRecorder({});
}

std::unique_ptr<CdRecorderSystem> CreateNullRecorder() {
    return std::make_unique<NullRecorder>();
}

} // namespace platform
