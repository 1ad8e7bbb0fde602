/*
 * Shows short messages in a window and takes them away again. A call to show() resolves the window
 * from the given widget or the registered provider, finds or creates that window's single message
 * area, and hands it a new strip. The area owns the timing and the current strip, so the toast
 * helpers only choose a kind and a duration. The provider is shared by the whole process, while
 * each area belongs to its window.
 */
#include "app/shell/ui/feedback/ziz_messenger.h"

#include "app/shell/ui/feedback/message_strip.h"
#include "platform/seams/haptics.h"
#include "platform/seams/plugin_registry.h"
#include "platform/seams/time_source.h"

#include <QDebug>
#include <QEvent>
#include <QPointer>
#include <QWidget>

namespace nimbara {

namespace {

// Keeps the function in a local static, built on first use, and returns a reference so that the
// same call serves reading and replacing.
std::function<QWidget*()>& rootContextProvider() {
    static std::function<QWidget*()> provider;
    return provider;
}

HapticFeedback hapticOf(ZizMessengerType kind) {
    switch (kind) {
    case ZizMessengerType::success:
    case ZizMessengerType::info: return HapticFeedback::lightImpact;
    case ZizMessengerType::warning: return HapticFeedback::mediumImpact;
    case ZizMessengerType::error: return HapticFeedback::heavyImpact;
    }
    return HapticFeedback::lightImpact;
}

// The message area of one window: at most one message, shown for its duration.
class MessageArea : public QObject {
public:
    // Searches direct children only. The area is parented to the window, so later calls find the
    // same one and it is destroyed with the window.
    static MessageArea* of(QWidget* window, bool create) {
        for (QObject* child : window->children())
            if (auto* area = dynamic_cast<MessageArea*>(child)) return area;
        return create ? new MessageArea(window) : nullptr;
    }

    void replace(MessageStrip* strip, qint64 durationMs) {
        // Must come before current_ is overwritten, or the old strip would stay visible with
        // nothing left to hide it.
        hideCurrent();
        current_ = strip;
        strip->place();
        strip->show();
        QPointer<MessageStrip> shown(strip);
        display_ = Timer::singleShot(durationMs, [this, shown] {
            // Acts only if this strip is still the current one.
            if (shown && current_ == shown) hideCurrent();
        });
    }

    void hideCurrent() {
        display_.cancel();
        if (MessageStrip* strip = current_.data()) {
            // Cleared first, so current() answers nullptr at once although deleteLater() keeps the
            // strip alive until the event loop runs.
            current_.clear();
            strip->hide();
            strip->deleteLater();
        }
    }

    MessageStrip* current() const { return current_.data(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == parent() && event->type() == QEvent::Resize && current_) current_->place();
        return QObject::eventFilter(watched, event);
    }

private:
    explicit MessageArea(QWidget* window) : QObject(window) { window->installEventFilter(this); }

    QPointer<MessageStrip> current_;
    Timer display_;
};

}  // namespace

void ZizMessenger::show(std::optional<MessageAction> action, QWidget* context, qint64 durationMs,
                        const QString& message, ZizMessengerType kind) {
    // Tests the provider before calling it, since calling an empty std::function throws. The
    // provider may itself return null, hence the second check.
    if (!context && rootContextProvider()) context = rootContextProvider()();
    if (!context) {
        qDebug().noquote() << QStringLiteral("[ZizMessenger] No context available to show message: ") + message;
        return;
    }
    plugin<Haptics>().play(hapticOf(kind));

    QWidget* window = context->window();
    MessageArea* area = MessageArea::of(window, true);
    // Read before `action` is moved into the strip.
    const bool withAction = action.has_value();
    area->replace(new MessageStrip(kind, message, std::move(action), window), durationMs);

    // Without an action the message's own timer also hides whatever is shown then
    // (a later message included), provided the asking view is still there.
    if (!withAction) {
        QPointer<QWidget> view(context);
        QPointer<QObject> areaGuard(area);
        // Example: A is shown at 0 ms for 2500 ms and B replaces it at 1000 ms; A's timer hides B
        // at 2500 ms.
        TimeSource::instance().startTimer(durationMs, false, [view, areaGuard] {
            if (view && areaGuard) static_cast<MessageArea*>(areaGuard.data())->hideCurrent();
        });
    }
}

void ZizMessenger::setRootContextProvider(std::function<QWidget*()> provider) {
    rootContextProvider() = std::move(provider);
}

MessageStrip* ZizMessenger::visibleMessage(const QWidget* context) {
    if (!context) return nullptr;
    // The const_cast is needed only by the shared signature: with `create` false, the window is
    // searched and not changed.
    auto* area = MessageArea::of(const_cast<QWidget*>(context->window()), false);
    return area ? area->current() : nullptr;
}

void showErrorToast(QWidget* context, const QString& message) {
    ZizMessenger::show(std::nullopt, context, ZizMessenger::kDefaultDurationMs, message, ZizMessengerType::error);
}

void showWarningToast(QWidget* context, const QString& message, qint64 durationMs) {
    ZizMessenger::show(std::nullopt, context, durationMs, message, ZizMessengerType::warning);
}

void showInfoToast(QWidget* context, const QString& message, std::optional<MessageAction> action, qint64 durationMs) {
    ZizMessenger::show(std::move(action), context, durationMs, message, ZizMessengerType::info);
}

void showSuccessToast(QWidget* context, const QString& message) {
    ZizMessenger::show(std::nullopt, context, ZizMessenger::kDefaultDurationMs, message, ZizMessengerType::success);
}

}  // namespace nimbara
