#pragma once

// The texts of counts, sizes and positions: dotted groups of three digits,
// milliseconds, time code, bar numbers, the choice by the project's display
// unit, the project title, and a small chain of strings.

#include <cstdint>
#include <string>

struct ProjektInfo;

// Text buffers of these functions hold at least this many characters.
inline constexpr int kFormatChars = 64;

// "." between groups of three digits; a negative count gets one minus sign
// before the groups of its absolute value.
void FormatThousands(int32_t count, char* text);
void FormatThousands64(int64_t count, char* text);
// Milliseconds with groups and " ms".
void FormatSampleMs(const ProjektInfo* projekt, int32_t position, char* text);
// hh:mm:ss:ff, mm:ss:ff or ss:ff at the program's time-code frame rate.
void FormatSampleTime(const ProjektInfo* projekt, int32_t position, char* text);
// The bar the position lies in, counted from 1 (from 0 when zeroBased); the
// last tick before a bar line shows as the next bar. Returns the length.
int FormatBarNumber(const ProjektInfo* projekt, int32_t position, char* text, int zeroBased);
// By the project's display unit (1 samples, 2 ms, 3 to 5 time code, 6 bars);
// any other unit leaves the text as it was.
void FormatPosition(const ProjektInfo* projekt, int32_t position, char* text, int zeroBased);
// "NAME RATE Hz" for sample projects and arrangements, " NAME " otherwise,
// into pi_InfoText and the title of the project's window. 0 without project.
int UpdateProjectInfoText(ProjektInfo* projekt);

// A singly linked chain of texts whose head lives in its owner.
class CStringChain {
public:
    CStringChain() = default;
    explicit CStringChain(std::string text) : text_(std::move(text)) {}
    ~CStringChain();
    CStringChain(const CStringChain&) = delete;
    CStringChain& operator=(const CStringChain&) = delete;

    // The n-th node after this one, appending empty nodes where the chain ends.
    CStringChain* Grow(int n);
    // Inserts the text as node k; the former node k and those after it move on.
    void SetAt(int k, const std::string& text);

    const std::string& Text() const { return text_; }
    CStringChain* Next() const { return next_; }

private:
    std::string text_;
    CStringChain* next_ = nullptr;
};
