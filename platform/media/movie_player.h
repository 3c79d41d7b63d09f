#pragma once

// A movie played against a clock: its pictures decoded on a thread of the
// player's own up to the frame of the clock's position, its sound played
// through an output stream of an audio backend. Stopped, the player shows the
// frame at its position; playing, the position moves with the clock from
// where play started. Every call but the sound's callback is the owner's
// (one thread).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

class AudioBackend;
class Clock;

class MoviePlayer {
public:
    explicit MoviePlayer(const Clock& clock);
    ~MoviePlayer();
    MoviePlayer(const MoviePlayer&) = delete;
    MoviePlayer& operator=(const MoviePlayer&) = delete;

    // A file with a picture stream (a Windows-1252 path); false with the
    // reason when it has none. The player is stopped at 0.
    [[nodiscard]] bool open(const std::string& path, std::string* error = nullptr);
    void close();
    bool isOpen() const;
    const std::string& path() const;
    int width() const;
    int height() const;
    int64_t lengthMs() const;

    // The sound goes to a stream of the backend from the next play (null or
    // off: no sound).
    void setSoundOutput(AudioBackend* backend);
    void setSoundOn(bool on);

    // Stopped at ms (clamped to the movie).
    void seek(int64_t ms);
    void play();
    void stop();
    bool playing() const;
    int64_t positionMs() const;
    // The frame number of a position.
    int64_t frameAt(int64_t ms) const;

    // Asks the decoder for the frame of the position now; true once it is
    // there. waitMs bounds how long to wait for it in real time (0: ask only).
    bool update(int64_t waitMs = 0);
    // The last frame decoded: 0x00RRGGBB pixels, rows top first, and its
    // number; false before the first.
    bool currentFrame(std::vector<uint32_t>& pixels, int64_t* number = nullptr) const;

private:
    struct State;
    std::unique_ptr<State> s_;
};

// The audio choice of a movie's sound: the program's own, except that a file
// choice writes beside the program's file, ".video" before its extension.
std::string MovieSoundChoice(const std::string& choice);

} // namespace platform
