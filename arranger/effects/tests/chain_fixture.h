#pragma once

// The plug-in host started once a test program on the tests' own bundle and
// the installed examples, and an arrangement whose master slot a chain fills.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "arranger/effects/plugins/plugin_chain.h"
#include "arranger/effects/plugins/plugin_host.h"
#include "arranger/model/tests/model_fixture.h"
#include "platform/fx/class_id.h"

inline constexpr const char* kTestGain = "urn:brivio:test:gain";
inline constexpr const char* kTestMix = "urn:brivio:test:mix";
inline constexpr const char* kEgAmp = "http://lv2plug.in/plugins/eg-amp";
inline constexpr const char* kStereoScope = "http://lv2plug.in/plugins/eg-scope#Stereo";

inline const platform::fx::PlugInCatalog& TestCatalog() {
    static platform::fx::PlugInCatalog catalog(std::string(FX_TEST_LV2_DIR) + ":/usr/lib/lv2");
    return catalog;
}

// Starts the program's host once, on the test catalog.
inline void StartTestPlugInHost() {
    static bool started = false;
    if (started)
        return;
    started = true;
    static DefaultPlugInHostProfile profile;
    StartPlugInHostOn(ThePlugInHost(), profile, TestCatalog(),
                      std::filesystem::temp_directory_path().string());
}

// The menu index (number - 2) of a listed plug-in, or -1.
inline int32_t IndexOf(const char* uri) {
    const int32_t n = ThePlugInHost().ListedNumber(platform::fx::ClassIdOfUri(uri));
    return n >= 2 ? n - 2 : -1;
}

inline size_t ControlOf(PlugInNode* node, const char* symbol) {
    const auto& c = node->Instance().Controls();
    for (size_t i = 0; i < c.size(); ++i)
        if (c[i].symbol == symbol)
            return i;
    ADD_FAILURE() << symbol;
    return 0;
}

// Inserts the listed plug-in behind the chain's last node and sets one of
// its controls; null when it was not inserted.
inline PlugInNode* AppendPlugIn(PlugInChain* chain, const char* uri, const char* control = nullptr,
                                float value = 0) {
    const int32_t index = IndexOf(uri);
    EXPECT_GE(index, 0) << uri;
    const int32_t before = static_cast<int32_t>(chain->plugIns.size());
    InsertPlugInFilter(chain, before - 1, index);
    if (static_cast<int32_t>(chain->plugIns.size()) == before)
        return nullptr;
    PlugInNode* node = chain->plugIns.back().get();
    if (control)
        node->Instance().SetControl(ControlOf(node, control), value);
    return node;
}

class ChainTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        StartTestPlugInHost();
    }

    std::vector<std::string> Messages() const { return services.Texts("MessageBox"); }
};
