#include "platform/kestrune/stand_in_engine.h"

#include "platform/kestrune/tunnel_options_deriver.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace nimbara::kestrune {

namespace {
std::string text(const char* s) { return s ? std::string(s) : std::string("(null)"); }

FailureScript scriptFromEnvironment() {
    const char* env = std::getenv("KESTRUNE_STANDIN_FAIL");
    try {
        return FailureScript::parse(env ? env : "");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kestrune: %s\n", e.what());
        std::abort();
    }
}
}  // namespace

StandInEngine& StandInEngine::instance() {
    // Never destroyed: service threads may still run while the process exits. The
    // ledger is checked at exit instead.
    static StandInEngine* engine = [] {
        auto* e = new StandInEngine;
        std::atexit([] { instance().ledger_.checkEmpty(); });
        return e;
    }();
    return *engine;
}

StandInEngine::StandInEngine() : script_(scriptFromEnvironment()) {}

std::optional<FailureScript::Failure> StandInEngine::failure(const std::string& function) {
    std::lock_guard lock(mutex_);
    return script_.next(function);
}

char* StandInEngine::error(const std::optional<FailureScript::Failure>& f) {
    return ledger_.give(f->text.value_or(std::string()));
}

std::shared_ptr<StandInService> StandInEngine::find(std::int64_t id) {
    std::lock_guard lock(mutex_);
    const auto it = services_.find(id);
    return it == services_.end() ? nullptr : it->second;
}

void StandInEngine::clearServiceError() {
    calls_.add("ClearServiceError");
    std::lock_guard lock(mutex_);
    lastError_.reset();
}

char* StandInEngine::setup(const char* base, const char* working, const char* temp, std::int64_t a, std::int64_t b) {
    calls_.add("Setup base=" + text(base) + " working=" + text(working) + " temp=" + text(temp) + " " +
               std::to_string(a) + " " + std::to_string(b));
    if (auto f = failure("Setup")) return error(f);
    if (!base || !*base) return ledger_.give("base path is empty");
    return nullptr;
}

char* StandInEngine::redirectStderr(const char* path) {
    calls_.add("RedirectStderr path=" + text(path));
    if (auto f = failure("RedirectStderr")) return error(f);
    if (!path) return ledger_.give("no path");
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return ledger_.give(std::string("open ") + path + ": " + std::strerror(errno));
    {
        std::lock_guard lock(mutex_);
        if (redirectStderr_ && ::dup2(fd, 2) >= 0) stderrRedirected_ = true;
    }
    ::close(fd);
    return nullptr;
}

void StandInEngine::setMemoryLimit(std::int64_t enabled) { calls_.add("SetMemoryLimit " + std::to_string(enabled)); }

char* StandInEngine::getTunnelOptions(const char* config, std::int64_t option, char** out) {
    const std::string_view cfg = config ? config : "";
    calls_.add("GetTunnelOptions " + CallLog::describeConfig(cfg) + " " + std::to_string(option));
    if (out) *out = nullptr;
    if (auto f = failure("GetTunnelOptions")) return f->text ? error(f) : nullptr;
    if (!out) return ledger_.give("no output pointer");
    auto derived = TunnelOptionsDeriver::derive(cfg);
    if (auto* e = std::get_if<TunnelOptionsDeriver::Error>(&derived)) return ledger_.give(e->text);
    if (const auto& options = std::get<0>(derived)) *out = ledger_.give(*options);
    return nullptr;
}

std::int64_t StandInEngine::newService(const char* config, std::int32_t fd, PlatformInterface* platform) {
    const std::string_view cfg = config ? config : "";
    std::string flags = "none";
    if (platform)
        flags = std::to_string(platform->underNetworkExtension) + "," + std::to_string(platform->includeAllNetworks) +
                "," + std::to_string(platform->useProcFS) + "," +
                std::to_string(platform->usePlatformAutoDetectInterfaceControl);
    calls_.add("NewService " + CallLog::describeConfig(cfg) + " fd=" + std::to_string(fd) + " platform=" + flags);
    auto setError = [this](std::optional<std::string> e) {
        std::lock_guard lock(mutex_);
        lastError_ = std::move(e);
    };
    if (auto f = failure("NewService")) {
        setError(f->text);
        return 0;
    }
    if (!platform) {
        setError("platform interface is null");
        return 0;
    }
    if (auto derived = TunnelOptionsDeriver::derive(cfg); auto* e = std::get_if<TunnelOptionsDeriver::Error>(&derived)) {
        setError(e->text);
        return 0;
    }
    std::lock_guard lock(mutex_);
    const auto id = nextId_++;
    services_[id] = std::make_shared<StandInService>(id, fd, platform, [this](std::string line) { calls_.add(std::move(line)); }, stderrRedirected_);
    lastError_.reset();
    return id;
}

char* StandInEngine::lastError() {
    calls_.add("LibkestruneGetLastError");
    std::lock_guard lock(mutex_);
    return lastError_ ? ledger_.give(*lastError_) : nullptr;
}

char* StandInEngine::serviceStart(std::int64_t id) {
    calls_.add("ServiceStart id=" + std::to_string(id));
    if (auto f = failure("ServiceStart")) return error(f);
    auto service = find(id);
    if (!service) return ledger_.give("service " + std::to_string(id) + " not found");
    if (service->running()) return ledger_.give("service already started");
    service->start();
    return nullptr;
}

char* StandInEngine::serviceClose(std::int64_t id) {
    calls_.add("ServiceClose id=" + std::to_string(id));
    std::shared_ptr<StandInService> service;
    {
        std::lock_guard lock(mutex_);
        const auto it = services_.find(id);
        if (it != services_.end()) {
            service = std::move(it->second);
            services_.erase(it);
        }
    }
    if (service) service->close();
    if (auto f = failure("ServiceClose")) return error(f);
    if (!service) return ledger_.give("service " + std::to_string(id) + " not found");
    return nullptr;
}

void StandInEngine::servicePause(std::int64_t id) {
    calls_.add("ServicePause id=" + std::to_string(id));
    if (auto s = find(id)) s->emitLog("INFO[0000] kestrune: service paused");
}

void StandInEngine::serviceWake(std::int64_t id) {
    calls_.add("ServiceWake id=" + std::to_string(id));
    if (auto s = find(id)) s->emitLog("INFO[0000] kestrune: service woken");
}

bool StandInEngine::needWifiState(std::int64_t id) {
    calls_.add("ServiceNeedWIFIState id=" + std::to_string(id));
    return failure("ServiceNeedWIFIState").has_value();
}

void StandInEngine::updateDefaultInterface(std::int64_t id, const char* name, std::int32_t index, bool expensive,
                                           bool constrained) {
    const std::string n = name ? name : "(null)";
    calls_.add("LibkestruneUpdateDefaultInterface id=" + std::to_string(id) + " name=" + n + " index=" +
               std::to_string(index) + " expensive=" + (expensive ? "1" : "0") + " constrained=" + (constrained ? "1" : "0"));
    if (auto s = find(id))
        s->emitLog(n.empty() ? std::string("\x1b[33mWARN\x1b[0m[0000] network: no default interface")
                             : "\x1b[36mINFO\x1b[0m[0000] network: updated default interface " + n + ", index " +
                                   std::to_string(index));
}

void StandInEngine::freeString(char* text) { ledger_.take(text); }

void StandInEngine::script(const char* text) {
    auto parsed = FailureScript::parse(text ? text : "");
    std::lock_guard lock(mutex_);
    script_ = std::move(parsed);
}

void StandInEngine::reset() {
    calls_.clear();
    auto parsed = scriptFromEnvironment();
    std::lock_guard lock(mutex_);
    script_ = std::move(parsed);
    lastError_.reset();
    redirectStderr_ = true;
    if (services_.empty()) nextId_ = 1;  // each test's services count from 1
}

std::int32_t StandInEngine::openServices() {
    std::lock_guard lock(mutex_);
    return static_cast<std::int32_t>(services_.size());
}

std::int64_t StandInEngine::packetCount(std::int64_t id) {
    auto s = find(id);
    return s ? s->packets() : -1;
}

void StandInEngine::setStderrRedirect(bool enabled) {
    std::lock_guard lock(mutex_);
    redirectStderr_ = enabled;
}

void StandInEngine::emitLog(std::int64_t id, const char* text) {
    if (auto s = find(id)) s->emitLog(text ? text : "");
}

void StandInEngine::drain(std::int64_t id) {
    if (auto s = find(id)) s->drain();
}

}  // namespace nimbara::kestrune
