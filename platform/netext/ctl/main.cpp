// nimbara-netextctl: looks at and steers nimbara-netextd by hand.
//   nimbara-netextctl status [--json]
//   nimbara-netextctl sysext approve|deny [identifier]
//   nimbara-netextctl sleep | wake
//   nimbara-netextctl hook <name> [json arguments]      (daemon in --test-mode only)
#include "platform/netext/netext_protocol.h"
#include "platform/netext/peer_credentials.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

using Json = nlohmann::ordered_json;
namespace nx = nimbara::netext;

namespace {

// Returns the exit status for a wrong command line, 2. Scripts can tell it from 1, which fail()
// gives for a request that did not succeed, and from 3, which sysext gives when nothing was
// waiting.
int usage() {
    std::fprintf(stderr,
                 "usage: nimbara-netextctl status [--json]\n"
                 "       nimbara-netextctl sysext approve|deny [identifier]\n"
                 "       nimbara-netextctl sleep|wake\n"
                 "       nimbara-netextctl hook <name> [json arguments]\n");
    return 2;
}

int fail(const std::string& why) {
    std::fprintf(stderr, "nimbara-netextctl: %s\n", why.c_str());
    return 1;
}

// A blocking client with one request under way at a time. open() must succeed before call() is
// used, since it creates the socket and completes the hello. The object owns its descriptor, so a
// copy would close it twice.
class Control {
public:
    ~Control() {
        if (fd_ >= 0) ::close(fd_);
    }
    // Fails with the reason in *why, set through the comma operator in each return. A socket made
    // before a failure stays in fd_ and is closed by the destructor.
    bool open(std::string* why) {
        const std::string path = nx::socketPath();
        if (path.empty()) return (*why = nx::kNoSocketPath, false);
        sockaddr_un addr{};
        // The path needs room for its terminating zero, hence >=. With the 108 bytes Linux gives
        // sun_path, 107 characters fit and 108 are refused.
        if (path.size() >= sizeof addr.sun_path) return (*why = "socket path too long", false);
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        addr.sun_family = AF_UNIX;
        std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
            return (*why = "no nimbara-netextd answers at " + path + " (" + std::strerror(errno) + ")", false);
        // Checked before the hello, so nothing is sent to a peer that is turned down.
        if (!nx::peerAllowed(nx::peerUid(fd_), ::getuid())) return (*why = "the service runs as another user", false);
        // The hello brings its own id of 1. nextId_ also starts at 1 but is raised before use, so
        // the first request after it gets 2.
        Json hello{{"op", "hello"}, {"id", 1}, {"version", nx::kProtocolVersion}, {"role", nx::kRoleControl}};
        Json answer;
        return call(hello, &answer, why);
    }
    // Sends one request and waits for its reply; false with the error text otherwise.
    bool call(Json request, Json* answer, std::string* why) {
        // An id already in the request is kept, and the reply is then matched against that one.
        if (!request.contains("id")) request["id"] = ++nextId_;
        const std::string frame = nx::encodeFrame(request);
        // send() may take only part of the frame: if it accepts 4 of 10 bytes, the next round
        // offers the remaining 6. MSG_NOSIGNAL turns a closed peer into an error return, where
        // SIGPIPE would end the process.
        for (std::size_t done = 0; done < frame.size();) {
            const ssize_t n = ::send(fd_, frame.data() + done, frame.size() - done, MSG_NOSIGNAL);
            if (n <= 0) return (*why = "the service closed the connection", false);
            done += std::size_t(n);
        }
        char buf[64 * 1024];
        for (;;) {
            // Frames already buffered are used up before waiting, because one recv() can bring
            // several and poll() would not report those again. Messages that do not answer this
            // request are skipped. Bytes of an unfinished frame stay in reader_ for the next read.
            while (auto m = reader_.next()) {
                if (m->value("reply", Json()) != request["id"]) continue;
                if (m->value("ok", false)) {
                    *answer = *m;
                    return true;
                }
                // A refusal without a readable error still needs a text for the user.
                const auto e = nx::Error::fromJson(m->value("error", Json()));
                *why = e ? e->message : "refused";
                return false;
            }
            if (reader_.failed()) return (*why = "malformed answer: " + reader_.error(), false);
            pollfd p{fd_, POLLIN, 0};
            // The 30 seconds apply to each wait and start again whenever data arrives, so other
            // messages can stretch the total beyond that.
            if (::poll(&p, 1, 30000) <= 0) return (*why = "no answer from the service", false);
            const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
            if (n <= 0) return (*why = "the service closed the connection", false);
            reader_.feed(buf, std::size_t(n));
        }
    }

private:
    int fd_ = -1;
    int nextId_ = 1;
    nx::FrameReader reader_;
};

// Gives a name for every number, so a status this tool does not know is still printed, beside its
// raw value.
const char* statusName(int s) {
    switch (s) {
    case 0: return "invalid";
    case 1: return "disconnected";
    case 2: return "connecting";
    case 3: return "connected";
    case 4: return "reasserting";
    case 5: return "disconnecting";
    default: return "out of range";
    }
}

// A missing key or a value that is no string gives the fallback, so incomplete entries still print
// a full line.
std::string str(const Json& j, const char* key, const char* fallback = "-") {
    const auto it = j.find(key);
    return it != j.end() && it->is_string() ? it->get<std::string>() : fallback;
}

// Missing parts are read as empty lists or default values, so sections the service leaves out
// print nothing, apart from the line that says there are no configurations.
void printOverview(const Json& o) {
    std::cout << "socket: " << nx::socketPath() << (o.value("testMode", false) ? "  (test mode)" : "") << "\n";
    const Json apps = o.value("applications", Json::array());
    if (apps.empty()) std::cout << "no VPN configurations\n";
    for (const Json& app : apps) {
        std::cout << "application " << str(app, "app") << "\n";
        for (const Json& c : app.value("configurations", Json::array())) {
            // A configuration without a status shows as 0, which statusName() calls invalid.
            const int st = c.value("status", 0);
            const Json proto = c.value("protocol", Json());
            std::cout << "  " << str(c, "id") << "  \"" << str(c, "description", "") << "\"  "
                      << (c.value("enabled", false) ? "enabled" : "disabled") << "  status " << st << " ("
                      << statusName(st) << ")" << (c.value("providerRunning", false) ? "  provider running" : "") << "\n";
            if (proto.is_object()) {
                std::cout << "      provider " << str(proto, "providerBundleIdentifier", "(none)") << ", server "
                          << str(proto, "serverAddress", "(none)");
                const Json pc = proto.value("providerConfiguration", Json());
                // Only the size the service gives under "bytes" is printed, not the contents of
                // the provider configuration.
                if (pc.is_object()) std::cout << ", provider configuration of " << pc.value("bytes", 0) << " bytes";
                std::cout << "\n";
            }
            if (const auto e = c.find("lastDisconnectError"); e != c.end() && e->is_object())
                std::cout << "      last disconnect error: " << str(*e, "domain") << " " << e->value("code", 0) << " "
                          << str(*e, "message", "") << "\n";
        }
    }
    for (const Json& e : o.value("extensions", Json::array()))
        std::cout << "extension " << str(e, "identifier") << " " << str(e, "shortVersion") << " (" << str(e, "buildVersion")
                  << ")  " << (e.value("active", false) ? "active" : "inactive") << ", "
                  << (e.value("approved", false) ? "approved" : "not approved") << "\n      " << str(e, "bundlePath") << "\n";
    for (const Json& a : o.value("activations", Json::array()))
        std::cout << "activation waiting for " << str(a, "stage") << ": " << str(a, "identifier") << "\n";
}

}  // namespace

// The arguments are checked before the connection is opened, so a wrong call gets the usage text
// even when no daemon runs. Every branch returns its own exit status, and control closes its
// socket on the way out.
int main(int argc, char** argv) {
    if (argc < 2) return usage();
    const std::string command = argv[1];
    Control control;
    std::string why;
    Json answer;
    if (command == "status") {
        const bool json = argc > 2 && std::string(argv[2]) == "--json";
        if (!control.open(&why) || !control.call(Json{{"op", "overview"}}, &answer, &why)) return fail(why);
        // "reply" and "ok" belong to the message exchange; without them the JSON output holds just
        // the overview itself.
        answer.erase("reply");
        answer.erase("ok");
        if (json)
            std::cout << answer.dump(2) << "\n";
        else
            printOverview(answer);
        return 0;
    }
    if (command == "sysext") {
        if (argc < 3) return usage();
        const std::string verb = argv[2];
        if (verb != "approve" && verb != "deny") return usage();
        Json request{{"op", "sysextDecide"}, {"approve", verb == "approve"}};
        // Without an identifier on the command line the key is left out entirely, and the choice
        // of activations is up to the service.
        if (argc > 3) request["identifier"] = argv[3];
        if (!control.open(&why) || !control.call(request, &answer, &why)) return fail(why);
        const int n = answer.value("decided", 0);
        std::cout << (n == 0 ? "no activation was waiting for approval" : std::to_string(n) + " activation(s) " + verb + "d")
                  << "\n";
        // Zero decisions is a successful request that had no effect, so it gets an exit status of
        // its own.
        return n == 0 ? 3 : 0;
    }
    if (command == "sleep" || command == "wake") {
        if (!control.open(&why) || !control.call(Json{{"op", command == "sleep" ? "systemSleep" : "systemWake"}}, &answer, &why))
            return fail(why);
        return 0;
    }
    if (command == "hook") {
        if (argc < 3) return usage();
        Json request = Json::object();
        if (argc > 3) {
            // With exceptions turned off, text that does not parse gives a discarded value, which
            // is no object either. The one check below therefore catches both bad JSON and JSON of
            // another kind, such as [1].
            request = Json::parse(argv[3], nullptr, false);
            if (!request.is_object()) return fail("the hook's arguments must be a JSON object");
        }
        // Set after parsing, so an "op" or "name" in the user's JSON cannot replace the command.
        // An "id" given there is kept, and call() waits for the reply to it.
        request["op"] = "hook";
        request["name"] = argv[2];
        if (!control.open(&why) || !control.call(request, &answer, &why)) return fail(why);
        answer.erase("reply");
        answer.erase("ok");
        // A hook that returns nothing beyond the acknowledgement prints no line, not even an empty
        // object.
        if (!answer.empty()) std::cout << answer.dump() << "\n";
        return 0;
    }
    return usage();
}
