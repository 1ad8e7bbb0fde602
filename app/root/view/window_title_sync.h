#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

namespace nimbara {

class BinaryMessenger;

// Shows its child unchanged and keeps the host window's title equal to the app's
// brand word in the UI language: after each language change, once the next frame
// is drawn, one "setTitle" on the window-title channel with the newest title (a
// title replaced within the same frame is not sent). A host without the channel
// keeps its own title.
class WindowTitleSync : public QWidget {
    Q_OBJECT
public:
    static inline const QString kChannel = QStringLiteral("torvane/branding");

    WindowTitleSync(QWidget* child, BinaryMessenger* messenger, QWidget* parent = nullptr);

    const std::optional<QString>& lastTitle() const { return lastTitle_; }
    // Reads the brand word again and schedules its title when it changed.
    void syncTitle();

private:
    void send(const QString& title);

    QPointer<BinaryMessenger> messenger_;
    std::optional<QString> lastTitle_;
};

}  // namespace nimbara
