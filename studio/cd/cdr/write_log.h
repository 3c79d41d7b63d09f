#pragma once

// The CD-R write log: while it is open every message of the recording
// layer becomes a line of the file instead of a box, so that nothing stops
// the recorder's feed in the data phase. Opens nest: the file closes when
// the last open is closed (or at once when forced). GUI thread.

#include <cstdint>
#include <cstdio>
#include <string>

namespace studio {

class CdrWriteLog {
public:
    CdrWriteLog() = default;
    ~CdrWriteLog();
    CdrWriteLog(const CdrWriteLog&) = delete;
    CdrWriteLog& operator=(const CdrWriteLog&) = delete;

    // The file (UTF-8); its file name is the short name of the summaries.
    void SetPath(const std::string& path);
    const std::string& path() const { return path_; }
    const std::string& shortName() const { return shortName_; }

    // Opens the file anew with the date line of text 8950 for name, or
    // nests a further open; false when the file cannot be created.
    bool Open(const std::string& name);
    // False when no log was open.
    bool Close(bool force);
    bool isOpen() const { return file_ != nullptr; }
    uint16_t nesting() const { return nesting_; }

    // Type 0 notice, 1 warning, 2 error, 3 fatal error: a line of the open
    // log, else the type's box; other types show nothing. 1.
    int ShowCdrMessage(int32_t type, const std::string& text);

private:
    std::string path_;
    std::string shortName_;
    std::FILE* file_ = nullptr;
    uint16_t nesting_ = 0;
};

// The program's log, and the sink that hands it the layer's messages.
CdrWriteLog& GetCdrWriteLog();
void InstallCdrWriteLogSink();

} // namespace studio
