#include "platform/plugin/plugin.h"

#include <gtest/gtest.h>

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
    EXPECT_FALSE(lib.error().empty());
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

} // namespace
