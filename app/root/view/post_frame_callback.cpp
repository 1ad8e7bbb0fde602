#include "app/root/view/post_frame_callback.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <vector>

namespace nimbara {

namespace {

// Watches the application for the paint requests of top-level windows: a widget's
// window can change before its frame (a page placed into the app's window).
class FrameWatcher : public QObject {
public:
    static FrameWatcher& instance() {
        static auto* watcher = new FrameWatcher;
        return *watcher;
    }

    void add(QWidget* view, std::function<void()> callback) {
        pending_.push_back(Pending{QPointer<QWidget>(view), std::move(callback)});
        if (!installed_) {
            QCoreApplication::instance()->installEventFilter(this);
            installed_ = true;
        }
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::UpdateRequest && !pending_.empty()) {
            auto* window = qobject_cast<QWidget*>(watched);
            if (window && window->isWindow()) {
                std::vector<Pending> due;
                std::vector<Pending> later;
                for (Pending& p : pending_) {
                    if (!p.view) continue;  // gone: dropped
                    (p.view->window() == window ? due : later).push_back(std::move(p));
                }
                pending_ = std::move(later);
                for (Pending& p : due) {
                    // The paint runs while this request is handled; the callback after it.
                    QTimer::singleShot(0, p.view, std::move(p.callback));
                }
                if (pending_.empty()) {
                    // Nothing to wait for: no filter on every event of the application.
                    QCoreApplication::instance()->removeEventFilter(this);
                    installed_ = false;
                }
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    struct Pending {
        QPointer<QWidget> view;
        std::function<void()> callback;
    };
    std::vector<Pending> pending_;
    bool installed_ = false;
};

}  // namespace

void addPostFrameCallback(QWidget* view, std::function<void()> callback) {
    if (!view || !callback) return;
    FrameWatcher::instance().add(view, std::move(callback));
}

}  // namespace nimbara
