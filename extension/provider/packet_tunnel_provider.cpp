/*
 * Drives a tunnel session on the kestrune engine. The completion overloads wrap the coroutine ones
 * and turn exceptions into a value; startTunnel prepares logging, folders and the engine, then
 * startService repeats options, descriptor, NewService and ServiceStart until an attempt succeeds
 * or the attempts run out. serviceID_ is the state shared with sleep and wake: a start sets it
 * once its service runs, and a stop puts it back to 0. runningStart_ lets stopTunnel cancel a
 * start suspended in a wait. With a handoff, the stop also ends the process.
 */
#include "extension/provider/packet_tunnel_provider.h"

#include "extension/async/loop_wait.h"
#include "extension/logging/file_logger.h"
#include "extension/logging/log_file_trimmer.h"
#include "extension/platform_interface/engine_log_filter.h"
#include "extension/provider/check_libkestrune_error.h"
#include "platform/kestrune/kestrune.h"

#include <charconv>

namespace nimbara {

namespace {

ProviderError cancelledByStop() { return ProviderError("The tunnel start was ended by a stop"); }

// A whole decimal integer with an optional sign, within 64 bits.
std::optional<std::int64_t> parseCursor(std::string_view text) {
    if (text.empty()) return std::nullopt;
    const bool negative = text.front() == '-';
    if (negative || text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    // The sign is already gone, so a second one, as in "--5", is refused here; what is left for
    // from_chars to refuse is a number above 64 bits.
    for (const char c : text)
        if (c < '0' || c > '9') return std::nullopt;
    std::uint64_t magnitude = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    if (ec != std::errc{} || ptr != text.data() + text.size()) return std::nullopt;
    // The negative side reaches one further: "-9223372036854775808" has magnitude 2^63, and 0 -
    // 2^63 in unsigned arithmetic is 2^63 again, which casts to INT64_MIN. The same digits without
    // the minus are refused.
    if (magnitude > (negative ? std::uint64_t{1} << 63 : static_cast<std::uint64_t>(INT64_MAX))) return std::nullopt;
    return negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
}

// Text counts as UTF-8 when validUtf8 gives it back unchanged.
bool isUtf8(std::string_view text) { return FileLogger::validUtf8(text) == text; }

// Takes everything by value because the coroutine may outlive its caller's arguments; `self` keeps
// the provider alive until the completion has run. The completion is called after the try block,
// so an exception it throws is not taken for a failed start.
QCoro::Task<> completeStart(std::shared_ptr<PacketTunnelProvider> self, nlohmann::ordered_json options,
                            nlohmann::ordered_json protocol, std::function<void(std::optional<ProviderError>)> completion) {
    std::optional<ProviderError> failure;
    try {
        co_await self->startTunnel(std::move(options), std::move(protocol));
    } catch (const ProviderError& e) {
        failure = e;
    } catch (const std::exception& e) {
        failure = ProviderError(e.what());
    }
    if (completion) completion(failure);
}

QCoro::Task<> completeStop(std::shared_ptr<PacketTunnelProvider> self, int reason, std::function<void()> completion) {
    co_await self->stopTunnel(reason);
    // A system extension's stop has ended the process; nobody is left to answer.
    if (completion && !self->hasHandoff()) completion();
}

}  // namespace

std::shared_ptr<PacketTunnelProvider> PacketTunnelProvider::create(std::shared_ptr<TunnelSystem> system) {
    return std::shared_ptr<PacketTunnelProvider>(new PacketTunnelProvider(std::move(system)));
}

PacketTunnelProvider::PacketTunnelProvider(std::shared_ptr<TunnelSystem> system) : system_(std::move(system)) {}

PacketTunnelProvider::~PacketTunnelProvider() = default;

bool PacketTunnelProvider::isVerboseEngineLine(std::string_view line) { return EngineLogFilter::isVerbose(line); }

void PacketTunnelProvider::writeLog(std::string_view line) {
    if (!isVerboseEngineLine(line)) FileLogger::log("I", line);
}

namespace {
// A line that carries the engine's text (its errors may name servers): the owner-only log only.
void writeEngineText(std::string_view line) {
    if (!PacketTunnelProvider::isVerboseEngineLine(line)) FileLogger::logPrivate("I", line);
}
}  // namespace

// When the suite cannot be opened the status is dropped without an error, so a start or stop never
// fails over it.
void PacketTunnelProvider::writeStatus(const char* status) {
    if (auto defaults = system_->openDefaults(kAppGroup)) defaults->setString(kStatusKey, status);
}

// The returned task is dropped on purpose: a QCoro task starts at once and runs on without its
// handle, and completeStart reports the outcome.
void PacketTunnelProvider::startTunnel(Json options, Json protocol, std::function<void(std::optional<ProviderError>)> completion) {
    completeStart(shared_from_this(), std::move(options), std::move(protocol), std::move(completion));
}

void PacketTunnelProvider::stopTunnel(int reason, std::function<void()> completion) {
    completeStop(shared_from_this(), reason, std::move(completion));
}

QCoro::Task<> PacketTunnelProvider::startTunnel(Json options, Json protocol) {
    const auto self = shared_from_this();
    system_->systemLog("[PacketTunnelProvider] startTunnel called");
    ClearServiceError();
    // Registered before the first co_await, so a stop that arrives while this start is suspended
    // finds something to cancel.
    const auto cancellation = std::make_shared<Cancellation>();
    runningStart_ = cancellation;
    startedSinceStop_ = true;

    // Resolved into a local first: if resolve throws, handoff_ keeps its earlier value, and the
    // rejection goes to the system log only.
    std::optional<SystemExtensionHandoff> handoff;
    try {
        handoff = SystemExtensionHandoff::resolve(options, protocol);
    } catch (const ProviderError& e) {
        system_->systemLog("[PacketTunnelProvider] rejected system extension handoff: " + e.description());
        throw;
    }
    handoff_ = std::move(handoff);
    // Comes before the first FileLogger line of this start, so that "Starting tunnel" is logged
    // with the relay already on.
    if (handoff_) FileLogger::enableRelay();
    FileLogger::log("I", "Starting tunnel");

    const auto container = system_->appGroupContainer(kAppGroup);
    if (!container) {
        writeLog("Error: Failed to get App Group container");
        throw ProviderError("Failed to get App Group container");
    }
    const auto basePath = *container;
    const auto workingPath = *container / "working";
    const auto stderrFile = *container / "stderr.log";
    const auto temporaryPath = system_->temporaryDirectory();

    if (handoff_) {
        FileLogger::log("I", "System extension mode: working dir " + workingPath.string());
        const int seeded = SystemExtensionHandoff::seedBundledRuleSets(
            workingPath, system_->resourceFolder(), [this](std::string_view line) { system_->systemLog(line); });
        FileLogger::log("I", "System extension mode: " + std::to_string(seeded) + " bundled rule-set(s) in place");
    }
    checkLibkestruneError(Setup(basePath.c_str(), workingPath.c_str(), temporaryPath.c_str(), 0, 0), "libkestrune Setup");
    LogFileTrimmer::trim(stderrFile, kStderrCap, kStderrKeep);
    checkLibkestruneError(RedirectStderr(stderrFile.c_str()), "libkestrune RedirectStderr");
    if (!handoff_) SetMemoryLimit(1);
    // Made again only after a stop has dropped it. It gets a weak reference to the provider, since
    // the provider owns it and a strong one would keep both alive for good.
    if (!platformInterface_)
        platformInterface_ = ServicePlatformInterface::create(weak_from_this(), system_->pathMonitors(), inbox_.poster());
    co_await startService(cancellation);
}

// Without a handoff the configuration comes from the shared defaults; a suite that does not open
// and a missing key both end the start at once, with no retries. Within the loop a ProviderError
// leads to the next attempt, while any other exception leaves the coroutine directly.
QCoro::Task<> PacketTunnelProvider::startService(std::shared_ptr<Cancellation> cancellation) {
    const auto self = shared_from_this();
    std::string config;
    if (handoff_) {
        config = handoff_->config;
    } else {
        auto defaults = system_->openDefaults(kAppGroup);
        auto stored = defaults ? defaults->string(kConfigKey) : std::nullopt;
        if (!stored) {
            writeLog("Error: No configuration found");
            throw ProviderError("No configuration found");
        }
        config = std::move(*stored);
    }
    // Held for the whole start: a stop drops the provider's reference meanwhile.
    const auto platform = platformInterface_;

    for (int attempt = 1;; ++attempt) {
        std::optional<ProviderError> failure;
        // Stays 0 until NewService answers, which tells the clean-up below whether there is a
        // service to close.
        std::int64_t id = 0;
        try {
            char* optionsText = nullptr;
            if (char* error = GetTunnelOptions(config.c_str(), 1, &optionsText)) {
                // Called only to free options that may have come along with the error; null is
                // fine here.
                takeEngineString(optionsText);
                throw ProviderError("GetTunnelOptions: " + takeEngineString(error));
            }
            if (!optionsText) throw ProviderError("GetTunnelOptions returned no options");
            const std::string options = takeEngineString(optionsText);

            const std::int32_t fd = co_await platform->setUpTunnel(options, cancellation);
            // Checked before fd, so a wait ended by a stop is not reported as a bad descriptor.
            // From here until serviceID_ is stored nothing suspends, so a stop on the same loop
            // thread cannot come between making the service and publishing its id. Adding a
            // co_await there would break this.
            if (cancellation->cancelled()) throw cancelledByStop();
            if (fd < 0) throw ProviderError("setUpTunnel returned " + std::to_string(fd));

            id = NewService(config.c_str(), fd, platform->record());
            if (id < 1) {
                // Only no text at all is unknown; an empty text is passed on as it is.
                char* lastError = LibkestruneGetLastError();
                const bool none = lastError == nullptr;
                const std::string reason = takeEngineString(lastError);
                throw ProviderError("NewService returned " + std::to_string(id) + ": " +
                                    (none ? std::string("unknown error") : reason));
            }
            // A throw here leaves id at 1 or more, which is the case the close below handles.
            checkLibkestruneError(ServiceStart(id), "ServiceStart");
        } catch (const ProviderError& e) {
            failure = e;
        }
        if (failure && id >= 1) {
            // The service of a failed attempt is not kept: close it before the next one.
            if (char* error = ServiceClose(id)) writeEngineText("Error closing service: ServiceClose: " + takeEngineString(error));
        }
        // Looked at before the failure, so a cancelled start ends with the stop's error instead of
        // retrying.
        if (cancellation->cancelled()) throw cancelledByStop();
        if (!failure) {
            // From here on sleep, wake and stopTunnel act on this service.
            serviceID_.store(id);
            writeLog("Service started successfully after " + std::to_string(attempt) + " attempt(s)");
            if (ServiceNeedWIFIState(id)) writeLog("WiFi state requested but not available");
            writeStatus("STARTED");
            co_return;
        }
        if (attempt == kMaxAttempts) {
            writeLog("All 10 attempts failed");
            throw *failure;
        }
        // The wait grows with each attempt: 500 ms after the first, 1000 ms after the second, 4500
        // ms after the ninth. Ten failures thus spend 22.5 seconds waiting, besides the attempts
        // themselves.
        const qint64 waitMs = attempt * kRetryStepMs;
        // The failure may quote the engine, so this line goes to the private log; the next one
        // holds only numbers and can go to the ordinary log.
        writeEngineText("Attempt " + std::to_string(attempt) + "/10 failed: " + failure->description() + ", retrying...");
        writeLog("Waiting " + std::to_string(waitMs) + "ms before attempt " + std::to_string(attempt + 1) + "/10");
        const auto wait = LoopWait::create(waitMs, cancellation);
        auto awaiter = wait->until();
        if (co_await awaiter == LoopWait::Outcome::Cancelled) throw cancelledByStop();
    }
}

// The order matters: cancel a running start, close the service, drop the platform object, write
// the status, and only then end the process.
QCoro::Task<> PacketTunnelProvider::stopTunnel(int reason) {
    const auto self = shared_from_this();
    writeLog("Stopping tunnel, reason: " + std::to_string(reason));
    startedSinceStop_ = false;
    // A start still running ends here, before it can make a service.
    if (runningStart_) std::exchange(runningStart_, nullptr)->cancel();
    // The exchange takes the id out in one step, so a second stop finds 0 and does not close the
    // service twice, and sleep or wake calls that read it afterwards do nothing. A failed close is
    // logged and the stop goes on.
    if (const auto id = serviceID_.exchange(0); id != 0) {
        try {
            checkLibkestruneError(ServiceClose(id), "ServiceClose");
        } catch (const ProviderError& e) {
            writeEngineText("Error closing service: " + e.description());
        }
    }
    // Dropped after the close because the engine uses the record inside this object until then. A
    // start that is still suspended holds its own reference.
    platformInterface_.reset();
    writeStatus("STOPPED");
    if (handoff_) {
        FileLogger::log("I", "System extension mode: exiting the extension process with the session");
        system_->exitProcess(0);
    }
    co_return;
}

// The flag is set at the top of startTunnel, so a start that failed or is still running also gets
// a stop.
void PacketTunnelProvider::endSession(std::function<void()> done) {
    if (startedSinceStop_) {
        stopTunnel(0, std::move(done));
    } else if (done) {
        done();
    }
}

// "log:42" asks for the relayed lines from cursor 42 and gets {"next": ..., "lines": [...]}.
// Anything else, including "log:" with no number or "log:4x", is echoed back unchanged.
std::optional<std::string> PacketTunnelProvider::handleAppMessage(const std::string& data) {
    if (!isUtf8(data) || data.rfind("log:", 0) != 0) return data;
    const auto cursor = parseCursor(std::string_view(data).substr(4));
    if (!cursor) return data;
    const auto batch = FileLogger::relaySince(*cursor);
    try {
        // dump() throws when a line is not valid UTF-8; the host then gets no reply.
        return Json{{"next", batch.next}, {"lines", batch.lines}}.dump();
    } catch (const Json::exception&) {
        return std::nullopt;
    }
}

// The completion runs even when no service is up, so the system is not left waiting for it.
void PacketTunnelProvider::sleep(const std::function<void()>& completion) {
    if (const auto id = serviceID_.load(); id != 0) ServicePause(id);
    if (completion) completion();
}

void PacketTunnelProvider::wake() {
    if (const auto id = serviceID_.load(); id != 0) ServiceWake(id);
}

void PacketTunnelProvider::setTunnelNetworkSettings(const TunnelNetworkSettings& settings, SettingsCompletion completion) {
    system_->setTunnelNetworkSettings(settings, std::move(completion));
}

std::optional<std::int32_t> PacketTunnelProvider::packetFlowDescriptor() { return system_->packetFlowDescriptor(); }

}  // namespace nimbara
