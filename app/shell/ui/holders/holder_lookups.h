#pragma once

#include "app/shell/settings/change_notifier.h"
#include "app/shell/ui/holders/provider_scope.h"

#include <QPointer>

#include <type_traits>

class QWidget;

namespace nimbara {

class ApiProvider;
class ZizProvider;
class SettingsProvider;

// The nearest state holder of kind `Holder` attached above `context` (itself
// included), or nullptr when the root is reached without one. Does not subscribe
// the caller: a view that rebuilds on changes connects to the holder itself.
template <typename Holder>
Holder* lookupHolder(const QWidget* context) {
    static_assert(std::is_base_of_v<ChangeNotifier, Holder>, "state holders are change notifiers");
    return context ? ProviderScope::find<Holder>(context) : nullptr;
}

// The three app-wide holders. Templates only so that this header stands on forward
// declarations; call them as lookupApiProvider(widget) where the holder's own
// header is included.
template <typename Holder = ApiProvider>
Holder* lookupApiProvider(const QWidget* context) {
    return lookupHolder<Holder>(context);
}

template <typename Holder = ZizProvider>
Holder* lookupZizProvider(const QWidget* context) {
    return lookupHolder<Holder>(context);
}

template <typename Holder = SettingsProvider>
Holder* lookupSettingsProvider(const QWidget* context) {
    return lookupHolder<Holder>(context);
}

// Points a page's `holder` at the nearest holder of its kind above `page` (the page
// may have moved) and keeps `connection` calling `onChange` on its changes. Answers
// whether the holder is another one than before.
template <typename Holder, typename Slot>
bool followHolder(QWidget* page, QPointer<Holder>& holder, QMetaObject::Connection& connection, Slot onChange) {
    Holder* found = lookupHolder<Holder>(page);
    if (found == holder) return false;
    QObject::disconnect(connection);
    holder = found;
    if (found) connection = QObject::connect(found, &ChangeNotifier::changed, page, std::move(onChange));
    return true;
}

}  // namespace nimbara
