/*
 * Mixes a deck's song into a file by moving the sequence position itself, step by step.
 * NextRenderStep sends the events that are due and returns how many ticks may be mixed before the
 * next one; RenderPieces and RenderToAvi turn those ticks into bytes, have the engine mix them and
 * only then advance positionTick. Progress and the active flags live in the channel's
 * RenderRecord, shared by the loops, NextRenderStep and Stopped. WAVE, AVI, encoder and driven
 * renders alike call PrepareRender, set renderActive or aviActive, then call StartRender, which
 * StopRender must balance.
 */
#include "studio/engine/pads/offline_render.h"

#include "libs/mix_pool/mix_pool.h"

#include "platform/mmio/mmio.h"
#include "resources/studio/resource.h"
#include "studio/engine/media/studio_files.h"
#include "studio/engine/output/engine_timer.h"
#include "studio/engine/output/output_channel.h"
#include "studio/engine/output/sound_engine.h"
#include "studio/engine/program/studio_shell.h"
#include "studio/engine/program/studio_strings.h"
#include "studio/engine/setups/setup_bank.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace studio {

// StartRender clears it and Stopped sets it. It keeps its value after StopRender, which is why the
// render functions can still read it for their result.
std::atomic<uint32_t> gRenderCancelled{0};

namespace {

RenderHost gDefaultHost;
// The three pointers are borrowed, not owned: whoever sets one must keep the object alive until it
// is replaced. Null here selects gDefaultHost.
std::atomic<RenderHost*> gRenderHost{nullptr};
std::atomic<AviRenderOutput*> gAviOutput{nullptr};
std::atomic<EncoderBackend*> gEncoder{nullptr};

struct RenderFormat {
    uint32_t rate = 44100;
    uint32_t channels = 2;
    // Two bytes per 16-bit value: 44,100 Hz in stereo gives 176,400.
    uint32_t BytesPerSecond() const { return rate * channels * 2; }
};

// A channel without a format counts as 44.1 kHz stereo, so the byte rate the callers divide by has
// a usable default.
RenderFormat FormatOf(const OutputChannel* channel) {
    RenderFormat f;
    if (channel && channel->format) {
        f.rate = channel->format->samplesPerSec;
        f.channels = channel->format->channels;
    }
    return f;
}

// Rounded down to whole 4-byte units, 1,027 becoming 1,024, and at least 4 so that a block always
// has room for one unit.
uint32_t BlockBytesOf(CSoundEngine* engine, const OutputChannel* channel) {
    const uint32_t bytes = channel->bufferSize ? channel->bufferSize : engine->GetDSBufferSize();
    return std::max<uint32_t>(4, bytes & ~3u);
}

// The engine, its channel and the render record made ready; false when
// there is no engine to render with.
bool PrepareRender(CSetupBank* bank, CSoundEngine** engine, OutputChannel** channel) {
    *engine = GetMainEngine();
    *channel = *engine ? (*engine)->GetOutputChannel(0) : nullptr;
    if (!bank || !*channel)
        return false;
    // Clearing comes first and leaves blockBytes alone. It also drops both active flags, so a
    // caller sets its own flag only after this function has returned true.
    ClearChannelRenderState(&(*channel)->render);
    (*channel)->render.blockBytes = BlockBytesOf(*engine, *channel);
    return true;
}

void StartRender(CSoundEngine* engine, CSetupBank* bank) {
    // The tracks of the render's blocks are shared among the mixing pool's
    // threads.
    StartMixPool(0);
    // Busy before the deck starts, so the timer cannot advance the sequence between the start and
    // the first rendered block.
    engine->SetRenderBusy(1);
    gRenderCancelled = 0;
    GetRenderHost()->StartDeck(bank);
}

// A render that ran without being stopped and mixed nothing but silence
// says so: its file would look like a finished render of the setup.
void StopRender(CSoundEngine* engine, CSetupBank* bank, OutputChannel* channel,
                bool quiet = false) {
    // The deck stops while the engine is still marked busy; the timer gets the sequence back only
    // once nothing is playing.
    GetRenderHost()->StopDeck(bank);
    channel->render.renderActive = 0;
    channel->render.aviActive = 0;
    engine->SetRenderBusy(0);
    IdleMixPool();
    // Callers pass quiet after a failure, so the user does not get this message on top of the
    // error.
    if (!quiet && !gRenderCancelled && !channel->render.soundRendered)
        MessageBoxStr(LoadResString(IDS_RENDER_SILENT));
}

void NoteSound(RenderRecord& r, const uint8_t* data, uint32_t bytes) {
    // One non-zero byte is enough, and once it is found later blocks are no longer scanned.
    if (!r.soundRendered && std::any_of(data, data + bytes, [](uint8_t b) { return b != 0; }))
        r.soundRendered = 1;
}

// Events are pumped before the stop request is read, so a Stop click waiting in the queue takes
// effect in this same call. Both active flags fall, which ends whichever loop is running.
bool Stopped(OutputChannel* channel) {
    RenderHost* host = GetRenderHost();
    host->PumpEvents();
    if (!host->StopRequested())
        return false;
    gRenderCancelled = 1;
    channel->render.renderActive = 0;
    channel->render.aviActive = 0;
    return true;
}

} // namespace

// File handle, file name and block size stay. A driver that clears the record in the middle of a
// render has to set renderActive again itself if it relies on it.
void ClearChannelRenderState(RenderRecord* r) {
    r->bytesRendered = 0;
    r->framesWritten = 0;
    r->renderStarted = 0;
    r->renderActive = 0;
    r->aviActive = 0;
    r->soundRendered = 0;
}

void RenderHost::StartDeck(CSetupBank* bank) {
    bank->Start();
}
void RenderHost::StopDeck(CSetupBank* bank) {
    bank->Stop();
}
void SetRenderHost(RenderHost* host) {
    gRenderHost = host;
}
// The pointer is read once, so the null test and the returned value agree even if the host is
// replaced meanwhile.
RenderHost* GetRenderHost() {
    RenderHost* host = gRenderHost;
    return host ? host : &gDefaultHost;
}
void SetAviRenderOutput(AviRenderOutput* output) {
    gAviOutput = output;
}
bool HasAviRenderOutput() {
    return gAviOutput.load() != nullptr;
}
void SetEncoderBackend(EncoderBackend* backend) {
    gEncoder = backend;
}

// Returns the ticks to the nearest of three limits: the wanted length, the next event and the
// song's end. positionTick is not moved here; the caller adds the result after mixing. With the
// position at 0, 100 ticks wanted and an event at 60, it returns 60, and the next call, at 60,
// sends that event before more sound is mixed.
double CSetupBank::NextRenderStep(OutputChannel* channel, double wanted) {
    SetupSequence& q = data_->sequence;
    RenderRecord& r = channel->render;
    std::vector<uint32_t> due;
    bool end = false;
    double result;
    {
        std::lock_guard<std::recursive_mutex> lock(q.mutex);
        if (!r.renderStarted) {
            q.clockBase = 0;
            r.renderStarted = 1;
        }
        const uint32_t perBar = GetTicksPerBar();
        const auto timeOf = [&](const SequenceEvent& e) {
            // With 384 ticks per bar and 96 per quarter, bar 2, beat 1, tick 10 lies at 768 + 96 +
            // 10 = 874.
            return double(e.bar) * perBar + double(e.beat) * q.ticksPerQuarter + e.tick;
        };
        if (q.playState == 1 && q.events) {
            // A position that reached an event by steps of doubles counts as
            // at it.
            while (q.eventIndex < q.eventCount &&
                   timeOf(q.events[q.eventIndex]) <= q.positionTick + 1e-6) {
                due.push_back(q.events[q.eventIndex].message);
                ++q.eventIndex;
                q.current = q.events + q.eventIndex;
            }
            if (q.eventIndex >= q.eventCount)
                end = true;
        } else {
            // A stopped sequence or one without events has nothing left to send, but its remaining
            // length is still rendered.
            end = true;
        }
        const double p = q.positionTick;
        // Kept from going negative when the position has already passed the song's length.
        const double rest = std::max(0.0, q.lengthTicks - p);
        if (end) {
            result = std::min(wanted, rest);
        } else {
            const double e = timeOf(q.events[q.eventIndex]);
            // An event at or beyond the song's end does not stretch the step. At position 900 of
            // 1,000 with 150 wanted, an event at 950 gives 50, one at 1,020 gives the remaining
            // 100.
            if (e - p < wanted)
                result = e >= q.lengthTicks ? rest : e - p;
            else
                result = wanted > rest ? rest : wanted;
        }
    }
    // Events go out with the sequence mutex free: a voice start takes the
    // engine lock, which comes first. They go straight to the slots, as the
    // live sequence sends them: the trigger modes filter played notes only,
    // and would drop a song's own note on its latching slot.
    for (uint32_t m : due)
        DispatchMidiEvent(m);
    // The render ends with the song, not with its last event.
    if (end && q.positionTick >= q.lengthTicks - 1e-6) {
        // The flag is cleared before the host is told, so a further call at the end finds both
        // flags down and AviSequenceEnded is not sent twice.
        if (r.renderActive) {
            r.renderActive = 0;
        } else if (r.aviActive) {
            r.aviActive = 0;
            GetRenderHost()->AviSequenceEnded();
        }
    }
    PostMainWindow(WM_PLAY_POSITION, static_cast<uintptr_t>(q.positionTick),
                   static_cast<intptr_t>(data_->bankNumber));
    return result;
}

// Fills the buffer piece by piece, cutting at events so that each one takes effect at its own
// place in the audio. Returns the bytes left over: 0 for a full buffer or unusable arguments, more
// when the song ended inside it, and all of them without an engine.
int32_t CSetupBank::RenderPieces(uint8_t* buffer, int32_t bytes, OutputChannel* channel,
                                 bool lock) {
    if (!buffer || bytes <= 0 || !channel)
        return 0;
    CSoundEngine* engine = GetMainEngine();
    if (!engine)
        return bytes;
    SetupSequence& q = data_->sequence;
    RenderRecord& r = channel->render;
    const uint32_t perSecond = FormatOf(channel).BytesPerSecond();
    const double d = GetTickDuration();
    // A piece is the 4-byte units between the sequence positions it spans:
    // the fractions of a unit are not lost at each cut, so a song renders to
    // the same bytes whichever requests it is pulled in.
    const auto units = [&](double tick) {
        // Ticks times microseconds per tick, as whole units from the song's start. At 5,000 us per
        // tick and 176,400 bytes per second a tick is 220.5 units: ticks 1 and 2 end at units 220
        // and 441, so the pieces are 220 and 221 long. The small addend keeps a product just under
        // a whole number from losing a unit.
        return static_cast<int64_t>(std::floor(tick * d * perSecond * 1e-6 / 4 + 1e-6));
    };
    int32_t remaining = bytes & ~3;
    uint8_t* out = buffer;
    while (remaining > 0) {
        const int32_t b = std::min<int32_t>(remaining, static_cast<int32_t>(r.blockBytes));
        // Bytes to microseconds to ticks: 1,764 bytes at 176,400 per second last 10,000 us, which
        // is 2 ticks of 5,000 us.
        const double wanted = b * 1e6 / perSecond / d;
        const double t = NextRenderStep(channel, wanted);
        const int64_t span = units(q.positionTick + t) - units(q.positionTick);
        // Rounding may yield a unit more than fits; the clamp keeps the mix inside the caller's
        // buffer.
        const int32_t piece = static_cast<int32_t>(std::clamp<int64_t>(span * 4, 0, remaining));
        // Events closer together than one unit give an empty piece: nothing is mixed, yet the
        // position still moves on to the next event.
        if (piece > 0) {
            if (lock) {
                // Taken for each piece, after NextRenderStep has released the sequence mutex, and
                // let go between pieces.
                std::lock_guard<std::recursive_mutex> engineLock(gEngineLock);
                engine->FillMasterBuffer(out, channel, static_cast<uint32_t>(piece));
            } else {
                engine->FillMasterBuffer(out, channel, static_cast<uint32_t>(piece));
            }
            NoteSound(r, out, static_cast<uint32_t>(piece));
            r.bytesRendered += static_cast<uint32_t>(piece);
            out += piece;
            remaining -= piece;
        }
        // Only now, because the span above is measured from the old position.
        q.positionTick += t;
        // The second condition catches a step that moved neither the position nor the buffer,
        // which would otherwise repeat forever.
        if (q.positionTick >= q.lengthTicks || (t <= 0 && piece <= 0)) {
            // What is left of the sequence goes out; the block ends here.
            NextRenderStep(channel, 0);
            // NextRenderStep leaves the flag up while events beyond the song's end are still
            // unsent, so it is lowered here too.
            r.renderActive = 0;
            break;
        }
    }
    return remaining;
}

int32_t CSetupBank::RenderBlock(uint8_t* buffer, int32_t bytes, OutputChannel* channel) {
    return RenderPieces(buffer, bytes, channel, false);
}

uint32_t ToWaveFrames(uint8_t* data, uint32_t bytes, uint32_t outputMode,
                      const OutputChannel* channel) {
    // Only a stereo mix in mode 4 is folded; anything else keeps its bytes and its count.
    if (outputMode != 4 || FormatOf(channel).channels != 2)
        return bytes;
    const uint32_t frames = bytes / 4;
    for (uint32_t i = 0; i < frames; ++i) {
        int16_t lr[2];
        std::memcpy(lr, data + 4 * i, 4);
        // Summed in 32 bits, since 30,000 + 30,000 does not fit in 16. The result goes to offset
        // 2i while reading is at 4i, so running forward never overwrites a pair not yet read.
        const auto mono = static_cast<int16_t>((int32_t{lr[0]} + lr[1]) / 2);
        std::memcpy(data + 2 * i, &mono, 2);
    }
    return frames * 2;
}

bool RenderToWave(CSetupBank* bank, const char* path) {
    CSoundEngine* engine = nullptr;
    OutputChannel* channel = nullptr;
    if (!path || !PrepareRender(bank, &engine, &channel))
        return false;
    char name[260];
    std::snprintf(name, sizeof name, "%s", path);
    ReplaceExtension(name, "wav");
    platform::MmioFile* file = OpenRenderFile(name, platform::kMmioCreate | platform::kMmioWrite);
    if (!file) {
        // Nothing is rendered, and the caller's box says why.
        ShowMmioError(platform::kMmioErrCannotOpen);
        return false;
    }
    RenderRecord& r = channel->render;
    r.fileHandle = file;
    // The file is opened and its header begun before StartRender, so a failure up to here has no
    // deck to stop and only the file to close.
    if (!BeginWaveFile(file, engine->GetOutputMode(), FormatOf(channel).rate)) {
        platform::MmioClose(file);
        r.fileHandle = nullptr;
        return false;
    }
    r.renderActive = 1;
    StartRender(engine, bank);
    std::vector<uint8_t> block(r.blockBytes);
    bool failed = false;
    // A deck stopped by anything but the song's end leaves the render short.
    bool cut = false;
    // renderActive is tested first: once the song has ended, Stopped is not called again and a
    // late Esc cannot turn a complete file into a cancelled one.
    while (r.renderActive && !Stopped(channel)) {
        if (bank->GetPlayState() == 0) {
            cut = true;
            break;
        }
        const int32_t left =
            bank->RenderPieces(block.data(), static_cast<int32_t>(block.size()), channel, true);
        const auto size = static_cast<int32_t>(block.size());
        // What was left over is taken off before folding, so a last block of 1,024 bytes with 256
        // left writes 768, or 384 in mono.
        const auto filled = static_cast<int32_t>(
            ToWaveFrames(block.data(), static_cast<uint32_t>(size - std::clamp(left, 0, size)),
                         engine->GetOutputMode(), channel));
        if (filled > 0 && WriteChunkData(file, block.data(), filled) != filled) {
            failed = true;
            break;
        }
    }
    StopRender(engine, bank, channel, failed);
    // A short write has shown its one message ("Schreibfehler").
    r.fileHandle = nullptr;
    // Runs after a stop or a failed write as well, so the partial file is also finished.
    const bool finished = FinishWaveFile(file);
    return finished && !failed && !cut && !gRenderCancelled;
}

bool RenderToAvi(CSetupBank* bank, const char* path) {
    CSoundEngine* engine = nullptr;
    OutputChannel* channel = nullptr;
    AviRenderOutput* avi = gAviOutput;
    if (!path || !PrepareRender(bank, &engine, &channel))
        return false;
    if (!avi) {
        MessageBoxStr(LoadResString(IDS_NO_RENDER_BACKEND));
        return false;
    }
    const RenderFormat f = FormatOf(channel);
    RenderRecord& r = channel->render;
    if (!avi->Open(path, f.rate, f.channels, &r.fileName))
        return false;
    r.aviActive = 1;
    StartRender(engine, bank);
    SetupSequence& q = bank->GetData()->sequence;
    // 25 frames per second give 40 ms. Rates under 1 count as 1, which also rules out a division
    // by zero.
    const double frameMs = 1000.0 / std::max(1.0, avi->FrameRate());
    double frameLeft = frameMs;
    // A frame's picture goes out with its first piece: it counts then, so
    // the last frame, cut short by the end, counts too.
    bool frameStarted = false;
    std::vector<uint8_t> audio(r.blockBytes);
    bool failed = false;
    bool cut = false;
    while (r.aviActive && !failed && !Stopped(channel)) {
        if (bank->GetPlayState() == 0) {
            cut = true;
            break;
        }
        const double d = bank->GetTickDuration();
        const double wanted = r.blockBytes * 1e6 / f.BytesPerSecond() / d;
        const double t = bank->NextRenderStep(channel, wanted);
        const double ms = std::trunc(t * d / 1000.0);
        // Whole 4-byte units, never more than the buffer holds: 23 ms at 176,400 bytes per second
        // is 4,057.2, cut to 4,056.
        const uint32_t bytes =
            std::min<uint32_t>(static_cast<uint32_t>(f.BytesPerSecond() * ms / 1000.0) & ~3u,
                               static_cast<uint32_t>(audio.size()));
        if (bytes > 0) {
            std::lock_guard<std::recursive_mutex> lock(gEngineLock);
            engine->FillMasterBuffer(audio.data(), channel, bytes);
            NoteSound(r, audio.data(), bytes);
        }
        q.positionTick += t;
        // The milliseconds in pieces of one frame, the rest of a frame
        // carried into the next step; each piece takes its share of audio.
        double msLeft = ms;
        uint32_t sent = 0;
        // With 40 ms frames, a fresh frame and a 50 ms step of 8,820 bytes, the first piece is 40
        // ms with 7,056 bytes and completes its frame. The second is 10 ms with the other 1,764
        // and leaves 30 ms of the next frame open.
        while (msLeft > 0 && !failed) {
            const double piece = std::min(msLeft, frameLeft);
            const bool completes = piece >= frameLeft;
            // The last piece takes whatever is unsent, so rounding the earlier shares down loses
            // no audio.
            uint32_t share =
                msLeft == piece ? bytes - sent : static_cast<uint32_t>(bytes * (piece / ms)) & ~3u;
            share = std::min(share, bytes - sent);
            failed = !avi->WriteFrame(audio.data() + sent, share, piece, completes);
            if (!failed && !frameStarted)
                ++r.framesWritten;
            frameStarted = !completes;
            sent += share;
            // Adds sample frames, a stereo share of 7,056 bytes counting 1,764, whereas
            // RenderPieces adds bytes to the same field.
            r.bytesRendered += share / (f.channels * 2);
            msLeft -= piece;
            frameLeft = completes ? frameMs : frameLeft - piece;
        }
        // Neither time nor sound came out of this step, so another round would not get further.
        if (t <= 0 && bytes == 0)
            break;
    }
    if (failed && !avi->FailureShown())
        MessageBoxStr(LoadResString(IDS_RENDER_WRITE_FAILED));
    StopRender(engine, bank, channel, failed);
    // Called into a variable of its own so that the output is closed even when the render failed
    // or was stopped.
    const bool closed = avi->Close();
    return closed && !failed && !cut && !gRenderCancelled;
}

bool EncodeSetup(CSetupBank* bank, EncodedFormat format, const char* path,
                 const EncoderSettings* settings) {
    EncoderBackend* encoder = gEncoder;
    if (!encoder) {
        MessageBoxStr(LoadResString(IDS_NO_RENDER_BACKEND));
        return false;
    }
    // The settings are settled before PrepareRender, so a cancelled dialog leaves the render
    // record as it was.
    EncoderSettings chosen;
    if (settings)
        chosen = *settings;
    else if (!encoder->AskSettings(format, &chosen))
        return false;
    CSoundEngine* engine = nullptr;
    OutputChannel* channel = nullptr;
    if (!path || !PrepareRender(bank, &engine, &channel))
        return false;
    char name[260];
    std::snprintf(name, sizeof name, "%s", path);
    ReplaceExtension(name, format == EncodedFormat::Mp3   ? "mp3"
                           : format == EncodedFormat::Wma ? "wma"
                                                          : "mpg");
    channel->render.renderActive = 1;
    StartRender(engine, bank);
    // The encoder drives the song from here, pulling blocks until one comes back short; the deck
    // must already be running.
    const bool done = encoder->Encode(format, name, FormatOf(channel).rate, chosen, bank, channel);
    StopRender(engine, bank, channel, !done);
    return done && !gRenderCancelled;
}

// After true, the caller owes one EndOfflineRender, since the engine stays busy until then. After
// false nothing was started.
bool BeginOfflineRender(CSetupBank* bank) {
    CSoundEngine* engine = nullptr;
    OutputChannel* channel = nullptr;
    if (!PrepareRender(bank, &engine, &channel))
        return false;
    channel->render.renderActive = 1;
    StartRender(engine, bank);
    return true;
}

// Looks up the engine and channel afresh, as BeginOfflineRender hands none out. An uncancelled
// render that stayed silent is reported here too.
void EndOfflineRender(CSetupBank* bank) {
    CSoundEngine* engine = GetMainEngine();
    OutputChannel* channel = engine ? engine->GetOutputChannel(0) : nullptr;
    if (bank && channel)
        StopRender(engine, bank, channel);
}

} // namespace studio
