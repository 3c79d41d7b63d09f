#pragma once

// Test support for the list windows: the application object, the studio's
// resource script from the source tree and a scripted modal driver.

#include "platform/ui/core/messages/modal_driver.h"
#include "platform/ui/windows/application.h"
#include "platform/ui/windows/resources.h"

#include <gtest/gtest.h>

namespace studio::testing {

inline void EnsureApp() {
    platform::EnsureUiApplication();
}

inline const platform::ResourceModule& StudioResources() {
    static platform::ResourceModule module;
    static const bool loaded = [] {
        platform::ResourceError error;
        const bool ok = module.load(BRIVIO_SOURCE_DIR "/resources/studio/Tracvel.rc", &error);
        EXPECT_TRUE(ok) << error.text();
        return ok;
    }();
    EXPECT_TRUE(loaded);
    return module;
}

class ListsUiTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureApp();
        platform::SetCurrentResources(&StudioResources());
        platform::InstallModalDriver(&driver);
    }
    void TearDown() override {
        EXPECT_TRUE(driver.failures().empty());
        EXPECT_EQ(driver.pending(), 0u);
        platform::InstallModalDriver(nullptr);
        platform::SetCurrentResources(nullptr);
    }
    platform::ScriptedModalDriver driver;
};

} // namespace studio::testing
