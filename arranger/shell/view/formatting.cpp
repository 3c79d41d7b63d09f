/*
 * Turns counts and sample positions into display text in buffers the caller owns, builds project
 * titles and keeps a linked chain of strings. FormatPosition picks the format from the project's
 * time unit. Both time formats go through milliseconds first, while bar numbers are worked out
 * from tempo and beats.
 */
#include "arranger/shell/view/formatting.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "arranger/model/core/program_settings.h"
#include "arranger/model/project/arrangement/projekt_info.h"
#include "arranger/shell/host/project_window.h"

namespace {
constexpr int64_t kGroup = 1000;

// Milliseconds of a position; 64 bits, so hours of material do not wrap.
int64_t PositionMs(const ProjektInfo* p, int32_t position) {
    // Without a rate both time formats show zero instead of dividing by it.
    if (p->pi_Rate <= 0)
        return 0;
    return static_cast<int64_t>(position) * 1000 / p->pi_Rate;
}

// Groups of a non-negative count, highest first.
void FormatGroups(uint64_t count, const char* sign, char* text) {
    uint64_t groups[7] = {};
    int n = 0;
    // Groups are collected lowest first: 1234567 gives 567, 234 and 1, printed backwards as
    // 1.234.567. The loop runs at least once, so 0 prints as "0", and seven groups hold the 20
    // digits a 64-bit count can have.
    do {
        groups[n++] = count % kGroup;
        count /= kGroup;
    } while (count != 0 && n < 7);
    int at = std::snprintf(text, kFormatChars, "%s%llu", sign,
                           static_cast<unsigned long long>(groups[n - 1]));
    for (int i = n - 2; i >= 0 && at < kFormatChars; --i)
        at += std::snprintf(text + at, kFormatChars - at, ".%03llu",
                            static_cast<unsigned long long>(groups[i]));
}
} // namespace

void FormatThousands64(int64_t count, char* text) {
    // Negating in unsigned arithmetic keeps the lowest 64-bit value from overflowing.
    uint64_t magnitude =
        count < 0 ? 0 - static_cast<uint64_t>(count) : static_cast<uint64_t>(count);
    FormatGroups(magnitude, count < 0 ? "-" : "", text);
}

void FormatThousands(int32_t count, char* text) {
    FormatThousands64(count, text);
}

void FormatSampleMs(const ProjektInfo* projekt, int32_t position, char* text) {
    FormatThousands64(PositionMs(projekt, position), text);
    std::strcat(text, " ms");
}

void FormatSampleTime(const ProjektInfo* projekt, int32_t position, char* text) {
    int64_t ms = PositionMs(projekt, position);
    long long h = ms / 3600000;
    long long m = ms / 60000 - 60 * h;
    long long s = (ms / 1000) % 60;
    // The rest of the second is scaled to frames. At 25 frames, 3723480 ms gives 480 * 25 / 1000 =
    // 12 and the text 01:02:03:12.
    long long f = (ms % 1000) * TimeCodeFrameRate / 1000;
    if (h > 0)
        std::snprintf(text, kFormatChars, "%02lld:%02lld:%02lld:%02lld", h, m, s, f);
    else if (m <= 0)
        std::snprintf(text, kFormatChars, "%02lld:%02lld", s, f);
    else
        std::snprintf(text, kFormatChars, "%02lld:%02lld:%02lld", m, s, f);
}

int FormatBarNumber(const ProjektInfo* p, int32_t position, char* text, int zeroBased) {
    long long bar = 0;
    const int32_t beats = p->pi_BeatsPerBar;
    const int32_t ticksPerBeat = p->pi_TicksPerBeat;
    // If any timing field is unusable, bar stays 0 and the text is "1", or "0" when zero-based.
    if (p->pi_Rate > 0 && p->pi_Tempo > 0 && beats > 0 && ticksPerBeat > 0 &&
        p->pi_GridDivisions > 0) {
        // One millisecond is added, so a position just before a bar line already counts as the
        // next bar. At 44100 Hz, tempo 120 and 4 beats, sample 88199 becomes 2000.98 ms and shows
        // as bar 2.
        double t = static_cast<double>(position) * 1000.0 / p->pi_Rate + 1.0;
        double tempo = p->pi_Tempo;
        double bars = std::trunc(t * tempo / beats / 60000.0);
        long long ticks = static_cast<long long>(
            std::trunc(tempo * (t - beats * bars * 60000.0 / tempo) * ticksPerBeat / 60000.0));
        long long steps = ticks * p->pi_GridDivisions / ticksPerBeat / 4;
        long long back = static_cast<long long>(ticksPerBeat) * steps * 4 / p->pi_GridDivisions;
        // Moves the last tick of a bar into the next one. With 4 beats, 96 ticks per beat and 4
        // grid divisions, tick 383 gives steps 3 and back 288; 383 - 288 + 1 is 96, so 3 + 1
        // equals the beats.
        long long carry = beats == steps + ((ticks - back + 1) == ticksPerBeat ? 1 : 0) ? 1 : 0;
        bar = static_cast<long long>(bars) + carry;
    }
    return std::snprintf(text, kFormatChars, "%lld", zeroBased ? bar : bar + 1);
}

void FormatPosition(const ProjektInfo* p, int32_t position, char* text, int zeroBased) {
    switch (p->pi_TimeFormat) {
    case 1:
        FormatThousands(position, text);
        break;
    case 2:
        FormatSampleMs(p, position, text);
        break;
    case 3:
    case 4:
    case 5:
        FormatSampleTime(p, position, text);
        break;
    case 6:
        FormatBarNumber(p, position, text, zeroBased);
        break;
    default:
        break;
    }
}

int UpdateProjectInfoText(ProjektInfo* p) {
    if (p == nullptr)
        return 0;
    // A long name is cut at the title field's size.
    const std::string title =
        p->pi_Kind == KIND_PHYSICAL || p->pi_Kind == KIND_ARRANGEMENT
            ? std::string(p->pi_Name) + " " + std::to_string(p->pi_Rate) + " Hz"
            : " " + std::string(p->pi_Name) + " ";
    // The title is passed as an argument, so a percent sign in a name stays plain text.
    std::snprintf(p->pi_InfoText, sizeof p->pi_InfoText, "%s", title.c_str());
    SetProjectWindowTitle(p, p->pi_InfoText);
    return 1;
}

CStringChain::~CStringChain() {
    // Unlinked one by one, so a long chain does not recurse deeply.
    while (next_ != nullptr) {
        CStringChain* node = next_;
        next_ = node->next_;
        // Cleared before the delete, or the node's own destructor would delete the rest of the
        // chain too.
        node->next_ = nullptr;
        delete node;
    }
}

CStringChain* CStringChain::Grow(int n) {
    CStringChain* node = this;
    for (int i = 0; i < n; ++i) {
        // Missing nodes are created on the way, so the result is never null; n of 0 or less
        // returns this node.
        if (node->next_ == nullptr)
            node->next_ = new CStringChain;
        node = node->next_;
    }
    return node;
}

void CStringChain::SetAt(int k, const std::string& text) {
    // The head lives in its owner and cannot be replaced, so its text moves into a new second node
    // and the head takes the new text.
    if (k <= 0) {
        auto* moved = new CStringChain(std::move(text_));
        moved->next_ = next_;
        next_ = moved;
        text_ = text;
        return;
    }
    // Fills the chain up to node k first. Setting node 2 in a chain of only "a" therefore gives
    // "a", an empty node, the text, and one more empty node behind it.
    Grow(k);
    CStringChain* before = Grow(k - 1);
    auto* node = new CStringChain(text);
    node->next_ = before->next_;
    before->next_ = node;
}
