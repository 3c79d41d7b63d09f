/*
 * Plays linked videos through the movie player, in a window that pulls its pictures from the
 * player on demand. Open translates the file name, opens the film, attaches a sound backend unless
 * none is wanted, and then opens the window; Seek, Cue, Play and Stop return kMciErrNotOpen while
 * no film is open. InstallLinkedVideoPlayers has to run before linked videos can get these
 * devices, and it also hooks the start of the video into recording takes.
 */
#include "arranger/shell/frame/media/linked_video.h"

#include <algorithm>
#include <memory>
#include <string>

#include "arranger/audio/engine_state.h"
#include "arranger/audio/record/record_engine.h"
#include "arranger/model/core/program_settings.h"
#include "arranger/shell/frame/windows/main_frame.h"
#include "arranger/shell/host/settings.h"
#include "arranger/video/mci_video.h"
#include "platform/audio/audio_system.h"
#include "platform/drives/drives.h"
#include "platform/media/movie_player.h"
#include "platform/ui/controls/movie_window.h"

using namespace platform;

namespace {

// Where a window of the main frame's client starts.
constexpr int kInset = 8;

class MovieDevice : public MciPlayer {
public:
    // The window's picture callback reads player_ through this, so the device must stay at one
    // address and the player must outlive the open window.
    MovieDevice()
        : player_(UiClock()), window_([this](std::vector<uint32_t>& pixels, int& w, int& h) {
              w = player_.width();
              h = player_.height();
              player_.update(0);
              return player_.currentFrame(pixels);
          }) {}
    ~MovieDevice() override { Close(); }

    uint32_t Open(const std::string& file, bool inMainFrame, bool noSound) override {
        Close();
        std::string path;
        // A name without an existing file and a film the player refuses both end here, before a
        // sound backend or a window is made.
        if (!Drives().translateExisting(file, &path) || !player_.open(path))
            return kMciErrCannotOpen;
        file_ = file;
        if (!noSound) {
            std::string notice;
            const std::string choice = ResolveAudioChoice(
                GetProfileString("Special", "AudioSystem", "auto"), kArrangerAudioEnv);
            sound_ = CreateAudioBackend(MovieSoundChoice(choice), notice);
            player_.setSoundOutput(sound_.get());
        }
        Window* frame = g_pMainFrame;
        // At least 16 by 16, so a film that reports 0 by 0 still gets a window area.
        const int w = std::max(player_.width(), 16), h = std::max(player_.height(), 16);
        bool opened = false;
        if (inMainFrame && frame != nullptr && frame->exists()) {
            Window* client = &g_pMainFrame->MdiClient();
            opened = window_.open(client, Rect::fromSize(kInset, kInset, w, h), true, file);
        } else {
            opened = window_.open(frame, Rect::fromSize(100, 100, w, h), false, file);
        }
        if (!opened) {
            Close();
            return kMciErrCannotOpen;
        }
        return 0;
    }
    uint32_t Seek(int64_t ms) override {
        if (!player_.isOpen())
            return kMciErrNotOpen;
        player_.seek(ms);
        return 0;
    }
    uint32_t Cue() override {
        if (!player_.isOpen())
            return kMciErrNotOpen;
        player_.update(200);
        window_.refresh();
        return 0;
    }
    uint32_t Play() override {
        if (!player_.isOpen())
            return kMciErrNotOpen;
        player_.play();
        window_.follow(true);
        return 0;
    }
    uint32_t Stop() override {
        if (!player_.isOpen())
            return kMciErrNotOpen;
        player_.stop();
        window_.follow(false);
        return 0;
    }
    // The window goes first because its callback reads the player, and the player lets go of the
    // sound output before sound_ frees it. With nothing open this still returns 0, so Open and the
    // destructor can call it unconditionally.
    uint32_t Close() override {
        if (window_.exists())
            window_.destroy();
        player_.close();
        player_.setSoundOutput(nullptr);
        sound_.reset();
        file_.clear();
        return 0;
    }
    std::string File() const override { return file_; }

private:
    MoviePlayer player_;
    MovieWindow window_;
    std::unique_ptr<AudioBackend> sound_;
    std::string file_;
};

} // namespace

void InstallLinkedVideoPlayers() {
    SetMciPlayerFactory([] { return std::make_unique<MovieDevice>(); });
    Recording().TakeVideoStarter = [](int32_t rate, int32_t position) {
        StartGlobalMciVideo(rate, position);
        PlayMciVideo(nullptr);
    };
}
