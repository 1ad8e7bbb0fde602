#include "platform/toolkit/engine.h"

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
    if (currentEngine == this) currentEngine = nullptr;
    if (rootView_ && !rootView_->parent()) delete rootView_.data();
}

Engine* Engine::current() { return currentEngine; }

void Engine::setRootView(QWidget* view) {
    if (view == rootView_) return;
    QPointer<QWidget> old = rootView_;
    rootView_ = view;
    // Later, not now: the old view may be the one calling us.
    if (old && !old->parent()) old->deleteLater();
    emit rootViewChanged(view);
}

}  // namespace nimbara
