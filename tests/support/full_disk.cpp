/*
 * Runs the current test again in a child process that sees a small tmpfs on a temporary folder,
 * and fills or empties that file system. An environment variable carries the folder to the child,
 * which is how one test body tells its two runs apart. The parent probes for a usable namespace
 * first, then turns the child's exit into a skip, a pass or a failure.
 */
#include "tests/support/full_disk.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include <gtest/gtest.h>

namespace nimbara::test {

namespace {
constexpr const char* kFolderVariable = "NIMBARA_TEST_FULL_DISK";
constexpr int kMountFailed = 77;
constexpr const char* kTmpfsSize = "4m";  // room for a log past its 2 MiB cap

// Mounting needs root, so another user is mapped to root in a new user namespace; private
// propagation keeps the mount out of the parent's view.
QStringList namespaceCommand() {
    QStringList command{QStringLiteral("unshare")};
    if (::geteuid() != 0) command << QStringLiteral("--map-root-user");
    command << QStringLiteral("--mount") << QStringLiteral("--propagation") << QStringLiteral("private");
    return command;
}
}  // namespace

std::optional<FullDisk> FullDisk::inside() {
    const QString folder = qEnvironmentVariable(kFolderVariable);
    if (folder.isEmpty()) return std::nullopt;
    return FullDisk(folder);
}

void FullDisk::runThisTestInside() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    QTemporaryDir mountPoint;
    ASSERT_TRUE(mountPoint.isValid());

    // Tries the namespace with a command that does nothing, so that a system which refuses it
    // leads to a skip, not a failure.
    QStringList probe = namespaceCommand();
    probe << QStringLiteral("true");
    QProcess check;
    check.start(probe.takeFirst(), probe);
    if (!check.waitForFinished(10000) || check.exitStatus() != QProcess::NormalExit || check.exitCode() != 0)
        GTEST_SKIP() << "no private mount namespace: " << check.readAllStandardError().trimmed().toStdString();

    // The second `sh` becomes $0 and the folder $1; after the shift, "$@" is the test program with
    // its filter, and exec lets its exit code come through unchanged.
    QStringList command = namespaceCommand();
    command << QStringLiteral("sh") << QStringLiteral("-c")
            << QStringLiteral("mount -t tmpfs -o size=%1,mode=0700 nimbara-full-disk \"$1\" || exit %2; shift; exec \"$@\"")
                   .arg(QLatin1String(kTmpfsSize))
                   .arg(kMountFailed)
            << QStringLiteral("sh") << mountPoint.path() << QCoreApplication::applicationFilePath()
            << QStringLiteral("--gtest_filter=%1.%2").arg(QLatin1String(info->test_suite_name()), QLatin1String(info->name()));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QLatin1String(kFolderVariable), mountPoint.path());
    QProcess inner;
    inner.setProcessEnvironment(env);
    inner.setProcessChannelMode(QProcess::MergedChannels);
    inner.start(command.takeFirst(), command);
    const bool finished = inner.waitForFinished(120000);
    if (!finished) {
        inner.kill();
        inner.waitForFinished(5000);
    }
    const std::string output = inner.readAll().toStdString();
    if (finished && inner.exitStatus() == QProcess::NormalExit && inner.exitCode() == kMountFailed)
        GTEST_SKIP() << "no tmpfs in the private mount namespace: " << output;
    EXPECT_TRUE(finished && inner.exitStatus() == QProcess::NormalExit && inner.exitCode() == 0)
        << "the run on a full disk failed:\n" << output;
}

void FullDisk::fill() const {
    const int fd = ::open(QFile::encodeName(filler()).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    const std::vector<char> block(4096, 'x');
    // Keeps the errno that ended the block writes, since the byte loop and close() may change it.
    // A short write counts as progress and goes round again.
    int error = 0;
    for (;;) {
        if (::write(fd, block.data(), block.size()) > 0) continue;
        error = errno;
        if (error == EINTR) continue;
        // A part of a page may still be free: take it byte by byte.
        while (::write(fd, block.data(), 1) == 1) {
        }
        break;
    }
    ::close(fd);
    ASSERT_EQ(error, ENOSPC);
}

// The space comes back at once because fill() has closed its descriptor; with no filler there, the
// assertion fails.
void FullDisk::free() const { ASSERT_TRUE(QFile::remove(filler())); }

}  // namespace nimbara::test
