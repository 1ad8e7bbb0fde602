// nimbara-netextd: the local stand-in for the system's VPN and system-extension services.
#include "platform/netext/daemon/netext_daemon.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Both ends of a socket pair made in main(): onSignal() writes to [1] and the event loop watches
// [0]. It is global because a signal handler is given no context.
int signalPipe[2] = {-1, -1};

// Runs in signal context, where only async-signal-safe functions may be called. write() is one,
// Qt's are not, so this merely wakes the event loop and the shutdown runs there as ordinary code.
void onSignal(int) {
    const char c = 1;
    [[maybe_unused]] const auto n = ::write(signalPipe[1], &c, 1);
}

// An empty XDG_STATE_HOME counts as unset. With the home /home/u the result is then
// /home/u/.local/state/nimbara/netextd.
QString defaultStateDir() {
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (state.isEmpty()) state = QDir::homePath() + QStringLiteral("/.local/state");
    return state + QStringLiteral("/nimbara/netextd");
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("nimbara-netextd"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Local VPN and system-extension service for Nimbara"));
    parser.addHelpOption();
    QCommandLineOption socketOpt(QStringLiteral("socket"), QStringLiteral("Socket path."), QStringLiteral("path"));
    QCommandLineOption stateOpt(QStringLiteral("state-dir"), QStringLiteral("Directory of the persisted state."),
                                QStringLiteral("dir"));
    QCommandLineOption rootOpt(QStringLiteral("install-root"),
                               QStringLiteral("A folder from which applications may install extensions (repeatable)."),
                               QStringLiteral("dir"));
    QCommandLineOption testOpt(QStringLiteral("test-mode"), QStringLiteral("Accept test hooks."));
    QCommandLineOption detachOpt(QStringLiteral("detach"), QStringLiteral("Leave the caller's session (started by a host)."));
    parser.addOptions({socketOpt, stateOpt, rootOpt, testOpt, detachOpt});
    parser.process(app);

    // In a session of its own the daemon does not get the hangup signal when the caller's terminal
    // closes.
    if (parser.isSet(detachOpt)) ::setsid();
    // Writing to a peer that has gone would otherwise end the whole process; with SIGPIPE ignored
    // the write just fails with EPIPE.
    std::signal(SIGPIPE, SIG_IGN);

    nimbara::netext::NetextDaemon::Options options;
    options.socketPath = parser.isSet(socketOpt) ? parser.value(socketOpt).toStdString() : nimbara::netext::socketPath();
    options.stateDir = parser.isSet(stateOpt) ? parser.value(stateOpt) : defaultStateDir();
    if (options.socketPath.empty()) {
        std::fprintf(stderr, "nimbara-netextd: %s\n", nimbara::netext::kNoSocketPath);
        return 1;
    }
    options.testMode = parser.isSet(testOpt);
    options.installRoots = parser.values(rootOpt);

    nimbara::netext::NetextDaemon daemon(options);
    QString why;
    if (!daemon.listen(&why)) {
        std::fprintf(stderr, "nimbara-netextd: %s\n", qPrintable(why));
        return 1;
    }

    // SIGTERM and SIGINT end the tunnels first, then the daemon.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) == 0) {
        // Installed only once the pair exists, so the handler has a descriptor to write to. If
        // socketpair() fails, the default actions stay and a signal ends the process at once.
        std::signal(SIGTERM, onSignal);
        std::signal(SIGINT, onSignal);
        auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, &app, [&daemon, notifier] {
            // The byte is not read, so the descriptor stays readable; left enabled, the notifier
            // would fire again and again.
            notifier->setEnabled(false);
            daemon.shutdown();
            QCoreApplication::quit();
        });
    }
    return app.exec();
}
