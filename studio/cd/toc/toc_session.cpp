/*
 * Turns a table of contents into a recording session and writes it to the recorder. PrepareSession
 * builds one track descriptor per index, sends them to the recorder and takes its changes back
 * into the entries. WriteSession needs the descriptor a successful preparation leaves; it walks
 * the entries in list order, and their WriteData overrides send audio or silence back through the
 * CToc. The buffer, recorder pointer and progress counters they share live in the CToc.
 * ReleaseWrite drops the descriptor along with them, so each write needs its own preparation.
 */
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "resources/studio/cdr_ids.h"
#include "studio/cd/cdr/cdr_bar.h"
#include "studio/cd/cdr/cdr_device.h"
#include "studio/cd/cdr/messages.h"
#include "studio/cd/toc/toc.h"

namespace studio {
namespace {

using platform::SessionDescriptor;
using platform::TrackDescriptor;

constexpr uint32_t kWriteBufferBytes = 262144;
constexpr uint32_t kOkCancel = 0x01;
constexpr uint32_t kIconError = 0x10;
constexpr int kAnswerOk = 1;
const std::string kProgram = "Tracvel";

// Counts beyond 32 bits show as the largest value that fits instead of wrapping round to a small
// time.
std::string Msf(uint64_t sectors) {
    char text[9];
    FormatMsf(static_cast<uint32_t>(std::min<uint64_t>(sectors, 0xFFFFFFFFu)), text);
    return std::string(text, 8);
}

void Show(CdrBar* bar, int line, int id, const MsgArgs& args = {}) {
    if (bar != nullptr)
        bar->SetText(line, MsgLoadString(id, 1, args));
}

void SetPosition(CdrBar* bar, uint64_t at) {
    if (bar != nullptr)
        bar->SetPosition(static_cast<uint32_t>(std::min<uint64_t>(at, 0xFFFFFFFFu)));
}

uint64_t End(const CTocEntry* e) {
    return uint64_t{e->position} + e->length;
}

// Rounds up, so a partly filled last sector counts as a whole one: one byte more than a sector
// gives 2, and 0 bytes give 0.
uint64_t Sectors(uint64_t bytes) {
    return (bytes + kSectorBytes - 1) / kSectorBytes;
}

// The process is raised while the recorder must be fed; the calling
// thread when the process cannot be. Refusals are ignored.
class PriorityRaise {
public:
    PriorityRaise() {
        // -1 is both a legal priority and the error return of getpriority, so errno is cleared
        // first and alone tells the two apart.
        errno = 0;
        const int old = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::getpid()));
        if (errno != 0)
            return;
        oldProcess_ = old;
        if (::setpriority(PRIO_PROCESS, static_cast<id_t>(::getpid()), -10) == 0) {
            raisedProcess_ = true;
            return;
        }
        // On Linux PRIO_PROCESS also takes a thread ID, which lets the writing thread be raised by
        // itself.
        const auto tid = static_cast<id_t>(::syscall(SYS_gettid));
        errno = 0;
        const int oldThread = ::getpriority(PRIO_PROCESS, tid);
        if (errno == 0 && ::setpriority(PRIO_PROCESS, tid, -20) == 0) {
            oldThread_ = oldThread;
            raisedThread_ = true;
            tid_ = tid;
        }
    }
    // Undoes only a raise that succeeded. The saved thread ID names the raised thread, whichever
    // thread runs this.
    ~PriorityRaise() {
        if (raisedProcess_)
            (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(::getpid()), oldProcess_);
        if (raisedThread_)
            (void)::setpriority(PRIO_PROCESS, tid_, oldThread_);
    }
    // A copy would restore the old priority when it is destroyed, while the original still needs
    // the raised one.
    PriorityRaise(const PriorityRaise&) = delete;
    PriorityRaise& operator=(const PriorityRaise&) = delete;

private:
    int oldProcess_ = 0;
    int oldThread_ = 0;
    id_t tid_ = 0;
    bool raisedProcess_ = false;
    bool raisedThread_ = false;
};

} // namespace

// Swaps in place, pair by pair; with an odd count the last byte stays as it is.
void SwapBytes16(void* buffer, size_t bytes) {
    auto* b = static_cast<uint8_t*>(buffer);
    for (size_t i = 0; i + 1 < bytes; i += 2)
        std::swap(b[i], b[i + 1]);
}

// Without a descriptor WriteSession refuses to start. The constant false lets callers drop it and
// fail in one statement.
bool CToc::FailPrepare() {
    descriptor_.reset();
    return false;
}

namespace {

// The session features the TOC uses, each of which the recorder may lack.
struct SessionFeatures {
    bool catalog = false;
    bool isrc = false;
    bool copy = false;
    bool generation = false;
    bool subIndexes = false;
};

// The sub-index offsets of track n, in sectors from the end of its pause;
// false (told to the user) when there are more than the recorder holds. A
// sub-index at the offset of the one before is left out with a notice.
bool SetSubIndexes(const CToc& toc, const CTocIndex* ix, int n, uint8_t firstTrack,
                   TrackDescriptor& t, SessionFeatures& uses) {
    const CTocIndex* nx = ix->chainNext;
    const uint64_t point = End(ix);
    uint32_t count = 0;
    // The walk ends at the next index, or at the end of the list for the last track, so a
    // sub-index belongs to the index before it.
    for (const CTocEntry* e = toc.after(ix); e != nullptr && e != nx; e = toc.after(e)) {
        if (e->kind != CTocEntry::kSubIndex)
            continue;
        // A sub-index inside the pause gets offset 0 instead of wrapping below it. With a pause
        // that ends at sector 150, one at sector 450 gets 300.
        const uint32_t offset =
            static_cast<uint32_t>(e->position > point ? (e->position - point) / kSectorBytes : 0);
        // The limit is tested before the duplicate, so once the table is full even a repeated
        // offset ends the preparation.
        if (count == platform::kCdrMaxSubIndexes) {
            MsgBoxRes(kIconError, IDS_CDR_ERROR, IDS_CDR_TOO_MANY_SUBINDEXES, 1,
                      {MsgArg::Num(firstTrack + static_cast<uint32_t>(n)),
                       MsgArg::Num(static_cast<uint32_t>(n) + 1)});
            return false;
        }
        if (count > 0 && t.subIndexes[count - 1] == offset) {
            MsgBoxRes(kIconError, IDS_CDR_NOTICE, IDS_CDR_SAME_SUBINDEX, 1,
                      {MsgArg::Num(firstTrack + static_cast<uint32_t>(n)),
                       MsgArg::Num(static_cast<uint32_t>(n) + 1),
                       MsgArg::Str(Msf(e->position / kSectorBytes))});
            continue;
        }
        t.subIndexes[count++] = offset;
        uses.subIndexes = true;
    }
    // The number of sub-indexes travels in the flags from bit 8 up: three of them add 0x300.
    t.flags |= count << 8;
    return true;
}

// The descriptor of the track that index ix starts: its flags, pause and
// length, without the two run-out sectors in track-at-once mode when the
// track ends in audio.
void DescribeTrack(const CToc& toc, const CTocIndex* ix, bool dao, TrackDescriptor& t,
                   SessionFeatures& uses) {
    t.pause = ix->length / kSectorBytes;
    t.flags = ix->preEmphasis ? 0x11 : 0x10;
    if (ix->copyProtected) {
        t.flags |= platform::kTrackCopyBit;
        uses.copy = true;
    }
    if (ix->copyGeneration) {
        t.flags |= platform::kTrackGeneration;
        uses.generation = true;
    }
    if (ix->pauseHoldsAudio)
        t.flags |= platform::kTrackPauseAudio;
    if (ix->isrc[0] != 0) {
        std::memcpy(t.isrc, ix->isrc, sizeof ix->isrc);
        // Ends the twelve characters with a zero whatever the copy brought along.
        t.isrc[12] = 0;
        uses.isrc = true;
    }
    const CTocIndex* nx = ix->chainNext;
    uint64_t bytes;
    if (nx != nullptr) {
        bytes = nx->position > ix->position ? nx->position - ix->position : 0;
    } else if (toc.prev == ix) {
        // The index is the last entry and nothing follows its pause, so a pause of whole sectors
        // leaves a track length of 0.
        bytes = ix->length;
    } else {
        // The last track runs to the end of the last entry or to lastSector, whichever is later.
        const uint64_t end =
            std::max<uint64_t>(End(toc.prev), uint64_t{toc.lastSector} * kSectorBytes);
        bytes = end > ix->position ? end - ix->position : 0;
    }
    // The pause is part of the distance to the next index and is taken off here. An index at
    // sector 0 with a pause of 150 and the next index at sector 1000 gives 850, or 848 once two
    // run-out sectors are held back.
    const uint64_t whole = Sectors(bytes);
    uint64_t length = whole > t.pause ? whole - t.pause : 0;
    // The last track keeps its full length, and one shorter than two sectors has nothing to give
    // up; the unsigned subtraction would wrap.
    if (!dao && nx != nullptr && length >= 2) {
        const CTocEntry* before = nx->prev;
        const uint64_t run = uint64_t{before->length} + (nx->position - before->position);
        if (run >= 2 * kSectorBytes) {
            length -= 2;
            t.flags &= ~platform::kTrackBit21;
            t.flags |= platform::kTrackBit22;
        }
    }
    t.length = static_cast<uint32_t>(std::min<uint64_t>(length, 0xFFFFFFFFu));
}

// Each feature the TOC uses and the recorder lacks is a warning the user may
// cancel the write at; false when they do.
bool AcceptMissingFeatures(const SessionFeatures& uses, uint32_t caps) {
    const struct {
        bool used;
        uint32_t capability;
        int text;
    } features[] = {
        {uses.subIndexes, platform::kCdrCapSubIndex, IDS_CDR_NO_SUBINDEX},
        {uses.copy, platform::kCdrCapCopy, IDS_CDR_NO_COPY_BIT},
        {uses.generation, platform::kCdrCapGeneration, IDS_CDR_NO_GENERATION},
        {uses.catalog, platform::kCdrCapCatalog, IDS_CDR_NO_CATALOG},
        {uses.isrc, platform::kCdrCapIsrc, IDS_CDR_NO_ISRC},
    };
    // The questions come one at a time in table order, and the first refusal ends them.
    for (const auto& f : features)
        if (f.used && (caps & f.capability) == 0 &&
            MsgBoxRes(kOkCancel | kIconError, IDS_CDR_WARNING, f.text, 1) != kAnswerOk)
            return false;
    return true;
}

// Takes the recorder's changes to the sent tracks into the TOC: a pause the
// recorder cannot fill with audio is written silent, and a changed pause or
// length moves the entries after it. False when the TOC changed (told to the
// user) or the user cancels the silent pauses.
bool TakeRecorderChanges(CToc& toc, const SessionDescriptor& sent,
                         const SessionDescriptor& answer) {
    bool changed = false, askPauseAudio = false;
    int i = 0;
    // The descriptors were filled along this same chain, so i and ix stay in step.
    for (CTocIndex* ix = toc.firstIndex; ix != nullptr && i < sent.trackCount;
         ix = ix->chainNext, ++i) {
        const TrackDescriptor& track = sent.tracks[i];
        const TrackDescriptor& got = answer.tracks[i];
        if (((track.flags ^ got.flags) & platform::kTrackPauseAudio) != 0) {
            // Taken before a changed pause alters ix->length further down, because the files were
            // laid out against the old pause.
            const uint64_t pauseEnd = End(ix);
            for (CTocEntry* e = toc.after(ix); e != nullptr && e->kind == CTocEntry::kFile;
                 e = toc.after(e))
                if (End(e) <= pauseEnd)
                    static_cast<CTocFile*>(e)->skip = 1;
            // CTocIndex::WriteData reads this mark and then treats the pause as one without audio.
            ix->pauseReplaced = 1;
            askPauseAudio = true;
        }
        if ((got.adjusted & platform::kTrackPauseChanged) != 0) {
            // The extra pause counts as part of the new one: 150 sectors sent and 150 plus 2 extra
            // returned make 152, so everything behind the pause moves by two sectors.
            const uint64_t pause = (uint64_t{got.pause} + got.extraPause) * kSectorBytes;
            const int64_t delta = static_cast<int64_t>(pause) - int64_t{ix->length};
            ix->length = static_cast<uint32_t>(pause);
            // The list is a ring closed by the CToc itself. When next is the CToc, the index is
            // the last entry and nothing is there to move.
            if (ix->next != &toc)
                toc.ShiftFrom(ix->next, delta);
            changed = true;
        }
        if ((got.adjusted & platform::kTrackLengthChanged) != 0 && ix->chainNext != nullptr) {
            const uint64_t bits = (got.flags >> 21) & 3;
            // Must follow the pause change, since End(ix) has to include the new pause. Bits 21
            // and 22 of the flags hold 0 to 3 further sectors: a length of 848 with a count of 2
            // puts the next index 850 sectors behind the pause.
            const uint64_t target = End(ix) + (uint64_t{got.length} + bits) * kSectorBytes;
            toc.ShiftFrom(ix->chainNext,
                          static_cast<int64_t>(target) - int64_t{ix->chainNext->position});
            changed = true;
        }
    }
    // The entries have already moved, so the user is told and the session must be prepared again
    // from the new layout. The question about silent pauses is not asked in this case.
    if (changed) {
        MsgBoxRes(kIconError, IDS_CDR_NOTICE, IDS_TOC_CHANGED, 1);
        return false;
    }
    return !askPauseAudio ||
           MsgBoxRes(kOkCancel, IDS_CDR_WARNING, IDS_CDR_NO_PAUSE_AUDIO, 1) == kAnswerOk;
}

} // namespace

// On success descriptor_ holds the recorder's answer, ready for WriteSession. Entries may have
// been marked or moved even when the result is false.
bool CToc::PrepareSession(CCdRecorder& recorder, const platform::RecorderConf& conf, CdrBar* bar) {
    Show(bar, 0, IDS_CDR_CHECKING);
    const uint32_t caps = conf.capabilities;
    const bool dao = (caps & platform::kCdrCapDao) != 0;
    const bool daoOpen = (caps & platform::kCdrCapDaoOpen) != 0;
    if (lastSessionMode == 1 && dao && !daoOpen &&
        MsgBoxRes(kOkCancel | kIconError, IDS_CDR_TITLE, IDS_CDR_NO_SAO, 1) != kAnswerOk)
        return false;
    descriptor_.reset(new (std::nothrow) SessionDescriptor());
    if (descriptor_ == nullptr) {
        MsgBoxRes(kIconError, IDS_CDR_ERROR, IDS_CDR_NO_MEMORY, 1, {}, &kProgram);
        return false;
    }
    SessionDescriptor& d = *descriptor_;
    // Disc-at-once needs the capability that matches lastSessionMode: kCdrCapDao for 0,
    // kCdrCapDaoOpen for 1.
    if ((lastSessionMode == 0 && dao) || (lastSessionMode == 1 && daoOpen)) {
        d.dao = 0xFF;
        d.closing = lastSessionMode;
    } else {
        d.closing = 2;
    }
    d.firstTrack = static_cast<uint8_t>(startIndex & 0xFF);
    SessionFeatures uses;
    if (catalog[0] != 0) {
        std::memcpy(d.catalog, catalog, sizeof d.catalog);
        uses.catalog = true;
    }
    // Clears the marks of an earlier preparation, which would otherwise still skip files and
    // silence pauses that this recorder may accept.
    for (CTocEntry* e = first(); e != nullptr; e = after(e)) {
        if (e->kind == kFile)
            static_cast<CTocFile*>(e)->skip = 0;
        else if (e->kind == kIndex)
            static_cast<CTocIndex*>(e)->pauseReplaced = 0;
    }

    int n = 0;
    for (CTocIndex* ix = firstIndex; ix != nullptr; ix = ix->chainNext, ++n) {
        // Tested before tracks[n] is filled, so the index past the limit does not reach the array.
        if (n == platform::kCdrMaxTracks) {
            MsgBoxRes(kIconError, IDS_CDR_ERROR, IDS_CDR_TOO_MANY_INDEXES, 1);
            return FailPrepare();
        }
        DescribeTrack(*this, ix, dao, d.tracks[n], uses);
        if (!SetSubIndexes(*this, ix, n, d.firstTrack, d.tracks[n], uses))
            return FailPrepare();
    }
    d.trackCount = static_cast<uint8_t>(n);
    if (n > 0 && (caps & platform::kCdrCapLastTrackField) != 0)
        d.tracks[n - 1].lastField = 150;
    // Asked before SetSession, so a user who cancels here leaves the recorder without the new
    // descriptor.
    if (!AcceptMissingFeatures(uses, caps))
        return FailPrepare();

    const SessionDescriptor* got = recorder.SetSession(d);
    if (got == nullptr)
        return FailPrepare();
    if (got->dao == 0 && d.dao == 0xFF) {
        d.closing = 2;
        got = recorder.SetSession(d);
        if (got == nullptr)
            return FailPrepare();
    }
    const auto answer = std::make_unique<SessionDescriptor>(*got);
    if (answer->needed > answer->available) {
        MsgPrint(0, IDS_CDR_NO_SPACE, 1,
                 {MsgArg::Str(Msf(answer->needed)), MsgArg::Str(Msf(answer->available))});
        return FailPrepare();
    }
    if (!TakeRecorderChanges(*this, d, *answer))
        return FailPrepare();
    // From here on the lengths, pauses and lead sizes are the recorder's figures, and WriteSession
    // computes its progress from them.
    d = *answer;
    return true;
}

// Refuses without a prepared descriptor, or while a buffer is held because a write is under way.
// Every later way out passes through ReleaseWrite.
bool CToc::WriteSession(CCdRecorder& recorder, const platform::RecorderConf& conf, CdrBar* bar) {
    if (descriptor_ == nullptr || buffer_ != nullptr)
        return false;
    void* memory = ::mmap(nullptr, kWriteBufferBytes, PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) {
        MsgPrint(2, IDS_CDR_NO_MEMORY, 1, {}, &kProgram);
        ReleaseWrite();
        return false;
    }
    buffer_ = static_cast<uint8_t*>(memory);
    bufferSize_ = kWriteBufferBytes;
    const SessionDescriptor& d = *descriptor_;
    // A recorder that reports no speed runs at the chosen factor.
    const uint64_t speed =
        conf.speed != 0 ? conf.speed : uint64_t{std::max<uint32_t>(recorder.speedFactor(), 1)} * 75;
    const uint64_t total = uint64_t{d.leadIn} + d.leadOut + d.needed;
    if (bar != nullptr)
        bar->SetRange(static_cast<uint32_t>(std::min<uint64_t>(total, 0xFFFFFFFFu)));
    // Adds just under a minute so that the minutes, the first two characters, come out rounded up.
    // At 150 sectors a second, 9000 sectors give 119 seconds and show 01, while 9001 give 120 and
    // show 02.
    const uint64_t duration = (total + 60 * speed - 1) / speed * 75;
    Show(bar, 1, IDS_CDR_DURATION, {MsgArg::Str(Msf(duration).substr(0, 2))});
    const bool dao = d.dao == 0xFF;
    const TrackDescriptor& t0 = d.tracks[0];
    // The bar position at which the current track ends. StepProgress only estimates on the way
    // there, and the bar is set to base at each track's end, so its errors do not add up.
    uint64_t base;
    if (dao) {
        Show(bar, 0, IDS_CDR_WRITING_LEADIN, {MsgArg::Num(d.firstTrack)});
        base = uint64_t{d.leadIn} + t0.length + t0.extraPause + t0.pause;
        SetPosition(bar, d.leadIn);
    } else {
        Show(bar, 0, IDS_CDR_WRITING_TRACK, {MsgArg::Num(d.firstTrack)});
        base = t0.length;
    }
    recorder_ = &recorder;
    capabilities_ = conf.capabilities;
    bar_ = bar;
    step_ = speed * 11760;
    trackBytes_ = 0;
    nextMark_ = step_;
    // -1 means that no index has been met. The first one only sets it to 0, since the counters and
    // the bar text are already prepared for track 0.
    track_ = -1;

    bool ok = true;
    {
        // The enclosing block ends before the closing messages, so the old priority is back by the
        // time they appear.
        PriorityRaise raise;
        for (CTocEntry* e = first(); e != nullptr && ok; e = after(e)) {
            if (e->kind == kIndex) {
                if (track_ < 0) {
                    track_ = 0;
                } else if (track_ + 1 < d.trackCount) {
                    // Comes before e->WriteData, which closes the finished track when e is an
                    // index other than the first.
                    SetPosition(bar, base);
                    const TrackDescriptor& t = d.tracks[++track_];
                    base += uint64_t{t.length} + t.extraPause + t.pause;
                    trackBytes_ = 0;
                    nextMark_ = step_;
                    Show(bar, 0, IDS_CDR_WRITING_TRACK, {MsgArg::Num(t.number)});
                }
            }
            ok = e->WriteData();
        }
        // AbortWrite clears recorder_, which is how the test below recognises a write that has
        // nothing left to close. CloseTrack stands before ok in its condition so that an earlier
        // failure does not skip the call.
        SetPosition(bar, base);
        if (dao) {
            Show(bar, 0, IDS_CDR_WRITING_LEADOUT);
            base += d.leadOut;
        }
        // A failed write still closes its track.
        if (recorder_ != nullptr)
            ok = CloseTrack() && ok;
        else
            ok = false;
        SetPosition(bar, base);
        // In disc-at-once the leads are already counted in base; here Finalise follows the last
        // track, and the bar then advances by both at once.
        if (!dao && ok && lastSessionMode != 2) {
            Show(bar, 0, IDS_CDR_WRITING_LEADS, {MsgArg::Num(d.firstTrack)});
            base += uint64_t{d.leadOut} + d.leadIn;
            ok = recorder.Finalise(lastSessionMode == 1, d.catalog);
            SetPosition(bar, base);
        }
    }
    Show(bar, 0, IDS_CDR_WRITING_DONE);
    MsgPrint(0,
             !ok             ? IDS_CDR_WRITE_FAILED
             : conf.simulate ? IDS_CDR_SIMULATED
                             : IDS_CDR_WRITTEN,
             1);
    ReleaseWrite();
    return ok;
}

// Also works when no buffer was obtained, as after a failed mmap.
void CToc::ReleaseWrite() {
    if (buffer_ != nullptr)
        ::munmap(buffer_, bufferSize_);
    buffer_ = nullptr;
    bufferSize_ = 0;
    recorder_ = nullptr;
    capabilities_ = 0;
    descriptor_.reset();
    track_ = -1;
    bar_ = nullptr;
}

// Lends the one buffer of the write, so its contents must be sent before the next caller fills it.
bool CToc::GetWriteBuffer(uint8_t** buffer, uint32_t* size) {
    if (buffer_ == nullptr)
        return false;
    *buffer = buffer_;
    *size = bufferSize_;
    return true;
}

// A short count is a failure, and trackBytes_ then stays as it was.
bool CToc::WriteAudio(const void* bytes, uint32_t count) {
    if (recorder_ == nullptr || recorder_->WriteAudio(bytes, count) != count)
        return false;
    trackBytes_ += count;
    StepProgress();
    return true;
}

bool CToc::WriteSilence(uint32_t count) {
    if (recorder_ == nullptr || recorder_->WriteSilence(count) != count)
        return false;
    trackBytes_ += count;
    StepProgress();
    return true;
}

bool CToc::CloseTrack() {
    return recorder_ != nullptr && recorder_->CloseTrack();
}

// With recorder_ cleared, later WriteAudio, WriteSilence and CloseTrack calls return false without
// reaching the recorder.
void CToc::AbortWrite() {
    if (recorder_ != nullptr)
        recorder_->EndWrite();
    recorder_ = nullptr;
}

// Moves the bar by one step at most per call. A long silence that passes several marks is caught
// up by later calls or by the position set at the track's end.
void CToc::StepProgress() {
    if (step_ == 0 || trackBytes_ < nextMark_)
        return;
    if (bar_ != nullptr)
        bar_->Step(static_cast<uint32_t>(step_ / kSectorBytes));
    nextMark_ += step_;
}

// The default for entries without audio of their own: nothing to send counts as success.
bool CTocEntry::WriteData() {
    return true;
}

// Fills the space up to the next entry with silence. An entry at 0 of 1000 bytes, followed by one
// at 1500, sends 500; touching or overlapping entries and the last entry send nothing.
bool CTocEntry::WriteGap() {
    const CTocEntry* following = owner->after(this);
    if (following == nullptr)
        return true;
    const uint64_t end = uint64_t{position} + length;
    if (following->position <= end)
        return true;
    const auto gap = static_cast<uint32_t>(following->position - end);
    if (!owner->WriteSilence(gap))
        return false;
    // Render takes no position, so the source is called for the silent bytes too, with no buffer,
    // to account for them.
    if (owner->audioSource != nullptr)
        owner->audioSource->Render(nullptr, gap);
    return true;
}

bool CTocIndex::WriteData() {
    // Each index but the first ends the track before it, so the close must succeed before anything
    // of the new track is sent.
    if (owner->firstIndex != this && !owner->CloseTrack())
        return false;
    // Files inside the pause write themselves; only the stretch before the first of them needs
    // silence.
    if (pauseHoldsAudio && !pauseReplaced) {
        const CTocEntry* following = owner->after(this);
        if (following != nullptr && following->position > position)
            return owner->WriteSilence(following->position - position);
        return true;
    }
    if (owner->audioSource != nullptr && length != 0)
        owner->audioSource->Render(nullptr, length);
    return WriteGap();
}

bool CTocFile::WriteData() {
    // The index has already called Render for the whole replaced pause, so the skipped file leaves
    // the source alone.
    if (skip)
        return true;
    if (length == 0)
        return WriteGap();
    uint8_t* buffer = nullptr;
    uint32_t size = 0;
    if (!owner->GetWriteBuffer(&buffer, &size))
        return false;
    size -= size % 1024;
    // Swaps only when the byte order the recorder wants differs from the file's; two equal orders
    // cancel out.
    const bool swap = ((owner->capabilities() & platform::kCdrCapMsbFirst) != 0) != (msbFirst != 0);
    uint32_t left = length;
    // With a buffer of 262144 bytes, a file of 600000 goes out as 262144, 262144 and 75712.
    while (left > 0) {
        const uint32_t n = std::min(left, size);
        const uint32_t got =
            owner->audioSource != nullptr ? owner->audioSource->Render(buffer, n) : 0;
        // A missing source counts as 0 bytes and ends up here as well. The abort comes before the
        // message, so the recorder is not left waiting while it is shown.
        if (got != n) {
            owner->AbortWrite();
            MsgPrint(2, IDS_CDR_READ_ERROR, 1, {MsgArg::Str(source)});
            return false;
        }
        if (swap)
            SwapBytes16(buffer, n);
        if (!owner->WriteAudio(buffer, n))
            return false;
        left -= n;
    }
    return WriteGap();
}

} // namespace studio
