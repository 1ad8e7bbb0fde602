// The C functions of libkestrune and of its stand-in controls, over StandInEngine.
#include "platform/kestrune/kestrune.h"
#include "platform/kestrune/stand_in_control.h"
#include "platform/kestrune/stand_in_engine.h"

#include <cstdlib>
#include <cstring>

#define KESTRUNE_EXPORT extern "C" __attribute__((visibility("default")))

using nimbara::kestrune::StandInEngine;

KESTRUNE_EXPORT void ClearServiceError(void) { StandInEngine::instance().clearServiceError(); }

KESTRUNE_EXPORT char* Setup(const char* basePath, const char* workingPath, const char* tempPath, int64_t option1,
                            int64_t option2) {
    return StandInEngine::instance().setup(basePath, workingPath, tempPath, option1, option2);
}

KESTRUNE_EXPORT char* RedirectStderr(const char* path) { return StandInEngine::instance().redirectStderr(path); }

KESTRUNE_EXPORT void SetMemoryLimit(int64_t enabled) { StandInEngine::instance().setMemoryLimit(enabled); }

KESTRUNE_EXPORT char* GetTunnelOptions(const char* config, int64_t option, char** tunnelOptions) {
    return StandInEngine::instance().getTunnelOptions(config, option, tunnelOptions);
}

KESTRUNE_EXPORT int64_t NewService(const char* config, int32_t tunnelFd, PlatformInterface* platform) {
    return StandInEngine::instance().newService(config, tunnelFd, platform);
}

KESTRUNE_EXPORT char* LibkestruneGetLastError(void) { return StandInEngine::instance().lastError(); }

KESTRUNE_EXPORT char* ServiceStart(int64_t serviceId) { return StandInEngine::instance().serviceStart(serviceId); }

KESTRUNE_EXPORT char* ServiceClose(int64_t serviceId) { return StandInEngine::instance().serviceClose(serviceId); }

KESTRUNE_EXPORT void ServicePause(int64_t serviceId) { StandInEngine::instance().servicePause(serviceId); }

KESTRUNE_EXPORT void ServiceWake(int64_t serviceId) { StandInEngine::instance().serviceWake(serviceId); }

KESTRUNE_EXPORT uint8_t ServiceNeedWIFIState(int64_t serviceId) {
    return StandInEngine::instance().needWifiState(serviceId) ? 1 : 0;
}

KESTRUNE_EXPORT void LibkestruneUpdateDefaultInterface(int64_t serviceId, const char* interfaceName, int32_t interfaceIndex,
                                                       uint8_t isExpensive, uint8_t isConstrained) {
    StandInEngine::instance().updateDefaultInterface(serviceId, interfaceName, interfaceIndex, isExpensive != 0,
                                                     isConstrained != 0);
}

KESTRUNE_EXPORT void FreeString(char* text) { StandInEngine::instance().freeString(text); }

KESTRUNE_EXPORT void KestruneStandInScript(const char* script) {
    try {
        StandInEngine::instance().script(script);
    } catch (...) {
        std::abort();
    }
}

KESTRUNE_EXPORT void KestruneStandInReset(void) { StandInEngine::instance().reset(); }

KESTRUNE_EXPORT char* KestruneStandInCallLog(void) { return strdup(StandInEngine::instance().callLog().c_str()); }

KESTRUNE_EXPORT void KestruneStandInFreeText(char* text) { std::free(text); }

KESTRUNE_EXPORT int64_t KestruneStandInOutstandingStrings(void) { return StandInEngine::instance().outstandingStrings(); }

KESTRUNE_EXPORT int32_t KestruneStandInOpenServices(void) { return StandInEngine::instance().openServices(); }

KESTRUNE_EXPORT int64_t KestruneStandInPacketCount(int64_t serviceId) {
    return StandInEngine::instance().packetCount(serviceId);
}

KESTRUNE_EXPORT void KestruneStandInSetStderrRedirect(int32_t enabled) {
    StandInEngine::instance().setStderrRedirect(enabled != 0);
}

KESTRUNE_EXPORT void KestruneStandInEmitLog(int64_t serviceId, const char* text) {
    StandInEngine::instance().emitLog(serviceId, text);
}

KESTRUNE_EXPORT void KestruneStandInDrain(int64_t serviceId) { StandInEngine::instance().drain(serviceId); }
