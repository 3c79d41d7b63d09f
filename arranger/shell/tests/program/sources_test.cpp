#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

namespace {

// Every line of the sources and tests under a folder that matches.
void ExpectNoLineUnder(const char* folder, const std::regex& pattern) {
    const std::filesystem::path root = std::filesystem::path(BRIVIO_SOURCE_DIR) / folder;
    int files = 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
        const std::string ext = e.path().extension().string();
        if (!e.is_regular_file() || (ext != ".cpp" && ext != ".h"))
            continue;
        ++files;
        std::ifstream in(e.path());
        std::string line;
        for (int n = 1; std::getline(in, line); ++n)
            EXPECT_FALSE(std::regex_search(line, pattern))
                << e.path().string() << ":" << n << ": " << line;
    }
    EXPECT_GT(files, 0) << folder;
}

// The programs reach the window system only through platform/ui: no Qt
// header, class, function or namespace appears in their sources or tests.
void ExpectNoQtUnder(const char* folder) {
    ExpectNoLineUnder(
        folder,
        std::regex(R"(#\s*include\s*<Q|\bQt::|\bQ[A-Z][a-z]\w*|\bq(Rgb|Red|Green|Blue|App)\b)"));
}

TEST(ArrangerSources, UseTheWindowLayerAndNoQtDirectly) {
    ExpectNoQtUnder("arranger");
}

TEST(StudioAndSynthSources, UseTheWindowLayerAndNoQtDirectly) {
    ExpectNoQtUnder("studio");
    ExpectNoQtUnder("synth");
}

// The controls sit below the frame and its dialogs and reach them only
// through the host the frame installs.
TEST(ArrangerSources, TheControlsIncludeNothingOfTheFrameOrTheDialogs) {
    ExpectNoLineUnder("arranger/shell/controls",
                      std::regex(R"(#\s*include\s*"arranger/shell/(frame|dialogs)/)"));
}

} // namespace
