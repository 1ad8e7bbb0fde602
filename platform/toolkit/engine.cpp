/*
 * Links two messengers into one channel pair and records the newest engine in a process-wide
 * pointer. A single slot holds the root view. Work held back for the first frame is posted to the
 * engine's event queue, so destroying the engine drops what has not run yet.
 */
#include "platform/toolkit/engine.h"

#include <utility>

namespace nimbara {

namespace {
Engine* currentEngine = nullptr;
}  // namespace

Engine::Engine(QObject* parent)
    : QObject(parent),
      hostMessenger_(std::make_unique<BinaryMessenger>()),
      appMessenger_(std::make_unique<BinaryMessenger>()) {
    BinaryMessenger::link(*hostMessenger_, *appMessenger_);
    currentEngine = this;
}

Engine::~Engine() {
    // An older engine going away must not clear the pointer to a newer one.
    if (currentEngine == this) currentEngine = nullptr;
    if (rootView_ && !rootView_->parent()) delete rootView_.data();
}

Engine* Engine::current() { return currentEngine; }

void Engine::setRootView(QWidget* view) {
    if (view == rootView_) return;
    QPointer<QWidget> old = rootView_;
    // Stored before the signal, so a slot that reads rootView() sees the new view.
    rootView_ = view;
    // Later, not now: the old view may be the one calling us.
    if (old && !old->parent()) old->deleteLater();
    emit rootViewChanged(view);
}

void Engine::markFirstFrame() {
    if (firstFrameDone_) return;
    firstFrameDone_ = true;
    for (auto& work : std::exchange(afterFirstFrame_, {})) QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
}

void Engine::afterFirstFrame(std::function<void()> work) {
    if (firstFrameDone_ || !expectsFrames_)
        QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
    else
        afterFirstFrame_.push_back(std::move(work));
}

}  // namespace nimbara
