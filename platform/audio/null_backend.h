#pragma once

// Headless backends paced by a clock: the null device takes (output) or gives
// (input, silence) one period per period of the clock; the file device is a
// null output device that also writes what it plays to a WAVE file.
//
// Paced, a timer of the backend's own services the streams every few ms (the
// program's use). Unpaced, nothing moves until the caller calls service()
// after moving its clock (tests).

#include "platform/audio/audio_backend.h"
#include "platform/timer/clock.h"
#include "platform/timer/periodic_timer.h"

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

class NullAudioBackend : public AudioBackend {
public:
    NullAudioBackend(Clock& clock, bool paced);
    ~NullAudioBackend() override;

    std::string name() const override { return "null"; }
    std::vector<AudioDeviceCaps> devices(AudioDirection direction) override;
    int supports(AudioDirection direction, int device, const WaveFormat& format) override;
    std::unique_ptr<AudioStream> openStream(AudioDirection direction, int device,
                                            const WaveFormat& format, uint32_t periodFrames,
                                            AudioStreamCallback& callback, int& error) override;

    // Runs every period that is due on the clock for every started stream, on
    // the calling thread.
    void service();

    // Makes a PCM WAVE file the input device: each input stream reads it from
    // its start, converted to the stream's channels and sample size (its rate
    // must be the file's), then silence. False, with the reason in the
    // system's words, when the file cannot be read as one. The path is
    // Windows-1252.
    bool setInputFile(const std::string& path, std::string& reason);
    bool hasInputFile() const { return !inputPath_.empty(); }

    class Stream;

protected:
    // Called with the frames an output stream played that carried data.
    virtual void played(const WaveFormat& format, const void* data, uint32_t frames) {}
    // Called when an output stream's period found less data than it holds.
    virtual void drained() {}
    virtual bool hasInput() const { return true; }

private:
    friend class Stream;
    void remove(Stream* stream);
    // Fills a period of an input stream from the input file at the stream's
    // frame count; without one the period stays silent.
    void fillInput(const WaveFormat& format, uint8_t* data, uint32_t frames, uint64_t from);

    std::string inputPath_;
    WaveFormat inputFormat_{};
    std::vector<uint8_t> inputData_;

    Clock& clock_;
    std::mutex mutex_; // the stream list; held while a stream's callback runs
    std::vector<Stream*> streams_;
    PeriodicTimer pacer_;
};

// Writes the played data of its output streams to one WAVE file for the
// process's run: created at the first output stream's open, it grows across
// later opens, also those of a later backend on the same path (a program that
// releases the device and takes it again, or makes its device anew, keeps
// one recording). The header holds the length written so far after every
// stop and close, and after each second of data; the file is closed with the
// backend. The file keeps the first stream's format: later streams with
// other channels or sample sizes are converted to it when written, those of
// another rate are played but not written, and said once. Only one output
// stream at a time; an input device only where an input file is set. The
// path is Windows-1252.
class FileAudioBackend : public NullAudioBackend {
public:
    FileAudioBackend(std::string path, Clock& clock, bool paced);
    ~FileAudioBackend() override;

    std::string name() const override { return "file"; }
    std::vector<AudioDeviceCaps> devices(AudioDirection direction) override;
    std::unique_ptr<AudioStream> openStream(AudioDirection direction, int device,
                                            const WaveFormat& format, uint32_t periodFrames,
                                            AudioStreamCallback& callback, int& error) override;
    const std::string& path() const { return path_; }

protected:
    void played(const WaveFormat& format, const void* data, uint32_t frames) override;
    void drained() override;
    bool hasInput() const override { return hasInputFile(); }

private:
    friend class FileStreamCloser;
    // Brings the header up to the data written; with the file mutex held.
    void writeHeader(bool final);
    void streamStopped();
    void streamClosed();
    void finish();

    std::string path_;
    std::mutex fileMutex_; // the file and its counts: the pacer writes, stops update
    std::FILE* file_ = nullptr;
    WaveFormat format_{};
    uint32_t dataBytes_ = 0;
    uint32_t headerBytes_ = 0; // the data size the header says
    bool streamOpen_ = false;
    bool writing_ = false;    // the open stream's data go into the file
    bool converting_ = false; // ... converted to the file's format in converted_
    std::vector<uint8_t> converted_;
};

} // namespace platform
