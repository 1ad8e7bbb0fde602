#include "platform/appgroup/app_group.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace nimbara;

namespace {

unsigned modeOf(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

}  // namespace

// A root given from outside is made private; the folder it lies in keeps its mode (it
// may be /tmp, whose mode run as root the group would otherwise take away).
TEST(AppGroup, AGivenRootLeavesTheFolderAroundItAlone) {
    QTemporaryDir shared;
    ASSERT_TRUE(shared.isValid());
    ASSERT_EQ(::chmod(QFile::encodeName(shared.path()).constData(), 01777), 0);
    const QString root = shared.path() + QStringLiteral("/groups");
    qputenv("NIMBARA_APPGROUP_ROOT", root.toLocal8Bit());
    const auto container = AppGroup::containerPath(QStringLiteral("group.test"));
    qunsetenv("NIMBARA_APPGROUP_ROOT");
    ASSERT_TRUE(container.has_value());
    EXPECT_EQ(modeOf(shared.path()), 01777u);
    EXPECT_EQ(modeOf(root), 0700u);
    EXPECT_EQ(modeOf(*container), 0700u);
}
