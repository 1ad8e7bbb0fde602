/*
 * Keeps the stack of pages in pages_, last on top, and moves them by feeding place() a progress
 * value: up to 1 on entry, down to 0 on exit. A page in motion also has an entry in running_,
 * which ties it to its animation. When the animation ends, finishRunning() has to drop that entry
 * before hideCovered() is called, because hideCovered() does nothing while a transition is left.
 * Pages are held through QPointer, so one deleted elsewhere reads as null and is skipped.
 */
#include "app/root/view/router_view.h"

#include "app/shell/ui/motion/cubic_curves.h"
#include "app/shell/ui/motion/view_animation.h"

#include <QGraphicsOpacityEffect>
#include <QResizeEvent>

#include <algorithm>
#include <cmath>

namespace nimbara {

RouterView::RouterView(QWidget* parent) : QWidget(parent) { setObjectName(QStringLiteral("root-navigator")); }

// The animations are children of this view and are deleted only after its members are gone.
// Cutting them off first keeps a late signal from running a lambda on destroyed vectors.
RouterView::~RouterView() {
    for (Running& run : running_) run.animation->disconnect(this);
}

std::vector<QWidget*> RouterView::pages() const {
    std::vector<QWidget*> out;
    for (const auto& page : pages_)
        if (page) out.push_back(page);
    return out;
}

QWidget* RouterView::topPage() const {
    for (auto it = pages_.rbegin(); it != pages_.rend(); ++it)
        if (*it) return *it;
    return nullptr;
}

void RouterView::place(QWidget* page, PageTransition transition, double progress) {
    QRect box = rect();
    // The offset shrinks as progress grows: in a view 800 px wide, progress 0 puts the page at x =
    // 800, 0.25 at 600 and 1 at 0.
    if (transition == PageTransition::slide) box.translate(int(std::lround(width() * (1.0 - progress))), 0);
    page->setGeometry(box);
    if (transition == PageTransition::fade) {
        auto* effect = qobject_cast<QGraphicsOpacityEffect*>(page->graphicsEffect());
        if (!effect) {
            effect = new QGraphicsOpacityEffect(page);
            page->setGraphicsEffect(effect);
        }
        effect->setOpacity(std::clamp(progress, 0.0, 1.0));
    }
}

void RouterView::settle(QWidget* page) {
    // The effect costs every paint of the page: it goes once the page is in place.
    if (page->graphicsEffect()) page->setGraphicsEffect(nullptr);
    page->setGeometry(rect());
}

void RouterView::hideCovered() {
    // With two transitions overlapping, the first to end hides nothing; the last one does it for
    // both.
    if (isTransitioning()) return;
    QWidget* top = topPage();
    for (const auto& page : pages_)
        if (page && page != top) page->hide();
}

// Ends a page's transition without running its `done`, since the disconnect also drops the
// finished signal. The animation goes through deleteLater() because this can be called from that
// animation's own signal.
void RouterView::finishRunning(QWidget* page) {
    const auto it = std::find_if(running_.begin(), running_.end(), [page](const Running& r) { return r.page == page; });
    if (it == running_.end()) return;
    it->animation->disconnect(this);
    it->animation->deleteLater();
    running_.erase(it);
}

void RouterView::enter(QWidget* page, PageTransition transition, std::function<void()> done) {
    // Read before the page joins pages_; afterwards topPage() would find the new page itself.
    const bool first = topPage() == nullptr;
    // Changing the parent hides a widget, so both paths below have to call show().
    page->setParent(this);
    pages_.emplace_back(page);
    // The first page has nothing to come in over.
    if (first || transition == PageTransition::none) {
        settle(page);
        page->show();
        page->raise();
        hideCovered();
        if (done) done();
        return;
    }
    auto* animation = new ViewAnimation(kTransitionMs, this);
    animation->setCurve(transition == PageTransition::slide ? Curves::easeInOut() : QEasingCurve(QEasingCurve::Linear));
    running_.push_back(Running{page, transition, animation});
    // Set to the start position before show(), or the page could appear in its final place for a
    // moment.
    place(page, transition, 0);
    page->show();
    page->raise();
    QPointer<QWidget> guard(page);
    connect(animation, &ViewAnimation::valueChanged, this, [this, guard, transition](double v) {
        if (guard) place(guard, transition, v);
    });
    connect(animation, &ViewAnimation::finished, this, [this, guard, done = std::move(done)] {
        if (guard) {
            finishRunning(guard);
            settle(guard);
        }
        hideCovered();
        if (done) done();
    });
    animation->animateTo(1);
}

void RouterView::leave(QWidget* page, PageTransition transition, std::function<void()> done) {
    const auto at = std::find(pages_.begin(), pages_.end(), QPointer<QWidget>(page));
    // A page that is not in the stack, for example one already leaving, starts no second exit, but
    // its `done` still runs.
    if (at == pages_.end()) {
        if (done) done();
        return;
    }
    // The page below shows again, as it was.
    for (auto it = std::make_reverse_iterator(at); it != pages_.rend(); ++it) {
        // The search starts just below the leaving page and stops at the first live one: with A,
        // B, C and C leaving, B is shown, or A if B has been deleted.
        if (*it) {
            (*it)->setGeometry(rect());
            (*it)->show();
            break;
        }
    }
    // Erased before the exit runs, so topPage() names the page below from now on and hideCovered()
    // leaves that one visible at the end.
    pages_.erase(at);
    finishRunning(page);
    if (transition == PageTransition::none) {
        page->deleteLater();
        page->hide();
        if (done) done();
        return;
    }
    auto* animation = new ViewAnimation(kTransitionMs, this);
    animation->setCurve(transition == PageTransition::slide ? Curves::easeInOut() : QEasingCurve(QEasingCurve::Linear));
    // Starting from 1 and running to 0 plays the entry backwards through the same place().
    animation->setValue(1);
    running_.push_back(Running{page, transition, animation});
    page->raise();
    QPointer<QWidget> guard(page);
    connect(animation, &ViewAnimation::valueChanged, this, [this, guard, transition](double v) {
        if (guard) place(guard, transition, v);
    });
    connect(animation, &ViewAnimation::finished, this, [this, guard, done = std::move(done)] {
        if (guard) {
            finishRunning(guard);
            guard->hide();
            guard->deleteLater();
        }
        hideCovered();
        if (done) done();
    });
    animation->animateTo(0);
}

// Takes the page out of the stack and off the screen now, while the widget itself is freed later
// by the event loop. A transition it was in is dropped without its `done`.
void RouterView::removeNow(QWidget* page) {
    if (!page) return;
    finishRunning(page);
    pages_.erase(std::remove(pages_.begin(), pages_.end(), QPointer<QWidget>(page)), pages_.end());
    page->hide();
    page->deleteLater();
}

void RouterView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    for (const auto& page : pages_) {
        if (!page) continue;
        // A page in motion keeps its progress and only its offset is worked out again: at value
        // 0.5, a width going from 800 to 600 moves a sliding page from x = 400 to 300.
        const auto run = std::find_if(running_.begin(), running_.end(), [&](const Running& r) { return r.page == page; });
        if (run != running_.end())
            place(page, run->transition, run->animation->value());
        else
            page->setGeometry(rect());
    }
}

}  // namespace nimbara
