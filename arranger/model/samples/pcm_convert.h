#pragma once

// Conversions between the layouts in which sample data arrives or leaves
// (interleaved stereo, unsigned 8-bit, byte-swapped 16-bit, fewer than 16
// bits) and the one-channel signed layouts the program keeps and mixes. They
// work on caller buffers and never allocate, so the mixer may call them on the
// output timer thread. Counts are frames for the 8-bit routines and 16-bit
// values (both channels together) for the 16-bit ones.

#include <cstdint>

struct SampleInfo;

void SplitStereo8(const uint8_t* source, uint8_t* left, uint8_t* right, int32_t frames);
// Adds 0x80 to each byte: unsigned bytes become signed ones.
void SplitStereo8Signed(const uint8_t* source, uint8_t* left, uint8_t* right, int32_t frames);
// Each value has its two bytes exchanged; values / 2 frames.
void SplitStereo16Swap(const int16_t* source, int16_t* left, int16_t* right, int32_t values);
void JoinStereo16Swap(int16_t* out, const int16_t* left, const int16_t* right, int32_t values);
void JoinStereo8(const uint8_t* left, const uint8_t* right, uint8_t* out, int32_t frames);
// Adds 0x80 to each byte: signed bytes become unsigned ones.
void JoinStereo8Unsigned(const uint8_t* left, const uint8_t* right, uint8_t* out, int32_t frames);

// Scales values of the sample's si_Bits up to 16 bits (shift left by 16 minus
// si_Bits); a 16-bit sample is copied as it is.
void ExpandBytesTo16(const SampleInfo* sample, const int8_t* source, int16_t* out, int32_t values);
void ExpandWordsTo16(const SampleInfo* sample, const int16_t* source, int16_t* out, int32_t values);
