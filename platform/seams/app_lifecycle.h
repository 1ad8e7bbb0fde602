#pragma once

#include <QObject>

#include <memory>

namespace nimbara {

// Where the application stands in its lifecycle, as the UI toolkit names it.
enum class AppLifecycleState { resumed, inactive, hidden, paused, detached };

// The application's lifecycle events. Tests register a fake with
// registerPlugin<AppLifecycle>() and emit stateChanged themselves.
class AppLifecycle : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~AppLifecycle() override = default;

    // Linux: follows QGuiApplication::applicationStateChanged.
    static std::shared_ptr<AppLifecycle> createDefault();

signals:
    void stateChanged(nimbara::AppLifecycleState state);
};

// Active is resumed, Inactive inactive, Hidden hidden, Suspended paused.
AppLifecycleState lifecycleStateFor(Qt::ApplicationState state);

}  // namespace nimbara
