#include "platform/appgroup/app_group.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <sys/stat.h>
#include <unistd.h>

namespace nimbara {

QString AppGroup::root() {
    const QByteArray forced = qgetenv("NIMBARA_APPGROUP_ROOT");
    if (!forced.isEmpty()) return QDir::cleanPath(QString::fromLocal8Bit(forced));
    QString data = qEnvironmentVariable("XDG_DATA_HOME");
    if (data.isEmpty()) data = QDir::homePath() + QStringLiteral("/.local/share");
    return QDir::cleanPath(data + QStringLiteral("/nimbara/AppGroups"));
}

bool AppGroup::isValidGroupId(const QString& groupId) {
    return !groupId.isEmpty() && groupId != QLatin1String(".") && groupId != QLatin1String("..") &&
           !groupId.contains(QLatin1Char('/')) && !groupId.contains(QLatin1Char('\0'));
}

namespace {
// Makes every missing level with 0700 and insists that the last one is a private
// directory of ours (not a symlink).
bool makePrivateDir(const QString& path) {
    if (!QDir().mkpath(path)) return false;
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    if (::lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) return false;
    if ((st.st_mode & 0777) != 0700 && ::chmod(native.constData(), 0700) != 0) return false;
    return true;
}
}  // namespace

std::optional<QString> AppGroup::containerPath(const QString& groupId) {
    if (!isValidGroupId(groupId)) return std::nullopt;
    const QString base = root();
    // Levels below the data home that we create are private too. A root given from
    // outside is taken as it stands: its parent may be a shared folder such as /tmp,
    // which must keep its own mode.
    const bool forced = !qgetenv("NIMBARA_APPGROUP_ROOT").isEmpty();
    if ((!forced && !makePrivateDir(QFileInfo(base).path())) || !makePrivateDir(base)) return std::nullopt;
    const QString path = base + QLatin1Char('/') + groupId;
    if (!makePrivateDir(path)) return std::nullopt;
    return path;
}

}  // namespace nimbara
