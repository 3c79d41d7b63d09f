/*
 * Turns typed times into sample counts in two stages: characters become integers held at the
 * 32-bit limits, then the fields are summed as milliseconds and scaled by the project's rate. Time
 * codes and musical positions are split at the colons and read from the right, so the smallest
 * unit comes first and the larger ones may be left out. SamplesFromTimeCode also depends on a
 * program-wide value, the frame rate.
 */
#include "arranger/tools/time_parsers.h"

#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "arranger/model/core/program_settings.h"
#include "arranger/model/project/arrangement/projekt_info.h"

namespace {

constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
constexpr int64_t kMin = std::numeric_limits<int32_t>::min();

int32_t Held(int64_t v) {
    return static_cast<int32_t>(v > kMax ? kMax : v < kMin ? kMin : v);
}

int32_t HeldDouble(double v) {
    if (!(v == v))
        return 0;
    v = std::trunc(v);
    if (v >= double(kMax))
        return static_cast<int32_t>(kMax);
    if (v <= double(kMin))
        return static_cast<int32_t>(kMin);
    return static_cast<int32_t>(v);
}

// The C library's reading of a decimal number (blanks, a sign, digits up to
// the first other character), held inside 32 bits.
int32_t ReadNumber(const char* s) {
    while (std::isspace(static_cast<unsigned char>(*s)))
        ++s;
    bool negative = false;
    if (*s == '+' || *s == '-')
        negative = *s++ == '-';
    int64_t v = 0;
    // Once v has passed the limit further digits are skipped without being added, so v stays below
    // 2.2e10 and cannot overflow 64 bits.
    for (; std::isdigit(static_cast<unsigned char>(*s)); ++s)
        v = v > kMax ? v : v * 10 + (*s - '0');
    return Held(negative ? -v : v);
}

// The numbers after each ':' of ":" + text, from the right.
std::vector<int32_t> FieldsFromRight(const char* text) {
    // The added colon gives even an empty or null text one field, so the result is never empty.
    std::string t = std::string(":") + (text != nullptr ? text : "");
    std::vector<int32_t> fields;
    for (size_t i = t.size(); i-- > 0;) {
        if (t[i] != ':')
            continue;
        fields.push_back(ReadNumber(t.c_str() + i + 1));
        t.resize(i);
    }
    return fields;
}

int32_t SamplesAt(const ProjektInfo* p, double ms) {
    if (p == nullptr || p->pi_Rate <= 0)
        return 0;
    return HeldDouble(ms * p->pi_Rate * 0.001);
}

// Bars, beats and ticks are held at 16 bits before they are multiplied: a typed bar of 99999999999
// counts as 32767.
int16_t Cut16(int64_t v) {
    return static_cast<int16_t>(v > INT16_MAX ? INT16_MAX : v < INT16_MIN ? INT16_MIN : v);
}

} // namespace

int32_t ParseDigitsOnly(const char* text) {
    int64_t v = 0;
    for (const char* s = text != nullptr ? text : ""; *s; ++s)
        if (std::isdigit(static_cast<unsigned char>(*s)))
            v = v > kMax ? v : v * 10 + (*s - '0');
    return Held(v);
}

int32_t SamplesFromMilliseconds(const ProjektInfo* project, const char* text) {
    return SamplesAt(project, ParseDigitsOnly(text));
}

int32_t SamplesFromTimeCode(const ProjektInfo* project, const char* text) {
    // Slot 0 stands for the frames, whose length depends on the frame rate and is worked out in
    // the loop.
    static constexpr int64_t kFieldMs[] = {0, 1000, 60000, 3600000};
    // A minus in front makes the whole time code negative, not only its
    // first field ("-0:0:1:0" is a second before the start).
    const char* t = text != nullptr ? text : "";
    while (std::isspace(static_cast<unsigned char>(*t)))
        ++t;
    const bool negative = *t == '-';
    if (negative)
        ++t;
    const std::vector<int32_t> fields = FieldsFromRight(t);
    int64_t ms = 0;
    for (size_t i = 0; i < fields.size() && i < 4; ++i) {
        // The division is in whole numbers: 12 frames at 25 are 480 ms. A frame rate of 0 or less
        // drops the frames, while seconds, minutes and hours still count.
        if (i == 0)
            ms = TimeCodeFrameRate > 0 ? int64_t{fields[0]} * 1000 / TimeCodeFrameRate : 0;
        else
            ms += int64_t{fields[i]} * kFieldMs[i];
    }
    return SamplesAt(project, Held(negative ? -ms : ms));
}

int32_t SamplesFromMusicalPosition(const ProjektInfo* project, const char* text, bool isLength) {
    if (project == nullptr || project->pi_Tempo <= 0 || project->pi_TicksPerBeat <= 0 ||
        project->pi_Rate <= 0)
        return 0;
    const double tempo = project->pi_Tempo;
    const std::vector<int32_t> fields = FieldsFromRight(text);
    // The first bar and beat of a position are numbered 1, so 1 is taken off both; ticks start at
    // 0 either way. Being 64-bit, it also keeps the subtraction from overflowing at the lowest
    // 32-bit number.
    const int64_t from = isLength ? 0 : 1;
    double ms = 0;
    for (size_t i = 0; i < fields.size() && i < 3; ++i) {
        if (i == 0)
            ms = Cut16(fields[0]) * 60000.0 / project->pi_TicksPerBeat / tempo;
        else if (i == 1)
            ms += Cut16(fields[1] - from) * 60000.0 / tempo;
        else
            ms += double(project->pi_BeatsPerBar) * Cut16(fields[2] - from) * 60000.0 / tempo;
    }
    // Written as a negation so that NaN gives 0 as well.
    if (!(ms > 0))
        return 0;
    return SamplesAt(project, ms);
}
