/*
 * Exercises PluginLibrary against the C maths library and a small plug-in whose path is given by
 * TEST_PLUGIN_PATH. The cases follow a handle through loading, lookup, calling, moving and
 * unloading, then check what error() holds after failures. The last case writes a folder under the
 * system's temporary directory and removes it at the end.
 */
#include "platform/plugin/plugin.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <dlfcn.h>
#include <filesystem>
#include <unistd.h>

namespace {

TEST(PluginLibrary, LoadsASystemLibraryAndFindsItsEntry) {
    platform::PluginLibrary lib;
    ASSERT_TRUE(lib.load("libm.so.6")) << lib.error();
    using CosFn = double (*)(double);
    auto cosFn = lib.function<CosFn>("cos");
    ASSERT_NE(cosFn, nullptr);
    EXPECT_DOUBLE_EQ(cosFn(0.0), 1.0);
    EXPECT_EQ(lib.symbol("no_such_symbol_here"), nullptr);
}

TEST(PluginLibrary, MissingFileReportsAnError) {
    platform::PluginLibrary lib;
    EXPECT_FALSE(lib.load("/nonexistent/folder/Missing.syn"));
    EXPECT_FALSE(lib.isLoaded());
    EXPECT_NE(lib.error().find("Missing.syn"), std::string::npos) << lib.error();
    // With no handle, symbol() returns null before it reaches the loader.
    EXPECT_EQ(lib.symbol("BrivioSynthesizer"), nullptr);
}

TEST(PluginLibrary, MoveTransfersTheLoadedLibrary) {
    platform::PluginLibrary a;
    ASSERT_TRUE(a.load("libm.so.6"));
    platform::PluginLibrary b = std::move(a);
    EXPECT_FALSE(a.isLoaded());
    EXPECT_TRUE(b.isLoaded());
    EXPECT_NE(b.symbol("sin"), nullptr);
}

TEST(PluginLibrary, LoadsTheTestPlugInCallsItsEntryAndUnloadsIt) {
    platform::PluginLibrary lib;
    ASSERT_TRUE(lib.load(TEST_PLUGIN_PATH)) << lib.error();
    using Entry = int16_t (*)(uint32_t, void*);
    auto entry = lib.function<Entry>("BrivioSynthesizer");
    ASSERT_NE(entry, nullptr) << lib.error();
    EXPECT_EQ(entry(12, nullptr), -12);
    uint32_t record = 0;
    // The entry returns its first argument negated and, given a record, also stores the argument
    // there: 7 gives -7 and a record of 7. The call before it passes null for the record.
    EXPECT_EQ(entry(7, &record), -7);
    EXPECT_EQ(record, 7u);

    lib.unload();
    EXPECT_FALSE(lib.isLoaded());
    EXPECT_EQ(lib.symbol("BrivioSynthesizer"), nullptr);
    // RTLD_NOLOAD opens nothing new and yields a handle only for a library still resident, so null
    // shows that unload() dropped the last reference.
    EXPECT_EQ(dlopen(TEST_PLUGIN_PATH, RTLD_NOW | RTLD_NOLOAD), nullptr)
        << "the library is still mapped";
}

TEST(PluginLibrary, AMissingEntryReportsItsName) {
    platform::PluginLibrary lib;
    ASSERT_TRUE(lib.load(TEST_PLUGIN_PATH)) << lib.error();
    EXPECT_TRUE(lib.error().empty());
    EXPECT_EQ(lib.symbol("BrivioSynthesiser"), nullptr);
    EXPECT_NE(lib.error().find("BrivioSynthesiser"), std::string::npos) << lib.error();
}

TEST(PluginLibrary, APathInTheCodePageFindsTheFileUnderItsUtf8Name) {
    // The same name in two encodings: é is the bytes C3 A9 on disk in UTF-8 and the single byte E9
    // in the Windows-1252 path given to load().
    const auto dir =
        std::filesystem::temp_directory_path() / ("plugin_caf\xC3\xA9_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::filesystem::copy_file(TEST_PLUGIN_PATH, dir / "Caf\xC3\xA9.syn",
                               std::filesystem::copy_options::overwrite_existing);
    const std::string cp1252 = std::filesystem::temp_directory_path().string() +
                               "/plugin_caf\xE9_" + std::to_string(getpid()) + "/Caf\xE9.syn";
    {
        platform::PluginLibrary lib;
        ASSERT_TRUE(lib.load(cp1252)) << lib.error();
        EXPECT_NE(lib.symbol("BrivioSynthesizer"), nullptr);
    }
    platform::PluginLibrary missing;
    // The added "x" names a file that does not exist, so the loader's UTF-8 message must come back
    // with é as E9 again.
    EXPECT_FALSE(missing.load(cp1252 + "x"));
    EXPECT_NE(missing.error().find("Caf\xE9.synx"), std::string::npos) << missing.error();
    std::filesystem::remove_all(dir);
}

} // namespace
