#pragma once

#include <QString>
#include <QVariant>

#include <qcoro/qcorotask.h>

class QWidget;

namespace nimbara {

// The app's one router, as the screens see it. Every navigation passes the sign-in
// guard. `go` replaces the location; `push` stacks the place's page over the
// current one and completes with the value the page is popped with (none when it is
// popped without one, refused or replaced).
class AppNavigator {
public:
    virtual ~AppNavigator();

    virtual void go(const QString& location) = 0;
    virtual QCoro::Task<QVariant> push(const QString& location) = 0;
    // Pops the topmost pushed page with `result`; false when nothing can be popped.
    virtual bool pop(const QVariant& result = {}) = 0;
    virtual bool canPop() const = 0;
    // The current location, query included ("/profile?showLoginGuide=true").
    virtual QString location() const = 0;
    // A view above every route (dialogs and messages without a screen of their own).
    virtual QWidget* rootContext() const = 0;

    // The navigator the root view installed; none before it.
    static AppNavigator* instance();
    static void setInstance(AppNavigator* navigator);
};

// Shorthands for screens: nothing happens while no navigator is installed.
void navigateTo(const QString& location);
QCoro::Task<QVariant> pushLocation(QString location);

}  // namespace nimbara
