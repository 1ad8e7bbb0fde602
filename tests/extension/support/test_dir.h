#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

namespace nimbara::test {

// A folder of this test process under the temporary directory: test programs run in
// parallel and must not share folders. The test main removes it at the end.
inline std::filesystem::path processDir() {
    static const auto base = std::filesystem::path(::testing::TempDir()) / ("hollowgate-tests-" + std::to_string(::getpid()));
    return base;
}

inline std::filesystem::path testDir(const std::string& name) { return processDir() / name; }

}  // namespace nimbara::test
