#pragma once

#include <QString>
#include <QtGlobal>

#include <functional>
#include <optional>

class QWidget;

namespace nimbara {

class MessageStrip;

// The kinds of message, each with its own colours, icon and haptic.
enum class ZizMessengerType { success, error, warning, info };

// An optional button on a message.
struct MessageAction {
    QString label;
    std::function<void()> onPressed;
};

// The in-app message strip: one message at a time per window, floating above the
// content at the bottom. A new message replaces the one shown.
class ZizMessenger {
public:
    ZizMessenger() = delete;

    static constexpr qint64 kInfoDurationMs = 1500;
    static constexpr qint64 kDefaultDurationMs = 2500;  // success, warning, error

    // Shows `message` in the window of `context` (the root navigator's view when
    // `context` is null) for `durationMs`. Returns at once.
    static void show(std::optional<MessageAction> action, QWidget* context, qint64 durationMs, const QString& message,
                     ZizMessengerType kind);

    // Where a message without a view goes: the router sets this to the root
    // navigator's view. Pass an empty function to remove it.
    static void setRootContextProvider(std::function<QWidget*()> provider);

    // The message shown in the window of `context`, or nullptr.
    static MessageStrip* visibleMessage(const QWidget* context);
};

void showErrorToast(QWidget* context, const QString& message);
void showWarningToast(QWidget* context, const QString& message, qint64 durationMs = ZizMessenger::kDefaultDurationMs);
void showInfoToast(QWidget* context, const QString& message, std::optional<MessageAction> action = std::nullopt,
                   qint64 durationMs = ZizMessenger::kInfoDurationMs);
void showSuccessToast(QWidget* context, const QString& message);

}  // namespace nimbara
