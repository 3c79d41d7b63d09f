/*
 * Plays a movie around one shared State: the owner's calls set a target frame and a sound start,
 * Decode fills in the picture and the sound queue on its own thread, and process drains the queue
 * for the audio stream. Under the mutex, requests are signalled by wake and results by done; the
 * slow reader calls run with it released. Pictures follow the clock, which play reads once sound
 * is queued, and the owner must keep calling update for the target to move on.
 */
#include "platform/media/movie_player.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/audio/audio_backend.h"
#include "platform/audio/audio_format.h"
#include "platform/media/audio_stream_reader.h"
#include "platform/media/video_reader.h"
#include "platform/timer/clock.h"

namespace platform {

namespace {

// Sound decoded ahead of the sound's play position.
constexpr uint32_t kSoundAheadMs = 4000;

} // namespace

struct MoviePlayer::State : AudioStreamCallback {
    explicit State(const Clock& c) : clock(c) {}

    const Clock& clock;
    std::string path;
    VideoReader video;
    AudioStreamReader sound;
    bool hasSound = false;
    AudioStreamFormat soundFormat;
    int width = 0, height = 0;
    int64_t frames = 0;
    uint32_t rateNum = 25, rateDen = 1;

    AudioBackend* backend = nullptr;
    bool soundOn = true;
    std::unique_ptr<AudioStream> stream;

    bool isPlaying = false;
    int64_t startMs = 0;    // position where play started, or the position
    int64_t startClock = 0; // the clock then

    // Shared with the decoder.
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable done;
    bool quit = false;
    int64_t target = 0;      // the frame wanted
    bool seekPending = true; // decode from target afresh
    bool soundWanted = false;
    int64_t soundSeek = -1; // sound frame to start at, -1: go on
    std::vector<uint32_t> frame;
    int64_t shown = -1; // number of the frame in frame
    // Interleaved samples, so its size counts values, not frames.
    std::deque<int16_t> soundQueue;
    bool soundEnded = false;
    std::thread decoder;

    void Decode() {
        std::vector<uint32_t> buffer;
        std::vector<int16_t> block;
        int64_t next = 0; // the frame the reader gives next
        std::unique_lock<std::mutex> lock(mutex);
        while (!quit) {
            const bool wantSound = soundWanted && hasSound;
            // In samples of all channels: 48,000 Hz stereo gives 48,000 x 2 x 4,000 / 1,000 =
            // 384,000 values.
            const size_t soundAhead =
                size_t(soundFormat.rate) * soundFormat.channels * kSoundAheadMs / 1000;
            const bool soundShort =
                wantSound && (soundSeek >= 0 || (!soundEnded && soundQueue.size() < soundAhead));
            if (!seekPending && shown >= target && !soundShort) {
                wake.wait(lock);
                continue;
            }
            // The flag is cleared before the lock is released, so a seek asked for meanwhile sets
            // it again and is not lost.
            if (seekPending) {
                const int64_t want = target;
                seekPending = false;
                lock.unlock();
                const bool sought =
                    video.seek(std::clamp<int64_t>(want, 0, std::max<int64_t>(frames - 1, 0)));
                lock.lock();
                next = sought ? want : next;
                shown = -1;
                continue;
            }
            // Frames on the way are decoded into the same buffer and the last one is kept: with
            // next 11 and target 14, frames 11 to 14 are read, shown becomes 14 and next 15. When
            // nothing more can be read, shown is set to the target, or the loop would try again
            // without pause.
            if (shown < target) {
                const int64_t want = target;
                buffer.resize(size_t(width) * height);
                bool got = false;
                lock.unlock();
                while (next <= want && video.readFrame(buffer.data())) {
                    got = true;
                    ++next;
                }
                lock.lock();
                if (got) {
                    frame.swap(buffer);
                    shown = next - 1;
                } else {
                    // The end: the last frame stays.
                    shown = target;
                }
                done.notify_all();
                continue;
            }
            if (soundShort) {
                if (soundSeek >= 0) {
                    const int64_t from = soundSeek;
                    soundSeek = -1;
                    // A block read before the request may have been added after play emptied the
                    // queue, so it is emptied again here.
                    soundQueue.clear();
                    soundEnded = false;
                    lock.unlock();
                    sound.seekFrame(from);
                    lock.lock();
                }
                block.resize(size_t(4096) * soundFormat.channels);
                uint32_t valid = 0;
                lock.unlock();
                const bool read = sound.readBlock(block.data(), uint32_t(block.size() * 2), &valid);
                lock.lock();
                soundQueue.insert(soundQueue.end(), block.begin(), block.begin() + valid / 2);
                // Either case ends the sound until the next sound seek, which keeps the thread
                // from asking over and over.
                if (!read || valid == 0)
                    soundEnded = true;
                done.notify_all();
                continue;
            }
        }
    }

    // With 960 stereo frames asked for and 1,000 values queued, it copies the 1,000, fills the
    // other 920 with silence and returns 500 frames. The wake lets the decoder refill the queue.
    uint32_t process(void* output, const void*, uint32_t count) override {
        auto* out = static_cast<int16_t*>(output);
        const size_t values = size_t(count) * soundFormat.channels;
        size_t n = 0;
        {
            std::lock_guard<std::mutex> lock(mutex);
            n = std::min(values, soundQueue.size());
            std::copy(soundQueue.begin(), soundQueue.begin() + long(n), out);
            soundQueue.erase(soundQueue.begin(), soundQueue.begin() + long(n));
        }
        wake.notify_one();
        std::memset(out + n, 0, (values - n) * 2);
        return uint32_t(n / soundFormat.channels);
    }

    // The stream goes before the lock is taken, since process takes the same mutex.
    void StopSound() {
        if (stream)
            stream->stop();
        stream.reset();
        std::lock_guard<std::mutex> lock(mutex);
        soundWanted = false;
        soundSeek = -1;
        soundQueue.clear();
    }
};

MoviePlayer::MoviePlayer(const Clock& clock) : s_(std::make_unique<State>(clock)) {}

MoviePlayer::~MoviePlayer() {
    close();
}

bool MoviePlayer::open(const std::string& path, std::string* error) {
    close();
    State& s = *s_;
    if (!s.video.open(path, error))
        return false;
    s.path = path;
    s.width = s.video.width();
    s.height = s.video.height();
    s.frames = s.video.frameCount();
    // At least 1, as lengthMs and frameAt divide by these.
    s.rateNum = std::max<uint32_t>(s.video.rateNumerator(), 1);
    s.rateDen = std::max<uint32_t>(s.video.rateDenominator(), 1);
    s.hasSound = s.sound.open(path);
    if (s.hasSound)
        s.soundFormat = s.sound.format();
    s.isPlaying = false;
    s.startMs = 0;
    s.quit = false;
    s.target = 0;
    s.seekPending = true;
    s.shown = -1;
    s.soundWanted = false;
    s.soundSeek = -1;
    s.decoder = std::thread([&s] { s.Decode(); });
    s.wake.notify_one();
    return true;
}

void MoviePlayer::close() {
    State& s = *s_;
    s.StopSound();
    if (s.decoder.joinable()) {
        {
            std::lock_guard<std::mutex> lock(s.mutex);
            s.quit = true;
        }
        s.wake.notify_all();
        // The thread uses the readers without the lock, so it must have ended before they are
        // closed.
        s.decoder.join();
    }
    s.video.close();
    s.sound.close();
    s.hasSound = false;
    s.isPlaying = false;
    s.path.clear();
    s.frame.clear();
    s.shown = -1;
}

bool MoviePlayer::isOpen() const {
    return s_->video.isOpen();
}
const std::string& MoviePlayer::path() const {
    return s_->path;
}
int MoviePlayer::width() const {
    return s_->width;
}
int MoviePlayer::height() const {
    return s_->height;
}

// Truncated: 250 frames at 25/1 give 10,000 ms, 100 frames at 30000/1001 give 3,336.
int64_t MoviePlayer::lengthMs() const {
    const State& s = *s_;
    return s.frames * 1000 * s.rateDen / s.rateNum;
}

void MoviePlayer::setSoundOutput(AudioBackend* backend) {
    s_->backend = backend;
}
void MoviePlayer::setSoundOn(bool on) {
    s_->soundOn = on;
}

// Rounds down: at 25/1, 1,039 ms is frame 25. The very end of 250 frames works out as 250, which
// the clamp makes 249; a movie of no frames gives 0.
int64_t MoviePlayer::frameAt(int64_t ms) const {
    const State& s = *s_;
    const int64_t n = ms * s.rateNum / (1000 * int64_t(s.rateDen));
    return std::clamp<int64_t>(n, 0, std::max<int64_t>(s.frames - 1, 0));
}

void MoviePlayer::seek(int64_t ms) {
    State& s = *s_;
    stop();
    s.startMs = std::clamp<int64_t>(ms, 0, lengthMs());
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        s.target = frameAt(s.startMs);
        // The frame already held needs no new decode. The sound needs nothing here, as play works
        // out its start from startMs.
        if (s.target != s.shown)
            s.seekPending = true;
    }
    s.wake.notify_one();
}

void MoviePlayer::play() {
    State& s = *s_;
    if (!isOpen() || s.isPlaying)
        return;
    if (s.hasSound && s.soundOn && s.backend != nullptr) {
        {
            std::lock_guard<std::mutex> lock(s.mutex);
            s.soundWanted = true;
            s.soundSeek = s.startMs * s.soundFormat.rate / 1000;
            s.soundQueue.clear();
            s.soundEnded = false;
        }
        s.wake.notify_one();
        int error = 0;
        const WaveFormat f = MakePcmFormat(s.soundFormat.rate, s.soundFormat.channels, 16);
        s.stream =
            s.backend->openStream(AudioDirection::output, 0, f, s.soundFormat.rate / 50, s, error);
        // The sound ahead is decoded before it is heard.
        std::unique_lock<std::mutex> lock(s.mutex);
        const size_t ahead =
            size_t(s.soundFormat.rate) * s.soundFormat.channels * kSoundAheadMs / 1000;
        // soundSeek below 0 shows that the decoder took up the request, so the queue holds no
        // older sound. After 10 seconds play goes on with what there is.
        s.done.wait_for(lock, std::chrono::seconds(10), [&] {
            return s.soundSeek < 0 && (s.soundEnded || s.soundQueue.size() >= ahead);
        });
        // Released before the start, as the callback needs the mutex. A stream that does not start
        // is dropped and the movie plays silent.
        lock.unlock();
        if (s.stream && s.stream->start() != 0)
            s.stream.reset();
    }
    // The pictures' clock starts with the sound.
    s.startClock = s.clock.nowMs();
    s.isPlaying = true;
    update();
}

void MoviePlayer::stop() {
    State& s = *s_;
    if (!s.isPlaying)
        return;
    // Taken while isPlaying is still set, or positionMs would give back the old start.
    s.startMs = positionMs();
    s.isPlaying = false;
    s.StopSound();
}

bool MoviePlayer::playing() const {
    return s_->isPlaying;
}

// Capped at the length, but playing stays true there until stop or close is called.
int64_t MoviePlayer::positionMs() const {
    const State& s = *s_;
    if (!s.isPlaying)
        return s.startMs;
    return std::min(s.startMs + (s.clock.nowMs() - s.startClock), lengthMs());
}

bool MoviePlayer::update(int64_t waitMs) {
    State& s = *s_;
    if (!isOpen())
        return false;
    const int64_t want = frameAt(positionMs());
    std::unique_lock<std::mutex> lock(s.mutex);
    // Reading goes forward, so an earlier frame needs a seek; a later one is reached by decoding
    // up to it.
    if (want < s.shown) {
        s.seekPending = true;
        s.shown = -1;
    }
    s.target = want;
    s.wake.notify_one();
    if (waitMs > 0)
        s.done.wait_for(lock, std::chrono::milliseconds(waitMs),
                        [&] { return !s.seekPending && s.shown >= want; });
    return !s.seekPending && s.shown >= want;
}

// Copies under the lock, since the decoder swaps frame. Also false while a seek has set shown back
// to -1.
bool MoviePlayer::currentFrame(std::vector<uint32_t>& pixels, int64_t* number) const {
    State& s = *s_;
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.shown < 0 || s.frame.empty())
        return false;
    pixels = s.frame;
    if (number != nullptr)
        *number = s.shown;
    return true;
}

// file:/tmp/a.wav becomes file:/tmp/a.video.wav. A choice without the prefix, or with no path
// after it, comes back unchanged.
std::string MovieSoundChoice(const std::string& choice) {
    if (choice.size() <= 5 ||
        (choice.compare(0, 5, "file:") != 0 && choice.compare(0, 5, "FILE:") != 0))
        return choice;
    const std::string path = choice.substr(5);
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    // No extension means no dot, a dot in a folder's name, or a dot that starts the file name:
    // file:/a.b/c becomes file:/a.b/c.video.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) ||
        dot == (slash == std::string::npos ? 0 : slash + 1))
        return choice.substr(0, 5) + path + ".video";
    return choice.substr(0, 5) + path.substr(0, dot) + ".video" + path.substr(dot);
}

} // namespace platform
