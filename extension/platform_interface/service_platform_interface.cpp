/*
 * Connects the engine's C callbacks to one live object: log text goes to the file logger, and
 * network path changes go back to the engine. The callbacks get no object pointer, so they find
 * their target through a process-wide weak reference that create() sets. setUpTunnel is a
 * coroutine that hands parsed settings to the provider, waits for the answer and then looks for
 * the tunnel's descriptor. The provider is held weakly and locked just for the stretches that use
 * it. The path monitor is guarded by its own mutex.
 */
#include "extension/platform_interface/service_platform_interface.h"

#include "extension/async/loop_wait.h"
#include "extension/logging/file_logger.h"
#include "extension/network/tunnel_descriptor_scanner.h"
#include "extension/network/tunnel_options_reader.h"
#include "extension/platform_interface/engine_log_filter.h"

#include <vector>

namespace nimbara {

namespace {
std::mutex g_currentMutex;
// Weak, so this registration does not keep the object alive. A later create() replaces it, and
// once that object is gone current() gives null.
std::weak_ptr<ServicePlatformInterface> g_current;

// Pieces between line ends; every newline character counts.
std::vector<std::string_view> splitLines(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t start = 0, i = 0;
    // Both positions move past the separator, so its bytes are not looked at again and do not
    // enter the next piece.
    auto cut = [&](std::size_t end, std::size_t width) {
        out.push_back(text.substr(start, end - start));
        start = end + width;
        i = start;
    };
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        // "\r\n" cuts twice and leaves an empty piece between, which writeLog drops.
        if (c == '\n' || c == '\r' || c == '\v' || c == '\f') {
            cut(i, 1);
        } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x85) {
            cut(i, 2);
        } else if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                   (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
            cut(i, 3);
        } else {
            ++i;
        }
    }
    // The rest is added even when empty, so an empty text gives one empty piece.
    out.push_back(text.substr(start));
    return out;
}
}  // namespace

ServicePlatformInterface::ServicePlatformInterface(std::weak_ptr<TunnelProviderLink> provider, PathMonitorFactory monitors,
                                                   LoopInbox::Post post)
    : provider_(std::move(provider)), monitors_(std::move(monitors)), post_(std::move(post)) {
    struct_.underNetworkExtension = 1;
    struct_.includeAllNetworks = 0;
    struct_.useProcFS = 0;
    struct_.usePlatformAutoDetectInterfaceControl = 1;
    struct_.writeLog = writeLogCallback;
    struct_.findConnectionOwner = findConnectionOwnerCallback;
    struct_.packageNameByUid = packageNameByUidCallback;
    struct_.uidByPackageName = uidByPackageNameCallback;
    struct_.startInterfaceMonitor = startInterfaceMonitorCallback;
    struct_.stopInterfaceMonitor = stopInterfaceMonitorCallback;
    struct_.autoDetectInterfaceControl = autoDetectInterfaceControlCallback;
    struct_.sendNotification = sendNotificationCallback;
    struct_.readWifiState = readWifiStateCallback;
    struct_.clearDnsCache = clearDnsCacheCallback;
    struct_.getInterfaces = nullptr;
}

std::shared_ptr<ServicePlatformInterface> ServicePlatformInterface::create(std::weak_ptr<TunnelProviderLink> provider,
                                                                           PathMonitorFactory monitors, LoopInbox::Post post) {
    // A shared_ptr owns the object from the start, which shared_from_this() and weak_from_this()
    // rely on.
    std::shared_ptr<ServicePlatformInterface> object(
        new ServicePlatformInterface(std::move(provider), std::move(monitors), std::move(post)));
    std::lock_guard lock(g_currentMutex);
    g_current = object;
    return object;
}

ServicePlatformInterface::~ServicePlatformInterface() {
    // A watch still held when the object goes would report for nobody.
    std::unique_ptr<PathMonitor> monitor;
    {
        std::lock_guard lock(monitorMutex_);
        monitor = std::move(nwMonitor_);
    }
    if (monitor) monitor->cancel();
}

std::shared_ptr<ServicePlatformInterface> ServicePlatformInterface::current() {
    std::lock_guard lock(g_currentMutex);
    // The caller gets shared ownership, so the object cannot go away in the middle of a callback.
    return g_current.lock();
}

bool ServicePlatformInterface::hasMonitor() {
    std::lock_guard lock(monitorMutex_);
    return nwMonitor_ != nullptr;
}

// Gives the descriptor, or -1 after logging the reason. The steps are to read the options, apply
// the settings, wait, and then ask the provider for the descriptor before falling back to a scan.
QCoro::Task<std::int32_t> ServicePlatformInterface::setUpTunnel(std::string tunnelOptionsJson,
                                                                std::shared_ptr<Cancellation> cancellation) {
    const auto self = shared_from_this();  // the record and the poster outlive the wait
    auto provider = provider_.lock();
    if (!provider) {
        FileLogger::log("E", "setUpTunnel: provider gone");
        co_return -1;
    }
    auto read = TunnelOptionsReader::read(tunnelOptionsJson);
    if (!read.settings) {
        // A parser message can quote part of the text it read, so this goes through the private
        // log call.
        FileLogger::logPrivate("I", read.failure);
        co_return -1;
    }
    FileLogger::logPrivate("I", TunnelOptionsReader::describeApplying(*read.settings));

    struct Holder {
        std::optional<std::string> error;
    };
    // The answer may come after this coroutine has ended, so its result lives in shared memory and
    // not in a local variable.
    const auto holder = std::make_shared<Holder>();
    const auto wait = LoopWait::create(kSettingsTimeoutMs, cancellation);
    // Weak, so a pending answer does not keep an abandoned wait alive.
    const std::weak_ptr<LoopWait> weakWait = wait;
    provider->setTunnelNetworkSettings(
        *read.settings, [post = post_, holder, weakWait](std::optional<std::string> error) {
            // The answer is posted instead of handled where it arrives, so the holder and the wait
            // are touched inside the posted function. The poster is captured by copy, which spares
            // the callback a pointer to this object.
            post([holder, weakWait, error = std::move(error)]() mutable {
                const auto w = weakWait.lock();
                if (!w || w->outcome() != LoopWait::Outcome::Pending) return;  // too late: nobody waits
                // The error must be in place before complete(), because the resumed coroutine
                // reads it.
                holder->error = std::move(error);
                w->complete();
            });
        });
    // Holding this reference across the wait would keep the provider alive for as long as the
    // system takes to answer. It is locked again afterwards.
    provider.reset();

    auto awaiter = wait->until();
    const auto outcome = co_await awaiter;
    // The outcome must be checked before the holder: after a cancel or timeout no error was
    // stored, and an empty holder would look like success.
    if (outcome == LoopWait::Outcome::Cancelled) {
        FileLogger::log("I", "setUpTunnel: stopped while the network settings were being applied");
        co_return -1;
    }
    if (outcome == LoopWait::Outcome::TimedOut) {
        FileLogger::log("I", "setUpTunnel: setTunnelNetworkSettings failed: the system did not answer within 30 s");
        co_return -1;
    }
    if (holder->error) {
        FileLogger::log("I", "setUpTunnel: setTunnelNetworkSettings failed: " + *holder->error);
        co_return -1;
    }
    // The provider may have gone during the wait, so the earlier check no longer holds.
    provider = provider_.lock();
    if (!provider) {
        FileLogger::log("E", "setUpTunnel: provider gone");
        co_return -1;
    }
    if (const auto fd = provider->packetFlowDescriptor()) {
        FileLogger::log("I", "setUpTunnel: kvc fd=" + std::to_string(*fd));
        co_return *fd;
    }
    // Searches with the default prefix "utun", so a TUN device under another kind of name is not
    // found.
    const auto scanned = TunnelDescriptorScanner::find();
    if (scanned < 0) {
        FileLogger::log("I", "setUpTunnel: no tunnel fd via KVC or scan");
        co_return -1;
    }
    FileLogger::log("I", "setUpTunnel: scanned fd=" + std::to_string(scanned));
    co_return scanned;
}

// The pieces are views into `text`, which must stay valid until the loop ends.
void ServicePlatformInterface::writeLog(std::string_view text) {
    for (const auto piece : splitLines(text)) {
        const std::string line = FileLogger::trimmed(piece);
        if (line.empty()) continue;
        // Asked again for each line, so output stops as soon as the provider is gone, even partway
        // through a text.
        if (provider_.expired()) continue;
        // Runs on the trimmed line, because the filter looks at the very start.
        if (EngineLogFilter::isVerbose(line)) continue;
        FileLogger::logPrivate("I", line);  // the engine's lines name where the user goes
    }
}

// Replaces a running watch with one for this service. If the factory is empty or gives null, the
// old watch is still removed and the result is still 0.
std::int32_t ServicePlatformInterface::startInterfaceMonitor(std::int64_t serviceId) {
    auto monitor = monitors_ ? monitors_() : nullptr;
    std::unique_ptr<PathMonitor> replaced;
    {
        std::lock_guard lock(monitorMutex_);
        replaced = std::move(nwMonitor_);
        nwMonitor_ = std::move(monitor);
        if (nwMonitor_) {
            // This object owns the monitor, so a strong pointer in the monitor's callback would
            // form a cycle and neither would be freed.
            const std::weak_ptr<ServicePlatformInterface> weak = weak_from_this();
            // Started while the lock is held, so a concurrent stop cannot take the monitor between
            // storing and starting it.
            nwMonitor_->start([weak, serviceId](const NetworkPath& path) {
                if (!weak.expired()) pushDefaultInterface(serviceId, path);
            });
        }
    }
    // The replaced watch would go on reporting for the old service.
    if (replaced) replaced->cancel();
    return 0;
}

std::int32_t ServicePlatformInterface::stopInterfaceMonitor() {
    std::unique_ptr<PathMonitor> monitor;
    {
        std::lock_guard lock(monitorMutex_);
        // Moving the pointer out leaves null behind, so a second stop finds nothing to cancel and
        // also returns 0. The cancel itself runs after the lock is released.
        monitor = std::move(nwMonitor_);
    }
    if (monitor) monitor->cancel();
    return 0;
}

void ServicePlatformInterface::pushDefaultInterface(std::int64_t serviceId, const NetworkPath& path) {
    if (path.status == NetworkPath::Status::Unsatisfied) {
        // Index -1 goes to the engine when the path is unsatisfied, in place of a real interface
        // index.
        LibkestruneUpdateDefaultInterface(serviceId, "", -1, 0, 0);
        return;
    }
    // With another status but no interface listed, nothing is sent, so the engine is not told of a
    // change.
    if (path.availableInterfaces.empty()) return;
    // The first interface in the list is reported as the default; the others are ignored.
    const auto& first = path.availableInterfaces.front();
    LibkestruneUpdateDefaultInterface(serviceId, first.name.c_str(), first.index, path.isExpensive ? 1 : 0,
                                      path.isConstrained ? 1 : 0);
}

void ServicePlatformInterface::writeLogCallback(const char* text) {
    if (!text) return;
    // The engine may pass bytes that are not valid UTF-8. The local string also backs the views
    // that writeLog splits off.
    const std::string copy = FileLogger::validUtf8(text);
    if (const auto object = current()) object->writeLog(copy);
}

// A fixed answer that ignores the arguments, as do the two lookups below: -1 for numbers and null
// for text.
std::int32_t ServicePlatformInterface::findConnectionOwnerCallback(std::int32_t, const char*, std::int32_t, const char*,
                                                                   std::int32_t) {
    return -1;
}

char* ServicePlatformInterface::packageNameByUidCallback(std::int32_t) { return nullptr; }

std::int32_t ServicePlatformInterface::uidByPackageNameCallback(const char*) { return -1; }

std::int32_t ServicePlatformInterface::startInterfaceMonitorCallback(std::int64_t serviceId) {
    const auto object = current();
    // -1 means no object is alive; with one, the result is that of the method, 0.
    return object ? object->startInterfaceMonitor(serviceId) : -1;
}

// The service id is ignored: whichever watch is current gets stopped.
std::int32_t ServicePlatformInterface::stopInterfaceMonitorCallback(std::int64_t) {
    const auto object = current();
    return object ? object->stopInterfaceMonitor() : -1;
}

// Reports 0 without touching the descriptor it is given.
std::int32_t ServicePlatformInterface::autoDetectInterfaceControlCallback(std::int32_t) { return 0; }

void ServicePlatformInterface::sendNotificationCallback(const char*) {}

char* ServicePlatformInterface::readWifiStateCallback() { return nullptr; }

void ServicePlatformInterface::clearDnsCacheCallback() {}

}  // namespace nimbara
