/*
 * Keeps one process-wide flag that starts as false and changes only through the setter.
 */
#include "app/shell/settings/distribution_channel.h"

namespace nimbara {

namespace {
bool g_direct = false;
}  // namespace

bool isDirectDistribution() { return g_direct; }

void setDirectDistribution(bool direct) { g_direct = direct; }

}  // namespace nimbara
