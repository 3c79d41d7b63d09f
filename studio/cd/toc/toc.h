#pragma once

// The table of contents of a CD to be written: a circular list of entries in
// ascending byte position from the start of the program area (track starts
// with their pauses, further index points, spans of audio data), the TOC
// text it is written as, and the line store its reader uses.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/cd/cd_recorder.h"

namespace studio {

class CToc;
class CTocText;
class CCdRecorder;
class CdrBar;

// The audio a TOC is written from, in the program's order: count bytes into
// buffer, or with no buffer count bytes passed over; the bytes delivered.
class CdAudioSource {
public:
    virtual ~CdAudioSource() = default;
    virtual uint32_t Render(void* buffer, uint32_t count) = 0;
    // Back to the start of the audio for the next copy of a disc; false
    // when the source cannot start again.
    virtual bool Rewind() { return true; }
};

inline constexpr uint32_t kSectorBytes = 2352;
inline constexpr uint32_t kSampleBytes = 4;
inline constexpr char kTocHeaderLine[] = "TABLE OF CONTENTS (TOC) FILE";
inline constexpr char kTocVendorLine[] = "Kelvor Ondral CD-R";

class CTocEntry {
public:
    enum Kind : int32_t { kHead = 0, kIndex = 1, kSubIndex = 2, kFile = 3 };

    explicit CTocEntry(CToc* owner, int32_t kind);
    // Unlinks the entry.
    virtual ~CTocEntry();
    CTocEntry(const CTocEntry&) = delete;
    CTocEntry& operator=(const CTocEntry&) = delete;

    // Appends the entry's lines; false when the writer refused them.
    virtual bool WriteLine(CTocText& writer) const;
    // Reads the entry from one line and places it into the list.
    virtual bool ParseLine(const std::string& line, uint16_t lineNumber);
    // Splits the entry at a position inside its span: the entry a new entry
    // at that position goes after, or null.
    virtual CTocEntry* SplitAt(uint32_t position);
    // Sends the entry's audio and silence to the recorder while a session
    // is written.
    virtual bool WriteData();
    // The silence from the entry's end to the next entry.
    bool WriteGap();

    // Unlinks the node if linked, then links it after entry.
    void InsertAfter(CTocEntry* entry);
    void Unlink();
    bool linked() const { return next != this; }

    CTocEntry* prev;
    CTocEntry* next;
    CToc* owner;
    int32_t kind;
    uint32_t length = 0;   // bytes
    uint32_t position = 0; // bytes
};

class CTocIndex : public CTocEntry {
public:
    explicit CTocIndex(CToc* owner) : CTocEntry(owner, kIndex) {}
    ~CTocIndex() override;
    bool WriteLine(CTocText& writer) const override;
    bool ParseLine(const std::string& line, uint16_t lineNumber) override;
    // A whole sector strictly inside the pause starts a second index.
    CTocEntry* SplitAt(uint32_t position) override;
    bool WriteData() override;
    // Reads a PAUSE line and moves the pause onto the index behind it.
    bool ParsePauseLine(const std::string& line, uint16_t lineNumber);

    // Into the index chain after the given index, or first with none.
    void ChainInsert(CTocIndex* after);
    void ChainRemove();

    int32_t copyProtected = 0;
    int32_t copyGeneration = 0;
    int32_t preEmphasis = 0;
    char isrc[13] = {};
    int32_t pauseHoldsAudio = 0;
    int32_t pauseReplaced = 0;
    std::string title;
    CTocIndex* chainPrev = nullptr;
    CTocIndex* chainNext = nullptr;
};

class CTocSubIndex : public CTocEntry {
public:
    explicit CTocSubIndex(CToc* owner) : CTocEntry(owner, kSubIndex) {}
    bool WriteLine(CTocText& writer) const override;
    bool ParseLine(const std::string& line, uint16_t lineNumber) override;

    std::string title;
};

class CTocFile : public CTocEntry {
public:
    explicit CTocFile(CToc* owner) : CTocEntry(owner, kFile) {}
    bool WriteLine(CTocText& writer) const override;
    bool ParseLine(const std::string& line, uint16_t lineNumber) override;
    // The rest of the span from position becomes a second file.
    CTocEntry* SplitAt(uint32_t position) override;
    bool WriteData() override;

    std::string source;
    uint32_t dataLength = 0; // bytes of the source
    uint32_t offset = 0;     // bytes
    int32_t msbFirst = 0;
    uint32_t from = 0; // samples
    uint32_t to = 0;
    int32_t skip = 0;
};

// The head of the list; deleting it deletes every entry.
class CToc : public CTocEntry {
public:
    CToc() : CTocEntry(this, kHead) {}
    ~CToc() override;

    // Checks the TOC against the recorder and makes the session descriptor
    // the recorder accepted; false (told to the user) otherwise.
    bool PrepareSession(CCdRecorder& recorder, const platform::RecorderConf& conf, CdrBar* bar);
    // Writes every entry and closes the session; false after any failure,
    // the track still closed.
    bool WriteSession(CCdRecorder& recorder, const platform::RecorderConf& conf, CdrBar* bar);
    bool GetWriteBuffer(uint8_t** buffer, uint32_t* size);
    bool WriteAudio(const void* bytes, uint32_t count);
    bool WriteSilence(uint32_t count);
    bool CloseTrack();
    void AbortWrite();
    void StepProgress();
    void SetAudioSource(CdAudioSource* source) { audioSource = source; }
    const platform::SessionDescriptor* descriptor() const { return descriptor_.get(); }
    bool isWriting() const { return recorder_ != nullptr; }
    uint32_t capabilities() const { return capabilities_; }

    CdAudioSource* audioSource = nullptr;

    // Adds delta bytes to the position of entry and of every entry after it.
    void ShiftFrom(CTocEntry* entry, int64_t delta);
    // The entries in order: first() is null for an empty TOC.
    CTocEntry* first() const { return next != this ? next : nullptr; }
    CTocEntry* after(const CTocEntry* e) const { return e->next != this ? e->next : nullptr; }

    uint16_t startIndex = 1;
    uint32_t lastSector = 0;
    uint8_t lastSessionMode = 0; // 0 finalise, 1 close the session, 2 leave it open
    CTocIndex* firstIndex = nullptr;
    std::string title;
    char catalog[14] = {};

private:
    void ReleaseWrite();
    bool FailPrepare();

    std::unique_ptr<platform::SessionDescriptor> descriptor_;
    CCdRecorder* recorder_ = nullptr;
    uint32_t capabilities_ = 0;
    int track_ = -1;
    uint8_t* buffer_ = nullptr;
    uint32_t bufferSize_ = 0;
    uint64_t trackBytes_ = 0;
    uint64_t nextMark_ = 0;
    uint64_t step_ = 0;
    CdrBar* bar_ = nullptr;
};

// Exchanges the two bytes of every 16-bit value.
void SwapBytes16(void* buffer, size_t bytes);

// Appends the TOC's text to the writer, the two header lines first when
// asked; false at the first line the writer refuses.
bool WriteTocText(const CToc& toc, CTocText& writer, bool withHeader);
// mm:ss:ff of a sector count, '+' standing for the hundreds of minutes;
// returns 8, the text's length.
int FormatMsf(uint32_t sectors, char buffer[9]);
// A text between double quotes, a quote inside written twice.
std::string QuoteTocText(const std::string& text);

// The reader's lines by line number, in ascending order.
class CTrackItemList {
public:
    CTrackItemList();
    ~CTrackItemList();
    CTrackItemList(const CTrackItemList&) = delete;
    CTrackItemList& operator=(const CTrackItemList&) = delete;

    struct Item {
        std::string text;
        Item* prev;
        Item* next;
        uint16_t key;
    };

    // 0 for key 0 and for a key there already (its text is replaced), 1 for
    // a new line.
    int Insert(const std::string& text, uint16_t key);
    Item* Find(uint16_t key) const;
    int Remove(uint16_t key);
    Item* First();
    Item* Next();
    int count() const { return count_; }

private:
    Item head_;
    Item* cursor_ = nullptr;
    int count_ = 0;
};

} // namespace studio
