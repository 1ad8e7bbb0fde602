/*
 * Holds the process-wide pointer to the installed navigator, without owning it, and lets the
 * screens' shorthands reach it without a null check of their own.
 */
#include "app/shell/navigation/app_navigator.h"

namespace nimbara {

namespace {
AppNavigator* g_navigator = nullptr;
}  // namespace

AppNavigator::~AppNavigator() {
    // Destroying a navigator that has already been replaced leaves its successor installed.
    if (g_navigator == this) g_navigator = nullptr;
}

AppNavigator* AppNavigator::instance() { return g_navigator; }
void AppNavigator::setInstance(AppNavigator* navigator) { g_navigator = navigator; }

void navigateTo(const QString& location) {
    if (AppNavigator* navigator = AppNavigator::instance()) navigator->go(location);
}

QCoro::Task<QVariant> pushLocation(QString location) {
    AppNavigator* navigator = AppNavigator::instance();
    if (!navigator) co_return QVariant();
    co_return co_await navigator->push(location);
}

}  // namespace nimbara
