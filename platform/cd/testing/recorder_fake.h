/*
 * Stands in for a real recorder behind the CdRecorderSystem interface. A Dev call first writes its
 * line to calls, then asks Fails whether to refuse, and otherwise answers from the public fields,
 * which a test may change between calls. Handles are dealt from nextHandle and tracked in open, so
 * a test can check that nothing stays open. Session descriptors gather in sent, and written and
 * skipped bytes gather in data, in call order. DevGetStatus is the exception: it reports errorText
 * and succeeds whatever failures holds.
 */
#pragma once

// A recording fake: one recorder whose configuration, disc contents and
// session answer the test sets; every call is logged by name with its
// arguments, and any call fails on request (a number of times, or always).

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "platform/cd/cd_recorder.h"

namespace platform::testing {

class FakeCdRecorder : public CdRecorderSystem {
public:
    // The default is an empty, writable disc: the last track lies below the first. At 75 sectors a
    // second, 360000 free sectors are 80 minutes, and a speed of 4 * 75 is four times playing
    // speed.
    FakeCdRecorder() {
        devices.count = 1;
        std::snprintf(devices.entries[0].vendor, sizeof devices.entries[0].vendor, "FAKE");
        std::snprintf(devices.entries[0].product, sizeof devices.entries[0].product, "RECORDER");
        devices.entries[0].letter = 'R';
        conf.firstTrack = 1;
        conf.lastTrack = 0;
        conf.writable = 1;
        conf.freeSectors = 360000;
        conf.speed = 4 * 75;
        conf.speeds = 0x8B;
        conf.capabilities = kCdrCapSpeed | kCdrCapSelfTest | kCdrCapDao | kCdrCapIsrc |
                            kCdrCapCatalog | kCdrCapCopy | kCdrCapGeneration | kCdrCapSubIndex;
    }

    // The call fails the next times given (-1: every time).
    void FailOn(const std::string& call, int times = -1) { failures[call] = times; }
    // Matches the name as a whole word at the start of the line: "DevClose" finds "DevClose 7" but
    // not "DevCloseTrack 7 0".
    std::vector<std::string> Calls(const std::string& name) const {
        std::vector<std::string> out;
        for (const std::string& c : calls)
            if (c.compare(0, name.size(), name) == 0 &&
                (c.size() == name.size() || c[name.size()] == ' '))
                out.push_back(c);
        return out;
    }

    int DevGetDevList(CdrDeviceList* list) override {
        Log("DevGetDevList");
        if (Fails("DevGetDevList"))
            return 1;
        *list = devices;
        return 0;
    }
    int DevSetIOParms(int polled, int mode, uint32_t bytes) override {
        Log("DevSetIOParms " + std::to_string(polled) + " " + std::to_string(mode) + " " +
            std::to_string(bytes));
        return Fails("DevSetIOParms") ? 1 : 0;
    }
    // The letter becomes byte 0 of the address, where DevOpen reads it back for its log line. The
    // address is filled even when the call is told to fail.
    int DevMapLetter(char letter, uint8_t address[16]) override {
        Log(std::string("DevMapLetter ") + letter);
        for (int i = 0; i < 16; ++i)
            address[i] = static_cast<uint8_t>(i == 0 ? letter : 0);
        return Fails("DevMapLetter") ? 1 : 0;
    }
    int32_t DevOpen(const uint8_t address[16]) override {
        Log(std::string("DevOpen ") + static_cast<char>(address[0]));
        if (Fails("DevOpen"))
            return -1;
        open.push_back(nextHandle);
        return nextHandle++;
    }
    // Success retires the old handle and deals a new one, so callers must go on with the returned
    // value. On failure the old handle stays in open and still has to be closed.
    int32_t DevReOpen(int32_t handle, int mode) override {
        Log("DevReOpen " + std::to_string(handle) + " " + std::to_string(mode));
        if (Fails("DevReOpen"))
            return -1;
        Drop(handle);
        open.push_back(nextHandle);
        return nextHandle++;
    }
    int DevClose(int32_t handle) override {
        Log("DevClose " + std::to_string(handle));
        // The handle leaves open even when the close is told to fail, so open shows which handles
        // were given to DevClose, not which closes succeeded.
        Drop(handle);
        return Fails("DevClose") ? 1 : 0;
    }
    const RecorderConf* DevGetConf(int32_t handle) override {
        Log("DevGetConf " + std::to_string(handle));
        // The caller gets a pointer to the live field: a later change of conf by the test shows
        // through it.
        return Fails("DevGetConf") ? nullptr : &conf;
    }
    const std::vector<CdrTocEntry>* DevGetToc(int32_t handle) override {
        Log("DevGetToc " + std::to_string(handle));
        return Fails("DevGetToc") ? nullptr : &toc;
    }
    int DevSetSpeed(int32_t handle, uint32_t factor, uint8_t simulate) override {
        Log("DevSetSpeed " + std::to_string(handle) + " " + std::to_string(factor) + " " +
            std::to_string(simulate));
        return Fails("DevSetSpeed") ? 1 : 0;
    }
    int DevSetSession(int32_t handle, const SessionDescriptor& d) override {
        Log("DevSetSession " + std::to_string(handle));
        // Recorded before the failure check, so a refused descriptor can still be inspected in
        // sent.
        sent.push_back(d);
        if (Fails("DevSetSession"))
            return 1;
        // The answer is the sent descriptor with the recorder's own figures filled in. A refused
        // call leaves the previous answer standing.
        answer = d;
        if (answerDao >= 0)
            answer.dao = static_cast<uint8_t>(answerDao);
        // At 75 sectors a second these are 60 seconds of lead-in and 90 seconds of lead-out.
        answer.leadIn = 4500;
        answer.leadOut = 6750;
        // Lead-in and lead-out are not counted. A track of 450 sectors with no pause and a
        // lastField of 150 adds 600.
        uint32_t needed = 0;
        for (int t = 0; t < d.trackCount; ++t)
            needed += d.tracks[t].length + d.tracks[t].pause + d.tracks[t].lastField;
        answer.needed = needed;
        answer.available = conf.freeSectors;
        return 0;
    }
    // Before the first accepted DevSetSession this is a default-built descriptor. The pointer
    // stays the same, and the next accepted session overwrites what it shows.
    const SessionDescriptor* DevGetSession(int32_t handle) override {
        Log("DevGetSession " + std::to_string(handle));
        return Fails("DevGetSession") ? nullptr : &answer;
    }
    int64_t DevWrite(int32_t handle, const void* bytes, uint32_t count) override {
        Log("DevWrite " + std::to_string(handle) + " " + std::to_string(count));
        if (Fails("DevWrite"))
            return -1;
        const auto* b = static_cast<const uint8_t*>(bytes);
        // Bytes of all handles land in one stream. A failed write adds nothing to it.
        data.insert(data.end(), b, b + count);
        return count;
    }
    int64_t DevLSeek(int32_t handle, uint32_t count) override {
        Log("DevLSeek " + std::to_string(handle) + " " + std::to_string(count));
        if (Fails("DevLSeek"))
            return -1;
        // A skip is stored as zeros, so offsets in data keep matching positions in the session.
        data.insert(data.end(), count, 0);
        return count;
    }
    int DevCloseTrack(int32_t handle, int mode) override {
        Log("DevCloseTrack " + std::to_string(handle) + " " + std::to_string(mode));
        return Fails("DevCloseTrack") ? 1 : 0;
    }
    int DevFinalise(int32_t handle, int keepOpen, const char* catalog) override {
        // A null catalog is logged as empty text, which leaves a blank at the end of the line:
        // "DevFinalise 7 0 ".
        Log("DevFinalise " + std::to_string(handle) + " " + std::to_string(keepOpen) + " " +
            (catalog != nullptr ? catalog : ""));
        return Fails("DevFinalise") ? 1 : 0;
    }
    int DevSelftest(int32_t handle) override {
        Log("DevSelftest " + std::to_string(handle));
        return Fails("DevSelftest") ? 1 : 0;
    }
    int DevGetStatus(int32_t handle, CdrStatus* status) override {
        Log("DevGetStatus " + std::to_string(handle));
        status->code = 1;
        status->text = errorText;
        return 0;
    }

    CdrDeviceList devices;
    RecorderConf conf;
    std::vector<CdrTocEntry> toc;
    SessionDescriptor answer;
    int answerDao = -1; // the answer's byte 0, or as sent
    std::vector<SessionDescriptor> sent;
    std::vector<uint8_t> data;
    std::vector<std::string> calls;
    std::vector<int32_t> open; // handles not closed
    std::map<std::string, int> failures;
    std::string errorText = "panne simulée";
    // Counts up and is not reused, so a stale handle differs from its successor.
    int32_t nextHandle = 7;

private:
    void Log(const std::string& call) { calls.push_back(call); }
    // Uses up one failure per question. After FailOn("DevWrite", 2) two writes fail while the
    // count goes 2, 1, 0, and the third succeeds. A negative count is never lowered and so fails
    // every time.
    bool Fails(const std::string& call) {
        auto it = failures.find(call);
        if (it == failures.end() || it->second == 0)
            return false;
        if (it->second > 0)
            --it->second;
        return true;
    }
    // A handle that is not in open is ignored, so closing twice leaves the list unchanged.
    void Drop(int32_t handle) {
        for (size_t i = 0; i < open.size(); ++i)
            if (open[i] == handle) {
                open.erase(open.begin() + static_cast<long>(i));
                return;
            }
    }
};

} // namespace platform::testing
