#include "extension/logging/log_file_trimmer.h"
#include "extension/support/test_dir.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

namespace nimbara {
namespace {

std::string read(const std::filesystem::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(LogFileTrimmerTest, KeepsTheNewestWholeLinesAboveTheCap) {
    std::filesystem::create_directories(test::testDir("trim"));
    const auto file = test::testDir("trim") / "trim.log";
    { std::ofstream(file) << "0123456789\nabcdefghij\nABCDEFGHIJ\n"; }
    EXPECT_FALSE(LogFileTrimmer::trim(file, 33, 15));  // at the cap: left alone
    EXPECT_TRUE(LogFileTrimmer::trim(file, 32, 15));
    EXPECT_EQ(read(file), "ABCDEFGHIJ\n");
    EXPECT_FALSE(std::filesystem::exists(file.string() + ".trim"));
    EXPECT_FALSE(LogFileTrimmer::trim(file.string() + ".missing", 0, 0));
}

}  // namespace
}  // namespace nimbara
