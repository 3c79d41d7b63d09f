// A small host that loads the plug-in file from the build tree's Synth folder
// and drives it as the arranger does: records allocated zero-filled, the
// state chunk read and written through the host's own file layer, blocks
// rendered at the host's position, tempo and rate.

#include "platform/mmio/mmio.h"
#include "platform/plugin/plugin.h"
#include "synth/host_record.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/testing/test_name.h"
#include <unistd.h>

namespace {

// Every state file in these tests nests this chunk in a RIFF container of form type kForm, and
// reading looks for both codes again, so writer and reader must use the same pair.
const platform::FourCC kSynt = platform::MakeFourCC('s', 'y', 'n', 't');
const platform::FourCC kForm = platform::MakeFourCC('Z', 'O', 'R', 'P');

const std::string kPluginPath = std::string(BRIVIO_BINARY_DIR) + "/bin/Synth/Ravlin.syn";

// Adapts the host's file layer to the callback shape the record wants: sh_File travels as a plain
// pointer and is cast back here, so it must hold an MmioFile whenever this callback is installed.
int32_t HostRead(void* file, void* buffer, int32_t count) {
    return platform::MmioRead(static_cast<platform::MmioFile*>(file), buffer, count);
}

int32_t HostWrite(void* file, const void* data, int32_t count) {
    return platform::MmioWrite(static_cast<platform::MmioFile*>(file), data, count);
}

// Answers 1 to every notice without looking at it, so no test depends on what the plug-in reports.
int16_t HostCallback(int32_t, TSynthNotice*) {
    return 1;
}

using Record = std::unique_ptr<TSynthHostRecord>;

// Each test loads the plug-in afresh, works through raw record pointers handed out by Open, and
// leaves the closing to TearDown. The helpers send messages through one entry point; LoadState and
// SaveState lend the record a file only for the length of one message.
class SynthHost : public ::testing::Test {
protected:
    void SetUp() override {
        // A failed assertion here ends SetUp and skips the test body, but TearDown still runs.
        // That is harmless because open_ is then empty and the null entry_ is never called.
        ASSERT_TRUE(library_.load(kPluginPath)) << library_.error();
        entry_ = library_.function<TSynthEntry>(kSynthEntryName);
        ASSERT_NE(entry_, nullptr);
        // The process id and test name keep test processes running side by side from sharing a
        // folder that one of them would delete.
        dir_ = std::filesystem::path(::testing::TempDir()) /
               ("ravlin_" + std::to_string(::getpid()) + "_" + platform::testing::TestFileName());
        std::filesystem::create_directories(dir_);
    }

    void TearDown() override {
        for (Record& r : open_) {
            // A record whose instance is null was refused or already closed by its test; a second
            // close would only answer 0.
            if (r->sh_Instance) {
                entry_(kSynthMsgHideEditor, r.get());
                entry_(kSynthMsgClose, r.get());
            }
        }
        std::filesystem::remove_all(dir_);
    }

    int16_t Send(int32_t message, TSynthHostRecord* record) { return entry_(message, record); }

    static Record NewRecord() {
        Record r = std::make_unique<TSynthHostRecord>();
        // Tests compare whole records with memcmp, so every byte, padding included, needs a
        // defined value before the fields are set.
        std::memset(r.get(), 0, sizeof(TSynthHostRecord));
        r->sh_Size = kSynthHostRecordSize;
        r->sh_Owner = r.get();
        r->sh_Callback = HostCallback;
        // The fourth entry is twice the third, 2 * 44100 = 88200; Render keeps the same relation
        // when it changes the rate.
        r->sh_Format = {1, 1, 44100, 88200, 2, 16};
        r->sh_RefCount = 1;
        return r;
    }

    // Keeps the record so that TearDown closes what a test left open.
    TSynthHostRecord* Open(Record r = NewRecord()) {
        // The answer is not checked, so a caller that needs an instance must test sh_Instance
        // itself. Moving the unique_ptr into open_ afterwards leaves the record at the address the
        // plug-in has just seen.
        Send(kSynthMsgOpen, r.get());
        open_.push_back(std::move(r));
        return open_.back().get();
    }

    std::string Path(const char* name) const { return (dir_ / name).string(); }

    // A project-like file whose state chunk holds the given bytes.
    std::string WriteStateFile(const std::vector<uint8_t>& bytes) {
        // The name is the same on each call, so a test that loads twice reuses one file and must
        // not expect the earlier one to survive.
        const std::string path = Path("in.prj");
        platform::MmioFile* f =
            platform::MmioOpen(path.c_str(), platform::kMmioCreate | platform::kMmioReadWrite);
        EXPECT_NE(f, nullptr);
        platform::MmioChunk riff{};
        riff.formType = kForm;
        EXPECT_EQ(platform::MmioCreateChunk(f, &riff, platform::kMmioCreateRiff), 0);
        platform::MmioChunk synt{};
        synt.id = kSynt;
        EXPECT_EQ(platform::MmioCreateChunk(f, &synt, 0), 0);
        EXPECT_EQ(platform::MmioWrite(f, bytes.data(), static_cast<int32_t>(bytes.size())),
                  static_cast<int32_t>(bytes.size()));
        // Chunks are left innermost first. The size was zero when the chunk was created, and
        // ascending is what puts the real length in the header, which LoadState later reads as
        // synt.size.
        EXPECT_EQ(platform::MmioAscend(f, &synt, 0), 0);
        EXPECT_EQ(platform::MmioAscend(f, &riff, 0), 0);
        platform::MmioClose(f);
        return path;
    }

    // A failed ASSERT in this helper returns only from the helper; the calling test carries on
    // with the state it had before.
    void LoadState(TSynthHostRecord* r, const std::vector<uint8_t>& bytes) {
        const std::string path = WriteStateFile(bytes);
        platform::MmioFile* f = platform::MmioOpen(path.c_str(), platform::kMmioRead);
        ASSERT_NE(f, nullptr);
        platform::MmioChunk riff{}, synt{};
        riff.formType = kForm;
        ASSERT_EQ(platform::MmioDescend(f, &riff, nullptr, platform::kMmioFindRiff), 0);
        synt.id = kSynt;
        // Descending leaves the file at the first data byte of the chunk, which is where the
        // plug-in starts reading through HostRead.
        ASSERT_EQ(platform::MmioDescend(f, &synt, &riff, platform::kMmioFindChunk), 0);
        r->sh_File = f;
        r->sh_FileRead = HostRead;
        // The length comes from the chunk, not from the size of a full state, so a test can offer
        // 20 or 1200 bytes and see how the plug-in copes.
        r->sh_StateSize = static_cast<int32_t>(synt.size);
        EXPECT_EQ(Send(kSynthMsgLoadState, r), 1);
        // Cleared before the file is closed, so that the record never carries a pointer to a
        // closed file into the next message.
        r->sh_File = nullptr;
        platform::MmioClose(f);
    }

    // The state chunk that message 6 writes, read back from the file.
    std::vector<uint8_t> SaveState(TSynthHostRecord* r) {
        const std::string path = Path("out.prj");
        platform::MmioFile* f =
            platform::MmioOpen(path.c_str(), platform::kMmioCreate | platform::kMmioReadWrite);
        // EXPECT rather than ASSERT, because ASSERT can't be used in a function that returns a
        // value.
        EXPECT_NE(f, nullptr);
        platform::MmioChunk riff{}, synt{};
        riff.formType = kForm;
        EXPECT_EQ(platform::MmioCreateChunk(f, &riff, platform::kMmioCreateRiff), 0);
        synt.id = kSynt;
        EXPECT_EQ(platform::MmioCreateChunk(f, &synt, 0), 0);
        // The file now stands just behind the new chunk's header, so whatever the plug-in writes
        // becomes the chunk's data.
        r->sh_File = f;
        r->sh_FileWrite = HostWrite;
        EXPECT_EQ(Send(kSynthMsgSaveState, r), 1);
        r->sh_File = nullptr;
        EXPECT_EQ(platform::MmioAscend(f, &synt, 0), 0);
        EXPECT_EQ(platform::MmioAscend(f, &riff, 0), 0);
        platform::MmioClose(f);

        f = platform::MmioOpen(path.c_str(), platform::kMmioRead);
        // Creating and ascending have filled in both structures, so they are reset before they
        // serve as search keys.
        riff = {};
        riff.formType = kForm;
        synt = {};
        synt.id = kSynt;
        std::vector<uint8_t> bytes;
        // If either chunk can't be found the result stays empty, which shows up in the caller as a
        // wrong size or a mismatch.
        if (platform::MmioDescend(f, &riff, nullptr, platform::kMmioFindRiff) == 0 &&
            platform::MmioDescend(f, &synt, &riff, platform::kMmioFindChunk) == 0) {
            bytes.resize(synt.size);
            platform::MmioRead(f, bytes.data(), static_cast<int32_t>(synt.size));
        }
        platform::MmioClose(f);
        return bytes;
    }

    // Renders n samples from position 0 in blocks, as the mixer does.
    std::vector<int16_t> Render(TSynthHostRecord* r, int32_t n, float tempo, int32_t block,
                                uint32_t rate = 44100) {
        std::vector<int16_t> out(n);
        for (int32_t at = 0; at < n; at += block) {
            r->sh_Format = {1, 1, rate, rate * 2, 2, 16};
            r->sh_Tempo = tempo;
            r->sh_Buffer = out.data() + at;
            // The last block may be shorter: 30000 samples in blocks of 4096 make seven full
            // blocks (28672) and one of 1328.
            r->sh_Count = std::min(block, n - at);
            r->sh_Position = at;
            EXPECT_EQ(Send(kSynthMsgRender, r), 1);
        }
        return out;
    }

    // Declared before open_, so it is destroyed after the records; entry_ points into this library
    // and is valid only while it stays loaded.
    platform::PluginLibrary library_;
    TSynthEntry entry_ = nullptr;
    std::filesystem::path dir_;
    // Holds pointers, not records, so growth of the vector doesn't move a record whose address a
    // test or the plug-in still uses.
    std::vector<Record> open_;
};

// The saved state as the test writes it, field by field at its offsets.
struct State {
    double params[9];
    uint32_t reserved = 0;
    char notes[64][3];
    int32_t gate[64], slide[64], accent[64];

    std::vector<uint8_t> Bytes() const {
        // The layout without gaps: nine doubles take 0 to 71, the reserved word 72, 64 notes of 3
        // bytes start at 76, then gate at 268, slide at 524 and accent at 780, each 256 bytes,
        // ending at 1036. Copying the struct raw could add tail padding, 1040 bytes where doubles
        // align to 8.
        std::vector<uint8_t> b(1036);
        for (int i = 0; i < 9; ++i) {
            const uint64_t v = std::bit_cast<uint64_t>(params[i]);
            for (int k = 0; k < 8; ++k) {
                // Lowest byte first, whatever the byte order of the machine that runs the test.
                b[8 * i + k] = static_cast<uint8_t>(v >> (8 * k));
            }
        }
        PutU32(b, 72, reserved);
        std::memcpy(&b[76], notes, 192);
        for (int i = 0; i < 64; ++i) {
            PutU32(b, 268 + 4 * i, gate[i]);
            PutU32(b, 524 + 4 * i, slide[i]);
            PutU32(b, 780 + 4 * i, accent[i]);
        }
        return b;
    }

    // Stores the lowest byte first, so 0xDEADBEEF becomes EF BE AD DE. The caller must have sized
    // the vector to at least at + 4.
    static void PutU32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
        for (int k = 0; k < 4; ++k) {
            b[at + k] = static_cast<uint8_t>(v >> (8 * k));
        }
    }
};

double GetDouble(const std::vector<uint8_t>& b, size_t at) {
    uint64_t v = 0;
    for (int k = 0; k < 8; ++k) {
        // Widened before the shift, because a byte would otherwise be promoted to int and can't be
        // shifted by up to 56 bits.
        v |= static_cast<uint64_t>(b[at + k]) << (8 * k);
    }
    return std::bit_cast<double>(v);
}

int32_t GetI32(const std::vector<uint8_t>& b, size_t at) {
    uint32_t v = 0;
    for (int k = 0; k < 4; ++k) {
        // The unsigned cast keeps a top byte of 0x80 or more from being shifted into the sign bit
        // of an int.
        v |= static_cast<uint32_t>(b[at + k]) << (8 * k);
    }
    return static_cast<int32_t>(v);
}

std::string Note(const std::vector<uint8_t>& b, int step) {
    // Notes have no terminator, so the length is given explicitly; that also preserves zero bytes,
    // which an unused default step contains. Step 4 is read from 76 + 12 = 88.
    return std::string(reinterpret_cast<const char*>(&b[76 + 3 * step]), 3);
}

// Two fixed states: a resonant saw line with slides and accents, and a
// distorted, detuned square line.
State LineState(int which) {
    static const char* kNotes[2][16] = {{"c-2", "c-3", "d#2", "---", "g-2", "g-2", "a#2", "c-3",
                                         "f-2", "---", "f-3", "d#3", "c-2", "g-2", "---", "a#1"},
                                        {"e-1", "e-2", "---", "b-1", "d-2", "e-2", "g-1", "---",
                                         "a-1", "a-2", "c-2", "---", "e-1", "b-1", "d-2", "e-2"}};
    State s{};
    if (which == 0) {
        const double p[9] = {0.12, 0.45, 0.75, 0.6, 0.3, 0.4, 0.0, 0.0, 0.0};
        std::copy(p, p + 9, s.params);
    } else {
        // These values feed the golden hashes, and the short chunk test repeats the first two as
        // literals, so a change here must be carried to both.
        const double p[9] = {0.2, 0.3, 0.4, 0.35, 0.0, 1.5, 0.1, -0.25, 0.6};
        std::copy(p, p + 9, s.params);
    }
    for (int i = 0; i < 64; ++i) {
        // Only 16 notes are listed, so the index is tested first and steps 16 to 63 become rests.
        // Copying 3 bytes drops the literal's terminator.
        std::memcpy(s.notes[i], i < 16 ? kNotes[which][i] : "---", 3);
        // The remainders spread the flags unevenly: gate is off at steps 3 and 10, slide is on at
        // 1, 6 and 11, accent at 2, 6, 10 and 14. Step 6 thus has slide and accent together, and
        // step 10 an accent without a gate.
        s.gate[i] = i < 16 && (i % 7) != 3;
        s.slide[i] = i < 16 && (i % 5) == 1;
        s.accent[i] = i < 16 && (i % 4) == 2;
    }
    return s;
}

// 64-bit FNV-1a over the samples' bytes, low byte first, so the hash doesn't depend on the
// machine's byte order. The cast to unsigned gives -2 as 0xFFFE, hashed as FE, then FF.
uint64_t Fnv1a(const std::vector<int16_t>& samples) {
    uint64_t h = 14695981039346656037ull;
    for (int16_t s : samples) {
        for (int k = 0; k < 2; ++k) {
            h ^= static_cast<uint8_t>(static_cast<uint16_t>(s) >> (8 * k));
            h *= 1099511628211ull;
        }
    }
    return h;
}

TEST_F(SynthHost, QueryTypeAndUnknownMessagesTouchNothing) {
    // This query must be answered without a record, so the null pointer must not be touched.
    EXPECT_EQ(Send(kSynthMsgQueryType, nullptr), 1);

    TSynthHostRecord* r = Open();
    ASSERT_NE(r->sh_Instance, nullptr);
    const TSynthHostRecord before = *r;
    for (int32_t message : {0, 8, 9, 10, 12, 13, 100, 255, 3, 4, 11}) {
        EXPECT_EQ(Send(message, r), 1) << message;
        EXPECT_EQ(std::memcmp(&before, r, sizeof before), 0) << message;
    }

    // Only the low byte counts: 0x0107 renders.
    std::vector<int16_t> out(20000, 12345);
    r->sh_Buffer = out.data();
    r->sh_Count = static_cast<int32_t>(out.size());
    r->sh_Tempo = 120.0f;
    EXPECT_EQ(Send(0x0107, r), 1);
    // Compared with the full count, not with zero, because a rendered sample may happen to equal
    // the marker; silence would count as written too.
    EXPECT_NE(std::count(out.begin(), out.end(), int16_t{12345}), 20000);
}

TEST_F(SynthHost, OpenAndCloseManageTheInstance) {
    Record foreign = NewRecord();
    foreign->sh_Size = 932; // another layout's record is left alone
    EXPECT_EQ(Send(kSynthMsgOpen, foreign.get()), 1);
    EXPECT_EQ(foreign->sh_Instance, nullptr);

    TSynthHostRecord* r = Open();
    ASSERT_NE(r->sh_Instance, nullptr);
    EXPECT_GT(r->sh_InstanceSize, 0);
    EXPECT_EQ(Send(kSynthMsgClose, r), 1);
    EXPECT_EQ(r->sh_Instance, nullptr);
    EXPECT_EQ(Send(kSynthMsgClose, r), 0); // a second close finds nothing to free
}

// A copy of a record whose instance was closed since names freed memory:
// every message that would act on it answers 0 and touches nothing.
TEST_F(SynthHost, MessagesToAClosedInstanceAnswerZeroAndTouchNothing) {
    TSynthHostRecord* r = Open();
    ASSERT_NE(r->sh_Instance, nullptr);
    // Copied before the close, since closing sets sh_Instance to null in the record it is given
    // and the old address would be lost.
    const TSynthHostRecord stale = *r;
    EXPECT_EQ(Send(kSynthMsgClose, r), 1);

    TSynthHostRecord copy = stale;
    std::vector<int16_t> out(4096, 12345);
    copy.sh_Buffer = out.data();
    copy.sh_Count = static_cast<int32_t>(out.size());
    copy.sh_Tempo = 120.0f;
    // Static so that the lambdas below can count without a capture and still convert to plain
    // function pointers. It is set to 0 again because the initialiser runs once per process, even
    // when tests are repeated.
    static int calls = 0;
    calls = 0;
    // Any non-null pointer will do: the counting callbacks never look at it.
    copy.sh_File = &copy;
    copy.sh_StateSize = kSynthStateSize;
    copy.sh_FileRead = [](void*, void*, int32_t) { return ++calls, 0; };
    copy.sh_FileWrite = [](void*, const void*, int32_t) { return ++calls, 0; };
    const TSynthHostRecord before = copy;
    for (int32_t message : {kSynthMsgRender, kSynthMsgLoadState, kSynthMsgSaveState,
                            kSynthMsgShowEditor, kSynthMsgDrawPreview, kSynthMsgClose}) {
        EXPECT_EQ(Send(message, &copy), 0) << message;
        EXPECT_EQ(std::memcmp(&before, &copy, sizeof before), 0) << message;
    }
    EXPECT_EQ(std::count(out.begin(), out.end(), int16_t{12345}), 4096) << "nothing rendered";
    EXPECT_EQ(calls, 0) << "no state read or written";

    // A record that never named a block answers 0 as well; the rest answer 1.
    Record fresh = NewRecord();
    EXPECT_EQ(Send(kSynthMsgRender, fresh.get()), 0);
    EXPECT_EQ(Send(kSynthMsgHideEditor, fresh.get()), 1);
    EXPECT_EQ(Send(kSynthMsgTransportStart, fresh.get()), 1);
}

TEST_F(SynthHost, DuplicateCopiesALiveInstanceOnly) {
    TSynthHostRecord* source = Open();
    LoadState(source, LineState(0).Bytes());
    const std::vector<uint8_t> sourceState = SaveState(source);

    // The host duplicates the object together with its record.
    Record copy = std::make_unique<TSynthHostRecord>(*source);
    // Both copies are taken while the source is live: one is opened at once, the other kept until
    // the block it names has been freed.
    Record stale = std::make_unique<TSynthHostRecord>(*source);
    TSynthHostRecord* dup = Open(std::move(copy));
    ASSERT_NE(dup->sh_Instance, nullptr);
    EXPECT_NE(dup->sh_Instance, source->sh_Instance);
    EXPECT_EQ(SaveState(dup), sourceState);

    // A record still naming a block that was closed since starts afresh.
    Send(kSynthMsgClose, source);
    // Opened before the record for the defaults, because a new instance could land at the freed
    // address and make the stale pointer name a live block.
    TSynthHostRecord* fresh = Open(std::move(stale));
    TSynthHostRecord* defaults = Open();
    ASSERT_NE(fresh->sh_Instance, nullptr);
    EXPECT_EQ(SaveState(fresh), SaveState(defaults));
    EXPECT_EQ(SaveState(dup), sourceState); // the copy outlives its source
}

TEST_F(SynthHost, SavedStateHoldsEveryFieldAtItsOffset) {
    TSynthHostRecord* r = Open();
    const std::vector<uint8_t> b = SaveState(r);
    ASSERT_EQ(b.size(), 1036u);
    const double params[9] = {0.1, 0.05, 0.0, 0.2, 0.0, 0.98, 0.0, 0.0, 0.0};
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(GetDouble(b, 8 * i), params[i]) << "parameter at " << 8 * i;
    }
    EXPECT_EQ(GetI32(b, 72), 0);
    EXPECT_EQ(Note(b, 0), "c-2");
    EXPECT_EQ(Note(b, 4), "d#3");
    EXPECT_EQ(Note(b, 8), "f-3");
    EXPECT_EQ(Note(b, 12), "a-4");
    EXPECT_EQ(Note(b, 1), "---");
    // Past step 15 the default pattern holds zero bytes, not the "---" of a rest.
    EXPECT_EQ(Note(b, 16), std::string(3, '\0'));
    for (int i = 0; i < 64; ++i) {
        EXPECT_EQ(GetI32(b, 268 + 4 * i), i < 16 ? 1 : 0) << "gate " << i;
        EXPECT_EQ(GetI32(b, 524 + 4 * i), (i == 1 || i == 4) ? 1 : 0) << "slide " << i;
        EXPECT_EQ(GetI32(b, 780 + 4 * i), 0) << "accent " << i;
    }

    // A loaded state comes back byte for byte, all 64 steps included, with
    // the reserved word written as zero.
    State s = LineState(1);
    // A non-zero value, so that echoing the word back would be noticed.
    s.reserved = 0xDEADBEEF;
    // LineState leaves steps 16 to 63 without flags, so these edits probe the upper part. The note
    // at step 63 fills bytes 265 to 267, right up against the gate array at 268.
    std::memcpy(s.notes[63], "g#7", 3);
    s.gate[63] = 1;
    s.accent[40] = 1;
    LoadState(r, s.Bytes());
    s.reserved = 0;
    EXPECT_EQ(SaveState(r), s.Bytes());
    // Saving again must give the same bytes, so writing the state may not alter it.
    EXPECT_EQ(SaveState(r), s.Bytes());
}

TEST_F(SynthHost, ShortChunkKeepsTheDefaultsForTheRest) {
    TSynthHostRecord* r = Open();
    // A full load of another state comes first so that leftovers would show: resonance must end as
    // the default 0.0, neither 0.75 from this state nor 0.4 from the cut chunk.
    LoadState(r, LineState(0).Bytes());

    // 20 bytes: cutoff and depth whole, resonance cut in half.
    std::vector<uint8_t> chunk = LineState(1).Bytes();
    chunk.resize(20);
    LoadState(r, chunk);
    const std::vector<uint8_t> b = SaveState(r);
    EXPECT_EQ(GetDouble(b, 0), 0.2);
    EXPECT_EQ(GetDouble(b, 8), 0.3);
    EXPECT_EQ(GetDouble(b, 16), 0.0);
    EXPECT_EQ(GetDouble(b, 40), 0.98);
    EXPECT_EQ(Note(b, 0), "c-2");
    EXPECT_EQ(GetI32(b, 524 + 4), 1);

    // A chunk longer than the state: only the state's bytes are read.
    chunk = LineState(1).Bytes();
    // Adds 164 bytes of 0xFF behind the 1036 of the state.
    chunk.resize(1200, 0xFF);
    LoadState(r, chunk);
    EXPECT_EQ(SaveState(r), LineState(1).Bytes());
}

TEST_F(SynthHost, FixedStatesRenderTheirGoldenSamples) {
    struct Case {
        int state;
        float tempo;
        uint64_t hash;
    };
    const Case cases[] = {
        {0, 120.0f, 0xd55135ab98f1af36ull},
        {0, 200.0f, 0xe6a6bd3632ec8577ull},
        {1, 120.0f, 0x5898621e12370824ull},
        {1, 200.0f, 0xf4e0432fef129ed8ull},
    };
    for (const Case& c : cases) {
        TSynthHostRecord* a = Open();
        TSynthHostRecord* b = Open();
        LoadState(a, LineState(c.state).Bytes());
        LoadState(b, LineState(c.state).Bytes());
        const std::vector<int16_t> outA = Render(a, 3 * 88200, c.tempo, 4096);
        // Two instances render the same input, which tells a run that differs from itself apart
        // from a sound that has merely changed and misses the stored hash.
        const std::vector<int16_t> outB = Render(b, 3 * 88200, c.tempo, 4096);
        EXPECT_EQ(outA, outB) << "state " << c.state << " at " << c.tempo;
        EXPECT_EQ(Fnv1a(outA), c.hash) << std::hex << Fnv1a(outA);
        const auto [lo, hi] = std::minmax_element(outA.begin(), outA.end());
        // Both bounds lie inside the 16-bit range, so output pinned at its limits fails as well.
        EXPECT_GE(*lo, -32000);
        EXPECT_LE(*hi, 32000);
        EXPECT_GT(*hi - *lo, 10000); // the line is audible, not silence
    }
}

TEST_F(SynthHost, BlockSplitRendersMatchOneLongRender) {
    constexpr int32_t kN = 30000;
    TSynthHostRecord* whole = Open();
    LoadState(whole, LineState(0).Bytes());
    const std::vector<int16_t> expected = Render(whole, kN, 120.0f, kN);
    // At this tempo a step lasts 5512 samples, which neither 100 nor 4096 divides, so step edges
    // fall inside blocks. Each size gets a new instance, since a used one carries its voice on.
    for (int32_t block : {1, 100, 4096}) {
        TSynthHostRecord* split = Open();
        LoadState(split, LineState(0).Bytes());
        EXPECT_EQ(Render(split, kN, 120.0f, block), expected) << "blocks of " << block;
    }
}

TEST_F(SynthHost, StepsLastAsLongAsRateAndTempoSay) {
    // The pulse voice over rests holds its oscillator at one level, so the
    // output follows the amplitude envelope sample for sample: silent until
    // the one gated step of the pattern starts its attack, 16 steps later
    // again.
    State s = LineState(0);
    const double params[9] = {0.3, 0.0, 0.0, 0.0, 0.0, 0.98, 0.6, 0.0, 0.0};
    std::copy(params, params + 9, s.params);
    for (int i = 0; i < 64; ++i) {
        std::memcpy(s.notes[i], "---", 3);
        s.gate[i] = i == 0;
        s.slide[i] = 0;
        s.accent[i] = 0;
    }
    // The rate comes from the output format; the old rate field is ignored.
    struct Case {
        float tempo;
        uint32_t rate;
        int32_t pluginRate;
        int32_t samplesPerStep;
    };
    // A step is a quarter of a beat: 44100 * 60 / 120 / 4 = 5512.5, 3307.5 at tempo 200 and
    // 2756.25 at rate 22050. The expected figures match rounding halves to the even neighbour. In
    // the last case an obeyed plug-in rate would give 2756 instead.
    const Case cases[] = {{120.0f, 44100, 0, 5512},
                          {200.0f, 44100, 0, 3308},
                          {120.0f, 22050, 0, 2756},
                          {120.0f, 44100, 22050, 5512}};
    for (const Case& c : cases) {
        TSynthHostRecord* r = Open();
        r->sh_PluginRate = c.pluginRate;
        LoadState(r, s.Bytes());
        const int32_t cycle = 16 * c.samplesPerStep;
        const std::vector<int16_t> out = Render(r, 4 * cycle, c.tempo, 4096, c.rate);
        // Starts at 1 because the attack at sample 0 has no silence before it to check.
        for (int k = 1; k < 4; ++k) {
            // The search begins one step early, at 88192 - 5512 = 82680 for the first case, so
            // sound that comes too soon is caught. If nothing is loud the result is the end of the
            // buffer, which also fails.
            const auto from = out.begin() + k * cycle - c.samplesPerStep;
            const auto loud =
                std::find_if(from, out.end(), [](int16_t v) { return std::abs(v) > 100; });
            EXPECT_EQ(loud - out.begin(), k * cycle) << c.tempo << " at " << c.rate;
        }
    }
}

TEST_F(SynthHost, ExportsOnlyTheEntry) {
    // The quotes keep a build path with spaces together as one word for the shell.
    const std::string command = "nm -D --defined-only '" + kPluginPath + "'";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::vector<std::string> exported;
    char line[512];
    while (std::fgets(line, sizeof line, pipe)) {
        char type = 0;
        char name[400] = {};
        // Skips the address and takes the type and name; absolute symbols, type A, are left out.
        // The width 399 leaves room for the terminator in name.
        if (std::sscanf(line, "%*s %c %399s", &type, name) == 2 && type != 'A') {
            exported.push_back(name);
        }
    }
    // Checked before the list, so that a failing nm is reported as such and not as a missing
    // export.
    ASSERT_EQ(pclose(pipe), 0);
    EXPECT_EQ(exported, std::vector<std::string>{"BrivioSynthesizer"});
}

} // namespace

namespace {

// Without a window system (no GUI thread, as here) the plug-in makes no
// editor: the messages that act on it leave the record as it was.
TEST_F(SynthHost, WithoutAWindowSystemTheEditorMessagesDoNothing) {
    TSynthHostRecord* r = Open();
    ASSERT_NE(r->sh_Instance, nullptr);
    EXPECT_EQ(r->sh_EditorWindow, nullptr);
    // Its address stands in for a drawing surface, so a stray write through sh_DC would change the
    // value checked at the end.
    int canvas = 0; // never drawn into
    r->sh_DC = &canvas;
    // The area and the dropped file name are filled in so that the messages have something to act
    // on; with empty fields they might do nothing for another reason.
    r->sh_Area.va_Width = 100;
    r->sh_Area.va_Height = 48;
    r->sh_Area.va_End = 100000;
    std::snprintf(r->sh_DropFile, sizeof r->sh_DropFile, "%s", "/nowhere/x.pat");
    const TSynthHostRecord before = *r;
    for (int32_t message :
         {kSynthMsgShowEditor, kSynthMsgHideEditor, kSynthMsgDrawPreview, kSynthMsgFileDropped}) {
        // The answer is still 1: the instance is live, unlike the closed one that gets 0 for
        // showing the editor or drawing the preview.
        EXPECT_EQ(Send(message, r), 1) << message;
        EXPECT_EQ(std::memcmp(&before, r, sizeof before), 0) << message;
    }
    EXPECT_EQ(canvas, 0);
}

} // namespace
