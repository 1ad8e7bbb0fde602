#include "extension/logging/log_file_trimmer.h"
#include "extension/support/test_dir.h"
#include "support/full_disk.h"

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

// What a killed or foreign writer left under the fixed temporary name is never
// what the trimmed log becomes: a copy with wider permissions does not lend them,
// a link is not followed to overwrite its target.
TEST(LogFileTrimmerTest, ALeftoverTemporaryFileLendsTheLogNothing) {
    namespace fs = std::filesystem;
    const auto dir = test::testDir("trim-leftover");
    fs::remove_all(dir);
    fs::create_directories(dir);
    const auto file = dir / "debug.log";
    const auto leftover = dir / "debug.log.trim";
    const auto victim = dir / "elsewhere.txt";
    const auto ownerOnly = fs::perms::owner_read | fs::perms::owner_write;

    // A copy readable by all.
    { std::ofstream(file) << "0123456789\nabcdefghij\nABCDEFGHIJ\n"; }
    fs::permissions(file, ownerOnly);
    { std::ofstream(leftover) << "half a trim"; }
    fs::permissions(leftover, ownerOnly | fs::perms::group_read | fs::perms::others_read);
    EXPECT_TRUE(LogFileTrimmer::trim(file, 32, 15));
    EXPECT_EQ(read(file), "ABCDEFGHIJ\n");
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, ownerOnly);
    EXPECT_FALSE(fs::exists(leftover));

    // A link to another file: the trim fails, both files stay as they were.
    { std::ofstream(file) << "0123456789\nabcdefghij\nABCDEFGHIJ\n"; }
    { std::ofstream(victim) << "not a log"; }
    fs::create_symlink(victim, leftover);
    EXPECT_FALSE(LogFileTrimmer::trim(file, 32, 15));
    EXPECT_EQ(read(victim), "not a log");
    EXPECT_FALSE(fs::is_symlink(file));
    EXPECT_EQ(read(file), "0123456789\nabcdefghij\nABCDEFGHIJ\n");
}

// A trim writes the kept tail beside the log first: on a full disk that fails, and
// the log stays whole with nothing left beside it; once there is room it trims.
TEST(LogFileTrimmerTest, OnAFullDiskTheLogStaysWholeAndIsTrimmedOnceThereIsRoom) {
    const auto disk = test::FullDisk::inside();
    if (!disk) return test::FullDisk::runThisTestInside();
    namespace fs = std::filesystem;
    const fs::path dir = disk->folder().toStdString();
    const auto file = dir / "debug.log";
    std::string content;
    for (int i = 0; content.size() < 64 * 1024; ++i) content += "line " + std::to_string(i) + " of the log\n";
    { std::ofstream(file) << content; }
    disk->fill();

    EXPECT_FALSE(LogFileTrimmer::trim(file, 32 * 1024, 16 * 1024));
    EXPECT_EQ(read(file), content);
    EXPECT_FALSE(fs::exists(file.string() + LogFileTrimmer::kTemporarySuffix));

    disk->free();
    EXPECT_TRUE(LogFileTrimmer::trim(file, 32 * 1024, 16 * 1024));
    const std::string kept = read(file);
    EXPECT_LE(kept.size(), 16u * 1024);
    EXPECT_TRUE(content.ends_with(kept));
    EXPECT_TRUE(kept.starts_with("line "));
    EXPECT_FALSE(fs::exists(file.string() + LogFileTrimmer::kTemporarySuffix));
}

}  // namespace
}  // namespace nimbara
