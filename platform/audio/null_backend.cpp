/*
 * Runs audio streams without a sound device: a clock decides how many periods are due, and
 * service() runs each as a callback. Output goes from the callback to played(), where the file
 * backend appends it to a WAVE file; input is filled from a loaded WAVE file, or with silence,
 * before the callback sees it. mutex_ guards the stream list and stays held through callbacks,
 * while fileMutex_ guards the output file and its counts. Streams refer back to their backend, so
 * they must be closed before it goes. A process-wide table of what was written to each path lets a
 * later backend append there.
 */
#include "platform/audio/null_backend.h"

#include "platform/core/codepage.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>

namespace platform {

// Counts frames against the clock in place of a device. start(), stop() and the destructor take
// the mutex that service() runs under, so once stop() has returned no callback is running or
// begins before the next start(). A callback must not call any of the three: the mutex is not
// recursive and is already held.
class NullAudioBackend::Stream : public AudioStream {
public:
    Stream(NullAudioBackend& backend, AudioDirection direction, const WaveFormat& format,
           uint32_t periodFrames, AudioStreamCallback& callback)
        : backend_(backend), direction_(direction), format_(format), period_(periodFrames),
          callback_(callback),
          buffer_(size_t{periodFrames} * format.blockAlign, format.bitsPerSample == 8 ? 0x80 : 0) {}
    ~Stream() override { backend_.remove(this); }

    int start() override {
        std::lock_guard lock(backend_.mutex_);
        started_ = true;
        // Time spent stopped is not made up: counting restarts from now, and an input file is read
        // from its first frame again.
        anchorMs_ = backend_.clock_.nowMs();
        frames_ = 0;
        startFrames_ = 0;
        return kAudioOk;
    }
    void stop() override {
        std::lock_guard lock(backend_.mutex_);
        started_ = false;
    }
    uint32_t periodFrames() const override { return period_; }

    // With the backend's mutex held.
    void service(int64_t nowMs) {
        if (!started_) {
            return;
        }
        // Worked out from the whole time since start(), so rounding does not add up. At 44100 Hz
        // with periods of 441, 25 ms makes 1102 frames due: two periods run and 220 frames wait
        // for a later pass.
        const int64_t due = (nowMs - anchorMs_) * int64_t{format_.samplesPerSec} / 1000;
        while (due - frames_ >= period_) {
            if (direction_ == AudioDirection::output) {
                const uint32_t n = callback_.process(buffer_.data(), nullptr, period_);
                if (n > 0) {
                    backend_.played(format_, buffer_.data(), n);
                }
                // An idle output comes here every period, so drained() must be cheap to repeat.
                if (n < period_) {
                    backend_.drained();
                }
            } else {
                backend_.fillInput(format_, buffer_.data(), period_,
                                   static_cast<uint64_t>(frames_ - startFrames_));
                callback_.process(nullptr, buffer_.data(), period_);
            }
            frames_ += period_;
        }
    }

private:
    NullAudioBackend& backend_;
    AudioDirection direction_;
    WaveFormat format_;
    uint32_t period_;
    AudioStreamCallback& callback_;
    std::vector<uint8_t> buffer_;
    bool started_ = false;
    int64_t anchorMs_ = 0;
    int64_t frames_ = 0;
    int64_t startFrames_ = 0; // an input reads its file from the first start on
};

NullAudioBackend::NullAudioBackend(Clock& clock, bool paced) : clock_(clock) {
    // The timer may fire while a derived backend is still being built. No stream can be open yet,
    // so that pass makes no virtual call.
    if (paced) {
        // Refused only for a period outside the timer's range or a timer
        // already running, and a new timer at 5 ms is neither.
        (void)pacer_.start(5, [this] { service(); });
    }
}

NullAudioBackend::~NullAudioBackend() {
    pacer_.stop();
}

std::vector<AudioDeviceCaps> NullAudioBackend::devices(AudioDirection direction) {
    if (direction == AudioDirection::input && !hasInput()) {
        return {};
    }
    AudioDeviceCaps caps;
    caps.name = direction == AudioDirection::input && hasInputFile() ? "WAVE file " + inputPath_
                                                                     : "No sound (null device)";
    caps.formats = kAllStandardFormats;
    return {caps};
}

int NullAudioBackend::supports(AudioDirection direction, int device, const WaveFormat& format) {
    if (device != 0 || (direction == AudioDirection::input && !hasInput())) {
        return kAudioErrBadDevice;
    }
    // fillInput() converts channels and sample size but hands out frames one for one, so another
    // rate would change speed and pitch.
    if (direction == AudioDirection::input && hasInputFile() &&
        format.samplesPerSec != inputFormat_.samplesPerSec) {
        return kAudioErrBadFormat;
    }
    return IsPlayablePcm(format) ? kAudioOk : kAudioErrBadFormat;
}

std::unique_ptr<AudioStream>
NullAudioBackend::openStream(AudioDirection direction, int device, const WaveFormat& format,
                             uint32_t periodFrames, AudioStreamCallback& callback, int& error) {
    error = supports(direction, device, format);
    if (error != kAudioOk) {
        return nullptr;
    }
    // A period of 0 would keep the loop in Stream::service() from ending, because its frame count
    // would never move.
    auto stream =
        std::make_unique<Stream>(*this, direction, format, std::max(periodFrames, 1u), callback);
    std::lock_guard lock(mutex_);
    // Only a raw pointer is kept: the caller owns the stream, whose destructor takes it off this
    // list.
    streams_.push_back(stream.get());
    return stream;
}

// One clock reading serves all streams. Opening or closing a stream on another thread waits until
// the pass is over, so the list cannot change under the loop.
void NullAudioBackend::service() {
    std::lock_guard lock(mutex_);
    const int64_t now = clock_.nowMs();
    for (Stream* s : streams_) {
        s->service(now);
    }
}

void NullAudioBackend::remove(Stream* stream) {
    std::lock_guard lock(mutex_);
    streams_.erase(std::remove(streams_.begin(), streams_.end(), stream), streams_.end());
}

namespace {

// Largest data chunk whose RIFF size (36 + data + pad byte) fits 32 bits.
constexpr uint32_t kMaxWaveDataBytes = 0xFFFFFFFFu - 37;

// Shifts make the result little-endian on any host: 44100 (0xAC44) becomes 44 AC. Bits above the
// low 16 are dropped.
void PutLe16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void PutLe32(uint8_t* p, uint32_t v) {
    PutLe16(p, v & 0xFFFF);
    PutLe16(p + 2, v >> 16);
}

// The 44-byte header of a PCM WAVE file with the given data size.
void MakeWaveHeader(uint8_t* h, const WaveFormat& f, uint32_t dataBytes) {
    std::memcpy(h, "RIFF", 4);
    // The RIFF size leaves out the file's first 8 bytes: 3 data bytes give 36 + 3 + 1 pad = 40.
    PutLe32(h + 4, 36 + dataBytes + (dataBytes & 1));
    std::memcpy(h + 8, "WAVEfmt ", 8);
    PutLe32(h + 16, 16);
    PutLe16(h + 20, f.formatTag);
    PutLe16(h + 22, f.channels);
    PutLe32(h + 24, f.samplesPerSec);
    PutLe32(h + 28, f.avgBytesPerSec);
    PutLe16(h + 32, f.blockAlign);
    PutLe16(h + 34, f.bitsPerSample);
    std::memcpy(h + 36, "data", 4);
    PutLe32(h + 40, dataBytes);
}

} // namespace

// Tells the backend when its stream stops and closes, so the file's header
// follows.
class FileStreamCloser : public AudioStream {
public:
    FileStreamCloser(FileAudioBackend& backend, std::unique_ptr<AudioStream> inner)
        : backend_(backend), inner_(std::move(inner)) {}
    // The inner stream goes first: its destructor waits for a running period, so the last data is
    // in the file before streamClosed() turns writing off and updates the header.
    ~FileStreamCloser() override {
        inner_.reset();
        backend_.streamClosed();
    }
    int start() override { return inner_->start(); }
    void stop() override {
        // Stopped first, so that no period adds data after the header is brought up to date.
        inner_->stop();
        backend_.streamStopped();
    }
    uint32_t periodFrames() const override { return inner_->periodFrames(); }

private:
    FileAudioBackend& backend_;
    std::unique_ptr<AudioStream> inner_;
};

namespace {

// What this run has written to each file path, so that a later backend on the
// same path goes on where the last one ended instead of starting it anew.
struct RunFile {
    WaveFormat format{};
    uint32_t dataBytes = 0;
};

// Each backend has its own fileMutex_, so the shared table needs a separate lock, taken inside
// that one.
std::mutex gRunFilesMutex;
std::map<std::string, RunFile> gRunFiles;

} // namespace

FileAudioBackend::FileAudioBackend(std::string path, Clock& clock, bool paced)
    : NullAudioBackend(clock, paced), path_(std::move(path)) {}

FileAudioBackend::~FileAudioBackend() {
    finish();
}

std::vector<AudioDeviceCaps> FileAudioBackend::devices(AudioDirection direction) {
    if (direction == AudioDirection::input) {
        return NullAudioBackend::devices(direction);
    }
    AudioDeviceCaps caps;
    caps.name = "WAVE file " + path_;
    caps.formats = kAllStandardFormats;
    return {caps};
}

std::unique_ptr<AudioStream>
FileAudioBackend::openStream(AudioDirection direction, int device, const WaveFormat& format,
                             uint32_t periodFrames, AudioStreamCallback& callback, int& error) {
    std::unique_lock lock(fileMutex_);
    if (direction == AudioDirection::output && streamOpen_) {
        error = kAudioErrAllocated;
        return nullptr;
    }
    // The base call takes mutex_. A service pass takes mutex_ first and then fileMutex_ in
    // played(), so keeping fileMutex_ here could deadlock with it.
    lock.unlock();
    auto inner =
        NullAudioBackend::openStream(direction, device, format, periodFrames, callback, error);
    if (!inner) {
        return nullptr;
    }
    lock.lock();
    if (!file_) {
        const std::string file = Utf8FromCp1252(path_);
        std::optional<RunFile> earlier;
        {
            std::lock_guard runLock(gRunFilesMutex);
            if (auto found = gRunFiles.find(file); found != gRunFiles.end()) {
                earlier = found->second;
            }
        }
        // Only a path already written in this run is opened for update; for any other, an existing
        // file is truncated below.
        if (earlier) {
            file_ = std::fopen(file.c_str(), "r+b");
        }
        // file_ was null before, so it is set here only if earlier holds a value. A known file
        // that can no longer be opened is started anew.
        if (file_) {
            format_ = earlier->format;
            dataBytes_ = earlier->dataBytes;
            // Over a pad byte the last backend may have closed with.
            std::fseek(file_, 44 + long{dataBytes_}, SEEK_SET);
        } else {
            file_ = std::fopen(file.c_str(), "wb");
            if (!file_) {
                error = kAudioErrNoDriver;
                return nullptr;
            }
            format_ = format;
            dataBytes_ = 0;
        }
        // Gives a new file a valid header before any data arrives, and takes a resumed file's pad
        // byte out of its RIFF size.
        writeHeader(false);
    }
    // Channels and sample sizes are converted when written; a rate cannot be.
    writing_ =
        format.formatTag == format_.formatTag && format.samplesPerSec == format_.samplesPerSec;
    // With a 44100 Hz, 16-bit stereo file, an 8-bit mono stream at 44100 Hz is converted, while
    // one at 22050 Hz is not written at all.
    converting_ = writing_ && (format.channels != format_.channels ||
                               format.bitsPerSample != format_.bitsPerSample);
    if (converting_) {
        // Sized for a full period now, so that played() need not allocate.
        converted_.assign(size_t{inner->periodFrames()} * format_.blockAlign, 0);
    }
    if (!writing_) {
        // The literal is split after \xA9 because a hex escape swallows every hex digit that
        // follows, and the next letter, c, is one.
        std::fprintf(stderr,
                     "%s : une sortie de %u Hz, %u canaux, %u bits n'est pas \xC3\xA9"
                     "crite dans ce fichier de %u Hz, %u canaux, %u bits.\n",
                     Utf8FromCp1252(path_).c_str(), unsigned{format.samplesPerSec},
                     unsigned{format.channels}, unsigned{format.bitsPerSample},
                     unsigned{format_.samplesPerSec}, unsigned{format_.channels},
                     unsigned{format_.bitsPerSample});
    }
    streamOpen_ = true;
    return std::make_unique<FileStreamCloser>(*this, std::move(inner));
}

namespace {

// One value of a PCM frame as a 16-bit value.
int32_t ReadValue(const uint8_t* p, uint16_t bits) {
    // 8-bit PCM is unsigned around 128, so 0, 128 and 255 become -32768, 0 and 32512. 16-bit PCM
    // is signed and little-endian.
    return bits == 8 ? (int32_t{p[0]} - 128) * 256 : int16_t(p[0] | p[1] << 8);
}

void WriteValue(uint8_t* p, uint16_t bits, int32_t v) {
    if (bits == 8) {
        // The shift drops the low byte, so 32767 gives 127 + 128 = 255 and -32768 gives 0. A value
        // read from 8 bits comes back unchanged.
        p[0] = static_cast<uint8_t>((v >> 8) + 128);
    } else {
        PutLe16(p, static_cast<uint16_t>(v));
    }
}

// Frames of one PCM format in another of the same rate: a mono source goes to
// both channels, a stereo one to mono as the mean of its two.
void ConvertFrames(const WaveFormat& from, const uint8_t* in, const WaveFormat& to, uint8_t* out,
                   uint32_t frames) {
    const uint32_t inStep = from.bitsPerSample / 8;
    const uint32_t outStep = to.bitsPerSample / 8;
    for (uint32_t i = 0; i < frames; ++i, in += from.blockAlign, out += to.blockAlign) {
        const int32_t left = ReadValue(in, from.bitsPerSample);
        const int32_t right =
            from.channels == 2 ? ReadValue(in + inStep, from.bitsPerSample) : left;
        if (to.channels == 2) {
            WriteValue(out, to.bitsPerSample, left);
            WriteValue(out + outStep, to.bitsPerSample, right);
        } else {
            // The sum is formed in 32 bits and cannot overflow: 1000 and -3000 give -1000. For a
            // mono source both values are equal, so the mean leaves them as they are.
            WriteValue(out, to.bitsPerSample, (left + right) / 2);
        }
    }
}

uint32_t Le32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

} // namespace

// Reads and checks the whole file before changing the backend, so a failure leaves the earlier
// input in place. The reason is Windows-1252 like the path; only the name passed to fopen is
// UTF-8.
bool NullAudioBackend::setInputFile(const std::string& path, std::string& reason) {
    const std::string shown = "Le fichier d'entr\xE9"
                              "e \"" +
                              path + "\" ";
    std::FILE* f = std::fopen(Utf8FromCp1252(path).c_str(), "rb");
    if (!f) {
        reason = shown + "ne peut pas \xEAtre ouvert.";
        return false;
    }
    std::vector<uint8_t> bytes;
    uint8_t chunk[65536];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) {
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    std::fclose(f);
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
        std::memcmp(bytes.data() + 8, "WAVE", 4) != 0) {
        reason = shown + "n'est pas un fichier WAVE.";
        return false;
    }
    WaveFormat format{};
    bool haveFormat = false;
    size_t dataAt = 0, dataBytes = 0;
    for (size_t at = 12; at + 8 <= bytes.size();) {
        const uint32_t size = Le32(bytes.data() + at + 4);
        const size_t body = at + 8;
        // A chunk may claim more than the file holds, as in a recording cut short: with 1000 bytes
        // claimed and 600 left, 600 are used.
        const size_t length = std::min<size_t>(size, bytes.size() - body);
        if (std::memcmp(bytes.data() + at, "fmt ", 4) == 0 && length >= 16) {
            const uint8_t* p = bytes.data() + body;
            format.formatTag = static_cast<uint16_t>(p[0] | p[1] << 8);
            format.channels = static_cast<uint16_t>(p[2] | p[3] << 8);
            format.samplesPerSec = Le32(p + 4);
            format.avgBytesPerSec = Le32(p + 8);
            format.blockAlign = static_cast<uint16_t>(p[12] | p[13] << 8);
            format.bitsPerSample = static_cast<uint16_t>(p[14] | p[15] << 8);
            haveFormat = true;
        } else if (std::memcmp(bytes.data() + at, "data", 4) == 0) {
            dataAt = body;
            dataBytes = length;
        }
        // Chunks start at even offsets, so an odd size is followed by a pad byte: a body at 44
        // with 3 bytes puts the next chunk at 48.
        at = body + size + (size & 1);
    }
    // A chunk body cannot start before offset 20, so 0 means that no data chunk was found. An
    // empty data chunk is accepted and plays as silence.
    if (!haveFormat || !IsPlayablePcm(format) || dataAt == 0) {
        reason = shown + "n'est pas un fichier WAVE PCM de 8 ou 16 bits, mono ou st\xE9r\xE9o.";
        return false;
    }
    // A service pass may be reading the old data, so path, format and data are swapped together
    // under its mutex.
    std::lock_guard lock(mutex_);
    inputPath_ = path;
    inputFormat_ = format;
    // A partial last frame is cut off: 10 bytes with a blockAlign of 4 keep 8.
    inputData_.assign(bytes.begin() + static_cast<std::ptrdiff_t>(dataAt),
                      bytes.begin() + static_cast<std::ptrdiff_t>(dataAt + dataBytes -
                                                                  dataBytes % format.blockAlign));
    return true;
}

void NullAudioBackend::fillInput(const WaveFormat& format, uint8_t* data, uint32_t frames,
                                 uint64_t from) {
    // Silence is laid down first, so whatever the file does not cover needs no further care.
    std::memset(data, format.bitsPerSample == 8 ? 0x80 : 0, size_t{frames} * format.blockAlign);
    if (inputData_.empty()) {
        return;
    }
    const uint64_t total = inputData_.size() / inputFormat_.blockAlign;
    if (from >= total) {
        return;
    }
    // With 1000 frames in the file, a period of 441 from frame 900 gets 100 frames of sound and
    // 341 of silence.
    const auto n = static_cast<uint32_t>(std::min<uint64_t>(frames, total - from));
    ConvertFrames(inputFormat_, inputData_.data() + from * inputFormat_.blockAlign, format, data,
                  n);
}

// Runs inside a service pass with mutex_ held, and takes fileMutex_ because a close or the final
// write may come from another thread.
void FileAudioBackend::played(const WaveFormat& format, const void* data, uint32_t frames) {
    std::lock_guard lock(fileMutex_);
    if (!file_ || !writing_) {
        return;
    }
    if (converting_) {
        // Never more than converted_ has room for.
        frames = std::min<uint32_t>(frames,
                                    static_cast<uint32_t>(converted_.size() / format_.blockAlign));
        ConvertFrames(format, static_cast<const uint8_t*>(data), format_, converted_.data(),
                      frames);
        data = converted_.data();
    }
    const size_t bytes = size_t{frames} * format_.blockAlign;
    // The sizes in a WAVE header are 32-bit: past that the file stops taking
    // data, as does a file that fails to write. It keeps what it has and the
    // device plays on.
    if (bytes > kMaxWaveDataBytes - dataBytes_) {
        return;
    }
    if (std::fwrite(data, 1, bytes, file_) == bytes) {
        dataBytes_ += static_cast<uint32_t>(bytes);
    }
    // A program that is killed leaves a file that says what it holds.
    if (dataBytes_ - headerBytes_ >= std::max<uint32_t>(format_.avgBytesPerSec, 1)) {
        // For 16-bit stereo at 44100 Hz this comes after at least 176400 new bytes.
        writeHeader(false);
    }
}

// Rewrites the header in place, then returns to the end of the data so that the next fwrite
// appends. final is for closing, as a pad byte in mid-recording would end up inside the sound.
void FileAudioBackend::writeHeader(bool final) {
    // The pad byte of an odd data chunk goes in only at the end, where
    // nothing follows it.
    const bool pad = final && (dataBytes_ & 1);
    if (pad) {
        std::fseek(file_, 0, SEEK_END);
        std::fputc(0, file_);
    }
    uint8_t header[44];
    MakeWaveHeader(header, format_, dataBytes_);
    // Without a pad byte on disk the size must not count one: 5 data bytes give 41 here, and 42
    // once the file is finished.
    if (!pad) {
        PutLe32(header + 4, 36 + dataBytes_);
    }
    std::fseek(file_, 0, SEEK_SET);
    std::fwrite(header, 1, sizeof header, file_);
    std::fseek(file_, 44 + long{dataBytes_}, SEEK_SET);
    // Hands the buffered bytes to the system, so they survive if the process is killed.
    std::fflush(file_);
    headerBytes_ = dataBytes_;
    std::lock_guard runLock(gRunFilesMutex);
    // Recorded with every header, so a later backend resumes at the length the file itself states.
    gRunFiles[Utf8FromCp1252(path_)] = {format_, dataBytes_};
}

// A play that ends on an open stream leaves the file as complete as a stop.
void FileAudioBackend::drained() {
    // played() has released fileMutex_ by now; streamStopped() takes it again.
    streamStopped();
}

void FileAudioBackend::streamStopped() {
    std::lock_guard lock(fileMutex_);
    // An idle stream arrives here every period through drained(); without the comparison each
    // would rewrite an unchanged header.
    if (file_ && headerBytes_ != dataBytes_) {
        writeHeader(false);
    }
}

// The file stays open, so the next stream continues after the data already there.
void FileAudioBackend::streamClosed() {
    std::lock_guard lock(fileMutex_);
    streamOpen_ = false;
    writing_ = false;
    converting_ = false;
    if (file_) {
        writeHeader(false);
    }
}

// The one place that writes the pad byte. Clearing file_ turns a repeated call into a no-op.
void FileAudioBackend::finish() {
    std::lock_guard lock(fileMutex_);
    if (!file_) {
        return;
    }
    writeHeader(true);
    std::fclose(file_);
    file_ = nullptr;
}

} // namespace platform
