#pragma once

// Test support for the engine: a recording shell, voices that play scripted
// signals, and an engine opened on a headless sound system in a temporary
// settings folder.

#include "platform/audio/null_backend.h"
#include "platform/timer/clock.h"
#include "studio/engine/output/sound_engine.h"
#include "studio/engine/program/studio_shell.h"
#include "studio/engine/program/studio_strings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <unistd.h>

namespace studio::testing {

// The studio's string table from the source tree (the test programs have no
// resources beside them).
inline void UseSourceStrings() {
    static const bool loaded = [] {
        std::string error;
        const bool ok = LoadStudioStrings(BRIVIO_SOURCE_DIR "/resources/studio/Tracvel.rc", &error);
        EXPECT_TRUE(ok) << error;
        return ok;
    }();
    ASSERT_TRUE(loaded);
}

class RecordingShell : public StudioShell {
public:
    bool PostMainWindow(uint32_t msg, uintptr_t wparam, intptr_t lparam) override {
        std::lock_guard<std::mutex> lock(mutex);
        posts.push_back({msg, wparam, lparam});
        return true;
    }
    int MessageBoxId(int stringId, const std::string& text) override {
        std::lock_guard<std::mutex> lock(mutex);
        boxes.push_back(stringId);
        boxTexts.push_back(text);
        return 1;
    }
    int MessageBoxStr(const std::string& text) override {
        std::lock_guard<std::mutex> lock(mutex);
        texts.push_back(text);
        return 1;
    }
    void InternalError(const std::string& text, const char*, int) override {
        std::lock_guard<std::mutex> lock(mutex);
        texts.push_back(text);
    }
    std::vector<platform::Message> Posts(uint32_t msg) {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<platform::Message> found;
        for (const platform::Message& m : posts)
            if (m.msg == msg)
                found.push_back(m);
        return found;
    }

    std::mutex mutex;
    std::vector<platform::Message> posts;
    std::vector<int> boxes;
    std::vector<std::string> boxTexts;
    std::vector<std::string> texts;
};

// A voice whose signal is a function of its frame count (value count in the
// mono output mode); it stops after `frames` when that is not negative.
struct Script {
    std::function<int16_t(int64_t frame, int side)> signal;
    int64_t frames = -1;
    int64_t played = 0;
};

class ScriptedVoices : public VoiceMixer {
public:
    void MixVoice(CSoundEngine& engine, EngineVoice& voice, int16_t* span,
                  uint32_t bytes) override {
        Script& s = scripts[voice.index];
        const bool mono = engine.GetOutputMode() == 4;
        const uint32_t steps = mono ? bytes / 2 : bytes / 4;
        for (uint32_t i = 0; i < steps; ++i) {
            if (s.frames >= 0 && s.played >= s.frames) {
                voice.state = kVoiceStop;
                return;
            }
            for (int side = 0; side < (mono ? 1 : 2); ++side) {
                int16_t& d = span[mono ? i : 2 * i + side];
                d = static_cast<int16_t>(std::clamp(d + s.signal(s.played, side), -32768, 32767));
            }
            ++s.played;
        }
        if (s.frames >= 0 && s.played >= s.frames)
            voice.state = kVoiceStop;
    }

    std::map<uint32_t, Script> scripts;
};

// Puts voice n on a track as the voice code would: active, playing.
inline void StartVoice(CSoundEngine& engine, int n, int track, SetupSlot* slot) {
    EngineVoice* v = engine.GetVoice(n);
    v->slot = slot;
    v->track = static_cast<uint32_t>(track);
    v->active = 1;
    v->state = kVoicePlaying;
    EngineTrack* t = engine.GetTrack(track);
    t->active = 1;
    ++t->voiceCount;
}

// A MIDI short message: status, then the two data bytes.
inline uint32_t Msg(int status, int a, int b) {
    return static_cast<uint32_t>(status) | (static_cast<uint32_t>(a) << 8) |
           (static_cast<uint32_t>(b) << 16);
}

// A temporary folder standing for the user's settings and data folders.
class TempSettings {
public:
    TempSettings() {
        root_ = std::filesystem::temp_directory_path() /
                ("tracvel-engine-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++));
        std::filesystem::create_directories(root_);
        setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
        setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
        unsetenv("TRACVEL_AUDIO");
    }
    ~TempSettings() {
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    const std::filesystem::path& root() const { return root_; }

private:
    static inline int counter_ = 0;
    std::filesystem::path root_;
};

// A non-owning handle for a sound system the test keeps.
inline CSoundEngine::DeviceFactory SystemOf(platform::AudioBackend& backend) {
    return [&backend] {
        return std::shared_ptr<platform::AudioBackend>(&backend, [](platform::AudioBackend*) {});
    };
}

} // namespace studio::testing
