/*
 * Slides a panel up from the bottom of a window over a dimmed backdrop and delivers the value it
 * was closed with to a waiting coroutine. One number, open_, drives both position and dimming,
 * whether the animation or a drag sets it. User gestures go through requestDismiss(), which may
 * defer to a handler; closeWith() stores the value and starts the exit motion, and finish()
 * publishes the outcome and schedules the deletion. The outcome is shared with the awaiter, so it
 * can be read after the sheet is gone.
 */
#include "app/shell/ui/dialogs/modal_sheet.h"

#include "app/shell/ui/dialogs/focus_trap.h"
#include "app/shell/ui/motion/view_animation.h"
#include "platform/seams/time_source.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

namespace nimbara {

// The sheet itself: holds the content and turns drags that its children leave
// unhandled into moves of the sheet.
class ModalSheet::Frame : public QWidget {
public:
    explicit Frame(ModalSheet* owner) : QWidget(owner), owner_(owner) {}

protected:
    // An accepted left press stops here, so pressing the panel does not count as a tap on the
    // backdrop. Buttons other than left and back fall to QWidget, which ignores them and lets them
    // reach the ModalSheet behind.
    void mousePressEvent(QMouseEvent* e) override {
        if (e->button() == Qt::BackButton) {
            owner_->requestDismiss();
            e->accept();
            return;
        }
        if (e->button() != Qt::LeftButton) return QWidget::mousePressEvent(e);
        owner_->dragStart(e->globalPosition().y());
        e->accept();
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        if (!owner_->dragging_) return QWidget::mouseMoveEvent(e);
        owner_->dragMove(e->globalPosition().y());
        e->accept();
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (!owner_->dragging_) return QWidget::mouseReleaseEvent(e);
        owner_->dragMove(e->globalPosition().y());
        owner_->dragEnd();
        e->accept();
    }

private:
    ModalSheet* owner_;
};

namespace {

QEasingCurve decelerate() {
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0.0, 0.0), QPointF(0.2, 1.0), QPointF(1.0, 1.0));
    return curve;
}

QList<ModalSheet*> sheetsOf(const QWidget* context) {
    QList<ModalSheet*> out;
    if (!context) return out;
    const QWidget* window = context->window();
    for (QObject* child : window->children())
        if (auto* sheet = qobject_cast<ModalSheet*>(child)) out.append(sheet);
    return out;
}

}  // namespace

ModalSheet* ModalSheet::present(QWidget* context, QWidget* content, HeightFor heightFor) {
    QWidget* window = context->window();
    auto* sheet = new ModalSheet(window, content, std::move(heightFor));
    sheet->show();
    sheet->raise();
    return sheet;
}

ModalSheet* ModalSheet::top(const QWidget* context) {
    const auto sheets = sheetsOf(context);
    for (auto it = sheets.rbegin(); it != sheets.rend(); ++it)
        if (!(*it)->closing_) return *it;
    return nullptr;
}

ModalSheet* ModalSheet::of(const QWidget* inside) {
    for (const QWidget* w = inside; w; w = w->parentWidget())
        if (auto* sheet = qobject_cast<ModalSheet*>(const_cast<QWidget*>(w))) return sheet;
    return nullptr;
}

bool ModalSheet::closeTop(const QWidget* context, const QVariant& value) {
    ModalSheet* sheet = top(context);
    if (!sheet) return false;
    sheet->closeWith(value);
    return true;
}

void ModalSheet::closeAllNow(const QWidget* context) {
    const QList<ModalSheet*> sheets = sheetsOf(context);
    // The top one first, as a user would close them.
    for (auto it = sheets.rbegin(); it != sheets.rend(); ++it) {
        ModalSheet* sheet = *it;
        const QVariant value = sheet->closing_ ? sheet->closeValue_ : QVariant();
        // Set before finish() emits its signal, so a slot that calls closeWith() or
        // requestDismiss() on this sheet changes nothing.
        sheet->closing_ = true;
        sheet->open_->stop();
        sheet->finish(value);
    }
}

ModalSheet::ModalSheet(QWidget* window, QWidget* content, HeightFor heightFor)
    : QWidget(window),
      window_(window),
      content_(content),
      heightFor_(std::move(heightFor)),
      frame_(new Frame(this)),
      open_(new ViewAnimation(kEnterMs, this)),
      trap_(new FocusTrap(this)),
      outcome_(std::make_shared<Outcome>()) {
    setFocusPolicy(Qt::StrongFocus);
    auto* layout = new QVBoxLayout(frame_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(content_);
    window->installEventFilter(this);
    open_->setCurve(decelerate());
    connect(open_, &ViewAnimation::valueChanged, this, [this] {
        relayout();
        update();
    });
    connect(open_, &ViewAnimation::finished, this, [this] {
        if (closing_) finish(closeValue_);
    });
    relayout();
    open_->animateTo(1);
}

// The waiter gets an empty QVariant here. It is resumed through the application object, as a
// queued call to this dying object would be dropped.
ModalSheet::~ModalSheet() {
    // A sheet torn down with its window still answers whoever waits for it.
    if (!outcome_->done) {
        outcome_->done = true;
        if (auto h = outcome_->waiter)
            QMetaObject::invokeMethod(QCoreApplication::instance(), [h] { h.resume(); }, Qt::QueuedConnection);
    }
}

QWidget* ModalSheet::sheet() const {
    return frame_;
}

// Centred at the bottom edge: in a 1000 by 800 window a sheet 300 high is 640 wide and rests at x
// 180, y 500. The height is clamped to the window, whatever heightFor_ answers.
QRect ModalSheet::restingRect() const {
    if (!window_) return {};
    const QSize win = window_->size();
    const int w = std::min(win.width(), kMaxWidth);
    int h = heightFor_ ? heightFor_(win) : content_->sizeHint().height();
    h = std::clamp(h, 0, win.height());
    return QRect((win.width() - w) / 2, win.height() - h, w, h);
}

void ModalSheet::relayout() {
    if (!window_) return;
    setGeometry(window_->rect());
    const QRect rest = restingRect();
    // The panel is pushed down by its hidden share: at an open_ value of 0.25, a height of 300
    // puts it 225 px below its resting place.
    const int hidden = qRound(rest.height() * (1.0 - open_->value()));
    frame_->setGeometry(rest.translated(0, hidden));
}

bool ModalSheet::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_ && event->type() == QEvent::Resize) relayout();
    return QWidget::eventFilter(watched, event);
}

void ModalSheet::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor(0, 0, 0, qRound(255 * 0.54 * std::clamp(open_->value(), 0.0, 1.0))));
}

void ModalSheet::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::BackButton) {
        backdropPressed_ = false;
        e->accept();
        requestDismiss();
        return;
    }
    // A tap needs both press and release off the panel, so sliding from one to the other dismisses
    // nothing.
    backdropPressed_ = e->button() == Qt::LeftButton && !frame_->geometry().contains(e->position().toPoint());
    e->accept();
}

void ModalSheet::mouseReleaseEvent(QMouseEvent* e) {
    const bool tap = backdropPressed_ && !frame_->geometry().contains(e->position().toPoint());
    backdropPressed_ = false;
    e->accept();
    if (tap) requestDismiss();
}

void ModalSheet::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape || e->key() == Qt::Key_Back) {
        requestDismiss();
        e->accept();
        return;
    }
    QWidget::keyPressEvent(e);
}

void ModalSheet::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Showing the sheet again during its exit must not take back the keyboard that closeWith() has
    // already given up.
    if (!closing_) trap_->engage();
}

bool ModalSheet::focusNextPrevChild(bool next) {
    // QWidget passes a focused child's Tab up through its parents, so it arrives here; answering
    // true keeps it from going on to the window's own order. Once the trap is released, the
    // default takes over.
    return trap_->cycle(next) || QWidget::focusNextPrevChild(next);
}

void ModalSheet::requestDismiss() {
    if (closing_) return;
    if (!dismissHandler_) {
        dismiss();
        return;
    }
    // Stays open (a drag settles back) until the handler closes it.
    if (!dragging_ && open_->value() < 1) open_->animateTo(1);
    dismissHandler_();
}

void ModalSheet::closeWith(const QVariant& value) {
    if (closing_) return;
    closing_ = true;
    closeValue_ = value;
    // The keyboard goes back at once, not when the exit motion ends.
    trap_->release();
    open_->setDuration(kExitMs);
    open_->setCurve(QEasingCurve::Linear);
    // A sheet already dragged out of sight has no way left to move, so it finishes without an exit
    // motion.
    if (open_->value() <= 0) {
        finish(value);
        return;
    }
    open_->animateTo(0);
}

void ModalSheet::finish(const QVariant& value) {
    if (outcome_->done) return;
    outcome_->done = true;
    outcome_->value = value;
    // Does the work for closeAllNow(), which skips closeWith(); after closeWith() it changes
    // nothing. It precedes hide() because Qt may move the focus off a hidden widget, and release()
    // would then leave it there.
    trap_->release();
    hide();
    deleteLater();
    emit finished(value);
    // Resumed from the event loop: the waiting code may tear down this sheet's window.
    if (auto h = outcome_->waiter)
        QMetaObject::invokeMethod(QCoreApplication::instance(), [h] { h.resume(); }, Qt::QueuedConnection);
}

void ModalSheet::dragStart(double globalY) {
    if (closing_) return;
    dragging_ = true;
    // Stops any motion that would fight the pointer. Starting from the current value lets a
    // half-risen sheet be caught without a jump.
    open_->stop();
    dragStartY_ = globalY;
    dragStartOpen_ = open_->value();
    lastY_ = globalY;
    lastMs_ = TimeSource::instance().monotonicMs();
    velocity_ = 0;
}

void ModalSheet::dragMove(double globalY) {
    if (!dragging_) return;
    const int h = restingRect().height();
    if (h <= 0) return;
    // Measured from the start of the drag, not step by step: with h at 400, pulling down 100 px
    // from 1 gives 0.75. Pulling above the resting place stays at 1.
    const double v = std::clamp(dragStartOpen_ - (globalY - dragStartY_) / h, 0.0, 1.0);
    const qint64 now = TimeSource::instance().monotonicMs();
    // Two events in the same millisecond would divide by zero, so the previous speed stands.
    // Moving 12 px in 16 ms gives 750 px/s, enough to close.
    if (now > lastMs_) velocity_ = (globalY - lastY_) * 1000.0 / static_cast<double>(now - lastMs_);
    lastY_ = globalY;
    lastMs_ = now;
    open_->setValue(v);
}

void ModalSheet::dragEnd() {
    // Cleared first, because requestDismiss() slides the sheet back up for a handler only when no
    // drag is on.
    dragging_ = false;
    // Closes when flung down or dragged past half of its height, else settles back.
    if (velocity_ > kCloseVelocity || open_->value() < 0.5)
        requestDismiss();
    else
        open_->animateTo(1);
}

}  // namespace nimbara
