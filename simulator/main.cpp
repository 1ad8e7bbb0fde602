// nimbara-sim: the local HTTPS stand-in for the service, as a child process.
// Prints "port=<n>" and "ca=<path of the CA PEM>" on stdout, then serves until
// SIGTERM or SIGINT (which remove the CA file on the way out).
#include "simulator/service_state.h"
#include "simulator/simulator.h"
#include "simulator/state_file.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QSocketNotifier>
#include <QTimer>

#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <optional>

namespace {
// A connected socket pair that carries signals into the event loop: the handler writes to end 1
// and a notifier watches end 0. Both are -1 until main() creates the pair.
int g_signalPipe[2] = {-1, -1};

// Runs in signal context, where most of Qt and the C library may not be called. write() is
// async-signal-safe, so the handler only sends one byte and leaves the quitting to the event loop.
void onSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(g_signalPipe[1], &byte, 1);
}
}  // namespace

// Exits with 2 for a bad option value and with 1 when something fails while starting. The order
// matters: signals are hooked up first, saved state is loaded before the simulator starts, and the
// port is printed only once it is listening.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("nimbara-sim"));

    QCommandLineParser options;
    options.setApplicationDescription(QStringLiteral("Local HTTPS simulator of the Nimbara service (127.0.0.1 only)"));
    options.addHelpOption();
    QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Port to listen on (0: any free port)."),
                                  QStringLiteral("port"), QStringLiteral("0"));
    options.addOption(portOption);
    QCommandLineOption caOutOption(QStringLiteral("ca-out"), QStringLiteral("Also write the CA certificate (PEM) to this path."),
                                   QStringLiteral("path"));
    options.addOption(caOutOption);
    QCommandLineOption guestOption(QStringLiteral("guest-membership-days"),
                                   QStringLiteral("Days of membership a new guest account starts with (default 0)."),
                                   QStringLiteral("days"), QStringLiteral("0"));
    options.addOption(guestOption);
    QCommandLineOption stateOption(QStringLiteral("state-file"),
                                   QStringLiteral("Keep the accounts, orders and the rest of the service's data in this "
                                                  "file across restarts (default: in memory only)."),
                                   QStringLiteral("path"));
    options.addOption(stateOption);
    options.process(app);

    bool portOk = false;
    const uint port = options.value(portOption).toUInt(&portOk);
    // The upper bound is what makes the later cast to quint16 lossless.
    if (!portOk || port > 65535) {
        std::fprintf(stderr, "nimbara-sim: bad port\n");
        return 2;
    }

    // Must come before the handlers are installed, or an early signal would write to descriptor -1
    // and be lost. A byte sent before exec() waits in the socket and ends the loop as soon as it
    // runs.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) != 0) return 1;
    QSocketNotifier notifier(g_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &app, [] { QCoreApplication::quit(); });
    std::signal(SIGTERM, onSignal);
    std::signal(SIGINT, onSignal);

    bool daysOk = false;
    // Fractions are accepted, so 0.5 gives a new guest half a day.
    const double guestDays = options.value(guestOption).toDouble(&daysOk);
    if (!daysOk || guestDays < 0 || guestDays > 3650) {
        std::fprintf(stderr, "nimbara-sim: bad number of guest membership days\n");
        return 2;
    }

    nimbara::sim::Simulator simulator;
    auto& state = simulator.state<nimbara::sim::ServiceState>();
    state.guestMembershipDays = guestDays;
    // Declared out here rather than inside the block below, because the save callback holds
    // references to it and runs long after that block has ended.
    std::optional<nimbara::sim::StateFile> stateFile;
    QTimer saveSoon;
    if (options.isSet(stateOption)) {
        stateFile.emplace(options.value(stateOption));
        QString why;
        // A failed load is reported but does not stop the start.
        if (!stateFile->load(state, &why))
            std::fprintf(stderr, "nimbara-sim: the state file could not be read (%s); it was set aside\n", qPrintable(why));
        // Written once the requests of a moment were answered, and at the end.
        saveSoon.setSingleShot(true);
        saveSoon.setInterval(200);
        auto save = [&] {
            if (const QString failure = stateFile->save(state); !failure.isEmpty())
                std::fprintf(stderr, "nimbara-sim: the state file could not be written: %s\n", qPrintable(failure));
        };
        QObject::connect(&saveSoon, &QTimer::timeout, &app, save);
        QObject::connect(&simulator, &nimbara::sim::Simulator::requestReceived, &app, [&] {
            // A running timer is not restarted, so steady traffic cannot keep postponing the
            // write. Requests at 0, 50 and 150 ms share one save at about 200 ms, and one at 250
            // ms starts the next wait.
            if (!saveSoon.isActive()) saveSoon.start();
        });
        // Catches changes made while the timer was still waiting when the loop was told to quit.
        QObject::connect(&app, &QCoreApplication::aboutToQuit, &app, save);
    }
    try {
        simulator.start(static_cast<quint16>(port));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "nimbara-sim: %s\n", error.what());
        return 1;
    }
    if (options.isSet(caOutOption)) {
        // Only the certificate: the CA's key never leaves the process.
        const QString target = options.value(caOutOption);
        // QFile::copy() refuses to overwrite, so a certificate left by an earlier run has to go
        // first.
        QFile::remove(target);
        if (!QFile::copy(simulator.caFile(), target)) {
            std::fprintf(stderr, "nimbara-sim: cannot write %s\n", qPrintable(target));
            return 1;
        }
    }
    // With port 0 the number is known only after start(), so this prints the simulator's own port
    // rather than the option's value.
    std::printf("port=%u\nca=%s\n", static_cast<unsigned>(simulator.port()), qPrintable(simulator.caFile()));
    // Standard output is fully buffered when it is a pipe. Without the flush, a parent process
    // waiting for these lines would see nothing while exec() runs.
    std::fflush(stdout);
    return app.exec();
}
