// Feeds whole frames with fuzzed JSON bodies to nimbara-netextd's message handler, as
// one peer of a daemon in this process (test mode, so the hooks are read too). The
// first byte picks what the peer said hello as (nothing, an application, the control
// tool); the rest is split at NUL bytes, each piece one frame's body. Every request is
// answered or refused with its connection; one that reaches a field read without its
// type check (the daemon's critical log line) is a finding, as is any crash.
#include "platform/netext/daemon/netext_daemon.h"
#include "platform/netext/netext_protocol.h"
#include "tests/fuzz/fuzz_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <memory>

namespace {

namespace nx = nimbara::netext;
using Json = nlohmann::ordered_json;

void trapOnCritical(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type != QtCriticalMsg && type != QtFatalMsg) return;
    std::fprintf(stderr, "%s\n", qPrintable(message));
    __builtin_trap();
}

struct World {
    int argc = 1;
    char name[5] = "fuzz";
    char* argv[2] = {name, nullptr};
    QCoreApplication app{argc, argv};
    // The state is written (and synced) on most requests: in memory where there is one.
    QTemporaryDir dir{nimbara::fuzz::scratchDirectoryTemplate(QStringLiteral("fuzz-netextd"))};
    std::unique_ptr<nx::NetextDaemon> daemon;

    World() {
        qInstallMessageHandler(trapOnCritical);
        QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.info=false\n*.warning=false"));
    }
    // A daemon of its own for every input: what earlier inputs saved would make each
    // later one write and answer more (the state file is written whole on every change).
    // It never reads its state file (it does not listen), so the last input's file may stay.
    nx::NetextDaemon& fresh() {
        daemon.reset();
        nimbara::fuzz::pump();
        const QString state = dir.path() + QStringLiteral("/state");
        if (!QFileInfo::exists(state)) QDir().mkpath(state);
        nx::NetextDaemon::Options options{(dir.path() + QStringLiteral("/netextd.sock")).toStdString(), state, true,
                                          {dir.path()}};
        daemon = std::make_unique<nx::NetextDaemon>(options);
        return *daemon;
    }
};

// Reads and drops what the daemon answered, so its output never piles up.
void drain(int fd) {
    char sink[1 << 16];
    while (::recv(fd, sink, sizeof sink, MSG_DONTWAIT) > 0) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static World world;
    if (size < 1) return 0;
    nx::NetextDaemon& daemon = world.fresh();

    std::string frames;
    const int role = data[0] % 3;
    if (role == 1)
        frames += nx::encodeFrame(Json{{"op", "hello"}, {"id", 1}, {"version", 1}, {"role", "app"}, {"app", "com.fuzz.app"}});
    if (role == 2) frames += nx::encodeFrame(Json{{"op", "hello"}, {"id", 1}, {"version", 1}, {"role", "control"}});
    const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    for (std::size_t start = 0; start <= rest.size();) {
        std::size_t end = rest.find('\0', start);
        if (end == std::string_view::npos) end = rest.size();
        if (end > start) frames += nx::encodeRawFrame(rest.substr(start, end - start));
        start = end + 1;
    }

    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, pair) != 0) return 0;
    daemon.serve(pair[0]);
    // Everything goes in as fast as the daemon reads it; then it has read it all.
    std::size_t sent = 0;
    for (int round = 0; round < 1000; ++round) {
        if (sent < frames.size()) {
            const ssize_t n = ::send(pair[1], frames.data() + sent, frames.size() - sent, MSG_NOSIGNAL);
            if (n > 0) sent += std::size_t(n);
            if (n < 0 && errno != EAGAIN) break;
        }
        nimbara::fuzz::pump();
        drain(pair[1]);
        int unread = 0;
        if (sent == frames.size() && ::ioctl(pair[1], SIOCOUTQ, &unread) == 0 && unread == 0) break;
    }
    for (int round = 0; round < 3; ++round) nimbara::fuzz::pump();
    ::close(pair[1]);
    for (int round = 0; round < 3; ++round) nimbara::fuzz::pump();
    return 0;
}
