#pragma once

// Offline renders: a deck's setup and sequence into a WAVE file, an AVI
// file through the video engine, or block by block for the encoders and the
// CD writer's source. The render loop, not the 4 ms timer, advances the
// sequence: the engine's render-busy flag keeps the timer idle meanwhile.
// Renders run on the GUI thread and pump its events between blocks.

#include <atomic>
#include <cstdint>
#include <string>

namespace studio {

class CSetupBank;
struct OutputChannel;
struct RenderRecord;

// Set when a render was stopped by Esc or the progress window's Stop.
extern std::atomic<uint32_t> gRenderCancelled;

// What a render needs of the main window; the default starts and stops the
// bank itself, pumps nothing and is never stopped.
class RenderHost {
public:
    virtual ~RenderHost() = default;
    // The main window's play and stop commands for the deck of the bank.
    virtual void StartDeck(CSetupBank* bank);
    virtual void StopDeck(CSetupBank* bank);
    // Waiting GUI events, dispatched between blocks.
    virtual void PumpEvents() {}
    // Esc pressed in the program's window, or the progress window's Stop.
    virtual bool StopRequested() { return false; }
    // The two apart, for the encode pass, which reads Esc before it
    // dispatches the waiting events and Stop after.
    virtual bool EscDown() { return false; }
    virtual bool StopPressed() { return StopRequested(); }
    // The end of an AVI render's sequence (the main window's command).
    virtual void AviSequenceEnded() {}
};
void SetRenderHost(RenderHost* host);
RenderHost* GetRenderHost();

// The video engine's AVI output, which it fills in; without one an AVI
// render reports that it cannot run.
class AviRenderOutput {
public:
    virtual ~AviRenderOutput() = default;
    // Opens the output for the channel's audio format; the name it writes.
    virtual bool Open(const std::string& path, uint32_t sampleRate, uint32_t channels,
                      std::string* fileName) = 0;
    virtual double FrameRate() const = 0;
    // One piece of a frame (ms of it) with its audio; false on a write error.
    virtual bool WriteFrame(const uint8_t* audio, uint32_t bytes, double ms,
                            bool completesFrame) = 0;
    virtual bool Close() = 0;
    // A failed write was already told to the user.
    virtual bool FailureShown() const { return false; }
};
void SetAviRenderOutput(AviRenderOutput* output);
// Whether the video engine has set its AVI output: the main window offers
// the AVI render only then.
bool HasAviRenderOutput();

// The encoder back-ends (MP3, MP2, WMA), which pull audio with RenderBlock.
enum class EncodedFormat { Mp3, Mp2, Wma };
struct EncoderSettings {
    int mp3Encoder = 2;
    int mp3Bitrate = 128;
    int mp2Bitrate = 192;
    int wmaSetting = 0;
};
class EncoderBackend {
public:
    virtual ~EncoderBackend() = default;
    // The encoder settings dialog; false when it was cancelled.
    virtual bool AskSettings(EncodedFormat format, EncoderSettings* settings) = 0;
    // Encodes until RenderBlock leaves bytes unrendered; false when stopped
    // or failed.
    virtual bool Encode(EncodedFormat format, const std::string& path, uint32_t sampleRate,
                        const EncoderSettings& settings, CSetupBank* bank,
                        OutputChannel* channel) = 0;
};
void SetEncoderBackend(EncoderBackend* backend);

// The deck's render to "<path>.wav": true when the song's end was reached
// and every byte written; false when no file opened (its mmio error shown),
// on Esc or Stop (the file then finished as far as it got), or at the first
// write error (one message).
bool RenderToWave(CSetupBank* bank, const char* path);
// The same through the AVI output: audio and one frame per frame time.
bool RenderToAvi(CSetupBank* bank, const char* path);
// settings null: the back-end's settings dialog first; a cancelled dialog
// renders nothing, starts no deck and gives false. Without a back-end one
// message says so.
bool EncodeSetup(CSetupBank* bank, EncodedFormat format, const char* path,
                 const EncoderSettings* settings);

// The mixed bytes in the form of the render's WAVE file, in place: output
// mode 4 writes one channel, so a stereo mix becomes the mean of its two.
// The bytes that remain.
uint32_t ToWaveFrames(uint8_t* data, uint32_t bytes, uint32_t outputMode,
                      const OutputChannel* channel);

// A render another part drives with RenderBlock.
bool BeginOfflineRender(CSetupBank* bank);
void EndOfflineRender(CSetupBank* bank);
// A render's counters and flags back to those of a render not yet started,
// for a driven render that goes on with another song.
void ClearChannelRenderState(RenderRecord* r);

} // namespace studio
