/*
 * Finds the direct children of this process by scanning /proc for entries that name it as parent,
 * then kills and reaps them. Orphaned descendants turn up in that scan only if adoptOrphans() ran
 * before they lost their parent.
 */
#include "tests/support/leftover_processes.h"

#include <QDir>
#include <QFile>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace nimbara::test {

namespace {

struct Child {
    pid_t pid = 0;
    bool ended = false;  // a zombie: ended, not yet reaped
    QString command;
};

QList<Child> children() {
    QList<Child> found;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool number = false;
        const pid_t pid = entry.toInt(&number);
        if (!number) continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly)) continue;
        // "pid (comm) state ppid ...": the command may hold spaces and parentheses.
        const QByteArray line = stat.readAll();
        // For "812 (a) b) S 40 ..." the text after the last parenthesis splits into "S", the
        // state, and "40", the parent's id.
        const QList<QByteArray> after = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (after.size() < 2 || after[1].toInt() != ::getpid()) continue;
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        QByteArray command = cmdline.open(QIODevice::ReadOnly) ? cmdline.readAll() : QByteArray();
        // The arguments are separated by NUL bytes; with spaces instead they read as one line.
        command.replace('\0', ' ');
        found.append(Child{pid, after[0] == "Z", QString::fromLocal8Bit(command.trimmed())});
    }
    return found;
}

}  // namespace

void adoptOrphans() { ::prctl(PR_SET_CHILD_SUBREAPER, 1); }

QStringList endLeftoverChildren() {
    QStringList running;
    for (const Child& child : children()) {
        // An ended child is only reaped. A running one is killed first, or waitpid would block
        // until it ended by itself.
        if (!child.ended) {
            running << QStringLiteral("%1 %2").arg(child.pid).arg(child.command);
            ::kill(child.pid, SIGKILL);
        }
        ::waitpid(child.pid, nullptr, 0);
    }
    return running;
}

}  // namespace nimbara::test
