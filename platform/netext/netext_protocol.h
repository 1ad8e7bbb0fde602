#pragma once

// The wire protocol of nimbara-netextd, the local stand-in for the system's VPN and
// system-extension services. Three kinds of peers talk to it over one AF_UNIX stream
// socket:
//   - the host application ("app" role): VPN configurations, start/stop, status,
//     provider messages, last disconnect error, system-extension activation;
//   - the tunnel provider process that the daemon launched ("provider" role), which
//     proves itself with the one-time token it was started with;
//   - nimbara-netextctl ("control" role): overview, approval, sleep/wake, test hooks.
//
// Socket: $XDG_RUNTIME_DIR/nimbara/netextd.sock (directory 0700, socket 0600); the
// daemon checks every caller's uid with SO_PEERCRED and serves only its own uid.
// NIMBARA_NETEXT_SOCKET overrides the path (the daemon hands it to providers).
//
// Framing: a 4-byte big-endian length N, then N bytes of one UTF-8 JSON object.
// 1 <= N <= kMaxFrameBytes (kMaxHelloFrameBytes until the hello was answered). A zero
// length, a length above the limit, bytes that are not a JSON object, arrays and
// objects nested deeper than kMaxJsonNesting: the receiver logs one line and closes
// that connection. So does the daemon for a request whose fields are missing or of
// another type than the protocol gives, for a peer that says no hello within
// kHelloTimeoutMs, and for a peer that leaves more than kMaxPendingOutputBytes unread.
//
// Messages (every frame is exactly one of):
//   request  {"op": <text>, "id": <int >= 1>, ...arguments}
//   reply    {"reply": <id of the request>, "ok": true, ...results}
//            {"reply": <id>, "ok": false, "error": Error}
//   event    {"event": <text>, ...fields}                 (never answered)
// Requests travel both ways (the daemon sends requests to providers); ids are chosen by
// the sender and are unique per connection and direction. Every request gets exactly
// one reply unless the connection closes first.
//
// Error object: {"domain": text, "code": int, "message": text}.
//
// The first frame of every connection is the request "hello":
//   {"op": "hello", "id": 1, "version": 1, "role": "app", "app": <application id>}
//   {"op": "hello", "id": 1, "version": 1, "role": "provider", "token": <token>}
//   {"op": "hello", "id": 1, "version": 1, "role": "control"}
// The provider's hello reply carries {"protocol": ProtocolConfiguration} of the
// configuration it serves. A wrong version, role or token: error reply, then close.
//
// Configuration (one VPN configuration of an application, "manager"):
//   {"id": text (absent when not saved yet), "description": text, "enabled": bool,
//    "protocol": ProtocolConfiguration or null, "status": int (replies only)}
// ProtocolConfiguration:
//   {"type": "tunnelProvider" | "other", "providerBundleIdentifier": text or null,
//    "serverAddress": text or null, "providerConfiguration": object or null}
//
// App requests (role "app"; configurations are per application, in save order):
//   loadAll                                   -> {"configurations": [Configuration]}
//   load            {"configuration": id}     -> {"configuration": Configuration}
//   save            {"configuration": Configuration} -> {"configuration": Configuration}
//                   (no "id": a new one is appended; an id: replaced in place)
//   remove          {"configuration": id}     -> {}     (a running tunnel is stopped)
//   start           {"configuration": id, "options": object or null} -> {}
//                   accepted: status goes to connecting; the daemon launches the
//                   provider and passes the options to its startTunnel
//   stop            {"configuration": id}     -> {}
//   status          {"configuration": id}     -> {"status": int}
//   lastDisconnectError {"configuration": id} -> {"error": Error or null}
//   providerMessage {"configuration": id, "data": base64} -> {"data": base64 or null}
//                   fails when no provider is running for the configuration
//   watch                                     -> {} then events, for this application:
//        {"event": "status", "configuration": id, "status": int}
//   sysextActivate  {"identifier": text, "bundlePath": text} -> {"result": int}
//                   the reply comes when the request ends; meanwhile events:
//        {"event": "sysextReplace", "request": id, "existing": Version, "replacement": Version}
//            answered by the request sysextReplaceAnswer {"request": id, "replace": bool} -> {}
//        {"event": "sysextNeedsApproval", "request": id}
//   Version: {"shortVersion": text, "buildVersion": text}
//
// Provider requests and events:
//   daemon -> provider requests:
//     startTunnel  {"options": object or null}  -> {} or error (start completion)
//     stopTunnel   {"reason": int}              -> {} (stop completion; a provider may
//                                                  instead exit, which also ends the stop)
//     sleep                                     -> {} (sleep completion)
//     appMessage   {"data": base64}             -> {"data": base64 or null}
//   daemon -> provider event:  {"event": "wake"}
//   provider -> daemon request:
//     setTunnelNetworkSettings {"settings": object or null} -> {} or error
//
// Control requests (role "control", nimbara-netextctl):
//   overview                        -> {"applications": [{"app": text, "configurations": [...]}],
//                                       "extensions": [Extension], "activations": [Activation]}
//   sysextDecide {"approve": bool, "identifier": text (optional: all pending)} -> {"decided": int}
//   systemSleep / systemWake        -> {}
//   hook {"name": text, ...}        -> {}   only when the daemon runs with --test-mode:
//     failNext      {"operation": text, "count": int, "error": Error (optional)}
//     delay         {"operation": text, "ms": int, "count": int} its reply held back
//     seed          {"app": text, "configuration": Configuration}
//     userRemove    {"app": text, "configuration": id}
//     forceStatus   {"app": text, "configuration": id, "status": int}
//     uninstallExtension {"identifier": text} the extension and its approval forgotten
//     setLastError  {"app": text, "configuration": id, "error": Error or null}
//     ignoreStop    {"count": int}       the next stops are swallowed (a hung provider)
//     sysextResult  {"result": int}      the next activation ends with this result
//     timeouts      {"providerConnectMs": int, "providerStartMs": int, "providerStopMs": int, "frameMs": int}
//     limits        {"bufferedBytes": int, "connectionsPerRole": int}
//     installRoots  {"roots": [text]}    where extension bundles may be installed from
//     unreadCap     {"bytes": int}       what a peer may leave unread (kMaxPendingOutputBytes)

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nimbara::netext {

inline constexpr int kProtocolVersion = 1;
inline constexpr std::uint32_t kMaxFrameBytes = 64u * 1024u * 1024u;  // engine configurations are big
inline constexpr std::uint32_t kMaxHelloFrameBytes = 64u * 1024u;      // before a peer is known
inline constexpr std::size_t kMaxPendingOutputBytes = 2u * kMaxFrameBytes;
inline constexpr int kHelloTimeoutMs = 5000;
// The daemon's bounds on what same-user peers can make it hold: unfinished frames of
// all connections together, the time for one frame once its first bytes came, and the
// connections of each role (those that have not said hello yet count as one role).
inline constexpr std::size_t kMaxBufferedBytes = 2u * kMaxFrameBytes;
inline constexpr int kFrameTimeLimitMs = 10000;
inline constexpr int kMaxConnectionsPerRole = 16;
inline constexpr std::size_t kFrameHeaderBytes = 4;

inline constexpr const char* kSocketDirName = "nimbara";
inline constexpr const char* kSocketFileName = "netextd.sock";
inline constexpr const char* kEnvSocket = "NIMBARA_NETEXT_SOCKET";
inline constexpr const char* kEnvProviderToken = "NIMBARA_NETEXT_PROVIDER_TOKEN";

// Roles of the hello request.
inline constexpr const char* kRoleApp = "app";
inline constexpr const char* kRoleProvider = "provider";
inline constexpr const char* kRoleControl = "control";

// Protocol types.
inline constexpr const char* kProtocolTunnelProvider = "tunnelProvider";
inline constexpr const char* kProtocolOther = "other";

// Raw connection statuses, as the host reads them.
enum VpnStatus : int {
    kStatusInvalid = 0,
    kStatusDisconnected = 1,
    kStatusConnecting = 2,
    kStatusConnected = 3,
    kStatusReasserting = 4,
    kStatusDisconnecting = 5,
};

// Why a provider is stopped (stopTunnel "reason").
enum StopReason : int {
    kStopNone = 0,
    kStopUserInitiated = 1,
    kStopProviderFailed = 2,
    kStopProviderDisabled = 5,
    kStopConfigurationDisabled = 9,
    kStopConfigurationRemoved = 10,
    kStopSuperseded = 11,
    kStopSleep = 15,
};

// Results of a system-extension activation.
enum SysextResult : int {
    kSysextCompleted = 0,
    kSysextWillCompleteAfterReboot = 1,
};

// Error domains and codes.
inline constexpr const char* kVpnErrorDomain = "nimbara.netext";
enum VpnError : int {
    kVpnConfigurationInvalid = 1,
    kVpnConfigurationDisabled = 2,
    kVpnConnectionFailed = 3,
    kVpnConfigurationStale = 4,
    kVpnConfigurationReadWriteFailed = 5,
    kVpnConfigurationUnknown = 6,
};

// Last disconnect errors that the daemon itself sets (a provider's own start error is
// kept as the provider gave it).
inline constexpr const char* kConnectionErrorDomain = "nimbara.netext.connection";
enum ConnectionError : int {
    kConnectionProviderExited = 1,
    kConnectionProviderNotFound = 2,
    kConnectionProviderTimedOut = 3,
    kConnectionConfigurationRemoved = 4,
    kConnectionProviderFailed = 5,
};

inline constexpr const char* kSysextErrorDomain = "nimbara.sysext";
enum SysextError : int {
    kSysextUnknown = 1,
    kSysextMissingEntitlement = 2,
    kSysextUnsupportedParentBundleLocation = 3,  // the application is not in an install location
    kSysextExtensionNotFound = 4,
    kSysextExtensionMissingIdentifier = 5,
    kSysextDuplicateExtensionIdentifier = 6,
    kSysextUnknownExtensionCategory = 7,
    kSysextCodeSignatureInvalid = 8,
    kSysextValidationFailed = 9,
    kSysextForbiddenBySystemPolicy = 10,  // the user denied it
    kSysextRequestCanceled = 11,
    kSysextRequestSuperseded = 12,
    kSysextAuthorizationRequired = 13,
};

// Failures of the conversation itself.
inline constexpr const char* kIpcErrorDomain = "nimbara.netext.ipc";
enum IpcError : int {
    kIpcMalformedRequest = 1,
    kIpcUnknownOperation = 2,
    kIpcNotAllowed = 3,
    kIpcUnavailable = 4,  // no daemon answers
    kIpcTimedOut = 5,
    kIpcConnectionLost = 6,
    kIpcInjectedFailure = 7,  // a test hook's failure
};

struct Error {
    std::string domain;
    int code = 0;
    std::string message;

    nlohmann::ordered_json toJson() const;
    static std::optional<Error> fromJson(const nlohmann::ordered_json& j);  // nullopt unless a valid object
    bool operator==(const Error&) const = default;
};

// The socket path: NIMBARA_NETEXT_SOCKET, else $XDG_RUNTIME_DIR/nimbara/netextd.sock;
// empty when neither is set (kNoSocketPath says why).
std::string socketPath();
inline constexpr const char* kNoSocketPath =
    "XDG_RUNTIME_DIR is not set: the VPN service keeps its socket in that private folder (or at NIMBARA_NETEXT_SOCKET)";
std::string socketDirectory(const std::string& socketPath);

// One encoded frame (header and body). Empty when the body is empty or over the limit.
std::string encodeFrame(const nlohmann::ordered_json& message);
std::string encodeRawFrame(std::string_view body);

// Incremental frame reader: feed bytes as they arrive, take whole messages out. After
// a malformed frame it stays failed; the connection must then be closed.
class FrameReader {
public:
    explicit FrameReader(std::uint32_t maxFrameBytes = kMaxFrameBytes) : max_(maxFrameBytes) {}

    // The limit for the frames not read yet (a peer's hello raises it).
    void setMaxFrameBytes(std::uint32_t maxFrameBytes) { max_ = maxFrameBytes; }

    // Appends bytes; false once the stream is malformed (see error()).
    bool feed(const char* data, std::size_t size);
    // The next whole message, when one is complete. Parses lazily; a body that is not a
    // JSON object, or nests deeper than kMaxJsonNesting, fails the reader.
    std::optional<nlohmann::ordered_json> next();

    bool failed() const { return !error_.empty(); }
    const std::string& error() const { return error_; }
    std::size_t buffered() const { return buffer_.size() - offset_; }

private:
    void checkHeader();
    std::uint32_t max_;
    std::string buffer_;
    std::size_t offset_ = 0;
    std::string error_;
};

// Bytes of frames not yet whole, summed over the connections that share this budget.
struct ReadBudget {
    std::size_t limit = 0;
    std::size_t used = 0;
};

// Binary payloads (provider messages) travel as standard Base64 with padding.
std::string base64Encode(std::string_view bytes);
std::optional<std::string> base64Decode(std::string_view text);

// A peer's flag: true only for a boolean true. Typed reads with a default throw on a
// field of another type, and a peer's frame must never end the reader.
inline bool flag(const nlohmann::ordered_json& message, const char* key) {
    if (!message.is_object()) return false;
    const auto it = message.find(key);
    return it != message.end() && it->is_boolean() && it->get<bool>();
}

}  // namespace nimbara::netext
