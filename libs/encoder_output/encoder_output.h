#pragma once

// The one encoder output file: the block encoders write their stream
// through these, one file at a time.

#include <cstdint>

// 0 on success, -1 when the file cannot be created (a Windows-1252 path).
int OpenEncoderOutput(const char* path);
// Writes *length bytes and stores how many went out: 0 when all did, -13
// otherwise (no file open, a short write).
int WriteEncoderOutput(const void* data, int32_t* length);
// Closes the file and forgets it; 0 when the close succeeded.
int CloseEncoderOutput();
