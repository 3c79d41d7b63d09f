// AVI files as the arranger opens them: the structure is read and every
// sample the index names is read back, which must stay inside the file.

#include "fuzz/replay.h"
#include "platform/media/avi_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = WriteFuzzInput("input.avi", data, size);
    auto file = platform::AviFile::Open(path);
    if (!file)
        return 0;
    std::vector<uint8_t> sample;
    for (int i = 0; i < file->StreamCount(); ++i) {
        const platform::AviStream& s = file->Stream(i);
        for (const platform::AviSample& a : s.Samples())
            if (a.offset < 0 || a.offset + int64_t(a.size) > int64_t(size))
                std::abort();
        if (!s.Samples().empty() && !s.ReadSample(int64_t(s.Samples().size()) - 1, sample))
            std::abort();
        s.TimeOfSample(s.Info().length);
        s.SampleAtTime(int64_t(s.Info().length) * 1000);
    }
    return 0;
}
