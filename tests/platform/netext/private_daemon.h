#pragma once

// A private nimbara-netextd for one test: temporary runtime, state and App Group
// folders, an application bundle with the fake provider as its extension, and
// nimbara-netextctl to steer it.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "support/test_support.h"

#include <nlohmann/json.hpp>

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <thread>

namespace nimbara::test {

class PrivateDaemon {
public:
    explicit PrivateDaemon(QString providerMode = QStringLiteral("ok")) : mode_(std::move(providerMode)) {
        root = dir.path();
        QDir().mkpath(root + "/run");
        ::chmod(QFile::encodeName(root + "/run").constData(), 0700);
        socket = root + "/run/nimbara/netextd.sock";
        stateDir = root + "/state";
        appBundle = root + "/Applications/Nimbara.app";
        extBundle = appBundle + "/Contents/Library/SystemExtensions/com.torvane.nimbara.direct.hollowgate.systemextension";
        QDir().mkpath(appBundle + "/Contents/MacOS");
        QDir().mkpath(extBundle + "/Contents/MacOS");
        write(appBundle + "/Contents/Info.json",
              R"({"CFBundleIdentifier": "com.torvane.nimbara.direct", "CFBundleDisplayName": "Nimbara"})");
        setExtensionVersion("1.0", "1");
        // A copy: the daemon launches only a program that lies inside its bundle.
        installProgram(QStringLiteral(NIMBARA_FAKE_PROVIDER), extBundle + "/Contents/MacOS/hollowgate");
        qputenv("NIMBARA_NETEXT_SOCKET", socket.toLocal8Bit());
        qputenv("NIMBARA_APPGROUP_ROOT", (root + "/AppGroups").toLocal8Bit());
        qputenv("NIMBARA_NETEXTD", "none");
    }
    ~PrivateDaemon() { stop(); }

    void setExtensionVersion(const QString& shortVersion, const QString& build) {
        write(extBundle + "/Contents/Info.json",
              QStringLiteral(R"({"CFBundleIdentifier": "com.torvane.nimbara.direct.hollowgate", "CFBundleExecutable": "hollowgate", "CFBundleShortVersionString": "%1", "CFBundleVersion": "%2"})")
                  .arg(shortVersion, build)
                  .toUtf8());
    }

    static void installProgram(const QString& from, const QString& to) {
        QFile::remove(to);
        QFile::copy(from, to);
        QFile::setPermissions(to, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    bool start() {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("FAKE_PROVIDER_MODE", mode_);
        process.setProcessEnvironment(env);
        // Its log is kept for the test to read, and passed on to the test's own.
        process.setProcessChannelMode(QProcess::SeparateChannels);
        QObject::connect(&process, &QProcess::readyReadStandardError, &process, [this] {
            const QByteArray more = process.readAllStandardError();
            log += more;
            std::fwrite(more.constData(), 1, std::size_t(more.size()), stderr);
        });
        process.start(QStringLiteral(NIMBARA_NETEXTD_PROGRAM),
                      {"--socket", socket, "--state-dir", stateDir, "--test-mode", "--install-root", root + "/Applications"});
        // Real time, the pace of a sanitized process on loaded cores.
        if (!process.waitForStarted(test::kPatienceMs)) return false;
        if (fileLimit > 0) {
            // Set from here, not in the child before its exec: valgrind keeps a limit
            // the test process sets on itself to itself, and the daemon would not get it.
            const rlimit r{rlim_t(fileLimit), rlim_t(fileLimit)};
            if (::prlimit(pid_t(process.processId()), RLIMIT_NOFILE, &r, nullptr) != 0) return false;
        }
        QElapsedTimer waited;
        waited.start();
        while (!waited.hasExpired(test::kPatienceMs)) {
            if (reachable()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the daemon binding its socket
        }
        return false;
    }

    void stop() {
        if (process.state() == QProcess::NotRunning) return;
        process.terminate();
        if (!process.waitForFinished(10000)) process.kill();
        process.waitForFinished(2000);
    }

    // Whether the daemon logs `text` within `ms` (its lines are read while the event loop runs).
    bool logged(const char* text, int ms = test::kPatienceMs) {
        return spinUntil([&] { return log.contains(text); }, ms);
    }

    bool reachable() const {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        const QByteArray path = socket.toLocal8Bit();
        std::memcpy(addr.sun_path, path.constData(), std::size_t(path.size()) + 1);
        const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        ::close(fd);
        return ok;
    }

    // Runs nimbara-netextctl; answers its standard output, nullopt when it failed. What
    // it said then (how it ended, its standard error) goes to `failure`.
    std::optional<QString> ctl(const QStringList& args, QString* failure = nullptr) const {
        QProcess p;
        p.start(QStringLiteral(NIMBARA_NETEXTCTL_PROGRAM), args);
        const bool finished = p.waitForFinished(test::kPatienceMs);
        if (finished && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0) return QString::fromUtf8(p.readAllStandardOutput());
        if (failure) {
            const QString how = !finished ? QStringLiteral("did not end: ") + p.errorString()
                                : p.exitStatus() != QProcess::NormalExit ? QStringLiteral("crashed")
                                                                         : QStringLiteral("exit status %1").arg(p.exitCode());
            *failure = QStringLiteral("nimbara-netextctl %1: %2; its standard error: \"%3\"")
                           .arg(args.join(u' '), how, QString::fromUtf8(p.readAllStandardError()).trimmed());
        }
        return std::nullopt;
    }
    bool hook(const QString& name, const nlohmann::ordered_json& args = nlohmann::ordered_json::object()) const {
        return ctl({"hook", name, QString::fromStdString(args.dump())}).has_value();
    }
    // The daemon's status; null when the control tool failed or printed no JSON object
    // (a test may wait for the daemon to serve again), and then why in `failure`.
    nlohmann::ordered_json overview(QString* failure = nullptr) const {
        const auto out = ctl({"status", "--json"}, failure);
        if (!out) return nlohmann::ordered_json();
        auto status = nlohmann::ordered_json::parse(out->toStdString(), nullptr, false);
        if (status.is_object()) return status;
        if (failure) *failure = QStringLiteral("nimbara-netextctl status --json printed no JSON object: \"%1\"").arg(*out);
        return nlohmann::ordered_json();
    }
    // The configurations the daemon keeps for `app`. The daemon is expected to serve:
    // when the control tool fails, the test fails with what the tool said, and the
    // answer is empty.
    nlohmann::ordered_json configurations(const QString& app = QStringLiteral("com.torvane.nimbara.direct")) const {
        QString failure;
        const nlohmann::ordered_json status = overview(&failure);
        if (!status.is_object()) {
            ADD_FAILURE() << failure.toStdString();
            return nlohmann::ordered_json::array();
        }
        const auto applications = status.find("applications");
        if (applications == status.end() || !applications->is_array()) return nlohmann::ordered_json::array();
        for (const auto& a : *applications) {
            if (!a.is_object() || a.value("app", std::string()) != app.toStdString()) continue;
            const auto configs = a.find("configurations");
            return configs != a.end() && configs->is_array() ? *configs : nlohmann::ordered_json::array();
        }
        return nlohmann::ordered_json::array();
    }

    static void write(const QString& path, const QByteArray& bytes) {
        QFile f(path);
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(bytes);
    }

    QTemporaryDir dir;
    QByteArray log;     // the daemon's log lines so far (read while the event loop runs)
    int fileLimit = 0;  // the daemon's descriptor limit, when set
    QString root;
    QString socket;
    QString stateDir;  // set before start() to keep the state elsewhere
    QString appBundle;
    QString extBundle;
    QProcess process;

private:
    QString mode_;
};

}  // namespace nimbara::test
