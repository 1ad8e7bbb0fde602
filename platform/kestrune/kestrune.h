/* The tunnel engine's C interface (libkestrune). Strings cross as NUL-terminated
 * UTF-8; argument strings live only during the call. A string the library returns
 * belongs to the caller, who frees it once with FreeString. Where a result is an
 * error string, null means success. */
#ifndef NIMBARA_PLATFORM_KESTRUNE_KESTRUNE_H
#define NIMBARA_PLATFORM_KESTRUNE_KESTRUNE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The callbacks through which the engine reaches the platform. The record must stay
 * valid until the service created with it is closed. */
typedef struct PlatformInterface {
    int32_t underNetworkExtension;
    int32_t includeAllNetworks;
    int32_t useProcFS;
    int32_t usePlatformAutoDetectInterfaceControl;
    void (*writeLog)(const char* text);
    int32_t (*findConnectionOwner)(int32_t ipProtocol, const char* sourceAddress, int32_t sourcePort,
                                   const char* destinationAddress, int32_t destinationPort);
    char* (*packageNameByUid)(int32_t uid);
    int32_t (*uidByPackageName)(const char* packageName);
    int32_t (*startInterfaceMonitor)(int64_t serviceId);
    int32_t (*stopInterfaceMonitor)(int64_t serviceId);
    int32_t (*autoDetectInterfaceControl)(int32_t fd);
    void (*sendNotification)(const char* notification);
    char* (*readWifiState)(void);
    void (*clearDnsCache)(void);
    void (*getInterfaces)(void); /* not served: always null */
} PlatformInterface;

void ClearServiceError(void);
char* Setup(const char* basePath, const char* workingPath, const char* tempPath, int64_t option1, int64_t option2);
char* RedirectStderr(const char* path);
void SetMemoryLimit(int64_t enabled);
char* GetTunnelOptions(const char* config, int64_t option, char** tunnelOptions);
int64_t NewService(const char* config, int32_t tunnelFd, PlatformInterface* platform);
char* LibkestruneGetLastError(void);
char* ServiceStart(int64_t serviceId);
char* ServiceClose(int64_t serviceId);
void ServicePause(int64_t serviceId);
void ServiceWake(int64_t serviceId);
uint8_t ServiceNeedWIFIState(int64_t serviceId);
void LibkestruneUpdateDefaultInterface(int64_t serviceId, const char* interfaceName, int32_t interfaceIndex,
                                       uint8_t isExpensive, uint8_t isConstrained);
void FreeString(char* text);

#ifdef __cplusplus
}
#endif

#endif
