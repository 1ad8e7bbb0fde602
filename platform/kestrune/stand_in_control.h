/* Controls of the stand-in engine, for tests and the end-to-end run. Not part of the
 * engine's interface: hollowgate never calls these. */
#ifndef NIMBARA_PLATFORM_KESTRUNE_STAND_IN_CONTROL_H
#define NIMBARA_PLATFORM_KESTRUNE_STAND_IN_CONTROL_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Scripted failures, "Function[:count][=text]" entries separated by ";". Without a
 * count every call fails; the text "-" means no text (a null error with null
 * options for GetTunnelOptions, no last error for NewService). "ServiceNeedWIFIState"
 * makes that call answer true. The environment variable KESTRUNE_STANDIN_FAIL gives
 * the script at load and after a reset. A malformed script aborts. */
void KestruneStandInScript(const char* script);
/* Forgets calls, scripts (re-read from the environment) and the last error; service
 * identifiers count from 1 again when none is open. Closes nothing. */
void KestruneStandInReset(void);
/* The newest 1000 calls, one per line ("Setup base=... working=..."), oldest first.
 * Configurations appear as a hash and a length only. Free with KestruneStandInFreeText. */
char* KestruneStandInCallLog(void);
void KestruneStandInFreeText(char* text);
/* Strings handed out and not yet freed with FreeString. */
int64_t KestruneStandInOutstandingStrings(void);
/* Services created and not yet closed. */
int32_t KestruneStandInOpenServices(void);
/* Packets the service has read from its tunnel descriptor, -1 for no such service. */
int64_t KestruneStandInPacketCount(int64_t serviceId);
/* 0: RedirectStderr opens the file but leaves the process's standard error alone. */
void KestruneStandInSetStderrRedirect(int32_t enabled);
/* Has the service's thread write this text through the writeLog callback. */
void KestruneStandInEmitLog(int64_t serviceId, const char* text);
/* Waits until the service's thread has handled everything queued so far. */
void KestruneStandInDrain(int64_t serviceId);

#ifdef __cplusplus
}
#endif

#endif
