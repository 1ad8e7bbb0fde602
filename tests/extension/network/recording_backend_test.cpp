/*
 * Checks the backend that writes network settings to a file instead of changing the machine, and
 * offers a socket pair in place of a TUN device. Each successful apply() adds one JSON line, and
 * the first one also creates the packet flow, which later ones keep. The file is limited to the
 * newest lines of the current run, and a failure to write comes back from apply() as an error
 * text.
 */
#include "extension/network/recording_backend.h"

#include "extension/network/tunnel_descriptor_scanner.h"
#include "extension/network/tunnel_options_reader.h"
#include "extension/support/test_dir.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include <gtest/gtest.h>

namespace nimbara {
namespace {

TEST(RecordingBackendTest, RecordsEveryApplicationAndGivesOneStablePacketFlow) {
    const auto file = test::testDir("recording") / "network-settings.jsonl";
    // The folder is removed as well, so the backend has to create it.
    std::filesystem::remove_all(file.parent_path());
    // Kept outside the block so that the number can be probed after the backend is gone.
    int flow = -1;
    {
        RecordingBackend backend(file);
        EXPECT_EQ(backend.tunnelDescriptor(), -1);
        const auto settings = *TunnelOptionsReader::read(R"({"mtu":1400})").settings;
        EXPECT_EQ(backend.apply(settings), std::nullopt);
        flow = backend.tunnelDescriptor();
        ASSERT_GE(flow, 0);
        EXPECT_EQ(backend.apply(settings), std::nullopt);
        // The descriptor must not change, or whoever already reads from it would be cut off by new
        // settings.
        EXPECT_EQ(backend.tunnelDescriptor(), flow);

        ASSERT_EQ(::write(backend.peerDescriptor(), "packet", 6), 6);
        char buf[16];
        // Bytes written at the peer's end come out of the flow. MSG_DONTWAIT turns a lost packet
        // into a failure instead of a hang.
        EXPECT_EQ(::recv(flow, buf, sizeof buf, MSG_DONTWAIT), 6);

        std::ifstream in(file);
        std::string line;
        int lines = 0;
        while (std::getline(in, line)) {
            ++lines;
            EXPECT_EQ(nlohmann::json::parse(line)["mtu"], 1400);
        }
        // Equal settings applied twice give two lines: repeats are not merged.
        EXPECT_EQ(lines, 2);
        EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
                  std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        // A socket pair is no TUN device: the scan passes over it.
        EXPECT_EQ(TunnelDescriptorScanner::tunName(flow), "");
    }
    // fcntl fails on a closed descriptor. Nothing is opened in between that could take over the
    // number.
    EXPECT_EQ(::fcntl(flow, F_GETFD), -1);  // closed with the backend
}

TEST(RecordingBackendTest, TheFileHoldsOnlyThisRunsNewestApplications) {
    const auto file = test::testDir("recording-bound") / "network-settings.jsonl";
    std::filesystem::remove_all(file.parent_path());
    std::filesystem::create_directories(file.parent_path());
    { std::ofstream(file) << "{\"mtu\":1}\n{\"mtu\":2}\n"; }  // an earlier run's
    const auto lines = [&] {
        std::vector<int> mtus;
        std::ifstream in(file);
        for (std::string line; std::getline(in, line);) mtus.push_back(nlohmann::json::parse(line)["mtu"].get<int>());
        return mtus;
    };
    RecordingBackend backend(file);
    EXPECT_EQ(backend.apply(*TunnelOptionsReader::read(R"({"mtu":1000})").settings), std::nullopt);
    // The two older lines are gone after the first apply: the new run replaces the file's content
    // instead of appending to it.
    EXPECT_EQ(lines(), std::vector<int>{1000});
    // With the first apply this makes 151 lines, 1000 to 1150. The 51 oldest, 1000 to 1050, are
    // dropped, which leaves the 100 from 1051 to 1150.
    for (int i = 1; i <= 150; ++i)
        ASSERT_EQ(backend.apply(*TunnelOptionsReader::read(R"({"mtu":)" + std::to_string(1000 + i) + "}").settings),
                  std::nullopt);
    const auto kept = lines();
    ASSERT_EQ(kept.size(), RecordingBackend::kKeptLines);
    EXPECT_EQ(kept.front(), 1051);
    EXPECT_EQ(kept.back(), 1150);
    // Nothing beside it: no temporary file is left.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(file.parent_path()), std::filesystem::directory_iterator()), 1);
}

TEST(RecordingBackendTest, UnwritableFileIsAnError) {
    // Nothing can be created under /proc, not even by root, so this fails whatever rights the test
    // runs with. The constructor accepts the path, and the error appears only at apply().
    RecordingBackend backend("/proc/hollowgate-cannot-write/settings");
    const auto error = backend.apply(*TunnelOptionsReader::read("{}").settings);
    ASSERT_TRUE(error);
    EXPECT_NE(error->find("cannot record network settings"), std::string::npos);
}

}  // namespace
}  // namespace nimbara
