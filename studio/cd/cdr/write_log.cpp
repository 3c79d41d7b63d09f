/*
 * Writes messages to a text file while the log is open, and leaves them to ShowCdrMessageBox when
 * it is not. The rest turns on file_: Open creates it from the path that SetPath stored, nesting_
 * counts the opens, and Close releases it when the count reaches 0.
 */
#include "studio/cd/cdr/write_log.h"

#include <ctime>

#include "resources/studio/cdr_ids.h"
#include "studio/cd/cdr/messages.h"
#include "studio/cd/cdr/results.h"
#include "studio/engine/program/studio_strings.h"

namespace studio {

CdrWriteLog::~CdrWriteLog() {
    if (file_ != nullptr)
        std::fclose(file_);
}

void CdrWriteLog::SetPath(const std::string& path) {
    path_ = path;
    const size_t slash = path.find_last_of('/');
    shortName_ = slash == std::string::npos ? path : path.substr(slash + 1);
}

bool CdrWriteLog::Open(const std::string& name) {
    if (file_ != nullptr) {
        // A nested open writes no heading and ignores name, but needs its own Close.
        ++nesting_;
        return true;
    }
    if (path_.empty())
        return false;
    // This mode empties an existing file, so earlier contents are lost at each outermost open.
    file_ = std::fopen(path_.c_str(), "w+b");
    if (file_ == nullptr)
        return false;
    nesting_ = 1;
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char date[32], time[32];
    std::snprintf(date, sizeof date, "%d.%d.%d", local.tm_mday, local.tm_mon + 1,
                  local.tm_year + 1900);
    std::snprintf(time, sizeof time, "%d:%d:%d", local.tm_hour, local.tm_min, local.tm_sec);
    MsgPrint(0, IDS_CDR_LOG_OPENED, 1, {MsgArg::Str(date), MsgArg::Str(time), MsgArg::Str(name)});
    return true;
}

bool CdrWriteLog::Close(bool force) {
    if (file_ == nullptr)
        return false;
    // The test for 0 keeps the subtraction from wrapping to 65535.
    nesting_ = force || nesting_ == 0 ? 0 : static_cast<uint16_t>(nesting_ - 1);
    if (nesting_ == 0) {
        std::fclose(file_);
        file_ = nullptr;
    }
    return true;
}

int CdrWriteLog::ShowCdrMessage(int32_t type, const std::string& text) {
    static const int kTitles[] = {IDS_CDR_NOTICE, IDS_CDR_WARNING, IDS_CDR_ERROR, IDS_CDR_FATAL};
    if (type < 0 || type > 3)
        return 1;
    if (file_ == nullptr)
        return ShowCdrMessageBox(type, text);
    if (type == 0) {
        std::fputs("\r\n", file_);
    } else {
        // Room for 28 bytes and the terminator; a longer title is cut.
        char title[29];
        std::snprintf(title, sizeof title, "%s", LoadResString(kTitles[type]));
        std::fprintf(file_, "%s:\r\n", title);
    }
    std::fprintf(file_, "%s\r\n", text.c_str());
    // Flushed after each message, so the text has left the program's buffer even if the program
    // then ends abruptly.
    std::fflush(file_);
    return 1;
}

CdrWriteLog& GetCdrWriteLog() {
    static CdrWriteLog log;
    return log;
}

void InstallCdrWriteLogSink() {
    SetCdrMessageSink([](int32_t type, const std::string& text) {
        return GetCdrWriteLog().ShowCdrMessage(type, text);
    });
}

} // namespace studio
