// What nimbara-netextd keeps across restarts: its state file on a full disk, and the
// copies a daemon killed mid-write left.
#include "platform/netext/daemon/daemon_state.h"
#include "platform/netext/daemon/netext_daemon.h"
#include "support/full_disk.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace nimbara::netext {
namespace {

DaemonState::Configuration configuration(const char* id) {
    return {QStringLiteral("com.torvane.nimbara"), DaemonState::Json{{"id", id}, {"enabled", true}}};
}

TEST(DaemonState, OnAFullDiskTheSaveFailsAndTheOldStateStays) {
    const auto disk = test::FullDisk::inside();
    if (!disk) return test::FullDisk::runThisTestInside();
    const QString file = disk->folder() + QStringLiteral("/state.json");
    DaemonState state;
    state.configurations.push_back(configuration("first"));
    QString why;
    ASSERT_TRUE(state.save(file, &why)) << why.toStdString();

    disk->fill();
    state.configurations.push_back(configuration("second"));
    EXPECT_FALSE(state.save(file, &why));
    EXPECT_TRUE(why.contains(QLatin1String("No space left on device"))) << why.toStdString();
    DaemonState kept;
    ASSERT_TRUE(kept.load(file, &why)) << why.toStdString();
    EXPECT_EQ(kept.configurations.size(), 1u);

    disk->free();
    EXPECT_TRUE(state.save(file, &why)) << why.toStdString();
    DaemonState saved;
    ASSERT_TRUE(saved.load(file, &why));
    EXPECT_EQ(saved.configurations.size(), 2u);
}

TEST(DaemonState, TheDaemonRemovesCopiesAKilledWriterLeft) {
    QTemporaryDir root;
    const QString stateDir = root.filePath(QStringLiteral("state"));
    ASSERT_TRUE(QDir().mkpath(stateDir));
    QFile::setPermissions(stateDir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QFile stray(stateDir + QStringLiteral("/state.json.Zk31ab"));
    ASSERT_TRUE(stray.open(QIODevice::WriteOnly));
    stray.write("{\"configurations\": [");
    stray.close();

    NetextDaemon daemon({root.filePath(QStringLiteral("run/netextd.sock")).toStdString(), stateDir, false, {}});
    QString why;
    ASSERT_TRUE(daemon.listen(&why)) << why.toStdString();
    EXPECT_FALSE(stray.exists());
}

}  // namespace
}  // namespace nimbara::netext
