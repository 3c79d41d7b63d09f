/*
 * Copies and zeroes memory, either in 4-byte words or, for large blocks on x86, with SSE stores
 * that bypass the cache. FastCopy and FastFill ask TakesStreamingPath on each call, which reads
 * the flags in gProcessorInfo, so a change made through SetSseOptimisation applies from the next
 * call. Both paths finish the odd bytes one at a time, so any count that reaches them is covered
 * exactly.
 */
#include "studio/engine/program/fast_memory.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <emmintrin.h>
#include <xmmintrin.h>
#define BRIVIO_HAVE_SSE 1
#endif

namespace {

constexpr std::size_t kPage = 4096;
constexpr std::size_t kLine = 32;

void PlainCopy(uint8_t* d, const uint8_t* s, std::size_t count) {
    std::size_t words = count / 4;
    for (std::size_t i = 0; i < words; ++i, d += 4, s += 4)
        std::memcpy(d, s, 4);
    for (std::size_t i = 0; i < count % 4; ++i)
        *d++ = *s++;
}

void PlainFill(uint8_t* d, std::size_t count) {
    const uint32_t zero = 0;
    std::size_t words = count / 4;
    for (std::size_t i = 0; i < words; ++i, d += 4)
        std::memcpy(d, &zero, 4);
    for (std::size_t i = 0; i < count % 4; ++i)
        *d++ = 0;
}

#ifdef BRIVIO_HAVE_SSE
// Loads accept any source address, but the streaming stores fault unless d is 16-byte aligned.
inline void CopyLine(uint8_t* d, const uint8_t* s) {
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16));
    _mm_stream_si128(reinterpret_cast<__m128i*>(d), a);
    _mm_stream_si128(reinterpret_cast<__m128i*>(d + 16), b);
}

inline void PrefetchLines(const uint8_t* s, std::size_t bytes) {
    for (std::size_t i = 0; i < bytes; i += kLine)
        _mm_prefetch(reinterpret_cast<const char*>(s + i), _MM_HINT_NTA);
}

inline uint32_t Touch(const uint8_t* s) {
    uint32_t word;
    std::memcpy(&word, s, 4);
    return word;
}

// Byte copies first align d; count must cover them, or the unsigned subtraction wraps. With d 5
// past a 16-byte boundary and count 5000, the head is 11 bytes, leaving 4989: one page, 27 lines
// of 32 and a 29-byte tail.
void StreamingCopy(uint8_t* d, const uint8_t* s, std::size_t count) {
    std::size_t misalign = reinterpret_cast<uintptr_t>(d) % 16;
    if (misalign) {
        std::size_t head = 16 - misalign;
        for (std::size_t i = 0; i < head; ++i)
            *d++ = *s++;
        count -= head;
    }
    std::size_t pages = count / kPage;
    std::size_t rest = count % kPage;
    // Volatile keeps the compiler from dropping the touching reads, whose values are otherwise
    // unused.
    volatile uint32_t sink = 0;
    for (std::size_t p = 0; p < pages; ++p) {
        // Touch this page and the next to load the address translation.
        sink = sink + Touch(s);
        // Touch reads 4 bytes, so after the last full page it needs at least that many left in the
        // source.
        if (p + 1 < pages || rest >= 4)
            sink = sink + Touch(s + kPage);
        PrefetchLines(s, kPage);
        for (std::size_t i = 0; i < kPage; i += kLine)
            CopyLine(d + i, s + i);
        d += kPage;
        s += kPage;
    }
    std::size_t lines = rest / kLine;
    PrefetchLines(s, lines * kLine);
    for (std::size_t i = 0; i < lines; ++i, d += kLine, s += kLine)
        CopyLine(d, s);
    for (std::size_t i = 0; i < rest % kLine; ++i)
        *d++ = *s++;
    // Streaming stores are weakly ordered; the fence makes them visible before any store that
    // follows.
    _mm_sfence();
}

// Aligns d as StreamingCopy does, with the same need for count to cover the head.
void StreamingFill(uint8_t* d, std::size_t count) {
    std::size_t misalign = reinterpret_cast<uintptr_t>(d) % 16;
    if (misalign) {
        std::size_t head = 16 - misalign;
        for (std::size_t i = 0; i < head; ++i)
            *d++ = 0;
        count -= head;
    }
    const __m128i zero = _mm_setzero_si128();
    std::size_t lines = count / kLine;
    for (std::size_t i = 0; i < lines; ++i, d += kLine) {
        _mm_stream_si128(reinterpret_cast<__m128i*>(d), zero);
        _mm_stream_si128(reinterpret_cast<__m128i*>(d + 16), zero);
    }
    for (std::size_t i = 0; i < count % kLine; ++i)
        *d++ = 0;
    _mm_sfence();
}
#endif

} // namespace

void SetSseOptimisation(bool intelPiii) {
    gProcessorInfo.useSse = gProcessorInfo.hasSse && intelPiii ? 1 : 0;
}

bool TakesStreamingPath(std::size_t count) {
#ifdef BRIVIO_HAVE_SSE
    return gProcessorInfo.useSse && gProcessorInfo.sseUsable && count >= kStreamingThreshold;
#else
    (void)count;
    return false;
#endif
}

// The ranges must not overlap: copying runs forward, so a destination 4 bytes above the source
// would repeat the first word.
void FastCopy(void* destination, const void* source, std::size_t count) {
    auto* d = static_cast<uint8_t*>(destination);
    const auto* s = static_cast<const uint8_t*>(source);
#ifdef BRIVIO_HAVE_SSE
    if (TakesStreamingPath(count)) {
        StreamingCopy(d, s, count);
        return;
    }
#endif
    PlainCopy(d, s, count);
}

void FastFill(void* destination, std::size_t count) {
    auto* d = static_cast<uint8_t*>(destination);
#ifdef BRIVIO_HAVE_SSE
    if (TakesStreamingPath(count)) {
        StreamingFill(d, count);
        return;
    }
#endif
    PlainFill(d, count);
}
