#pragma once

// What libburn makes of a session descriptor, read back through libburn's
// own getters.

#include <string>
#include <vector>

#include "platform/cd/cd_recorder.h"

namespace platform {

struct BurnJobTrack {
    int sectors = 0;
    int mode = 0; // libburn's mode bits
};

struct BurnJobSummary {
    int sessions = 0;
    int startTrack = 0;
    std::vector<BurnJobTrack> tracks;
};

BurnJobSummary DescribeBurnJob(const SessionDescriptor& descriptor);

// The libburn recorders plus drives given by address ("stdio:/path") under
// their letters.
std::unique_ptr<CdRecorderSystem>
CreateLibburnRecorder(const std::vector<std::pair<char, std::string>>& extraDrives);

} // namespace platform
