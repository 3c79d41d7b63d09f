/*
 * Gives CD tests a fixture that replaces the program's global services in SetUp and clears them
 * again in TearDown. Boxes shown by the tested code end up in shell.texts, while callback messages
 * go to gHeard, but only after a test has called Listen. Tests install their own recorder system,
 * which TearDown removes.
 */
#pragma once

// What the CD writing tests share: a shell whose boxes are answered from a
// list, the texts loaded, a temporary folder standing for the user's
// configuration, and the messages the callbacks heard.

#include <gtest/gtest.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/core/testing/test_name.h"
#include "studio/cd/cdr/cdr_device.h"
#include "studio/cd/cdr/messages.h"
#include "studio/engine/program/studio_shell.h"
#include "studio/engine/program/studio_strings.h"

namespace cdtest {

// Takes answers from the front of the queue, one for each styled box, and returns 1 when none is
// left. Other boxes return 1 without being recorded.
class AnswerShell : public studio::StudioShell {
public:
    std::vector<std::string> texts;
    std::deque<int> answers; // then OK
    bool PostMainWindow(uint32_t, uintptr_t, intptr_t) override { return true; }
    int MessageBoxId(int, const std::string&) override { return 1; }
    int MessageBoxStr(const std::string&) override { return 1; }
    int MessageBoxStyled(const std::string& text, const std::string&, uint32_t) override {
        texts.push_back(text);
        if (answers.empty())
            return 1;
        const int a = answers.front();
        answers.pop_front();
        return a;
    }
    void InternalError(const std::string&, const char*, int) override {}
};

// Global because the callback is a plain function without access to the fixture; SetUp empties it
// so that messages do not leak from one test into the next.
inline std::vector<std::string> gHeard;
inline int32_t Heard(const studio::MsgStruct* m) {
    gHeard.emplace_back(m->pieces[0].text);
    return 0;
}

class CdTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string error;
        ASSERT_TRUE(
            studio::LoadStudioStrings(BRIVIO_SOURCE_DIR "/resources/studio/Tracvel.rc", &error))
            << error;
    }
    void SetUp() override {
        // Process id and test name together keep tests running in parallel out of each other's
        // folders.
        dir = std::filesystem::temp_directory_path() /
              ("cd-" + std::to_string(::getpid()) + "-" + platform::testing::TestFileName());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        ::setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
        studio::SetStudioShell(&shell);
        gHeard.clear();
    }
    void TearDown() override {
        studio::SetCdRecorderSystem(nullptr);
        studio::SetCdrDriveChooser(nullptr);
        // Each call with null removes one callback, and 0 says that none was left, so this also
        // clears several registrations.
        while (studio::MsgRegisterCallback(nullptr, nullptr) != 0) {
        }
        studio::SetStudioShell(nullptr);
        std::filesystem::remove_all(dir);
    }
    static void Listen() { studio::MsgRegisterCallback(Heard, "test"); }
    static std::string Text(int id, const studio::MsgArgs& args = {}) {
        return studio::MsgLoadString(id, 1, args);
    }

    std::filesystem::path dir;
    AnswerShell shell;
};

} // namespace cdtest
