/*
 * Confines keyboard focus to one layer of a window by listening to the application's focus changes
 * and walking the layer's part of the focus chain. engage() starts the watch and notes which
 * widget had the focus; release() ends it and hands the focus back. Several traps can be engaged
 * in one window, so top() is asked both before focus is pulled back and when it is returned, which
 * leaves the decision to the uppermost layer.
 */
#include "app/shell/ui/dialogs/focus_trap.h"

#include <QApplication>
#include <QList>
#include <QWidget>

namespace nimbara {

namespace {

// A widget with a focus proxy is left out because setFocus() on it would land on the proxy
// instead.
bool reachable(const QWidget* w) {
    return w && !w->isWindow() && w->isVisible() && w->isEnabled() && !w->focusProxy() &&
           (w->focusPolicy() & Qt::TabFocus);
}

}  // namespace

FocusTrap::FocusTrap(QWidget* layer) : QObject(layer), layer_(layer) {}

FocusTrap::~FocusTrap() {
    QObject::disconnect(watch_);
}

bool FocusTrap::holds(const QWidget* widget) const {
    return widget && (widget == layer_ || layer_->isAncestorOf(widget));
}

FocusTrap* FocusTrap::top(const QWidget* window) {
    if (!window) return nullptr;
    const QObjectList& children = window->children();
    // Later children are painted above earlier ones, so the reverse walk meets the topmost layer
    // first.
    for (auto it = children.crbegin(); it != children.crend(); ++it) {
        auto* layer = qobject_cast<QWidget*>(*it);
        if (!layer || layer->isHidden()) continue;
        auto* trap = layer->findChild<FocusTrap*>(QString(), Qt::FindDirectChildrenOnly);
        if (trap && trap->engaged_) return trap;
    }
    return nullptr;
}

void FocusTrap::engage() {
    if (engaged_) return;
    engaged_ = true;
    QWidget* focused = layer_->window()->focusWidget();
    previous_ = holds(focused) ? nullptr : focused;
    watch_ = connect(qApp, &QApplication::focusChanged, this, &FocusTrap::onFocusChanged);
    if (!holds(focused)) layer_->setFocus(Qt::PopupFocusReason);
}

void FocusTrap::release() {
    if (!engaged_) return;
    engaged_ = false;
    QObject::disconnect(watch_);
    QWidget* window = layer_->window();
    QWidget* focused = window->focusWidget();
    // Focus that already left (the page moved it on) stays where it went.
    if (focused && !holds(focused)) return;
    QWidget* back = previous_;
    previous_ = nullptr;
    // engaged_ is already false, so top() passes over this trap and can only find another one.
    FocusTrap* below = top(window);
    if (below && !below->holds(back)) back = below->layer_;
    if (!back || back->window() != window || !back->isVisible() || !back->isEnabled()) {
        if (focused) focused->clearFocus();
        return;
    }
    back->setFocus(Qt::OtherFocusReason);
}

bool FocusTrap::cycle(bool next) {
    if (!engaged_) return false;
    QList<QWidget*> chain;
    for (QWidget* w = layer_->nextInFocusChain(); w && w != layer_; w = w->nextInFocusChain())
        if (layer_->isAncestorOf(w) && reachable(w)) chain.append(w);
    if (chain.isEmpty()) {
        layer_->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        return true;
    }
    const qsizetype at = chain.indexOf(layer_->window()->focusWidget());
    const qsizetype n = chain.size();
    // Adding n - 1 steps back without a negative operand: with n = 3, Backtab from 0 gives (0 + 2)
    // % 3 = 2. When the focus is on no control of the chain, at is -1 and the walk starts at
    // either end.
    const qsizetype to = at < 0 ? (next ? 0 : n - 1) : (at + (next ? 1 : n - 1)) % n;
    chain[to]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

void FocusTrap::onFocusChanged(QWidget* old, QWidget* now) {
    if (!engaged_ || !now || now->window() != layer_->window() || holds(now)) return;
    if (top(layer_->window()) != this) return;
    // Focus landed under the layer (a page that focuses a field of its own): take it back.
    QWidget* back = holds(old) && reachable(old) ? old : layer_;
    back->setFocus(Qt::OtherFocusReason);
}

}  // namespace nimbara
