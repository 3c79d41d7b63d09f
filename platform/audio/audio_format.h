#pragma once

// Formats, device capabilities, result codes and buffer headers shared by the
// sound output and input devices.

#include <atomic>
#include <cstdint>
#include <string>

namespace platform {

// A PCM format as the callers build it: format tag 1, 8 or 16 bits.
struct WaveFormat {
    uint16_t formatTag = 1;
    uint16_t channels = 2;
    uint32_t samplesPerSec = 44100;
    uint32_t avgBytesPerSec = 44100 * 4;
    uint16_t blockAlign = 4;
    uint16_t bitsPerSample = 16;
};

WaveFormat MakePcmFormat(uint32_t rate, uint16_t channels, uint16_t bits);

// True for a consistent PCM format the layer can play or record: tag 1, one
// or two channels, 8 or 16 bits, 1,000 to 192,000 Hz, block align and bytes
// per second matching.
bool IsPlayablePcm(const WaveFormat& format);

// Format bits of AudioDeviceCaps::formats, bit = rate index x 4 + (16-bit ? 2
// : 0) + (stereo ? 1 : 0) with rate index 0, 1, 2 for 11,025, 22,050 and
// 44,100 Hz: bit 0 is 11.025 kHz 8-bit mono, bit 11 44.1 kHz 16-bit stereo.
uint32_t StandardFormatBit(uint32_t rate, uint16_t bits, uint16_t channels);
inline constexpr uint32_t kAllStandardFormats = 0xFFF;

// Support flags of AudioDeviceCaps::support.
inline constexpr uint32_t kAudioCapsPitch = 0x1;
inline constexpr uint32_t kAudioCapsPlaybackRate = 0x2;
inline constexpr uint32_t kAudioCapsVolume = 0x4;
inline constexpr uint32_t kAudioCapsLrVolume = 0x8;
inline constexpr uint32_t kAudioCapsSync = 0x10;

struct AudioDeviceCaps {
    std::string name;
    uint16_t manufacturerId = 0;
    uint16_t productId = 0;
    uint32_t driverVersion = 0x0100; // major in the high byte, minor in the low byte
    uint32_t formats = 0;            // standard format bits
    uint16_t channels = 2;
    uint32_t support = 0;
};

// Result codes of the device calls; 0 is success.
enum AudioError : int {
    kAudioOk = 0,
    kAudioErrGeneric = 1,
    kAudioErrBadDevice = 2,
    kAudioErrAllocated = 4,
    kAudioErrInvalidHandle = 5,
    kAudioErrNoDriver = 6,
    kAudioErrNoMemory = 7,
    kAudioErrInvalidParam = 11,
    kAudioErrBadFormat = 32,
    kAudioErrStillPlaying = 33,
    kAudioErrUnprepared = 34,
};

// The system's text for a result code (Windows-1252), at most 300 characters.
std::string AudioErrorText(int code);

// Flags of WaveBuffer::flags.
inline constexpr uint32_t kWaveBufferDone = 0x1;
inline constexpr uint32_t kWaveBufferPrepared = 0x2;
inline constexpr uint32_t kWaveBufferInQueue = 0x10;

// One buffer handed to an output or input device. The caller owns it and its
// data; between write/addBuffer and its done notice the device owns the
// contents. flags is written by the device thread and may be read by the
// caller at any time (the done bit).
struct WaveBuffer {
    uint8_t* data = nullptr;
    uint32_t bufferLength = 0;  // bytes
    uint32_t bytesRecorded = 0; // input: bytes filled when returned
    uintptr_t user = 0;         // the caller's word
    std::atomic<uint32_t> flags{0};
    uint32_t loops = 0;
};

// Messages posted to the notification target. wparam is the device object
// (WaveOut* or WaveIn*), lparam the WaveBuffer*.
inline constexpr uint32_t kMsgWaveOutDone = 0x3BD;
inline constexpr uint32_t kMsgWaveInData = 0x3C0;

} // namespace platform
