/*
 * Pulls rendered PCM from a RenderSource, feeds it to the MP3, Layer II and WMA encoders and turns
 * the way the run ended into an EncodeStatus. StudioEncoders::Encode wraps bank and channel in a
 * source and picks the back-end. EncodeBladeMp3 and EncodeWma run their own loops, while EncodeMp3
 * and EncodeMp2 share RunBlocks and FillPcmFrames. EncodePass sets gRenderCancelled on a stop and
 * Ended reads it at the close; nothing here clears it, so it must be 0 when a run starts.
 */
#include "studio/cd/encode/encode_backends.h"

#include "libs/encoder_output/encoder_output.h"
#include "platform/media/mp2_writer.h"
#include "platform/media/mp3_encoder.h"
#include "platform/media/wma_writer.h"
#include "resources/studio/encode_ids.h"
#include "studio/cd/encode/encode_formats.h"
#include "studio/cd/encode/output_name.h"
#include "studio/engine/output/output_channel.h"
#include "studio/engine/program/studio_shell.h"
#include "studio/engine/setups/setup_bank.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace studio {

namespace {

EncoderCheck gWmaCheck = &platform::WmaWriter::EncoderAvailable;
StudioEncoders::AskFunction gAsk = nullptr;

constexpr int32_t kOwnWmaBitRate = 64000;

// The frames per block the block encoders report.
constexpr uint32_t kBlockFrames = platform::kMp2FrameSamples;

// A failure outranks a cancel. Otherwise only the flag tells a stopped run from a finished one,
// since both leave the loops the same way.
EncodeStatus Ended(bool failed) {
    if (failed)
        return EncodeStatus::Failed;
    return gRenderCancelled ? EncodeStatus::Cancelled : EncodeStatus::Done;
}

// A block encoder: the first block, then one a pass, until the done mark;
// the rest of a short block is silence. encode writes one whole block.
template <typename Encode> bool RunBlocks(RenderSource& source, uint16_t channels, Encode encode) {
    // 9,216 bytes are 4,608 samples, enough for a block of 1,152 frames with up to four channels.
    std::vector<int16_t> buffer(kPcmBlockBytes / 2);
    PcmBlock block{channels, kBlockFrames, buffer.data()};
    bool first = true;
    for (;;) {
        // The first block skips both the run flag and EncodePass, so even a source that has
        // already stopped gives one block, provided its play state is not 0.
        if (!first) {
            if (!source.Running())
                return true;
            if (!EncodePass(source))
                return true;
        }
        first = false;
        if (source.PlayState() == 0)
            return false;
        block.frames = kBlockFrames;
        const uint32_t got = FillPcmFrames(block, source);
        // A song that ends exactly on a block boundary is not short here; the next pass sees the
        // cleared run flag and returns without adding a silent block. With 500 stereo frames
        // rendered, the samples from 1,000 up to the block's end are zeroed.
        const bool last = got < kBlockFrames;
        if (last)
            std::fill(buffer.begin() + static_cast<ptrdiff_t>(got) * channels,
                      buffer.begin() + static_cast<ptrdiff_t>(kBlockFrames) * channels, 0);
        if (!encode(buffer.data(), kBlockFrames))
            return false;
        if (last)
            return true;
    }
}

} // namespace

uint32_t BankRenderSource::Rate() const {
    return channel_->format ? channel_->format->samplesPerSec : 44100;
}
uint16_t BankRenderSource::Channels() const {
    return channel_->format ? static_cast<uint16_t>(channel_->format->channels) : 2;
}
uint32_t BankRenderSource::BlockBytes() const {
    return channel_->render.blockBytes;
}
bool BankRenderSource::Running() const {
    return channel_->render.renderActive != 0;
}
void BankRenderSource::StopRunning() {
    channel_->render.renderActive = 0;
}
uint32_t BankRenderSource::PlayState() const {
    return bank_->GetPlayState();
}
int32_t BankRenderSource::Render(uint8_t* buffer, int32_t bytes) {
    return bank_->RenderBlock(buffer, bytes, channel_);
}

int32_t MemoryRenderSource::Render(uint8_t* buffer, int32_t bytes) {
    ++renders;
    const size_t have = (pcm_.size() - at_) * 2;
    // A negative request becomes 0 and an odd one is rounded down, so at_ moves by whole samples.
    const size_t n = std::min(have, static_cast<size_t>(std::max(bytes, 0)) & ~size_t{1});
    std::memcpy(buffer, pcm_.data() + at_, n);
    at_ += n / 2;
    // The flag clears in the same call that delivers the last samples, so a caller has to use the
    // block before it asks Running again.
    if (at_ == pcm_.size())
        running_ = false;
    // With 10 samples remaining, a request for 64 bytes copies 20 and reports 44.
    return forcedLeftOver ? *forcedLeftOver : static_cast<int32_t>(bytes - static_cast<int32_t>(n));
}

bool EncodePass(RenderSource& source) {
    RenderHost* host = GetRenderHost();
    if (!host->EscDown()) {
        // Events are pumped before StopPressed is asked, so that a click still waiting in the
        // queue can count in this pass.
        host->PumpEvents();
        if (!host->StopPressed())
            return true;
    }
    gRenderCancelled = 1;
    source.StopRunning();
    return false;
}

int32_t RenderedBytes(int32_t block, int32_t leftOver) {
    // The inner max keeps the upper bound from falling below 0, which std::clamp does not allow.
    // For a block of 4,608, a left-over of 608 gives 4,000, a negative one gives the full 4,608
    // and one above the block gives 0.
    return block - std::clamp(leftOver, 0, std::max(block, 0));
}

uint32_t FillPcmFrames(PcmBlock& block, RenderSource& source) {
    const uint32_t frameBytes = block.channels * 2u;
    // The cap keeps the request within kPcmBlockBytes whatever frame count the descriptor holds.
    // The channel count must not be 0, as it divides here and below.
    const uint32_t frames = std::min(block.frames, kPcmBlockBytes / frameBytes);
    const auto bytes = static_cast<int32_t>(frames * frameBytes);
    const int32_t left = source.Render(reinterpret_cast<uint8_t*>(block.pcm), bytes);
    if (left <= 0 && source.Running())
        return frames;
    // The division drops a partial frame: 1,152 stereo frames are 4,608 bytes, and a left-over of
    // 2,608 leaves 2,000 bytes or 500 frames.
    return static_cast<uint32_t>(RenderedBytes(bytes, left)) / frameBytes;
}

EncodeStatus EncodeBladeMp3(const std::string& path, int32_t kbps, RenderSource& source) {
    const uint16_t channels = source.Channels();
    platform::Mp3Options options;
    options.mode =
        channels == 2 ? platform::Mp3Options::Mode::Stereo : platform::Mp3Options::Mode::Mono;
    options.copyright = false;
    options.original = false;
    platform::Mp3Encoder encoder;
    // The bit rate is tested first, so the cast to unsigned sees only positive values.
    if (kbps <= 0 || !encoder.open(WithExtension(path, "mp3"), source.Rate(), channels,
                                   static_cast<uint32_t>(kbps), nullptr, options))
        return EncodeStatus::Failed;
    const uint32_t samples = encoder.samplesPerChunk();
    std::vector<int16_t> pcm(samples);
    // The chunk size counts single samples over all channels. A chunk of 2,304 would be 4,608
    // bytes, and in stereo the division below makes 1,152 frames of it.
    const auto blockBytes = static_cast<int32_t>(samples * 2);
    bool failed = false;
    while (source.Running() && EncodePass(source)) {
        if (source.PlayState() == 0) {
            failed = true;
            break;
        }
        const int32_t left = source.Render(reinterpret_cast<uint8_t*>(pcm.data()), blockBytes);
        const int32_t rendered = RenderedBytes(blockBytes, left);
        const auto frames = static_cast<uint32_t>(rendered / 2 / channels);
        // A short last chunk goes in at its true length, and a pass that rendered nothing is not
        // handed on.
        if (frames > 0 && !encoder.encode(pcm.data(), frames)) {
            encoder.closeKeeping();
            return EncodeStatus::Failed;
        }
    }
    // Reached after a cancel and after a play state of 0 as well, so the encoder is finished
    // before Ended names the outcome.
    if (!encoder.finish())
        return EncodeStatus::Failed;
    return Ended(failed);
}

EncodeStatus EncodeMp3(const std::string& path, int32_t kbps, RenderSource& source) {
    const uint16_t channels = source.Channels();
    const int64_t word = Layer3SettingsWord(source.Rate(), channels, kbps);
    if (path.empty() || word < 0)
        return EncodeStatus::Failed;
    const MpegStreamSettings s = DecodeSettingsWord(static_cast<uint32_t>(word));
    const uint16_t blockChannels = FormatRecordChannels(MpegFormatRecord(channels));
    // A bit rate of 0 passes the test for a negative word, because it packs as index 0; it is
    // caught here, since that index decodes to rate 0.
    if (s.rate == 0)
        return EncodeStatus::Failed;
    platform::Mp3Options options;
    options.mode = s.mono ? platform::Mp3Options::Mode::Mono : platform::Mp3Options::Mode::Stereo;
    options.original = false;
    platform::Mp3Encoder encoder;
    if (!encoder.open(path, s.rate, blockChannels, s.kbps, nullptr, options))
        return EncodeStatus::Failed;
    // RunBlocks returns false both for a refused block and for a play state of 0. This flag tells
    // them apart, as only the refused block skips finish.
    bool writeFailed = false;
    const bool ok = RunBlocks(source, blockChannels, [&](const int16_t* pcm, uint32_t frames) {
        writeFailed = !encoder.encode(pcm, frames);
        return !writeFailed;
    });
    if (writeFailed) {
        encoder.closeKeeping();
        return EncodeStatus::Failed;
    }
    if (!encoder.finish())
        return EncodeStatus::Failed;
    return Ended(!ok);
}

EncodeStatus EncodeMp2(const std::string& path, int32_t index, RenderSource& source) {
    if (!platform::Mp2Writer::EncoderAvailable())
        return EncodeStatus::Failed;
    const uint16_t channels = source.Channels() == 1 ? 1 : 2;
    const int64_t word = Layer2SettingsWord(source.Rate(), channels, index);
    const MpegStreamSettings s =
        word < 0 ? MpegStreamSettings{} : DecodeSettingsWord(static_cast<uint32_t>(word));
    if (path.empty() || s.rate == 0)
        return EncodeStatus::Failed;
    // The output is opened without a handle, so from here on each way out has to pass through
    // CloseEncoderOutput.
    if (OpenEncoderOutput(path.c_str()) != 0)
        return EncodeStatus::Failed;
    platform::Mp2Writer writer;
    const auto sink = [](const uint8_t* data, int bytes) {
        int32_t length = bytes;
        return WriteEncoderOutput(data, &length) == 0;
    };
    if (!writer.open(sink, s.rate, s.mono ? 1 : 2, s.kbps)) {
        CloseEncoderOutput();
        return EncodeStatus::Failed;
    }
    const bool ok = RunBlocks(source, channels, [&](const int16_t* pcm, uint32_t frames) {
        return writer.write(pcm, frames);
    });
    // The writer is finished while the output is still open, because its sink writes there. Both
    // calls run even when a block failed, and a failure of either one fails the song.
    const bool finished = writer.finish();
    const bool closed = CloseEncoderOutput() == 0;
    return Ended(!ok || !finished || !closed);
}

void SetWmaEncoderCheck(EncoderCheck check) {
    gWmaCheck = check ? check : &platform::WmaWriter::EncoderAvailable;
}

EncodeStatus EncodeWma(const std::string& path, int32_t row, RenderSource& source) {
    if (!gWmaCheck()) {
        MessageBoxId(IDS_NO_WMA_ENCODER);
        return EncodeStatus::Failed;
    }
    const uint32_t rate = source.Rate();
    const uint16_t channels = source.Channels();
    const WmaFormatRow& r = WmaFormatTable[std::clamp(row, 0, kWmaFormatRows - 1)];
    // A row the song cannot give takes 64 kbit/s at the song's own format.
    platform::WmaFormat wanted{kOwnWmaBitRate,
                               static_cast<int32_t>(std::clamp(rate, 8000u, 48000u)), channels};
    // A 22,050 Hz song with a 44,100 Hz row therefore stays at 22,050 Hz and 64,000 bit/s.
    if (r.rate <= static_cast<int32_t>(rate) && r.channels <= 2)
        wanted = {r.bitRate, r.rate, r.channels};
    platform::WmaWriter writer;
    if (path.empty() || !writer.open(path, rate, channels, wanted))
        return EncodeStatus::Failed;
    const uint32_t frameBytes = channels * 2u;
    // Rounds the channel's block down to whole frames, but never below one: 8,192 bytes with
    // 6-byte frames become 8,190.
    const uint32_t blockBytes = std::max(frameBytes, source.BlockBytes() / frameBytes * frameBytes);
    std::vector<int16_t> block(blockBytes / 2);
    bool failed = false;
    while (source.Running() && EncodePass(source)) {
        if (source.PlayState() == 0) {
            failed = true;
            break;
        }
        const auto bytes = static_cast<int32_t>(blockBytes);
        const int32_t left = source.Render(reinterpret_cast<uint8_t*>(block.data()), bytes);
        const auto rendered = static_cast<uint32_t>(RenderedBytes(bytes, left));
        // This writer is given bytes, where the MP3 and Layer II encoders are given frames.
        if (rendered > 0 && !writer.write(block.data(), rendered)) {
            writer.closeKeeping();
            return EncodeStatus::Failed;
        }
    }
    if (!writer.finish())
        return EncodeStatus::Failed;
    return Ended(failed);
}

void StudioEncoders::SetSettingsDialog(AskFunction ask) {
    gAsk = ask;
}

bool StudioEncoders::AskSettings(EncodedFormat format, EncoderSettings* settings) {
    return gAsk && gAsk(format, settings);
}

bool StudioEncoders::Encode(EncodedFormat format, const std::string& path, uint32_t,
                            const EncoderSettings& settings, CSetupBank* bank,
                            OutputChannel* channel) {
    BankRenderSource source(bank, channel);
    switch (format) {
    case EncodedFormat::Mp3:
        // Any encoder code other than kEncodeMp3 goes to EncodeBladeMp3.
        last_ = settings.mp3Encoder == kEncodeMp3
                    ? EncodeMp3(path, settings.mp3Bitrate, source)
                    : EncodeBladeMp3(path, settings.mp3Bitrate, source);
        break;
    case EncodedFormat::Mp2: {
        const auto at = std::find(kMp2ListKbps.begin(), kMp2ListKbps.end(), settings.mp2Bitrate);
        // The index counts from 1: 192 kbit/s stands at position 9 and gives 10. A rate not in the
        // list gives 0, which EncodeMp2 turns down because it decodes to rate 0.
        const int32_t index =
            at == kMp2ListKbps.end() ? 0 : static_cast<int32_t>(at - kMp2ListKbps.begin()) + 1;
        last_ = EncodeMp2(path, index, source);
        break;
    }
    case EncodedFormat::Wma:
        last_ = EncodeWma(path, settings.wmaSetting, source);
        break;
    }
    // A cancelled song returns false just like a failed one; LastStatus tells the two apart.
    return last_ == EncodeStatus::Done;
}

StudioEncoders& GetStudioEncoders() {
    static StudioEncoders encoders;
    return encoders;
}

} // namespace studio
