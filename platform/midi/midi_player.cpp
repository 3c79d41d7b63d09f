#include "platform/midi/midi_player.h"

#include <algorithm>

namespace platform {

namespace {
// Longest system-exclusive message passed on; a longer one is dropped whole.
constexpr size_t kMaxSysEx = 65536;
// Events the queue holds before it grows: many buffers' worth of dense MIDI.
constexpr size_t kQueueReserve = 16384;
} // namespace

MidiPlayer::MidiPlayer(MidiOutSystem& ports, Clock& clock, std::unique_ptr<Timer> timer)
    : ports_(ports), clock_(clock), timer_(std::move(timer)) {
    sysex_.reserve(kMaxSysEx);
    queue_.reserve(kQueueReserve);
    timer_->start(1, [this] { sendDue(); });
}

MidiPlayer::~MidiPlayer() {
    timer_->stop();
}

int MidiPlayer::startMidi(int device, const MidiPlayParams*) {
    std::unique_ptr<MidiOutPort> opened;
    bool reuse;
    {
        std::lock_guard lock(mutex_);
        reuse = port_ && device == device_;
    }
    // A port opens outside the lock so that the timer thread never waits on it.
    if (!reuse) {
        std::string error;
        opened = ports_.open(device, error);
    }
    std::lock_guard lock(mutex_);
    if (!reuse) {
        port_ = std::move(opened);
        device_ = port_ ? device : -1;
    }
    sysex_.clear();
    sysexTooLong_ = false;
    if (!port_) {
        running_ = false;
        return -1;
    }
    timeZero_ = clock_.nowMs();
    running_ = true;
    return 0;
}

int MidiPlayer::startMidiJob(int count, int, const MidiEventRecord* events) {
    if (count <= 0) {
        return 0;
    }
    if (!events) {
        return -1;
    }
    std::lock_guard lock(mutex_);
    if (head_ > 0 && queue_.size() + static_cast<size_t>(count) > queue_.capacity()) {
        queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(head_));
        head_ = 0;
    }
    const auto later = [](int64_t due, const Queued& q) { return due < q.dueMs; };
    for (int i = 0; i < count; ++i) {
        const MidiEventRecord& e = events[i];
        const int64_t due = int64_t{e.seconds} * 1000 + e.milliseconds;
        // After its equals, so that equal times keep their queued order;
        // events mostly come in time order and land at the end.
        auto at = queue_.end();
        if (head_ < queue_.size() && due < queue_.back().dueMs) {
            at = std::upper_bound(queue_.begin() + static_cast<std::ptrdiff_t>(head_), queue_.end(),
                                  due, later);
        }
        queue_.insert(at, Queued{due, e});
    }
    return 0;
}

void MidiPlayer::stopMidi() {
    std::lock_guard lock(mutex_);
    queue_.clear();
    head_ = 0;
    running_ = false;
    sysex_.clear();
    sysexTooLong_ = false;
}

size_t MidiPlayer::queued() const {
    std::lock_guard lock(mutex_);
    return queue_.size() - head_;
}

int MidiPlayer::droppedSysEx() const {
    std::lock_guard lock(mutex_);
    return droppedSysEx_;
}

void MidiPlayer::sendDue() {
    std::lock_guard lock(mutex_);
    if (!running_ || !port_) {
        return;
    }
    const int64_t now = clock_.nowMs() - timeZero_;
    while (head_ < queue_.size() && queue_[head_].dueMs <= now) {
        send(queue_[head_].event);
        ++head_;
    }
    if (head_ == queue_.size()) {
        queue_.clear();
        head_ = 0;
    }
}

void MidiPlayer::send(const MidiEventRecord& e) {
    if (e.status == 0) {
        return; // a tempo event of the file
    }
    if (e.status == 0xF0) {
        if (e.data1 == 0xF0) {
            sysex_.clear();
            sysexTooLong_ = false;
        } else if (sysex_.empty()) {
            return; // a byte without its start
        }
        if (sysex_.size() < kMaxSysEx) {
            sysex_.push_back(e.data1);
        } else {
            sysexTooLong_ = true;
        }
        if (e.data1 == 0xF7) {
            if (sysexTooLong_) {
                ++droppedSysEx_;
            } else {
                port_->sendLong(sysex_.data(), sysex_.size());
            }
            sysex_.clear();
            sysexTooLong_ = false;
        }
        return;
    }
    if (MidiShortLength(e.status) > 0) {
        port_->sendShort(e.status | (uint32_t{e.data1} << 8) | (uint32_t{e.data2} << 16));
    }
}

} // namespace platform
