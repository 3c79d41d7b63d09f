#pragma once

// The running test's name as one file name: a parameterised test's
// "Name/3" would otherwise be a folder and its number a file inside it, and
// removing the test's folder would leave the outer one behind.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace platform::testing {

inline std::string TestFileName() {
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(name.begin(), name.end(), '/', '-');
    return name;
}

} // namespace platform::testing
