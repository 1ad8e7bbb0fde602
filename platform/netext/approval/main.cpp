// nimbara-netext-approval: the window in which a person allows the network extensions
// that applications ask nimbara-netextd to activate. One window at a time; it talks to
// the daemon at NIMBARA_NETEXT_SOCKET (or the user's own).
#include "platform/netext/approval/approval_window.h"
#include "platform/netext/client/netext_client.h"
#include "platform/netext/netext_protocol.h"

#include <QApplication>
#include <QFile>

#include <fcntl.h>
#include <cstdio>
#include <sys/file.h>
#include <unistd.h>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("nimbara-netext-approval"));
    namespace nx = nimbara::netext;

    // A second window for the same daemon would only repeat the first.
    if (nx::socketPath().empty()) {
        std::fprintf(stderr, "nimbara-netext-approval: %s\n", nx::kNoSocketPath);
        return 1;
    }
    const QString dir = QString::fromStdString(nx::socketDirectory(nx::socketPath()));
    const int lock = ::open(QFile::encodeName(dir + QStringLiteral("/approval.lock")).constData(),
                            O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lock >= 0 && ::flock(lock, LOCK_EX | LOCK_NB) != 0) return 0;

    nx::NetextClient client(nx::NetextClient::Role::Control);
    nx::ApprovalWindow window(client);
    window.show();
    window.raise();
    window.activateWindow();
    return app.exec();
}
