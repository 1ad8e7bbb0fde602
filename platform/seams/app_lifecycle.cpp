/*
 * Maps Qt's application states to the app's own and emits every change as stateChanged. The
 * subscription is made in the constructor, so the QGuiApplication must exist before
 * createDefault() is called.
 */
#include "platform/seams/app_lifecycle.h"

#include <QGuiApplication>

namespace nimbara {

AppLifecycleState lifecycleStateFor(Qt::ApplicationState state) {
    switch (state) {
        case Qt::ApplicationActive: return AppLifecycleState::resumed;
        case Qt::ApplicationInactive: return AppLifecycleState::inactive;
        case Qt::ApplicationHidden: return AppLifecycleState::hidden;
        case Qt::ApplicationSuspended: return AppLifecycleState::paused;
    }
    // Reached only by a value that is none of the four enumerators above.
    return AppLifecycleState::inactive;
}

namespace {

class QtAppLifecycle final : public AppLifecycle {
public:
    QtAppLifecycle() {
        // The cast gives null under a plain QCoreApplication or none; this object then emits
        // nothing.
        if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
            connect(app, &QGuiApplication::applicationStateChanged, this,
                    [this](Qt::ApplicationState state) { emit stateChanged(lifecycleStateFor(state)); });
        }
    }
};

}  // namespace

std::shared_ptr<AppLifecycle> AppLifecycle::createDefault() { return std::make_shared<QtAppLifecycle>(); }

}  // namespace nimbara
