#pragma once

#include "platform/kestrune/call_log.h"
#include "platform/kestrune/failure_script.h"
#include "platform/kestrune/kestrune.h"
#include "platform/kestrune/stand_in_service.h"
#include "platform/kestrune/string_ledger.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace nimbara::kestrune {

// The process-wide state of the stand-in engine behind the C functions.
class StandInEngine {
public:
    static StandInEngine& instance();

    void clearServiceError();
    char* setup(const char* base, const char* working, const char* temp, std::int64_t a, std::int64_t b);
    char* redirectStderr(const char* path);
    void setMemoryLimit(std::int64_t enabled);
    char* getTunnelOptions(const char* config, std::int64_t option, char** out);
    std::int64_t newService(const char* config, std::int32_t fd, PlatformInterface* platform);
    char* lastError();
    char* serviceStart(std::int64_t id);
    char* serviceClose(std::int64_t id);
    void servicePause(std::int64_t id);
    void serviceWake(std::int64_t id);
    bool needWifiState(std::int64_t id);
    void updateDefaultInterface(std::int64_t id, const char* name, std::int32_t index, bool expensive, bool constrained);
    void freeString(char* text);

    // Controls (stand_in_control.h).
    void script(const char* text);
    void reset();
    std::string callLog() const { return calls_.joined(); }
    std::int64_t outstandingStrings() const { return ledger_.outstanding(); }
    std::int32_t openServices();
    std::int64_t packetCount(std::int64_t id);
    void setStderrRedirect(bool enabled);
    void emitLog(std::int64_t id, const char* text);
    void drain(std::int64_t id);

private:
    StandInEngine();
    std::optional<FailureScript::Failure> failure(const std::string& function);
    char* error(const std::optional<FailureScript::Failure>& f);
    std::shared_ptr<StandInService> find(std::int64_t id);

    StringLedger ledger_;
    CallLog calls_;
    std::mutex mutex_;
    FailureScript script_;
    std::optional<std::string> lastError_;
    std::map<std::int64_t, std::shared_ptr<StandInService>> services_;
    std::int64_t nextId_ = 1;
    bool redirectStderr_ = true;
    bool stderrRedirected_ = false;
};

}  // namespace nimbara::kestrune
