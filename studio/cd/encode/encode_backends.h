#pragma once

// The encoder back-ends: songs rendered off-line by the setup bank, pulled
// block by block into MP3 (by chunks or by blocks), MPEG Layer II and WMA
// files. GUI thread only; each pass keeps the windows alive and reads Esc
// and Stop.

#include "studio/engine/pads/offline_render.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace studio {

class CSetupBank;
struct OutputChannel;

// What a back-end pulls from: the bank and the output channel, or a test's
// stand-in for them.
class RenderSource {
public:
    virtual ~RenderSource() = default;
    // The PCM RenderBlock delivers: 16-bit interleaved at this rate.
    virtual uint32_t Rate() const = 0;
    virtual uint16_t Channels() const = 0;
    // The channel's block size in bytes.
    virtual uint32_t BlockBytes() const = 0;
    // The channel's run flag, which the bank clears at the song's end.
    virtual bool Running() const = 0;
    virtual void StopRunning() = 0;
    virtual uint32_t PlayState() const = 0;
    // RenderBlock: the bytes it could not render.
    virtual int32_t Render(uint8_t* buffer, int32_t bytes) = 0;
};

class BankRenderSource : public RenderSource {
public:
    BankRenderSource(CSetupBank* bank, OutputChannel* channel) : bank_(bank), channel_(channel) {}
    uint32_t Rate() const override;
    uint16_t Channels() const override;
    uint32_t BlockBytes() const override;
    bool Running() const override;
    void StopRunning() override;
    uint32_t PlayState() const override;
    int32_t Render(uint8_t* buffer, int32_t bytes) override;

private:
    CSetupBank* bank_;
    OutputChannel* channel_;
};

// A song held in memory as the bank would render it: blocks of it until
// its end, where the run flag clears and the rest of the block is left over.
class MemoryRenderSource : public RenderSource {
public:
    MemoryRenderSource(std::vector<int16_t> pcm, uint32_t rate, uint16_t channels)
        : pcm_(std::move(pcm)), rate_(rate), channels_(channels) {}
    uint32_t Rate() const override { return rate_; }
    uint16_t Channels() const override { return channels_; }
    uint32_t BlockBytes() const override { return 8192; }
    bool Running() const override { return running_; }
    void StopRunning() override { running_ = false; }
    uint32_t PlayState() const override { return playState; }
    int32_t Render(uint8_t* buffer, int32_t bytes) override;

    uint32_t playState = 1;
    // A left-over to report instead of the true one.
    std::optional<int32_t> forcedLeftOver;
    int renders = 0;

private:
    std::vector<int16_t> pcm_;
    uint32_t rate_;
    uint16_t channels_;
    size_t at_ = 0;
    bool running_ = true;
};

// How a song's encode ended.
enum class EncodeStatus { Done, Cancelled, Failed };

// The pass each back-end runs before a block: Esc, the waiting events, the
// progress window's Stop. False when the run is stopped (gRenderCancelled
// set, the run flag cleared).
bool EncodePass(RenderSource& source);

// The rendered part of a block: the left-over RenderBlock reports, held to
// 0 … block.
int32_t RenderedBytes(int32_t block, int32_t leftOver);

// The block descriptor of the block encoders: 9,216 bytes, 2,304 stereo
// frames.
inline constexpr uint32_t kPcmBlockBytes = 9216;
struct PcmBlock {
    uint16_t channels = 2;
    uint32_t frames = 0;
    int16_t* pcm = nullptr;
};
// Renders the descriptor's frames; the frames rendered.
uint32_t FillPcmFrames(PcmBlock& block, RenderSource& source);

// MP3 by chunks of the encoder's size, exactly the rendered samples.
EncodeStatus EncodeBladeMp3(const std::string& path, int32_t kbps, RenderSource& source);
// MP3 and Layer II by blocks of 1,152 frames, the last one padded with
// silence; their checks come from the settings word.
EncodeStatus EncodeMp3(const std::string& path, int32_t kbps, RenderSource& source);
EncodeStatus EncodeMp2(const std::string& path, int32_t index, RenderSource& source);
// WMA at a row of the format table, or the writer's own choice for a row
// above the input's rate or with more than two channels.
EncodeStatus EncodeWma(const std::string& path, int32_t row, RenderSource& source);

// Whether this system has a WMA encoder; tests replace the answer.
using EncoderCheck = bool (*)();
void SetWmaEncoderCheck(EncoderCheck check);

// The back-ends behind the offline render's encoded renders. The settings
// dialog is the shell's: without one a render needs its settings.
class StudioEncoders : public EncoderBackend {
public:
    using AskFunction = bool (*)(EncodedFormat format, EncoderSettings* settings);
    static void SetSettingsDialog(AskFunction ask);

    bool AskSettings(EncodedFormat format, EncoderSettings* settings) override;
    bool Encode(EncodedFormat format, const std::string& path, uint32_t sampleRate,
                const EncoderSettings& settings, CSetupBank* bank, OutputChannel* channel) override;
    // The last song's status.
    EncodeStatus LastStatus() const { return last_; }

private:
    EncodeStatus last_ = EncodeStatus::Done;
};
StudioEncoders& GetStudioEncoders();

} // namespace studio
